/*
 * Runs a provider's sign-in in a popup and turns it into one answer for the caller. The command
 * checks the authorization URL, claims a busy flag shared by its calls, and gives one
 * PendingSignIn to the window's handlers and to a timer. Whichever settles it first takes the
 * stored reply, frees the flag and answers. Navigations are matched against the redirect URI, and
 * a match has its query decoded into JSON. The main thread and window objects are held by
 * reference and must outlive the handlers.
 */
#include "commands/oauth2/oauth2_commands.h"

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

namespace tivoro {
namespace oauth2 {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Scheme and host are lower case, so == ignores their case. The port is empty when the URL has
// none and its scheme has no default; the path is at least a slash.
struct UrlParts {
    std::string scheme, host, port, path;
};

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Absolute URLs with a host only; custom schemes are parsed too.
std::optional<UrlParts> parse_parts(const std::string& text) {
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    UrlParts p;
    p.scheme = lower(*scheme);
    p.host = lower(*host);
    p.port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    p.path = part(url.get(), CURLUPART_PATH).value_or("/");
    if (p.path.empty()) p.path = "/";
    return p;
}

// The base must not be empty, since back() is called on it. With base /callback, /callback/step
// has a slash at index 9 and matches, while /callbackevil has an e there and does not.
bool path_within(const std::string& path, const std::string& base) {
    if (path == base) return true;
    if (path.compare(0, base.size(), base) != 0) return false;
    return base.back() == '/' || path[base.size()] == '/';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces each malformed UTF-8 sequence with one U+FFFD.
std::string valid_utf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        auto c = static_cast<unsigned char>(in[i]);
        // The lead byte's high bits give the length; 0 marks a byte that cannot start a sequence,
        // such as 0xFF.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        std::size_t k = 1;  // bytes of this sequence seen so far
        for (; len > 1 && k < len && i + k < in.size(); ++k) {
            auto cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms fail too: C0 80 claims two bytes but yields 0, below the 0x80 minimum.
        bool ok = len > 0 && k == len && cp >= min_for_len[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the bytes of the bad sequence: E2 82 41 stops with k at 2, so the A after
            // it is read afresh and kept.
            i += len == 0 ? 1 : k;
        }
    }
    return out;
}

}  // namespace

std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // %2B gives 2 * 16 + 11 = 43, a plus sign. A malformed escape such as %zz takes the
            // last branch and stays as written.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Checked after all escapes are decoded, because the two bytes of %C3%A9 would each be
    // malformed alone.
    return valid_utf8(bytes);
}

bool is_redirect_target(const std::string& url, const std::string& redirect_uri) {
    // An empty string would count as a prefix of every URL in the text comparison below.
    if (redirect_uri.empty()) return false;
    auto target = parse_parts(url);
    auto redirect = parse_parts(redirect_uri);
    if (redirect) {
        // Once the redirect URI parses, a target that does not is no match. Query, fragment and
        // userinfo take no part.
        return target && target->scheme == redirect->scheme && target->host == redirect->host &&
               target->port == redirect->port && path_within(target->path, redirect->path);
    }
    // Redirect URIs without a host ("myapp:/callback", "urn:...") compare as text, at a boundary.
    if (url.compare(0, redirect_uri.size(), redirect_uri) != 0) return false;
    if (url.size() == redirect_uri.size()) return true;
    char next = url[redirect_uri.size()];
    return redirect_uri.back() == '/' || next == '/' || next == '?' || next == '#';
}

nlohmann::json redirect_result(const std::string& url) {
    nlohmann::json found = {{"code", nullptr}, {"state", nullptr}, {"error", nullptr}, {"error_description", nullptr}};
    std::string_view rest(url);
    // The fragment goes first, so a question mark inside it does not start the query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        std::string_view query = rest.substr(q + 1);
        while (!query.empty()) {
            auto amp = query.find('&');
            std::string_view piece = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
            if (piece.empty()) continue;
            auto eq = piece.find('=');
            std::string name = form_decode(piece.substr(0, eq));
            // Only the first equals sign splits, so code=a=b gives a=b. A bare code gives an empty
            // string, while an absent one stays null.
            std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
            if (found.contains(name)) found[name] = value;
        }
    }
    // Set after the loop, so a query parameter called redirectUrl finds no key to fill.
    found["redirectUrl"] = valid_utf8(url);
    return found;
}

}  // namespace oauth2

namespace {

namespace net = boost::asio;

// One call's answer: whoever settles it first (redirect, closed window,
// deadline) wins; the rest find it settled.
class PendingSignIn : public std::enable_shared_from_this<PendingSignIn> {
public:
    PendingSignIn(Reply reply, std::shared_ptr<std::atomic<bool>> busy, net::any_io_executor ex)
        : reply_(std::move(reply)), busy_(std::move(busy)), strand_(net::make_strand(ex)), timer_(strand_) {}
    // If the last reference goes without an answer, the caller still gets one and the flag is
    // freed; after an earlier settle this does nothing.
    ~PendingSignIn() { settle([](const Reply& r) { r.resolve({{"error", "internal_error"}}); }); }

    bool deliver(const nlohmann::json& result) {
        return settle([&](const Reply& r) { r.resolve(result); });
    }
    bool fail(const std::string& text) {
        return settle([&](const Reply& r) { r.reject(text); });
    }

    // The object must already be owned by a shared_ptr. The wait handler holds a reference, so an
    // armed timer keeps the object alive until it fires or is cancelled.
    void start_deadline(std::chrono::milliseconds timeout, std::function<void()> on_timeout) {
        net::post(strand_, [self = shared_from_this(), timeout, on_timeout = std::move(on_timeout)] {
            self->timer_.expires_after(timeout);
            self->timer_.async_wait([self, on_timeout](const boost::system::error_code& ec) {
                // A cancelled wait arrives with an error code and does nothing; on_timeout runs
                // only if the deadline won.
                if (!ec && self->deliver({{"error", "timeout"}})) on_timeout();
            });
        });
    }

private:
    template <class F>
    bool settle(F&& answer) {
        std::optional<Reply> taken;
        {
            std::lock_guard lock(mutex_);
            // The swap leaves reply_ empty, so a single caller gets the reply, and it answers
            // after the lock is released.
            taken.swap(reply_);
        }
        if (!taken) return false;
        // Free the slot first: a caller may start the next sign-in as soon as it has the answer.
        busy_->store(false);
        answer(*taken);
        // The deadline has nothing left to do; dropping it lets this object go.
        net::post(strand_, [this, keep = weak_from_this()] {
            if (auto self = keep.lock()) timer_.cancel();
        });
        return true;
    }

    std::mutex mutex_;
    std::optional<Reply> reply_;
    std::shared_ptr<std::atomic<bool>> busy_;
    // A steady_timer must not be used from several threads at once, so arming and cancelling go
    // through this strand while settle may run elsewhere.
    net::strand<net::any_io_executor> strand_;
    net::steady_timer timer_;
};

std::optional<std::string> authorization_url_fault(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return std::string("out of memory");
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return "invalid authorization URL: " + std::string(curl_url_strerror(rc));
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::string("invalid authorization URL");
    std::string s = scheme;
    curl_free(scheme);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s != "http" && s != "https") return std::string("Only http and https authorization URLs can be opened");
    return std::nullopt;
}

}  // namespace

CommandTable oauth2_commands(OAuth2Deps deps) {
    auto busy = std::make_shared<std::atomic<bool>>(false);
    CommandTable t;
    t.push_back({"oauth2_authorize", [deps, busy](CommandCall& call) {
                     auto url = call.args.os_text("authorizationUrl");
                     auto redirect = call.args.text("redirectUri");
                     // Comes before the slot is claimed, so a refused URL leaves nothing to free.
                     if (auto fault = authorization_url_fault(url)) {
                         call.reply.reject(*fault);
                         return;
                     }
                     bool idle = false;
                     if (!busy->compare_exchange_strong(idle, true)) {
                         call.reply.reject("A sign-in window is already open. Finish or close it first.");
                         return;
                     }
                     auto pending = std::make_shared<PendingSignIn>(call.reply, busy, deps.executor);
                     MainThread& main = deps.main;
                     SignInWindow& window = deps.window;
                     SignInWindow::Handlers handlers;
                     handlers.intercept = [pending, redirect, &main, &window](const std::string& target) {
                         if (!oauth2::is_redirect_target(target, redirect)) return false;
                         // Only the winner asks for the close, but a matching navigation is
                         // reported as handled even when the answer was already given.
                         if (pending->deliver(oauth2::redirect_result(target))) main.post([&window] { window.close(); });
                         return true;
                     };
                     handlers.unreadable = [pending, redirect, &main, &window](const std::string& head) {
                         if (!oauth2::is_redirect_target(head, redirect)) return false;
                         // The head may end in the middle of a value, so nothing is parsed from
                         // it.
                         nlohmann::json result = {{"code", nullptr},
                                                  {"state", nullptr},
                                                  {"error", "redirect_unreadable"},
                                                  {"error_description", oauth2::kUnreadableRedirect},
                                                  {"redirectUrl", nullptr}};
                         if (pending->deliver(result)) main.post([&window] { window.close(); });
                         return true;
                     };
                     // Weak, unlike the two handlers above: if the object is already gone, its
                     // destructor has answered and the notice has nothing to do.
                     handlers.closed = [weak = std::weak_ptr<PendingSignIn>(pending)] {
                         if (auto p = weak.lock()) p->deliver({{"error", "window_closed"}});
                     };
                     // Queued on the strand before the window is asked to open, so the cancel of a
                     // quick answer cannot overtake the arming and leave the timer running.
                     pending->start_deadline(deps.timeout, [&main, &window] { main.post([&window] { window.close(); }); });
                     main.post([pending, url, handlers = std::move(handlers), &window] {
                         if (auto err = window.open(url, handlers)) pending->fail(*err);
                     });
                 }});
    return t;
}

}  // namespace tivoro
