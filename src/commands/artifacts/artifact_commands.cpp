/*
 * Takes artifacts in chunk by chunk, stores them, and hands them back whole or in slices. An
 * upload runs artifact_create, then artifact_write_chunk in order, then artifact_finish or
 * artifact_cancel, with the token from create finding the session in AppState. Chunks go to a
 * temporary file beside a running hash, and finish hands that file, its hash and its size to the
 * ArtifactStore. Finish, cancel, the idle timer and shutdown compete by removing the session from
 * the map: the one that gets it ends it. Reads use no session; they open a stored file by id. A
 * start-up task sweeps old temporaries and publishes the stored names.
 */
#include "commands/artifacts/artifact_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "commands/artifacts/artifact_writer.h"
#include "commands/artifacts/codec.h"
#include "ipc/json_text.h"
#include "lib/utf8.h"

namespace tivoro {
namespace fs = std::filesystem;

// Closes whatever is still open when the last owner lets go. Code that closes earlier sets fd to
// -1, because the system may have given the same number to another file by now.
UploadFile::~UploadFile() {
    if (fd >= 0) ::close(fd);
}

namespace {

using Clock = std::chrono::steady_clock;

// Upload temporaries in the system temporary folder: this prefix, then the token.
constexpr std::string_view kUploadPrefix = "tivoro-artifact-";

// Takes the error as an argument so that callers read errno before another call can change it.
[[noreturn]] void throw_os(int err) { throw std::runtime_error(os_error_text(err)); }

// Serves both an unknown token and a session whose file was closed between lookup and lock, so the
// caller sees one message for either.
[[noreturn]] void no_session(const std::string& token) {
    throw std::runtime_error("No artifact with token: " + token);
}

// Makes a random version 4 UUID: 32 hex digits and 4 hyphens, 36 characters. The token becomes
// part of a file name, which these characters suit.
std::string new_token() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("failed to make an upload token");
    // The high half of byte 6 becomes the version, so 0xA7 turns into 0x47; the top two bits of
    // byte 8 become binary 10, so 0xFF turns into 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(kHex[b[i] >> 4]);
        s.push_back(kHex[b[i] & 15]);
    }
    return s;
}

// Steady time, so a change of the wall clock neither ends an upload early nor keeps it alive. The
// numbers compare only within one run of the process.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---- argument records ----

std::optional<std::string> opt_field_text(const Args& a, const json& rec, const char* key, const char* arg) {
    auto it = rec.find(key);
    // Missing and null both count as not given; any other non-string fails the argument.
    if (it == rec.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) a.fail(arg, invalid_type_reason(*it, "a string"));
    return it->get<std::string>();
}

std::string field_text_required(const Args& a, const json& rec, const char* key, const char* arg) {
    auto it = rec.find(key);
    if (it == rec.end()) a.fail(arg, std::string("missing field `") + key + "`");
    // Null fails here, unlike in opt_field_text.
    if (!it->is_string()) a.fail(arg, invalid_type_reason(*it, "a string"));
    return it->get<std::string>();
}

std::uint64_t field_u64(const Args& a, const json& rec, const char* key, const char* arg) {
    auto it = rec.find(key);
    if (it == rec.end()) a.fail(arg, std::string("missing field `") + key + "`");
    // JSON integers may be held as unsigned or signed, so both forms are tried. A signed 5 is
    // accepted, -5 is an invalid value, and 5.0 is a wrong type because it is held as a float.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        if (it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
        a.fail(arg, "invalid value: integer `" + it->dump() + "`, expected u64");
    }
    a.fail(arg, invalid_type_reason(*it, "u64"));
}

// ArtifactCreateOpts and ArtifactFinishOpts: read and checked, not used.
void read_upload_opts(const Args& a) {
    // Callers run this before they open or remove a session, so a mistyped option leaves an upload
    // as it was.
    json opts = a.record("opts");
    opt_field_text(a, opts, "mimeType", "opts");
    opt_field_text(a, opts, "filename", "opts");
}

// A text argument by reference: chunks are megabytes and need no copy.
const std::string& text_ref(const Args& a, const std::string& key) {
    // The returned reference points into the call's own JSON and must not outlive its arguments.
    const json& raw = a.raw();
    if (raw.is_object()) {
        auto it = raw.find(key);
        if (it != raw.end() && it->is_string()) return it->get_ref<const std::string&>();
    }
    a.text(key);  // throws the argument error
    throw ArgError("invalid args `" + key + "`");
}

// ---- sessions ----

void stop_idle_watch(ArtifactSession& s) {
    // The mutex pairs with watch_idle, which looks for a null timer under the same lock. A handler
    // about to wait again therefore finds the timer gone and stops.
    std::lock_guard lock(s.timer_mutex);
    s.idle_timer.reset();  // a pending wait ends as aborted
}

// Closes a session's file and removes its temporary file; the caller has
// already taken the session out of the map.
void discard(ArtifactSession& s) {
    stop_idle_watch(s);
    {
        // A chunk may be in the middle of its writes; the lock waits for it to end. One that
        // arrives later sees fd at -1 and reports no session instead of writing to a reused
        // descriptor.
        std::lock_guard lock(s.file->mutex);
        if (s.file->fd >= 0) ::close(s.file->fd);
        s.file->fd = -1;
    }
    ::unlink(s.temp_path.c_str());
}

// `limit` is the idle time a session is allowed, `wait` the length of this one wait. The handler
// holds a weak pointer, so a pending timer does not keep the session alive, but `state` is held by
// reference and must outlive the handlers.
void watch_idle(AppState& state, const std::string& token, std::weak_ptr<ArtifactSession> weak,
                std::chrono::nanoseconds limit, std::chrono::nanoseconds wait) {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->timer_mutex);
    // stop_idle_watch has run, so the session is already ending and must not be armed again.
    if (!s->idle_timer) return;
    s->idle_timer->expires_after(wait);
    s->idle_timer->async_wait([&state, token, weak, limit](const boost::system::error_code& ec) {
        // Resetting the timer or giving it a new expiry ends the old wait with an error; that is
        // not an idle session.
        if (ec) return;
        auto s = weak.lock();
        if (!s) return;
        auto idle = std::chrono::nanoseconds(now_ns() - s->last_used.load());
        // Chunks update last_used and leave the timer alone, so the handler works out what
        // remains. With a limit of 10 minutes and a chunk at minute 4, the timer fires at minute
        // 10, finds 6 idle minutes and waits 4 more.
        if (idle < limit) {
            watch_idle(state, token, weak, limit, limit - idle);
            return;
        }
        // Removes the entry only if it is still this very session. If finish or cancel took it
        // first, nothing is removed and the file is left to them.
        auto removed = state.artifact_sessions.remove_if(
            token, [&](const std::shared_ptr<ArtifactSession>& v) { return v == s; });
        if (removed) discard(*s);
    });
}

// ---- reading stored files ----

struct FileHandle {
    // Owned by the handle. A copy would close the same descriptor twice, so keep it as a local.
    int fd;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly `len` bytes at `offset` into a buffer kept per pool thread,
// so paging through a body does not allocate (and fault in) 2 MiB each time.
thread_local std::string read_buffer;
// 8 MiB; a larger buffer is given back after use instead of staying with its thread.
constexpr std::size_t kKeptReadBuffer = std::size_t(8) << 20;

// Call this only once the view from read_exact has been used up, since it may free the memory
// behind it. Swapping releases the storage, which clear() need not do.
void trim_read_buffer() {
    if (read_buffer.size() > kKeptReadBuffer) std::string().swap(read_buffer);
}

// The view points into this thread's buffer and holds until the next read_exact or
// trim_read_buffer on the same thread.
std::string_view read_exact(int fd, std::uint64_t offset, std::uint64_t len) {
    std::string& buf = read_buffer;
    // Dropping the old buffer first avoids copying its stale bytes and holding both at once.
    if (buf.size() < len) {
        std::string().swap(buf);
        buf.resize(static_cast<std::size_t>(len));
    }
    std::size_t got = 0;
    while (got < len) {
        // pread may return fewer bytes than asked, so each turn continues at offset + got. It
        // leaves the descriptor's file position alone.
        ssize_t n = ::pread(fd, buf.data() + got, static_cast<std::size_t>(len) - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os(errno);
        }
        // The file is shorter than the caller measured. Going on would hand out bytes left over
        // from an earlier read.
        if (n == 0) throw std::runtime_error("the artifact file ended before the requested bytes");
        got += static_cast<std::size_t>(n);
    }
    // The buffer may be longer than this request, so the view is cut to `len`.
    return std::string_view(buf).substr(0, static_cast<std::size_t>(len));
}

// Where a read of [start, end) lands in a file of `size` bytes: a start past
// the end is an empty slice at the end, an end before the start an empty one at the start.
struct SliceRange {
    std::uint64_t from, to;
};
// For size 100, [40, 250) becomes [40, 100), [150, 200) becomes [100, 100) and [60, 20) becomes
// [60, 60). `from` is at most `to`, so their unsigned difference cannot wrap.
SliceRange clamp_slice(std::uint64_t size, std::uint64_t start, std::uint64_t end) {
    std::uint64_t from = std::min(start, size);
    return {from, std::max(std::min(end, size), from)};
}

std::uint64_t file_size(int fd) {
    struct stat st{};
    // A failed fstat counts as size 0, which clamps a slice to nothing.
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::string read_whole(int fd) {
    struct stat st{};
    std::string out;
    // The size is a hint for the reservation; the loops below decide the end by a read of 0 bytes.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        // Large files read straight into the answer's buffer.
        if (out.capacity() - out.size() >= sizeof buf) {
            std::size_t at = out.size();
            // Growing to the existing capacity does not reallocate; the string is cut back to what
            // was really read.
            out.resize(out.capacity());
            ssize_t n = ::read(fd, out.data() + at, out.size() - at);
            if (n < 0) {
                // Restores the old length before retrying or throwing, or the unread filler would
                // stay in the result.
                out.resize(at);
                if (errno == EINTR) continue;
                throw_os(errno);
            }
            out.resize(at + static_cast<std::size_t>(n));
            if (n == 0) break;
            continue;
        }
        // Used for small files and for the last read, which usually just finds the end. This way a
        // full string need not grow only to learn that nothing is left.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Returns a descriptor the caller must close. The id is checked before path_for, so text that is
// not an artifact id does not become a path.
int open_artifact(const ArtifactStore& store, const std::string& id) {
    store.ensure_root();
    if (!ArtifactStore::is_artifact_id(id)) throw std::runtime_error("Invalid artifact id: " + json(id).dump());
    int fd = ::open(store.path_for(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_os(errno);
    return fd;
}

// A read's answer: `body` and `data` carry the same text, so it is written
// once and copied, straight into the answer; `rest` holds the other fields
// (all sorting after "data"). Byte for byte what command_result_to_json gives
// for the whole record.
std::string body_answer(std::string_view bytes, bool as_base64, const json& rest) {
    static constexpr std::string_view kBody = "{\"body\":", kData = ",\"data\":";
    std::string tail = command_result_to_json(rest);
    // Joins the other fields on: {"ok":true} becomes ,"ok":true}. `rest` must therefore be an
    // object with at least one field.
    tail[0] = ',';
    std::string out;
    // Base64 size is exact, with 2 for the quotes: 3 bytes need 4 + 2. Plain text gets 16 spare
    // bytes, and escapes may still make the string grow.
    std::size_t text_size = as_base64 ? base64::encoded_size(bytes.size()) + 2 : bytes.size() + 16;
    out.reserve(kBody.size() + kData.size() + 2 * text_size + tail.size());
    out.append(kBody);
    const std::size_t from = out.size();
    if (as_base64) {
        out.push_back('"');
        base64::append_encoded(out, bytes);
        out.push_back('"');
    } else {
        // Stored bytes need not be valid UTF-8, and a slice can cut a character in two, so the
        // text is made fit for JSON first. Callers that need the exact bytes ask for base64.
        append_json_string(out, utf8_lossy(bytes));
    }
    const std::size_t len = out.size() - from;
    out.append(kData);
    // Copies the finished value, quotes included, from earlier in the same string. `from` is an
    // index, so it stays right even if the string reallocates.
    out.append(out, from, len);
    out.append(tail);
    return out;
}

fs::path artifacts_root(const AppPaths& paths) {
    // An empty path stays empty; joining it would give a relative "artifacts" folder in the
    // working directory.
    return paths.app_data.empty() ? fs::path() : paths.app_data / "artifacts";
}

}  // namespace

CommandTable artifact_commands(ArtifactDeps deps) {
    // Shared by the handlers, which live on after this function returns.
    auto d = std::make_shared<ArtifactDeps>(std::move(deps));
    auto store = std::make_shared<ArtifactStore>(artifacts_root(d->paths), d->io);
    CommandTable t;

    t.push_back({"artifact_create", sync_command([d](const Args& a) -> json {
                     read_upload_opts(a);
                     if (d->paths.temp.empty()) throw std::runtime_error("unknown path");
                     // Refused before a token or file exists, so there is nothing to undo.
                     if (d->state.artifact_sessions.size() >= d->max_open_uploads)
                         throw std::runtime_error("Too many open uploads (at most " +
                                                  std::to_string(d->max_open_uploads) +
                                                  "): finish or cancel one first");
                     auto token = new_token();
                     auto session = std::make_shared<ArtifactSession>();
                     session->temp_path = d->paths.temp / (std::string(kUploadPrefix) + token);
                     session->file = std::make_shared<UploadFile>();
                     // A fresh file of our own, never a link or a file someone placed there.
                     session->file->fd = ::open(session->temp_path.c_str(),
                                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                     // The session is not in the map yet, so a failed open leaves no entry behind.
                     if (session->file->fd < 0) throw_os(errno);
                     // The idle handler measures from this time, so it is set before the watch
                     // starts. The timer must exist by then too, since watch_idle does nothing
                     // without one.
                     session->last_used = now_ns();
                     session->idle_timer = std::make_unique<boost::asio::steady_timer>(d->executor);
                     if (auto old = d->state.artifact_sessions.insert(token, session)) {
                         // Same token, same path: close the old file, keep the new one's.
                         stop_idle_watch(**old);
                         std::lock_guard lock((*old)->file->mutex);
                         if ((*old)->file->fd >= 0) ::close((*old)->file->fd);
                         (*old)->file->fd = -1;
                     }
                     // Starts after the insert, because the handler ends a session by finding it
                     // in the map.
                     watch_idle(d->state, token, session, d->idle_limit, d->idle_limit);
                     return {{"ok", true}, {"token", token}};
                 })});

    t.push_back({"artifact_write_chunk", sync_command([d](const Args& a) -> json {
                     const std::string& token = text_ref(a, "token");
                     const std::string& chunk = text_ref(a, "chunk");
                     // Kept per thread, so chunks of similar size reuse the memory. Decoding
                     // happens before the file lock is taken, and bad input does not reach the
                     // file.
                     thread_local std::string bytes;
                     bytes.clear();
                     base64::decode_into(chunk, bytes);
                     auto s = d->state.artifact_sessions.get(token);
                     if (!s) no_session(token);
                     UploadFile& f = *(*s)->file;
                     {
                         std::lock_guard lock(f.mutex);
                         // Finish, cancel or the idle timer may have closed the file since the
                         // lookup.
                         if (f.fd < 0) no_session(token);
                         // Positioned writes: after a failed chunk the next one starts where
                         // the hashed bytes end, and finish cuts off any partial tail.
                         std::size_t done = 0;
                         while (done < bytes.size()) {
                             // A write may be short: with 1000 bytes stored and a chunk of 500, a
                             // result of 200 leaves 300 to go at offset 1200.
                             ssize_t n = ::pwrite(f.fd, bytes.data() + done, bytes.size() - done,
                                                  static_cast<off_t>(f.size + done));
                             if (n < 0) {
                                 if (errno == EINTR) continue;
                                 throw_os(errno);
                             }
                             done += static_cast<std::size_t>(n);
                         }
                         // Hash and size move together, and only after the whole chunk is written,
                         // so they describe the same bytes. Chunks carry no position and are
                         // appended in the order they get the lock; the sender must keep them in
                         // order.
                         f.hash.update(bytes);
                         f.size += bytes.size();
                     }
                     (*s)->last_used = now_ns();
                     if (bytes.capacity() > (std::size_t(8) << 20)) std::string().swap(bytes);
                     return {{"ok", true}};
                 })});

    t.push_back({"artifact_finish", sync_command([d, store](const Args& a) -> json {
                     auto token = a.text("token");
                     read_upload_opts(a);
                     // Removing the session first makes this call its sole owner. A later chunk,
                     // finish or cancel no longer finds it, so a failed finish cannot be repeated
                     // with the same token.
                     auto s = d->state.artifact_sessions.remove(token);
                     if (!s) no_session(token);
                     stop_idle_watch(**s);
                     StoredArtifact known{};
                     {
                         UploadFile& f = *(*s)->file;
                         std::lock_guard lock(f.mutex);
                         if (f.fd < 0) no_session(token);
                         int err = 0;
                         // If 1000 bytes are hashed and a failed chunk left 200 more, the file is
                         // cut from 1200 to 1000 and matches its hash again.
                         if (::ftruncate(f.fd, static_cast<off_t>(f.size)) != 0) err = errno;
                         if (!err && ::fdatasync(f.fd) != 0) err = errno;
                         // Close runs even after an error, and the first error is the one
                         // reported. fd is cleared before the throw so that the destructor does
                         // not close it again.
                         if (::close(f.fd) != 0 && !err) err = errno;
                         f.fd = -1;
                         if (err) throw_os(err);
                         known = {f.hash.hex(), f.size};
                     }
                     // Runs with the file flushed, closed and unlocked. The id it returns is the
                     // one later reads and deletes take.
                     auto stored = store->adopt((*s)->temp_path, known);
                     return {{"ok", true}, {"artifactId", stored.id}, {"size", stored.size}};
                 })});

    t.push_back({"artifact_cancel", sync_command([d](const Args& a) -> json {
                     auto token = a.text("token");
                     // An unknown or finished token also answers ok, so cancelling twice does no
                     // harm.
                     if (auto s = d->state.artifact_sessions.remove(token)) discard(**s);
                     return {{"ok", true}};
                 })});

    t.push_back({"artifact_delete", sync_command([store](const Args& a) -> json {
                     auto ids = a.text_list("ids");
                     store->ensure_root();
                     json deleted = json::array();
                     for (const auto& id : ids) {
                         // Ids that do not have the right form are passed over without failing the
                         // rest.
                         if (!ArtifactStore::is_artifact_id(id)) continue;
                         // Lists just what this call removed: for A, A and a malformed id,
                         // `deleted` holds A once.
                         if (::unlink(store->path_for(id).c_str()) == 0) deleted.push_back(id);
                     }
                     return {{"ok", true}, {"deleted", deleted}};
                 })});

    // The start-up scan's report, for a page that began listening after its
    // event: `scanned` false until the scan has run (the event follows then).
    t.push_back({"artifact_disk_scan", sync_command([d](const Args&) -> json {
                     // No value means the scan has not run, which differs from a scan that found
                     // nothing. The latter sends no event, so `scanned` is how a page learns of
                     // it.
                     auto names = d->state.artifact_scan.get();
                     return {{"ok", true},
                             {"scanned", names.has_value()},
                             {"ids", names ? json(*names) : json::array()}};
                 })});

    t.push_back({"artifact_read", [store](CommandCall& call) {
                     const Args& a = call.args;
                     json opts = a.record("opts");
                     auto id = field_text_required(a, opts, "artifactId", "opts");
                     // A missing or different encoding gives plain text.
                     bool as_base64 = opt_field_text(a, opts, "encoding", "opts") == "base64";
                     FileHandle file{open_artifact(*store, id)};
                     std::string bytes = read_whole(file.fd);
                     // Counts stored bytes, not the longer base64 or escaped text.
                     std::uint64_t size = bytes.size();
                     call.reply.resolve_text(
                         body_answer(bytes, as_base64, {{"ok", true}, {"isBase64", as_base64}, {"size", size}}));
                 }});

    t.push_back({"artifact_read_slice", [store](CommandCall& call) {
                     const Args& a = call.args;
                     json opts = a.record("opts");
                     auto id = field_text_required(a, opts, "artifactId", "opts");
                     std::uint64_t start = field_u64(a, opts, "start", "opts");
                     std::uint64_t end = field_u64(a, opts, "end", "opts");
                     bool as_base64 = opt_field_text(a, opts, "encoding", "opts") == "base64";
                     FileHandle file{open_artifact(*store, id)};
                     std::uint64_t size = file_size(file.fd);
                     // The answer reports the clamped range, while `done` compares the end that
                     // was asked for. For size 100 and [80, 120) it gives start 80, end 100,
                     // length 20 and done true.
                     auto [from, to] = clamp_slice(size, start, end);
                     // Held whole, twice, in the answer: a body is read in slices, never in one.
                     if (to - from > kMaxSliceAsk)
                         throw std::runtime_error("An artifact read is at most " + std::to_string(kMaxSliceAsk) + " bytes");
                     std::string answer = body_answer(read_exact(file.fd, from, to - from), as_base64,
                                                      {{"ok", true},
                                                       {"start", from},
                                                       {"end", to},
                                                       {"length", to - from},
                                                       {"done", end >= size}});
                     // The answer has its own copy by now, so the buffer behind the view may go.
                     trim_read_buffer();
                     call.reply.resolve_text(answer);
                 }});

    return t;
}

namespace {

// A decimal count of at most 20 digits that fits 64 bits; nothing else.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    // The largest 64-bit value has 20 digits, so longer text is refused, even with leading zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a 5 still fits and
        // gives the maximum, while a 6 is refused.
        if (n > (~std::uint64_t(0) - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// "start=A&end=B" (in either order, each once, nothing else).
std::optional<SliceRange> parse_range_query(std::string_view query) {
    std::optional<std::uint64_t> start, end;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = pair.substr(0, eq);
        auto* slot = key == "start" ? &start : key == "end" ? &end : nullptr;
        // An unknown key or a second value for the same key rejects the whole query.
        if (!slot || slot->has_value()) return std::nullopt;
        *slot = parse_count(pair.substr(eq + 1));
        if (!*slot) return std::nullopt;
    }
    // "end=30&start=10" gives {10, 30}. A reversed range is refused here rather than clamped, so
    // callers can subtract without wrapping.
    if (!start || !end || *end < *start) return std::nullopt;
    return SliceRange{*start, *end};
}

}  // namespace

int open_stored_body(const fs::path& app_data, const std::string& id) {
    if (app_data.empty()) throw std::runtime_error("unknown path");
    // The store object lasts only for this call; the open descriptor outlives it and is the
    // caller's to close.
    return open_artifact(ArtifactStore(app_data / "artifacts"), id);
}

SliceBase64 read_artifact_slice_base64(const fs::path& app_data, std::string_view path, std::string_view query) {
    if (!path.starts_with(kArtifactSlicePrefix)) return {false, "Not an artifact read"};
    const std::string id(path.substr(kArtifactSlicePrefix.size()));
    auto range = parse_range_query(query);
    if (!range) return {false, "An artifact read needs start=A&end=B with A <= B"};
    // Tests the range as asked, before the file is opened. A huge range is refused even for a tiny
    // file, whereas artifact_read_slice tests the clamped length.
    if (range->to - range->from > kMaxSliceAsk)
        return {false, "An artifact read is at most " + std::to_string(kMaxSliceAsk) + " bytes"};
    // Errors from opening or reading become a failed result with their message, like the refusals
    // above.
    try {
        FileHandle file{open_stored_body(app_data, id)};
        auto [from, to] = clamp_slice(file_size(file.fd), range->from, range->to);
        std::string_view bytes = read_exact(file.fd, from, to - from);
        SliceBase64 slice;
        slice.text.reserve(base64::encoded_size(bytes.size()));
        base64::append_encoded(slice.text, bytes);
        trim_read_buffer();
        return slice;
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

std::vector<std::string> scan_artifact_names(const fs::path& app_data) {
    std::vector<std::string> names;
    if (app_data.empty()) return names;
    // Each level lists what it can; whatever cannot be listed as a folder is skipped.
    auto list = [](const fs::path& dir, const std::function<void(const std::string&)>& each) {
        // Opening a plain file as a folder fails, so stray files on the upper two levels drop out
        // without a separate check.
        DIR* dp = ::opendir(dir.c_str());
        if (!dp) return;
        while (dirent* e = ::readdir(dp)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            each(name);
        }
        ::closedir(dp);
    };
    const fs::path root = app_data / "artifacts";
    // Bodies lie two folders deep, as root/a/b/name. Names come back in directory order, unsorted.
    list(root, [&](const std::string& a) {
        list(root / a, [&](const std::string& b) {
            list(root / a / b, [&](const std::string& name) {
                // The names are sent on as JSON, which must be valid UTF-8.
                if (is_valid_utf8(name)) names.push_back(name);
            });
        });
    });
    return names;
}

std::size_t sweep_stale_uploads(const fs::path& temp, std::chrono::seconds older_than, std::string_view prefix) {
    if (temp.empty()) return 0;
    DIR* dp = ::opendir(temp.c_str());
    if (!dp) return 0;
    // With the clock at 10000 and an age of 3600 the cutoff is 6400: a file changed at 6400 goes,
    // one at 6401 stays.
    const auto cutoff = ::time(nullptr) - static_cast<time_t>(older_than.count());
    const uid_t me = ::geteuid();
    std::size_t removed = 0;
    while (dirent* e = ::readdir(dp)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        // The temporary folder is shared: never follow a link, never touch
        // another user's file.
        struct stat st{};
        // Check and removal both go through the open folder, so they act in the same place even if
        // its path is renamed meanwhile.
        if (::fstatat(::dirfd(dp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || st.st_mtime > cutoff) continue;
        if (::unlinkat(::dirfd(dp), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dp);
    return removed;
}

StartupTask artifact_disk_scan_task(AppState& state, AppPaths paths, EventSink& events) {
    // Shared so that copies of the task use one flag and the scan runs once among them.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    return {std::chrono::seconds(2), [&state, paths = std::move(paths), &events, sent] {
                if (sent->exchange(true)) return;
                // Uploads still being written, perhaps by another running process, have a recent
                // change time; the hour keeps them out of the sweep.
                sweep_stale_uploads(paths.temp, std::chrono::hours(1));
                // Bodies that were streaming into the store when an earlier run ended.
                if (!paths.app_data.empty())
                    sweep_stale_uploads(paths.app_data / "artifacts", std::chrono::hours(1), kIncomingPrefix);
                auto names = scan_artifact_names(paths.app_data);
                // Stored before the event goes out, so a page that asks on receiving it finds the
                // scan done.
                state.artifact_scan.set(names);
                if (!names.empty()) emit_json_event(events, "artifact:disk-scan", names);
            }};
}

void close_artifact_sessions(AppState& state) {
    // Works from a list of tokens and removes each one singly. A session that finish or the idle
    // timer takes meanwhile is skipped, and one created after the list was made is not covered.
    for (const auto& token : state.artifact_sessions.keys())
        if (auto s = state.artifact_sessions.remove(token)) discard(**s);
}

}  // namespace tivoro
