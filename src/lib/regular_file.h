#pragma once
// Reading files whose names come from the page. Opening a FIFO or a device
// for reading waits for a writer that may never come, holding a worker thread
// for good; such names are refused at once instead.
#include <optional>
#include <string>
#include <variant>

namespace tivoro {

inline constexpr const char* kNotARegularFile = "not a regular file";

// A descriptor open for reading on a regular file at `path` (links followed),
// or the text of why not: the system's error text ("Is a directory" for a
// folder), or kNotARegularFile for a FIFO, socket or device.
std::variant<int, std::string> open_regular_file(const std::string& path);

// The whole contents of the regular file at `path`, or why not.
std::variant<std::string, std::string> read_regular_file(const std::string& path);

}  // namespace tivoro
