/*
 * Finds the page's embedded files and chooses the headers they are served with. read_embedded
 * turns a request path into a table path, finds its entry and decompresses the bytes, giving
 * nothing if the lookup or the decoding fails. The policy and cache functions do no normalizing
 * themselves, so they expect a path already stripped of its query and fragment.
 */
#include "lib/embedded_files.h"

#include "lib/app_config.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace tivoro {

std::string normalize_request_path(std::string_view path) {
    // The cut comes before the root check, so "/?a=1" is first reduced to "/" and then becomes
    // "/index.html".
    auto cut = path.find_first_of("?#");
    if (cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.empty() || path == "/") return "/index.html";
    return std::string(path);
}

const EmbeddedFile* find_embedded(std::string_view path) {
    auto files = embedded_files();
    // Binary search, which relies on the table being sorted by path. It lands on the first entry
    // not below `path`, which may be another file, hence the equality check that follows.
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return std::string_view(f.path) < p; });
    if (it == files.end() || std::string_view(it->path) != path) return nullptr;
    return &*it;
}

std::optional<std::string> read_embedded(std::string_view path) {
    const EmbeddedFile* f = find_embedded(normalize_request_path(path));
    if (!f) return std::nullopt;
    std::string out(f->size, '\0');
    // Goes in as the room in `out` and comes back as the number of bytes written, which must equal
    // the size in the table.
    std::size_t decoded = f->size;
    auto rc = BrotliDecoderDecompress(f->compressed_size, embedded_blob() + f->offset, &decoded,
                                      reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != f->size) return std::nullopt;
    return out;
}

bool is_script_worker_program(std::string_view table_path) {
    std::string_view prefix = config::kScriptWorkerPrefix;
    // The prefix alone does not count; at least one character must follow it.
    return table_path.size() > prefix.size() && table_path.substr(0, prefix.size()) == prefix;
}

const char* content_security_policy_for(std::string_view table_path) {
    if (table_path == "/index.html") return config::kCsp;
    if (is_script_worker_program(table_path)) return config::kScriptWorkerCsp;
    return nullptr;
}

const char* cache_control_for(std::string_view table_path) {
    // Built assets carry a content hash in their name, so a kept copy is never stale; reusing it
    // spares each new worker a load through the scheme. The page itself is always read afresh.
    constexpr std::string_view assets = "/assets/";
    if (table_path.size() > assets.size() && table_path.substr(0, assets.size()) == assets)
        return "max-age=31536000, immutable";
    return "no-store";
}

std::string mime_type_for(std::string_view path) {
    // Only the text after the last dot counts: "app.min.js" gives "js". The comparison is
    // case-sensitive, so "PNG" gets the fallback type, as does a path without a dot.
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"html", "text/html; charset=utf-8"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"css", "text/css"}, {"json", "application/json"}, {"png", "image/png"}, {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"}, {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"wasm", "application/wasm"},
        {"txt", "text/plain; charset=utf-8"}, {"map", "application/json"},
    };
    for (const auto& [e, m] : table)
        if (e == ext) return std::string(m);
    return "application/octet-stream";
}

}  // namespace tivoro
