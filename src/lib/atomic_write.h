#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tivoro {

// Replaces the whole content of `target` by writing a temporary file beside it
// (created exclusively), flushing it to disk and renaming it over the target,
// so a failed or interrupted write leaves the old file as it was. A symbolic
// link at `target` is written through, not replaced.
//
// `mode`: the new file's permission bits; when not given, a file that is
// replaced keeps its mode and a new one gets 0666 less the umask.
// Answers std::nullopt, or the system's error text.
std::optional<std::string> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        std::optional<unsigned> mode = std::nullopt);
// As above, the new content written by `fill` (answering 0 or an errno value),
// for content that is copied in pieces rather than held whole.
std::optional<std::string> replace_file(const std::filesystem::path& target, const std::function<int(int fd)>& fill,
                                        std::optional<unsigned> mode = std::nullopt);

// Writes all of `bytes` to `fd`, across short writes and interruptions.
// Answers 0 or the errno value.
int write_fully(int fd, std::string_view bytes);

// The step under replace_file, for writers that produce their bytes as they
// go: a temporary file beside `target`, created exclusively (never through a
// link) and given `mode` (when not given: 0666 less the umask), is filled by
// `fill` (answering 0 or an errno value), flushed to disk, renamed over
// `target` by `rename` (::rename when empty; a seam for tests), and the
// folder entry flushed. `target` itself is used as given, links and all.
// Answers 0, or the errno value of the failed step with the temporary file gone.
using RenameStep = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int write_through_temp(const std::filesystem::path& target, std::optional<unsigned> mode,
                       const std::function<int(int fd)>& fill, const RenameStep& rename = {});

}  // namespace tivoro
