#pragma once
// Blocking HTTP(S) GETs for the feed and the package; run them off the worker pool.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tivoro::updater {

struct Fetched {
    long status = 0;
    std::vector<unsigned char> body;
};

// Per received chunk: its length and the announced content length (0 when none).
using ChunkFn = std::function<void(std::size_t chunk, std::uint64_t total)>;

// Follows up to five redirects over http and https only. Answers the status
// and body, or the transfer's failure text; a body over `max_bytes` fails.
std::variant<Fetched, std::string> http_get(const std::string& url, std::size_t max_bytes, long total_timeout_s,
                                            const ChunkFn& on_chunk = {});

}  // namespace tivoro::updater
