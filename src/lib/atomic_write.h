#pragma once
#include <filesystem>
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

}  // namespace tivoro
