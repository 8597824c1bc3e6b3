#pragma once
// The artifact store's commands, its upload sessions and the start-up disk scan.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/artifacts/artifact_store.h"
#include "ipc/command.h"
#include "ipc/events.h"
#include "lib/host_context.h"
#include "platform/paths.h"
#include "state/app_state.h"

namespace tivoro {

// The open temporary file of one upload, hashed as it is written so that
// finishing never reads the bytes back.
struct UploadFile {
    std::mutex mutex;
    int fd = -1;  // -1 once the upload is closed
    Sha256 hash;
    std::uint64_t size = 0;  // bytes written and hashed
    ~UploadFile();
};

struct ArtifactSession {
    std::filesystem::path temp_path;
    std::shared_ptr<UploadFile> file;
    std::atomic<std::int64_t> last_used{0};  // steady clock, nanoseconds
    std::mutex timer_mutex;
    std::unique_ptr<boost::asio::steady_timer> idle_timer;  // null once the session is closed
};

struct ArtifactDeps {
    AppState& state;
    boost::asio::any_io_executor executor;
    AppPaths paths;
    // An upload left without a chunk this long is cancelled, so an abandoned
    // one does not hold its file open until the process ends.
    std::chrono::milliseconds idle_limit = std::chrono::minutes(10);
    StoreIo io = StoreIo::system();
    // Each open upload holds a descriptor; past this many, new ones are
    // refused so the rest of the program still has files to open.
    std::size_t max_open_uploads = 64;
};

CommandTable artifact_commands(ArtifactDeps deps);

// Once, 2 seconds after start: "artifact:disk-scan" with the names of the
// stored files, when there are any. Never creates a folder. The names are kept
// in `state.artifact_scan`, which `artifact_disk_scan` answers.
StartupTask artifact_disk_scan_task(AppState& state, AppPaths paths, EventSink& events);

// The file names three levels below app_data/artifacts, in listing order.
std::vector<std::string> scan_artifact_names(const std::filesystem::path& app_data);

// Removes upload temporaries that an earlier run left in `temp` (a crash or a
// kill skips the cleanup): our own regular files named with `prefix`,
// untouched for `older_than`, which is well past the idle limit so a running
// instance's uploads stay. Answers how many were removed.
std::size_t sweep_stale_uploads(const std::filesystem::path& temp, std::chrono::seconds older_than,
                                std::string_view prefix = "tivoro-artifact-");

// Cancels every open upload (closes and removes its temporary file).
void close_artifact_sessions(AppState& state);

// Opens the stored body `id` (checked as every artifact command checks it) for
// reading; the caller owns the descriptor. Throws std::runtime_error with the reason.
int open_stored_body(const std::filesystem::path& app_data, const std::string& id);

// A slice of a stored body for the page's channel of bare slices: asked as
// `/artifact/<id>` and `start=A&end=B`, answered as the slice's base64 alone,
// with no JSON around it to parse on the page's thread. The same id check and
// clamping as artifact_read_slice; a range longer than kMaxSliceAsk is refused.
struct SliceBase64 {
    bool ok = true;
    std::string text;  // the base64, or the error's text
};
inline constexpr std::string_view kArtifactSlicePrefix = "/artifact/";
inline constexpr std::uint64_t kMaxSliceAsk = std::uint64_t(16) << 20;
SliceBase64 read_artifact_slice_base64(const std::filesystem::path& app_data, std::string_view path, std::string_view query);

}  // namespace tivoro
