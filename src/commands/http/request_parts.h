#pragma once
// The pure pieces of an exchange: header cleaning, methods, bodies, URLs,
// client-certificate domains, response headers, reason phrases and sizes.
#include <curl/curl.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tivoro::http {

using json = nlohmann::json;

inline constexpr std::uint64_t ARTIFACT_THRESHOLD = 10'485'760;

struct HeaderField {
    std::string name;
    std::string value;
};

bool is_token(std::string_view s);
// No byte below 32 other than tab, no byte 127; bytes from 128 up are allowed.
bool is_request_header_value(std::string_view s);
// Every byte a tab or 32..126: the only values a response may show.
bool is_visible_ascii(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
std::string lower(std::string_view s);

// Valid headers only; names that differ only in case become one field (the
// first spelling, values joined with ", ", or "; " for Cookie).
std::vector<HeaderField> clean_headers(const json& headers);
const HeaderField* find_header(const std::vector<HeaderField>& fields, std::string_view name);
void remove_header(std::vector<HeaderField>& fields, std::string_view name);

// Upper-cased; a text that is not a method token becomes GET.
std::string normalize_method(std::string_view method);

// The bytes a body value stands for; nothing for null or absent. Throws
// std::invalid_argument with a readable reason for a base64 object whose
// data does not decode.
std::optional<std::string> body_bytes(const json& body);

// Exact host, or a subdomain of it (label boundary); an empty domain applies
// to every host. An IP address host matches only itself.
bool certificate_domain_applies(std::string_view host, std::string_view domain);

// Trims, drops tabs and line breaks, and percent-encodes spaces, controls and
// bytes from 128 up after the authority, as a browser's address bar would.
std::string normalize_url_text(std::string_view url);

struct ParsedUrl {
    std::string scheme;  // lower-case
    std::string host;    // lower-case; IPv6 in brackets
    long port = 0;       // effective port
    bool port_named = false;  // an explicit port other than the scheme's default
    std::string path_and_query;
};
std::optional<ParsedUrl> parse_url(std::string_view url);

struct Origin {
    std::string scheme, host;
    long port = 0;
    bool operator==(const Origin&) const = default;
};
Origin origin_of(const ParsedUrl& u);

// The next URL of a redirect: "http://" and "https://" Locations as they stand,
// anything else resolved against `current` (the Location itself when that fails).
std::string redirect_target(std::string_view current, std::string_view location);

// A parsed response head line by line.
struct ResponseHead {
    long status = 0;
    std::vector<HeaderField> fields;  // lower-case names, arrival order
};
// Feeds one header line as the client delivers it; answers true at the blank
// line that ends a head.
bool feed_head_line(ResponseHead& head, std::string_view line);

// Lower-case name to text (or "" for a value with other bytes); repeated names
// become arrays in arrival order.
json headers_object(const std::vector<HeaderField>& fields);
// Appends headers_object's text as dump() writes it (throws like append_json):
// a tree per answer cost more than the rest of a small exchange's own work.
void append_headers_object(std::string& out, const std::vector<HeaderField>& fields);
// Every value of `name` that shows as text.
std::vector<std::string> header_texts(const std::vector<HeaderField>& fields, std::string_view name);

std::string_view reason_phrase(long status);

bool is_textual_content_type(std::string_view content_type);

// Byte counts of the exchange as its record reports them.
std::uint64_t request_header_bytes(const std::string& method_upper, std::string_view url, const json& headers);
// The same for a URL already parsed (nothing when it did not parse).
std::uint64_t request_header_bytes(const std::string& method_upper, const std::optional<ParsedUrl>& url,
                                   const json& headers);
std::uint64_t response_header_bytes(bool h2, long status, const std::vector<HeaderField>& fields);

// A failure text with a stable prefix that tells the kind of failure.
std::string failure_text(CURLcode code, long os_errno, std::string_view detail);

std::string new_request_id();

}  // namespace tivoro::http
