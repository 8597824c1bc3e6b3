#pragma once
// The page's files, brotli-compressed into the executable at build time.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tivoro {

struct EmbeddedFile {
    const char* path;          // "/index.html", "/assets/…"
    std::size_t offset;        // into the blob
    std::size_t compressed_size;
    std::size_t size;          // decompressed
};

// Sorted by path. Defined by the generated table.
std::span<const EmbeddedFile> embedded_files();
const unsigned char* embedded_blob();

// Maps a request path ("/", "/assets/x.js?v=1") to a table path, or nothing.
std::string normalize_request_path(std::string_view path);
const EmbeddedFile* find_embedded(std::string_view path);
// The decompressed bytes, or nothing when the path is unknown or the bytes are corrupt.
std::optional<std::string> read_embedded(std::string_view path);

std::string mime_type_for(std::string_view path);

// A program of the script sandbox's workers: every script run loads one afresh.
bool is_script_worker_program(std::string_view table_path);

// The Content-Security-Policy header a table path is served with, or nullptr for none.
const char* content_security_policy_for(std::string_view table_path);

// The Cache-Control header a table path is served with.
const char* cache_control_for(std::string_view table_path);

}  // namespace tivoro
