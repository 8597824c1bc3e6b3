/*
 * Fetches a URL into memory with libcurl, blocking the calling thread until the transfer ends.
 * http_get sets up the handle and a Sink on its own stack; libcurl passes that Sink to on_write
 * for each piece of body, which stores it, enforces the size limit and reports progress. The
 * handle and Sink belong to one call, and only the libcurl start-up is shared.
 */
#include "commands/updater/transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "lib/app_config.h"

namespace tivoro::updater {
namespace {

// Borrows everything it points to, which works because http_get outlives the transfer.
struct Sink {
    CURL* curl;
    std::vector<unsigned char>* body;
    std::size_t max_bytes;
    const ChunkFn* on_chunk;
    bool too_big = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    std::size_t n = size * count;
    // A body of exactly max_bytes passes. With a limit of 100 and 90 stored, a chunk of 20 is
    // dropped whole, and returning 0 makes libcurl abort.
    if (s->body->size() + n > s->max_bytes) {
        s->too_big = true;
        return 0;
    }
    s->body->insert(s->body->end(), data, data + n);
    long status = 0;
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only the package itself counts as progress, not an error page.
    if (status >= 200 && status < 300 && s->on_chunk && *s->on_chunk) {
        // libcurl reports -1 for an unknown length, which reaches the callback as 0.
        curl_off_t length = -1;
        curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        (*s->on_chunk)(n, length > 0 ? static_cast<std::uint64_t>(length) : 0);
    }
    return n;
}

}  // namespace

std::variant<Fetched, std::string> http_get(const std::string& url, std::size_t max_bytes, long total_timeout_s,
                                            const ChunkFn& on_chunk) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::string("cannot start an HTTP transfer");
    Fetched out;
    Sink sink{curl.get(), &out.body, max_bytes, &on_chunk};
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string agent = std::string(config::kProductName) + "/" + config::kVersion;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for timeouts, which do not go well with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, total_timeout_s);
    // Gives up when less than one byte per second arrives for 60 seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(c);
    // Tested before rc, since the aborted write would otherwise show up as a general write error.
    if (sink.too_big) return "the answer from " + url + " is larger than " + std::to_string(max_bytes) + " bytes";
    if (rc != CURLE_OK) return std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    // An HTTP error such as 404 still counts as a finished transfer, so callers must look at
    // status.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}

}  // namespace tivoro::updater
