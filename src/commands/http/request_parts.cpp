/*
 * Prepares the parts of an HTTP request and reads back the parts of its answer, leaving URL syntax
 * to libcurl's URL API. On the way out, a URL is first normalized as text and then parsed into
 * lower-cased parts, from which origins and header sizes follow. On the way back, head lines are
 * fed one by one into a ResponseHead, whose fields then go to the JSON renderers, the value lookup
 * and the size count. Letter case is folded by hand over ASCII, so the locale has no say. The
 * request id generator alone keeps state between calls, per thread.
 */
#include "commands/http/request_parts.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include "commands/artifacts/codec.h"
#include "ipc/json_text.h"

namespace tivoro::http {

namespace {

bool is_tchar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower, so one range test covers both: 'A' (0x41)
    // becomes 0x61. Bytes from 128 up stay above 'z' and fail.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
        default: return false;
    }
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so it lives no longer than that text. Input that is
// all blanks comes back empty.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

// substr clamps to the length of `s`, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// Lets unique_ptr release the curl handle on every early return of the functions that parse URLs.
// unique_ptr skips the deleter for a null handle.
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Returns nothing both when the URL lacks the part and when curl fails to produce it; callers
// supply their own default.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* s = nullptr;
    if (curl_url_get(u, part, &s, flags) != CURLUE_OK || !s) return std::nullopt;
    // curl allocated the string, so it is copied and then given back with curl_free rather than
    // free.
    std::string out(s);
    curl_free(s);
    return out;
}

// Percent-encodes what may not travel raw in a request target, from `start` on.
std::string encode_target(std::string_view s, std::size_t start) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // An escape replaces one byte with three, so 16 spare bytes hold eight escapes before the
    // string has to grow.
    out.reserve(s.size() + 16);
    bool in_query = false;
    std::size_t plain_from = 0;  // the run of characters kept as they are, appended at once
    for (std::size_t i = start; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Stays set for the rest of the text, fragment included. From here on braces and backticks
        // are kept: "/{x}?{y}" becomes "/%7Bx%7D?{y}".
        if (c == '?' || c == '#') in_query = true;
        // '%' is not in the list, so escapes already present pass through and are not encoded
        // twice: "%41" stays "%41".
        bool encode = c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>';
        if (!in_query && (c == '`' || c == '{' || c == '}')) encode = true;
        if (!encode) continue;
        // Flushes the kept run before the escape. As plain_from begins at 0 and not at `start`,
        // the first flush also carries over the untouched text before `start`.
        out.append(s, plain_from, i - plain_from);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
        plain_from = i + 1;
    }
    // When the last byte was encoded, plain_from equals s.size(), which is still a valid position
    // and appends nothing.
    out.append(s, plain_from);
    return out;
}

bool is_ip_literal(std::string_view host) {
    if (host.empty()) return false;
    // A host name has no colon once the port is split off, so a colon or an opening bracket is
    // enough to tell IPv6.
    if (host.front() == '[' || host.find(':') != std::string_view::npos) return true;
    in_addr a{};
    // inet_pton needs a terminated string, which a view does not promise, hence the copy. It
    // accepts only the full dotted form with four numbers.
    return inet_pton(AF_INET, std::string(host).c_str(), &a) == 1;
}

}  // namespace

// Being a token rules out spaces, colons and line breaks, which is what lets clean_headers and
// normalize_method use the text within a line of the request.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!is_tchar(c)) return false;
    return true;
}

bool is_request_header_value(std::string_view s) {
    // The loop variable must be unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be
    // negative, count as below 32 and be refused.
    for (unsigned char c : s)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

// Stricter than the request check, because bytes from 128 up fail too. shown_value and
// header_texts use it to decide which response values appear.
bool is_visible_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c != '\t' && (c < 32 || c > 126)) return false;
    return true;
}

// Folds ASCII letters only; bytes from 128 up have to match exactly. The length test comes first
// because the loop indexes `b` by the length of `a`.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Fields come out in the order of the JSON object, which sorts keys by byte. Upper case sorts
// before lower, so of "Accept" and "accept" the capitalized spelling is met first and kept. Input
// that is not an object yields no fields, and values that are not strings are dropped, not
// converted.
std::vector<HeaderField> clean_headers(const json& headers) {
    std::vector<HeaderField> out;
    if (!headers.is_object()) return out;
    for (const auto& [name, v] : headers.items()) {
        if (!v.is_string()) continue;
        const std::string& value = v.get_ref<const std::string&>();
        if (!is_token(name) || !is_request_header_value(value)) continue;
        // Points into `out`, so it must not outlive a push_back. Here it is looked up afresh for
        // each header and used before the vector can grow again.
        HeaderField* same = nullptr;
        for (auto& f : out)
            if (iequals(f.name, name)) same = &f;
        if (!same) {
            out.push_back({name, value});
        } else if (!value.empty()) {
            // The separator goes only between two values that both have text: "" followed by "x"
            // gives "x", not ", x".
            if (!same->value.empty()) same->value += iequals(name, "cookie") ? "; " : ", ";
            same->value += value;
        }
    }
    return out;
}

// The pointer refers to an element of `fields` and is invalid once the vector grows or loses
// elements. Null means no field has the name.
const HeaderField* find_header(const std::vector<HeaderField>& fields, std::string_view name) {
    for (const auto& f : fields)
        if (iequals(f.name, name)) return &f;
    return nullptr;
}

// Removes every field of that name in any letter case, which invalidates pointers obtained earlier
// from find_header.
void remove_header(std::vector<HeaderField>& fields, std::string_view name) {
    std::erase_if(fields, [&](const HeaderField& f) { return iequals(f.name, name); });
}

std::string normalize_method(std::string_view method) {
    // Nothing is trimmed or repaired first: one byte outside the token set, even a trailing line
    // break, turns the whole text into GET.
    if (!is_token(method)) return "GET";
    return upper(method);
}

// Takes the first form that fits: a string goes out as its raw bytes without JSON quotes, a base64
// object as its decoded data, and everything else as compact JSON.
std::optional<std::string> body_bytes(const json& body) {
    if (body.is_null()) return std::nullopt;
    if (body.is_string()) return body.get<std::string>();
    if (body.is_object()) {
        auto type = body.find("type");
        // Only the exact text "base64" selects decoding. An object with another `type` falls
        // through and is sent as JSON, its `type` key included.
        if (type != body.end() && type->is_string() && *type == "base64") {
            auto data = body.find("data");
            if (data == body.end() || !data->is_string())
                throw std::invalid_argument("Invalid base64 body: `data` must be a text");
            // Whatever standard exception the decoder throws leaves as invalid_argument with one
            // prefix, so a caller has a single type to catch.
            try {
                return base64::decode(data->get_ref<const std::string&>());
            } catch (const std::exception& e) {
                throw std::invalid_argument(std::string("Invalid base64 body: ") + e.what());
            }
        }
    }
    // With the `replace` handler, invalid UTF-8 inside a string turns into the replacement
    // character; the default handler would make dump throw.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool certificate_domain_applies(std::string_view host, std::string_view domain) {
    std::string d = lower(domain), h = lower(host);
    // Equality is tested before the IP check, since that is the one way an address can match a
    // domain that is not empty.
    if (d.empty() || h == d) return true;
    if (is_ip_literal(h)) return false;
    // A leading dot already marks the label boundary and limits the match to subdomains:
    // ".example.com" covers "api.example.com" but not "example.com".
    if (d.front() == '.') return h.size() > d.size() && h.ends_with(d);
    // The character just before the suffix must be a dot. For "badexample.com" and "example.com"
    // that is index 14 - 11 - 1 = 2, a 'd', so it fails; for "api.example.com" it is index 3, a
    // dot.
    return h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

std::string normalize_url_text(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    std::string s;
    // Tabs and line breaks are dropped before the search for "://" because one of them may sit
    // inside that separator.
    if (url.find_first_of("\t\r\n") == std::string_view::npos) {
        s.assign(url);
    } else {
        s.reserve(url.size());
        for (char c : url)
            if (c != '\t' && c != '\r' && c != '\n') s += c;
    }
    auto sep = s.find("://");
    // Without "://" there is no authority to skip, so the text is returned trimmed but not
    // encoded.
    if (sep == std::string::npos) return s;
    auto authority_end = s.find_first_of("/?#", sep + 3);
    if (authority_end == std::string::npos) return s;
    // Encoding begins at the end of the authority, so the host is left as typed: a percent sign
    // there would change the name.
    return encode_target(s, authority_end);
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    std::string text(url);
    // The flag lets schemes through that this curl cannot transfer, so a caller still gets
    // p.scheme to judge. Text without any scheme is refused, as no flag here asks curl to guess
    // one.
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    ParsedUrl p;
    p.scheme = lower(url_part(u.get(), CURLUPART_SCHEME).value_or(""));
    p.host = lower(url_part(u.get(), CURLUPART_HOST).value_or(""));
    // Schemes other than http and https have no known default here, so such a URL without a port
    // reports 0.
    long default_port = p.scheme == "https" ? 443 : p.scheme == "http" ? 80 : 0;
    if (auto port = url_part(u.get(), CURLUPART_PORT)) {
        p.port = std::strtol(port->c_str(), nullptr, 10);
        // A port that merely repeats the default does not count as named, which keeps it out of
        // the generated Host line that request_header_bytes measures.
        p.port_named = p.port != default_port;
    } else {
        p.port = default_port;
    }
    std::string path = url_part(u.get(), CURLUPART_PATH).value_or("/");
    if (path.empty()) path.assign(1, '/');
    p.path_and_query = path;
    // Only the path and query are joined; a fragment is left behind because it is not sent to a
    // server.
    if (auto query = url_part(u.get(), CURLUPART_QUERY)) {
        p.path_and_query += '?';
        p.path_and_query += *query;
    }
    return p;
}

Origin origin_of(const ParsedUrl& u) { return {u.scheme, u.host, u.port}; }

std::string redirect_target(std::string_view current, std::string_view location) {
    if (starts_with(location, "http://") || starts_with(location, "https://")) return std::string(location);
    UrlHandle u(curl_url());
    if (!u) return std::string(location);
    std::string base(current);
    // The base has to be set first: setting CURLUPART_URL again on the same handle makes curl
    // resolve the new text against the URL it already holds.
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string(location);
    // Encoded from the first byte, since a relative Location has no authority to step over and
    // curl refuses raw spaces.
    std::string reference = encode_target(location, 0);
    if (curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string(location);
    if (auto host = url_part(u.get(), CURLUPART_HOST)) {
        std::string h = lower(*host);
        // The result is not checked; if curl refuses the new host, the handle keeps the old
        // spelling and the redirect still resolves.
        if (h != *host) curl_url_set(u.get(), CURLUPART_HOST, h.c_str(), 0);
    }
    return url_part(u.get(), CURLUPART_URL).value_or(std::string(location));
}

// Works as a small state machine over successive lines: a status line starts a head, field lines
// add to it and the blank line ends it. The head stays readable after that, until the next status
// line clears it.
bool feed_head_line(ResponseHead& head, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (starts_with(line, "HTTP/")) {
        // Starting afresh drops the fields of an earlier head on the same exchange, such as an
        // interim 100 or a redirect, so only the latest one remains.
        head = ResponseHead{};
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            long code = 0;
            std::size_t i = sp + 1;
            // curl takes any run of spaces before the code; so does the status read here.
            while (i < line.size() && line[i] == ' ') ++i;
            // Reads at most three digits and stops at the first other character: "HTTP/2 404 "
            // gives 404. A line without digits leaves the status at 0.
            for (int digits = 0; i < line.size() && digits < 3 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
                code = code * 10 + (line[i] - '0');
            head.status = code;
        }
        return false;
    }
    if (line.empty()) return true;
    // Has to come after the test for the blank line. A line of blanks alone is a continuation with
    // nothing to add and does not end the head.
    if (is_ows(line.front())) {
        // An obsolete folded continuation belongs to the field before it.
        if (!head.fields.empty()) {
            auto more = trim_ows(line);
            if (!more.empty()) {
                if (!head.fields.back().value.empty()) head.fields.back().value += ' ';
                head.fields.back().value += more;
            }
        }
        return false;
    }
    auto colon = line.find(':');
    // Lines without a colon, or with nothing before it, are skipped without an error and the head
    // goes on.
    if (colon == std::string_view::npos || colon == 0) return false;
    // Splits at the first colon, so later ones stay in the value. Lower-casing the name here is
    // what lets the grouping and header_texts compare names with plain ==.
    head.fields.push_back({lower(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
    return false;
}

namespace {

// The text a field shows: its value, or "" for a value with other bytes.
std::string_view shown_value(const HeaderField& f) { return is_visible_ascii(f.value) ? f.value : std::string_view(); }

// Calls `each(fields_of_one_name, count)` per name in ascending name order (a
// json object's), each name's fields in arrival order: the one grouping both
// forms of the headers object share.
template <typename Each>
void for_each_header_name(const std::vector<HeaderField>& fields, Each&& each) {
    // A small head sorts on the stack; std::sort, unlike stable_sort, takes no
    // buffer, so the arrival order breaks ties.
    constexpr std::size_t kOnStack = 64;
    // Left uninitialized; just the first fields.size() entries are written and then read.
    const HeaderField* stack[kOnStack];
    std::vector<const HeaderField*> heap;
    const HeaderField** order = stack;
    if (fields.size() > kOnStack) {
        heap.resize(fields.size());
        order = heap.data();
    }
    for (std::size_t i = 0; i < fields.size(); ++i) order[i] = &fields[i];
    // All pointers lead into one contiguous vector, so a lower address means an earlier arrival.
    std::sort(order, order + fields.size(), [](const HeaderField* a, const HeaderField* b) {
        int c = a->name.compare(b->name);
        return c < 0 || (c == 0 && std::less<>()(a, b));
    });
    // After the sort, equal names are neighbours. Each pass takes one run and jumps to its end, so
    // `each` sees a name once; an empty vector calls it not at all.
    for (std::size_t i = 0; i < fields.size();) {
        std::size_t end = i + 1;
        while (end < fields.size() && order[end]->name == order[i]->name) ++end;
        each(order + i, end - i);
        i = end;
    }
}

}  // namespace

json headers_object(const std::vector<HeaderField>& fields) {
    json out = json::object();
    for_each_header_name(fields, [&out](const HeaderField* const* group, std::size_t n) {
        json& v = out[group[0]->name];
        // A single field gives a plain string and two or more give an array, so readers of the
        // object must handle both shapes.
        if (n == 1) {
            v = std::string(shown_value(*group[0]));
            return;
        }
        v = json::array();
        for (std::size_t i = 0; i < n; ++i) v.push_back(std::string(shown_value(*group[i])));
    });
    return out;
}

// Writes straight into `out`, without building a tree. If append_json_string throws on a name, the
// text written up to then stays in `out`.
void append_headers_object(std::string& out, const std::vector<HeaderField>& fields) {
    out += '{';
    bool first = true;
    for_each_header_name(fields, [&](const HeaderField* const* group, std::size_t n) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, group[0]->name);
        out += ':';
        if (n == 1) {
            append_json_string(out, shown_value(*group[0]));
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            append_json_string(out, shown_value(*group[i]));
        }
        out += ']';
    });
    out += '}';
}

std::vector<std::string> header_texts(const std::vector<HeaderField>& fields, std::string_view name) {
    std::vector<std::string> out;
    // Compares with ==, so `name` must be given in lower case, as feed_head_line stores it. Values
    // that do not show are left out here, whereas headers_object keeps them as "".
    for (const auto& f : fields)
        if (f.name == name && is_visible_ascii(f.value)) out.push_back(f.value);
    return out;
}

// The phrase the server sent is not stored, so this table stands in for it. response_header_bytes
// adds the phrase's length, so rewording an entry changes the reported sizes.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

bool is_textual_content_type(std::string_view content_type) {
    std::string ct = lower(content_type);
    if (starts_with(ct, "text/")) return true;
    // Searched anywhere in the text, so structured types match as well: "application/problem+json"
    // and "image/svg+xml" both count as textual.
    for (const char* word : {"json", "xml", "javascript", "graphql", "x-www-form-urlencoded"})
        if (ct.find(word) != std::string::npos) return true;
    return false;
}

std::uint64_t request_header_bytes(const std::string& method_upper, std::string_view url, const json& headers) {
    return request_header_bytes(method_upper, parse_url(normalize_url_text(url)), headers);
}

std::uint64_t request_header_bytes(const std::string& method_upper, const std::optional<ParsedUrl>& parsed,
                                   const json& headers) {
    // A URL that did not parse is counted as the one-byte path "/".
    std::size_t path_size = parsed ? parsed->path_and_query.size() : 1;
    // Method, space, path, space, the 8 bytes of "HTTP/1.1" and the line end: "GET / HTTP/1.1"
    // comes to 3+1+1+1+8+2 = 16.
    std::uint64_t n = method_upper.size() + 1 + path_size + 1 + 8 + 2;
    bool host_given = false;
    if (headers.is_object()) {
        for (const auto& [name, v] : headers.items()) {
            if (iequals(name, "host")) host_given = true;
            // The count runs over the payload's headers as given, not over cleaned ones. A value
            // that is not a string counts as empty, but its name is still added.
            std::size_t value_len = v.is_string() ? v.get_ref<const std::string&>().size() : 0;
            n += name.size() + 2 + value_len + 2;
        }
    }
    if (!host_given && parsed && !parsed->host.empty()) {
        // "host: " is 6 bytes and the line end 2, so host "a.test" with named port 8080 adds 6+6+2
        // and then 1+4, or 19 in all.
        n += 6 + parsed->host.size() + 2;
        if (parsed->port_named) n += 1 + std::to_string(parsed->port).size();
    }
    return n + 2;
}

std::uint64_t response_header_bytes(bool h2, long status, const std::vector<HeaderField>& fields) {
    // "HTTP/2" has 6 bytes and "HTTP/1.1" 8; whatever is not h2 is counted with the longer one.
    // The space after the status counts even when the phrase is empty.
    std::uint64_t n = (h2 ? 6 : 8) + 1 + std::to_string(status).size() + 1 + reason_phrase(status).size() + 2;
    for (const auto& f : fields) n += f.name.size() + 2 + shown_value(f).size() + 2;
    return n + 2;
}

std::string failure_text(CURLcode code, long os_errno, std::string_view detail) {
    // Copied into a string at once, because both the caller's detail and curl's own text are only
    // views here.
    std::string d(detail.empty() ? std::string_view(curl_easy_strerror(code)) : detail);
    // Out of descriptors, every step fails with its own name ("Couldn't connect").
    if (os_errno == EMFILE) return "Too many open files (EMFILE): " + d;
    if (os_errno == ENFILE) return "Too many open files in the system (ENFILE): " + d;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "DNS error: " + d;
        case CURLE_COULDNT_CONNECT:
            // The errno is consulted only where it refines the code: a refusal while connecting
            // here, a reset while sending or receiving below.
            if (os_errno == ECONNREFUSED) return "Connection refused (ECONNREFUSED): " + d;
            return "Network error: " + d;
        case CURLE_OPERATION_TIMEDOUT: return "Timed out: " + d;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED: return "TLS error: " + d;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            if (os_errno == ECONNRESET) return "Network error (ECONNRESET): " + d;
            return "Network error: " + d;
        // The peer closed cleanly before the length it announced; the handle's
        // errno may still name an earlier transfer's reset.
        case CURLE_PARTIAL_FILE: return "Network error: " + d;
        case CURLE_URL_MALFORMAT: return "Invalid URL: " + d;
        // Schemes are checked before curl sees a URL; from curl this code
        // mostly means an answer that is no HTTP (no status line, HTTP/0.9).
        case CURLE_UNSUPPORTED_PROTOCOL:
            // One curl code covers two situations, and only curl's wording tells them apart, so
            // this depends on the phrase "not supported".
            if (d.find("not supported") != std::string::npos) return "Unsupported URL scheme: " + d;
            return "Protocol error: " + d;
        // What curl answers for a response header line past its 100 KiB limit.
        case CURLE_OUT_OF_MEMORY: return "Protocol error: a response header line is longer than 100 KiB";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY: return "Protocol error: " + d;
        default: return "Request failed: " + d;
    }
}

// Builds a version 4 UUID in lower-case hex. Random bytes come from a per-thread batch that yields
// 1024 / 16 = 64 ids before it is refilled, so no lock is needed.
std::string new_request_id() {
    // One call into the generator for many ids: each call is a system call
    // (or, in OpenSSL's, locks and a fork check), a share of a small request's own cost.
    struct Batch {
        unsigned char bytes[1024];
        // Starts out marked as fully used, so the first call on each thread fills the batch before
        // reading from it.
        std::size_t used = sizeof bytes;
    };
    thread_local Batch batch;
    unsigned char b[16];
    // If the kernel gives fewer bytes than asked, OpenSSL fills the batch instead. If that fails
    // too, `used` stays at the end, and the next call tries again.
    if (batch.used == sizeof batch.bytes) {
        // The kernel's: OpenSSL's cost some 300k instructions per batch.
        if (::getrandom(batch.bytes, sizeof batch.bytes, 0) == static_cast<ssize_t>(sizeof batch.bytes) ||
            RAND_bytes(batch.bytes, sizeof batch.bytes) == 1) {
            batch.used = 0;
        }
    }
    if (batch.used < sizeof batch.bytes) {
        // `used` moves in steps of 16 and 1024 is a multiple of 16, so whenever it is below the
        // end a whole id is left.
        std::memcpy(b, batch.bytes + batch.used, sizeof b);
        // Handed out once only.
        std::memset(batch.bytes + batch.used, 0, sizeof b);
        batch.used += sizeof b;
    } else {
        // Reached only when both sources failed. The generator is seeded once per thread and then
        // carries on from call to call.
        thread_local std::mt19937_64 gen{std::random_device{}()};
        for (auto& x : b) x = static_cast<unsigned char>(gen());
    }
    // The high half of byte 6 becomes the version digit 4 (0xAB turns into 0x4B). The top two bits
    // of byte 8 become 10, so its first hex digit is 8, 9, a or b.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout: 32 digits and 4 dashes,
        // the 36 reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    return out;
}

}  // namespace tivoro::http
