/*
 * Splits a WebSocket URL and the caller's headers into the values a handshake needs, or returns a
 * text saying why they were refused. libcurl's URL parser does the splitting, then names and
 * values are checked before the headers move into the request. Nothing here touches the network.
 * The search for headers that the handshake sets itself is a separate step on a finished request,
 * which build_handshake does not run.
 */
#include "commands/graphql_ws/handshake.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tivoro::graphql_ws {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// On failure out keeps its old value, so callers can ignore the result for an optional part and
// test for an empty string. The text from curl must be released with curl_free once copied.
bool get_part(CURLU* url, CURLUPart part, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return false;
    out = value;
    curl_free(value);
    return true;
}

}  // namespace

bool is_header_name(const std::string& name) {
    if (name.empty()) return false;
    static const std::string extra = "!#$%&'*+-.^_`|~";
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || extra.find(c) != std::string::npos;
    });
}

bool is_header_value(const std::string& value) {
    // An empty value passes, and so do bytes from 0x80 up.
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

HandshakeBuild build_handshake(const std::string& url, std::vector<std::pair<std::string, std::string>> headers) {
    UrlHandle parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return std::string("invalid URL: out of memory");
    // The flag lets through schemes curl does not support itself, so an unknown scheme is not an
    // error at this point.
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return "invalid URL: " + std::string(curl_url_strerror(rc));

    HandshakeRequest req;
    std::string host;
    if (!get_part(parsed.get(), CURLUPART_SCHEME, req.scheme) || !get_part(parsed.get(), CURLUPART_HOST, host) ||
        host.empty())
        return std::string("invalid URL: empty host");
    req.scheme = lower(req.scheme);
    host = lower(host);
    std::string explicit_port;
    get_part(parsed.get(), CURLUPART_PORT, explicit_port);
    std::string default_port = req.scheme == "wss" ? "443" : "80";
    req.port = explicit_port.empty() ? default_port : explicit_port;
    req.host = host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    req.host_header = host;
    if (!explicit_port.empty() && explicit_port != default_port) req.host_header += ":" + explicit_port;

    std::string path, query;
    get_part(parsed.get(), CURLUPART_PATH, path);
    get_part(parsed.get(), CURLUPART_QUERY, query);
    req.target = path.empty() ? "/" : path;
    if (!query.empty()) req.target += "?" + query;

    for (const auto& [name, value] : headers) {
        // The length test comes first so that an oversized name is not echoed in the message.
        if (name.size() > kMaxHeaderTextBytes) return "header name too long: at most " + std::to_string(kMaxHeaderTextBytes) + " bytes";
        if (!is_header_name(name)) return "invalid HTTP header name: " + name;
        if (value.size() > kMaxHeaderTextBytes)
            return "header value of " + name + " too long: at most " + std::to_string(kMaxHeaderTextBytes) + " bytes";
        if (!is_header_value(value)) return "failed to parse header value of " + name;
    }
    req.headers = std::move(headers);
    return req;
}

std::string repeated_handshake_header(const HandshakeRequest& request) {
    static const char* own[] = {"host", "connection", "upgrade", "sec-websocket-version", "sec-websocket-key"};
    for (const auto& [name, _] : request.headers) {
        // Header names are case-insensitive, so the comparison is in lower case, but the name is
        // returned as the caller spelled it.
        std::string l = lower(name);
        for (const char* o : own)
            if (l == o) return name;
    }
    return {};
}

}  // namespace tivoro::graphql_ws
