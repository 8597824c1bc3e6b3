/*
 * Works out where the release feed is, reads what it offers and shapes download progress as JSON.
 * build_endpoint makes an address template from a base, and fill_endpoint puts the target and
 * architecture into it. read_feed takes a feed body, lets compare_versions decide whether its
 * version is newer, and looks for a package only after that. Nothing is kept between calls, and
 * input that does not fit comes back as text or std::nullopt.
 */
#include "commands/updater/feed.h"

#include <curl/curl.h>

#include <cmath>
#include <memory>

namespace tivoro::updater {
namespace {

// A parsed version: parse_version leaves exactly three numbers in core, and pre stays empty for a
// plain release.
struct SemVer {
    std::vector<unsigned long long> core;
    std::vector<std::string> pre;
};

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Keeps empty pieces, so "1..3" gives "1", "" and "3" and parse_version can reject the gap.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

// "v1.2.3-beta.1+b5" becomes core 1, 2, 3 and pre "beta", "1".
std::optional<SemVer> parse_version(std::string v) {
    if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
    // Build metadata is cut off before the dash is looked for, so the dash in "1.2.3+b-5" does not
    // start a pre-release.
    if (auto plus = v.find('+'); plus != std::string::npos) v.erase(plus);
    SemVer out;
    std::string core = v, pre;
    if (auto dash = v.find('-'); dash != std::string::npos) {
        core = v.substr(0, dash);
        pre = v.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        out.pre = split(pre, '.');
        for (auto& id : out.pre)
            if (id.empty()) return std::nullopt;
    }
    auto parts = split(core, '.');
    if (parts.size() != 3) return std::nullopt;
    for (auto& p : parts) {
        // Eighteen digits fit in unsigned long long, so std::stoull cannot throw here.
        if (!all_digits(p) || p.size() > 18) return std::nullopt;
        out.core.push_back(std::stoull(p));
    }
    return out;
}

}  // namespace

// Fixed when the program is built: an i386 build on a 64-bit kernel still answers "i686".
const char* current_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__arm__)
    return "armv7";
#elif defined(__i386__)
    return "i686";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
    auto x = parse_version(a), y = parse_version(b);
    if (!x || !y) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
    // A pre-release comes before its release.
    if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
    for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
        const auto &p = x->pre[i], &q = y->pre[i];
        bool pn = all_digits(p), qn = all_digits(q);
        if (pn && qn) {
            // Compared as text, so no length can overflow: without leading zeros the longer number
            // is the larger (9 before 10), and at equal length text order is numeric order.
            if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
            if (p != q) return p < q ? -1 : 1;
        } else if (pn != qn) {
            // A numeric identifier sorts before a textual one: 1.0.0-1 is older than 1.0.0-alpha.
            return pn ? -1 : 1;
        } else if (p != q) {
            return p < q ? -1 : 1;
        }
    }
    // The shared identifiers are all equal, so the longer list is newer: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    if (x->pre.size() == y->pre.size()) return 0;
    return x->pre.size() < y->pre.size() ? -1 : 1;
}

std::variant<Endpoint, std::string> build_endpoint(const std::optional<std::string>& env_base,
                                                   const std::string& default_base) {
    // A base from the environment wins even when blank; it then ends in the missing-endpoint text,
    // not in default_base.
    std::string base = env_base ? *env_base : default_base;
    auto b = base.find_first_not_of(" \t\r\n\v\f");
    base = b == std::string::npos ? std::string() : base.substr(b, base.find_last_not_of(" \t\r\n\v\f") - b + 1);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty())
        return std::string(
            "Updater endpoint is missing. Set DO_SPACES_CDN_URL environment variable at runtime or build time.");
    std::string endpoint = base + "/releases/{{target}}/{{arch}}/latest.json";

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The check runs on a filled copy, while the returned endpoint keeps its placeholders.
    std::string filled = fill_endpoint(endpoint, kTarget, current_arch());
    // The flag lets libcurl parse schemes it does not support, so the scheme test below can name
    // them in its own message.
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, filled.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return "Invalid updater endpoint URL: " + std::string(curl_url_strerror(rc));
    char* scheme = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    std::string s = scheme ? scheme : "";
    curl_free(scheme);
    if (s != "https" && s != "http") return "Invalid updater endpoint URL: unsupported scheme " + s;
    return Endpoint{endpoint};
}

std::string fill_endpoint(const std::string& endpoint, const std::string& target, const std::string& arch) {
    std::string out = endpoint;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{{target}}", target}, {"{{arch}}", arch}}) {
        // The search resumes behind the inserted value, so a value that contains its own
        // placeholder cannot loop forever.
        for (auto p = out.find(key); p != std::string::npos; p = out.find(key, p + value.size()))
            out.replace(p, key.size(), value);
    }
    return out;
}

FeedAnswer read_feed(const std::string& body, const std::string& current_version,
                     const std::vector<std::string>& platforms) {
    auto feed = nlohmann::json::parse(body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object()) return std::string("the update feed is not a JSON object");
    auto text = [](const nlohmann::json& obj, const char* key) -> std::optional<std::string> {
        auto it = obj.find(key);
        if (it == obj.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto version = text(feed, "version");
    if (!version) return std::string("the update feed names no version");
    auto cmp = compare_versions(*version, current_version);
    if (!cmp) return "the update feed's version is not a version: " + *version;
    // An equal or older version ends here, so such a feed needs no package, URL or signature.
    if (*cmp <= 0) return UpToDate{};

    Offer offer;
    offer.version = *version;
    if (offer.version[0] == 'v' || offer.version[0] == 'V') offer.version.erase(0, 1);
    offer.notes = text(feed, "notes").value_or("");
    const nlohmann::json* entry = nullptr;
    // A platforms object takes precedence: when none of its entries match, a top-level url is not
    // used instead.
    if (auto it = feed.find("platforms"); it != feed.end() && it->is_object()) {
        for (const auto& key : platforms)
            if (auto p = it->find(key); p != it->end() && p->is_object()) {
                entry = &*p;
                break;
            }
    } else if (feed.contains("url")) {
        entry = &feed;
    }
    if (!entry) return "the update feed has no package for " + (platforms.empty() ? std::string("this system") : platforms.front());
    auto url = text(*entry, "url");
    auto sig = text(*entry, "signature");
    if (!url || url->empty()) return std::string("the update feed's package has no URL");
    if (!sig || sig->empty()) return std::string("the update feed's package has no signature");
    offer.url = *url;
    offer.signature = *sig;
    return offer;
}

nlohmann::json progress_payload(std::uint64_t transferred, std::uint64_t total) {
    nlohmann::json percent = 0.0;
    // An unknown total reports 0 percent and avoids a division by zero; 50 of 200 bytes gives
    // 25.0.
    if (total != 0) {
        double p = static_cast<double>(transferred) / static_cast<double>(total) * 100.0;
        percent = std::isfinite(p) ? nlohmann::json(p) : nlohmann::json(nullptr);
    }
    return {{"bytesPerSecond", 0}, {"percent", percent}, {"total", total}, {"transferred", transferred}};
}

}  // namespace tivoro::updater
