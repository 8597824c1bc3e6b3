/*
 * Sends HTTP requests through curl and answers with the response, its sizes and its timings.
 * send_request checks the payload and builds an Exchange, which runs one Hop per request on the
 * wire. Curl's callbacks feed the head and then the body into the Hop, and finished() leads to a
 * new Hop for a redirect or to the answer. A cancel may come from another thread meanwhile, so
 * ended_ decides, under mutex_, who settles the reply. The engine shared by both commands must
 * outlive the exchanges, which hold a plain reference to it.
 */
#include "commands/http/http_commands.h"

#include <boost/asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "commands/artifacts/codec.h"
#include "commands/http/body_sink.h"
#include "commands/http/request_parts.h"
#include "commands/http/tls_setup.h"
#include "commands/http/transfer_loop.h"
#include "commands/network_probe/network_facts.h"
#include "ipc/json_text.h"
#include "lib/utf8.h"

namespace tivoro {
namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// Counts for one hop, since every hop is a transfer of its own: an exchange with two redirects may
// take up to 15 minutes.
constexpr long kTimeLimitMs = 300'000;
// Bodies up to this size are encoded on the thread that ends the transfer; larger ones elsewhere on the pool.
constexpr std::uint64_t kInlineEncodeLimit = 256 * 1024;
// What curl reads from the socket at a time. Its default of 16 KiB makes a
// large body a wake-up, a read and a write callback per 16 KiB: a quarter of
// that at 64 KiB took a third off a 50 MiB download's CPU time, and a small
// exchange touches no more of the buffer than before.
constexpr long kReceiveBufferBytes = 64 * 1024;

std::uint64_t whole_ms(Clock::duration d) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Dropped on a hop that leaves the origin the user addressed.
bool is_origin_bound(std::string_view name) {
    return iequals(name, "authorization") || iequals(name, "cookie") || iequals(name, "proxy-authorization") ||
           iequals(name, "host");
}

// They describe a body; they go when the body goes.
bool describes_body(std::string_view name) {
    return iequals(name, "content-length") || iequals(name, "content-type") || iequals(name, "content-encoding") ||
           iequals(name, "content-language") || iequals(name, "content-location") ||
           iequals(name, "transfer-encoding");
}

// ---- the payload ----

struct Payload {
    std::string method;
    std::string url;
    json headers;
    json body;
    std::optional<std::string> request_id;
    bool follow_redirects = true;
    // Set when a secret bound to the addressed host travels in a header or the body.
    bool same_origin_redirects_only = false;
    std::uint64_t max_redirects = 20;
    bool ssl_verification = true;
    std::vector<ClientCertificate> certificates;
};

// Treats a null like a missing key, which lets an optional field be given as null. required_text()
// does not use it, so a null there is a wrong type rather than a missing field.
const json* member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string required_text(const Args& args, const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) args.fail("payload", std::string("missing field `") + key + "`");
    if (!it->is_string()) args.fail("payload", invalid_type_reason(*it, "a string"));
    return it->get<std::string>();
}

std::optional<std::string> optional_text(const Args& args, const json& obj, const char* key) {
    const json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) args.fail("payload", invalid_type_reason(*v, "a string"));
    return v->get<std::string>();
}

std::optional<bool> optional_bool(const Args& args, const json& obj, const char* key) {
    const json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) args.fail("payload", invalid_type_reason(*v, "a boolean"));
    return v->get<bool>();
}

Payload read_payload(const Args& args) {
    const json& p = args.record("payload");
    Payload out;
    out.method = required_text(args, p, "method");
    out.url = args.no_nul("payload", required_text(args, p, "url"));
    auto headers = p.find("headers");
    if (headers == p.end()) args.fail("payload", "missing field `headers`");
    if (!headers->is_object()) args.fail("payload", invalid_type_reason(*headers, "a map"));
    for (const auto& [name, value] : headers->items())
        if (!value.is_string()) args.fail("payload", invalid_type_reason(value, "a string"));
    out.headers = *headers;
    if (auto body = p.find("body"); body != p.end()) out.body = *body;
    out.request_id = optional_text(args, p, "requestId");
    out.follow_redirects = optional_bool(args, p, "followRedirects").value_or(true);
    out.same_origin_redirects_only = optional_bool(args, p, "sameOriginRedirectsOnly").value_or(false);
    // With 0 the first redirect is already the answer. A negative integer such as -1 gets the
    // range message, a fraction such as 2.5 the type message.
    if (const json* v = member(p, "maxRedirects")) {
        if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))
            out.max_redirects = v->get<std::uint64_t>();
        else if (v->is_number_integer())
            args.fail("payload", "invalid value: integer `" + v->dump() + "`, expected u64");
        else args.fail("payload", invalid_type_reason(*v, "u64"));
    }
    out.ssl_verification = optional_bool(args, p, "sslVerificationEnabled").value_or(true);
    if (const json* list = member(p, "clientCertificates")) {
        if (!list->is_array()) args.fail("payload", invalid_type_reason(*list, "a sequence"));
        for (const auto& entry : *list) {
            if (!entry.is_object()) args.fail("payload", invalid_type_reason(entry, "struct ClientCertificate"));
            ClientCertificate c;
            c.id = required_text(args, entry, "id");
            c.domain = required_text(args, entry, "domain");
            c.cert_path = optional_text(args, entry, "certPath");
            c.key_path = optional_text(args, entry, "keyPath");
            c.pfx_path = optional_text(args, entry, "pfxPath");
            c.ca_path = optional_text(args, entry, "caPath");
            for (const auto* path : {&c.cert_path, &c.key_path, &c.pfx_path, &c.ca_path})
                if (*path) args.no_nul("payload", **path);
            c.passphrase = optional_text(args, entry, "passphrase");
            auto enabled = entry.find("enabled");
            if (enabled == entry.end()) args.fail("payload", "missing field `enabled`");
            if (!enabled->is_boolean()) args.fail("payload", invalid_type_reason(*enabled, "a boolean"));
            c.enabled = enabled->get<bool>();
            out.certificates.push_back(std::move(c));
        }
    }
    return out;
}

// Text as it stands when it is UTF-8, otherwise with U+FFFD for each bad sequence.
std::string to_text(std::string&& bytes) {
    // Looks at eight bytes at a time for a set high bit, then steps to the first byte that is not
    // ASCII. The UTF-8 check can start there, as what comes before are single-byte characters. For
    // 20 ASCII bytes the first loop covers 16 and the second the last 4, and the text is moved out
    // without a copy.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    if (i == n || is_valid_utf8(std::string_view(bytes).substr(i))) return std::move(bytes);
    return utf8_lossy(bytes);
}

}  // namespace

// ---- the engine: one per command table ----

struct Engine {
    AppState& state;
    boost::asio::any_io_executor executor;
    std::filesystem::path artifact_root;
    TransferLoop loop;
};

class Exchange;

// One request and its response. It holds its Exchange strongly while the Exchange refers back
// through a weak pointer, so the two do not keep each other alive for good.
class Hop : public Transfer, public std::enable_shared_from_this<Hop> {
public:
    explicit Hop(std::shared_ptr<Exchange> ex) : exchange(std::move(ex)) {}
    ~Hop() override {
        // The handle still points at these lists until cleanup, which runs after this body.
        curl_easy_setopt(easy(), CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(header_list);
    }
    void finished(CURLcode code) override;

    std::shared_ptr<Exchange> exchange;
    curl_slist* header_list = nullptr;
    // Curl writes into this buffer and passes the address of tls_config to the setup hook, so both
    // must live as long as the transfer.
    char errbuf[CURL_ERROR_SIZE] = {};
    TlsContextConfig tls_config;
    ResponseHead head;
    // Tells a failure before the response from one within it: hop_finished() resolves the first as
    // {ok: false} and rejects the second.
    bool head_done = false;
    bool redirect = false;
    std::string location;
    std::optional<TlsFacts> tls;
    Clock::time_point head_at, body_end;
    BodySink sink;
};

// Carries a request through its hops to a single reply. url_, method_, headers_ and body_ describe
// the next hop to send and change in follow(), while p_ and parsed_ keep what the user asked for.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(Engine& engine, Reply reply, Payload payload, std::string request_id, TlsSetup tls)
        : engine_(engine),
          reply_(std::move(reply)),
          p_(std::move(payload)),
          id_(std::move(request_id)),
          tls_(std::move(tls)) {}

    ~Exchange() { remove_own_entry(); }

    // Headers and body are ready; `parsed` is the payload URL, `wire_url` its text as sent.
    void start(std::vector<HeaderField> headers, std::string method, std::optional<std::string> body,
               ParsedUrl parsed, std::string wire_url) {
        headers_ = std::move(headers);
        method_ = std::move(method);
        body_ = std::move(body);
        request_body_bytes_ = body_ ? body_->size() : 0;
        origin_ = origin_of(parsed);
        parsed_ = std::move(parsed);
        url_ = p_.url;
        wire_url_ = std::move(wire_url);

        cancel_ = std::make_shared<CancelSignal>();
        // The exchange owns the signal, so a strong pointer in its callback would keep both alive
        // for good.
        std::weak_ptr<Exchange> weak = shared_from_this();
        cancel_->on_fire([weak] {
            if (auto self = weak.lock()) self->cancel_now();
        });
        // A second request under an id that is still in use cancels the first one. The signal is
        // entered before the hop starts, so a cancel can arrive at once; start_hop() looks at
        // ended_ for that case.
        if (auto replaced = engine_.state.active_requests.insert(id_, cancel_)) (*replaced)->fire();

        // Set once for the exchange, so the time to first byte includes the redirects before the
        // final response.
        start_ = Clock::now();
        start_hop();
    }

    // In curl's header callback: the head of `hop`'s response is complete. False stops the
    // transfer (a redirect hop, whose body nobody reads).
    bool head_arrived(Hop& hop) {
        long status = hop.head.status;
        // hop_count_ is the number of redirects followed so far. With a limit of 2 the third 3xx
        // fails this test and is answered with its own body.
        if (p_.follow_redirects && is_redirect_status(status) && hop_count_ < p_.max_redirects) {
            for (const auto& f : hop.head.fields) {
                if (f.name != "location") continue;
                if (is_visible_ascii(f.value)) {
                    // Off the origin, the 3xx itself is the answer.
                    if (p_.same_origin_redirects_only && !stays_on_origin(f.value)) break;
                    hop.redirect = true;
                    hop.location = f.value;
                    return false;
                }
                break;
            }
        }
        hop.head_at = Clock::now();
        hop.tls = read_tls_facts(hop.easy());
        // From the body on, the request can no longer be cancelled.
        remove_own_entry();
        curl_off_t length = -1;
        curl_easy_getinfo(hop.easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::vector<std::string> codings;
        for (const auto& f : hop.head.fields)
            if (f.name == "content-encoding") codings.push_back(f.value);
        // A HEAD answer describes a body it does not carry.
        if (method_ == "HEAD") {
            // With a large length left in, begin() would open an artifact file for a body that
            // does not come.
            codings.clear();
            length = -1;
        }
        hop.sink.begin(codings, length, {engine_.executor, &engine_.artifact_root});
        return true;
    }

    // Once `hop`'s transfer has ended.
    void hop_finished(const std::shared_ptr<Hop>& hop, CURLcode code) {
        if (ended()) return;
        // Must come before the check of `code`: head_arrived() stopped this transfer itself, which
        // curl reports as an error.
        if (hop->redirect) return follow(*hop);
        hop->body_end = Clock::now();
        // finish() has to run before size() and bytes() are used: it catches a compressed body cut
        // short and reads a spilled body that turned out small back into memory.
        if (code == CURLE_OK && hop->head_done && !hop->sink.finish()) {
            hop->sink.discard();
            return fail_body(hop->sink.error());
        }
        if (code != CURLE_OK || !hop->head_done) {
            hop->sink.discard();
            std::string text;
            // A write error came from our own callback, so the sink's text, such as a full disk,
            // says more than curl's. Without such a text the message is worded from curl's code
            // and the system error.
            if (code == CURLE_WRITE_ERROR && !hop->sink.error().empty()) {
                text = hop->sink.error();
            } else {
                long os_errno = 0;
                curl_easy_getinfo(hop->easy(), CURLINFO_OS_ERRNO, &os_errno);
                text = failure_text(code == CURLE_OK ? CURLE_WEIRD_SERVER_REPLY : code, os_errno, utf8_lossy(hop->errbuf));
            }
            return hop->head_done ? fail_body(text) : fail_send(text);
        }
        // From here the reply belongs to this path, and respond() or the reject below has to
        // settle it.
        if (!mark_ended()) return;
        auto self = shared_from_this();
        std::string content_type;
        for (const auto& f : hop->head.fields)
            if (f.name == "content-type") {
                if (is_visible_ascii(f.value)) content_type = f.value;
                break;
            }
        BodySink& sink = hop->sink;
        // The callbacks hold `hop`, and must: store_large() works on the sink through a plain
        // pointer after this function has returned.
        if (sink.size() > ARTIFACT_THRESHOLD) {
            sink.store_large([self, hop](json body) { self->respond(*hop, std::move(body)); },
                             [self, hop](std::string error) { self->reply_.reject(error); });
        } else if (sink.size() > kInlineEncodeLimit) {
            // A body of 262,144 bytes is still encoded by the branch below; one of 262,145 is
            // posted here if it is within ARTIFACT_THRESHOLD.
            boost::asio::post(engine_.executor, [self, hop, content_type] {
                self->respond(*hop, small_body(hop->sink.bytes(), content_type));
            });
        } else {
            respond(*hop, small_body(sink.bytes(), content_type));
        }
    }

private:
    // Empties `bytes` for a textual body, so the size in the answer comes from the sink's own
    // count and not from this string.
    static json small_body(std::string& bytes, const std::string& content_type) {
        if (is_textual_content_type(content_type)) return json(to_text(std::move(bytes)));
        return {{"type", "base64"}, {"data", base64::encode(bytes)}};
    }

    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // True for the one caller that settles the answer.
    bool mark_ended() {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        ended_ = true;
        return true;
    }

    // Compares handles, not just ids. When request "a" has been replaced by a second "a", the
    // first one's cleanup finds the other handle and leaves the entry, so the second can still be
    // cancelled.
    void remove_own_entry() {
        if (!cancel_) return;
        auto mine = cancel_;
        engine_.state.active_requests.remove_if(id_, [&](const CancelHandle& h) { return h == mine; });
    }

    json failure(const std::string& error) const { return {{"ok", false}, {"error", error}, {"requestId", id_}}; }

    void cancel_now() {
        std::shared_ptr<Hop> hop;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            // Read under the same lock as ended_: either this sees the hop that start_hop() has
            // set, or start_hop() sees ended_ and starts nothing.
            hop = current_.lock();
        }
        remove_own_entry();
        reply_.resolve(failure("Request cancelled"));
        // Called without mutex_, as is loop.start(), so this lock is not held while the loop takes
        // its own.
        if (hop) engine_.loop.abort(hop);
    }

    void fail_send(const std::string& text) {
        if (!mark_ended()) return;
        remove_own_entry();
        reply_.resolve(failure(text));
    }

    void fail_body(const std::string& text) {
        if (!mark_ended()) return;
        remove_own_entry();
        reply_.reject(text);
    }

    // Compares with the origin of the payload URL rather than that of the current hop. A location
    // that cannot be parsed counts as leaving it.
    bool stays_on_origin(const std::string& location) const {
        auto parsed = parse_url(normalize_url_text(redirect_target(url_, location)));
        return parsed && !parsed->host.empty() && origin_of(*parsed) == origin_;
    }

    void follow(Hop& hop) {
        std::string next = redirect_target(url_, hop.location);
        json hop_headers = headers_object(hop.head.fields);
        auto cookies = header_texts(hop.head.fields, "set-cookie");
        // Recorded before url_ moves on, so cookies and headers are listed under the URL that sent
        // them.
        if (!cookies.empty()) redirect_cookies_.push_back({{"url", url_}, {"cookies", cookies}});
        redirect_chain_.push_back({{"statusCode", hop.head.status}, {"redirectUrl", next}});
        redirect_hops_.push_back({{"url", url_}, {"statusCode", hop.head.status}, {"headers", std::move(hop_headers)}});
        url_ = next;
        ++hop_count_;

        long status = hop.head.status;
        // A POST answered with 302 goes on as a GET without its body. A PUT keeps method and body
        // on 302 but becomes a GET on 303. 307 and 308 change neither.
        bool to_get = ((status == 301 || status == 302) && method_ == "POST") ||
                      (status == 303 && method_ != "GET" && method_ != "HEAD");
        if (to_get) {
            method_ = "GET";
            body_.reset();
            std::erase_if(headers_, [](const HeaderField& f) { return describes_body(f.name); });
        }

        std::string wire = normalize_url_text(next);
        auto parsed = parse_url(wire);
        if (!parsed || parsed->host.empty())
            return fail_send("Invalid URL: the redirect to " + next + " is not a valid URL");
        if (parsed->scheme != "http" && parsed->scheme != "https")
            return fail_send("Unsupported URL scheme: the redirect to " + next +
                             " was not followed (only http and https are)");
        // Set for good: on a path from A to B and back to A, credentials and the client identity
        // stay withheld.
        if (!(origin_of(*parsed) == origin_)) left_origin_ = true;
        wire_url_ = std::move(wire);
        start_hop();
    }

    void start_hop() {
        auto hop = std::make_shared<Hop>(shared_from_this());
        configure(*hop);
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            current_ = hop;
        }
        engine_.loop.start(std::move(hop));
    }

    // Sets up the handle for one hop from the exchange's current state. Curl copies the URL and
    // method strings but not the header list, the body or the callback data, so those must stay in
    // the Hop or the Exchange until the transfer ends.
    void configure(Hop& hop) {
        CURL* e = hop.easy();
        curl_easy_setopt(e, CURLOPT_URL, wire_url_.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kTimeLimitMs);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        // Every exchange reports the facts of its own connection.
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        // Handles are reused; a session kept from an earlier exchange would skip this one's handshake.
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, p_.ssl_verification ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, p_.ssl_verification ? 2L : 0L);
        // The bundle alone holds the system roots, and a bundle-only store is
        // cached across connections instead of parsed for each.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        // The bytes are wanted as sent, since BodySink undoes the codings listed in the head.
        // Decoding in both places would fail.
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        // Otherwise a proxy's answer to CONNECT would reach on_header() and its 200 be taken for
        // the response's head.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.errbuf);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);

        // offer_identity turns false once the exchange has left the origin. The setup hook is
        // installed just when it has something to add: extra trust while certificates are checked,
        // or an identity.
        hop.tls_config = {&tls_, !left_origin_, p_.ssl_verification};
        bool identity = hop.tls_config.offer_identity && tls_.identity;
        if ((tls_.trusted && p_.ssl_verification) || identity) {
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &install_tls_setup);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &hop.tls_config);
        }

        bool has_accept_encoding = false, has_expect = false, has_content_type = false;
        bool user_zero_length = false;
        for (const auto& f : headers_) {
            if (left_origin_ && is_origin_bound(f.name)) continue;
            if (iequals(f.name, "content-length")) {
                // Framing is the client's: the length sent is always the body's own.
                std::string_view v = f.value;
                while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
                while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
                // A Content-Length of 0 is dropped like other lengths but remembered, so that a
                // DELETE without a body, say, still sends an empty one.
                user_zero_length = v == "0";
                continue;
            }
            has_accept_encoding |= iequals(f.name, "accept-encoding");
            has_expect |= iequals(f.name, "expect");
            has_content_type |= iequals(f.name, "content-type");
            bool blank = f.value.find_first_not_of(" \t") == std::string::npos;
            // To curl "Name:" with no value means to leave the header out, whereas "Name;" sends
            // it empty.
            std::string line = blank ? f.name + ";" : f.name + ": " + f.value;
            hop.header_list = curl_slist_append(hop.header_list, line.c_str());
        }
        bool empty_body_expected = method_ == "POST" || method_ == "PUT" || method_ == "PATCH" || user_zero_length;
        bool sends_body = method_ != "HEAD" && (body_ || empty_body_expected);
        if (!has_accept_encoding) hop.header_list = curl_slist_append(hop.header_list, "Accept-Encoding: gzip,deflate,br");
        // Curl adds these two only to a request with a body; each header in the
        // list costs curl a round of name checks.
        if (sends_body && !has_expect) hop.header_list = curl_slist_append(hop.header_list, "Expect:");
        // A name with a bare colon takes out the header curl would add itself, here the form type
        // it puts on a posted body.
        if (sends_body && !has_content_type) hop.header_list = curl_slist_append(hop.header_list, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, hop.header_list);

        if (method_ == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            return;
        }
        if (sends_body) {
            static const char kNothing[] = "";
            // The size is given because the body may hold zero bytes, where curl would otherwise
            // stop measuring. Setting POSTFIELDS makes the request a POST, hence the method
            // override below. kNothing stands in for a missing body, as a null pointer would make
            // curl ask a read callback for the data.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_ ? body_->size() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_ ? body_->data() : kNothing);
            if (method_ != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
        } else if (method_ != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
        }
    }

    // Curl passes one header line per call. A return other than the line's length ends the
    // transfer with a write error, which is how a redirect hop skips its body.
    static size_t on_header(char* data, size_t size, size_t n, void* userdata) {
        auto* hop = static_cast<Hop*>(userdata);
        size_t len = size * n;
        if (hop->head_done) return len;  // trailers
        // Nothing may unwind through curl: a head that cannot be taken in ends the transfer.
        try {
            if (!feed_head_line(hop->head, {data, len})) return len;
            if (hop->head.status >= 100 && hop->head.status < 200) return len;  // an interim head
            hop->head_done = true;
            return hop->exchange->head_arrived(*hop) ? len : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }

    static size_t on_body(char* data, size_t size, size_t n, void* userdata) {
        auto* hop = static_cast<Hop*>(userdata);
        size_t len = size * n;
        // Nothing may unwind through curl: a body that cannot be held ends the transfer.
        try {
            // Blocks while too much waits for the disk, which slows the receiving to the disk's
            // pace. A false becomes a write error, and hop_finished() then takes the text from the
            // sink.
            return hop->sink.write(data, len) ? len : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }

    void respond(Hop& hop, json body) {
        long status = hop.head.status;
        long version = 0;
        curl_easy_getinfo(hop.easy(), CURLINFO_HTTP_VERSION, &version);
        bool h2 = version == CURL_HTTP_VERSION_2_0;
        std::uint64_t ttfb = whole_ms(hop.head_at - start_);
        // Each part is cut to whole milliseconds by itself: with the head after 120.4 ms and the
        // end at 200.0 ms this gives 120 and 79, and a "time" of 199.
        std::uint64_t download = whole_ms(hop.body_end - hop.head_at);
        std::uint64_t response_header_size = response_header_bytes(h2, status, hop.head.fields);

        // Counted from the payload, so it describes the first request and not the one sent after a
        // redirect.
        std::uint64_t request_header_size = request_header_bytes(upper_method(), parsed_, p_.headers);
        auto probe = read_probe_result(hop.easy(), std::move(hop.tls));
        std::uint64_t size = hop.sink.size();

        // The record's text written at once, keys in ascending order as every
        // answer has them: a tree of it, then its text, cost more than the
        // rest of a small exchange's own work.
        std::string out;
        try {
            // The body's text, or its base64 under "data".
            const json* long_text = &body;
            if (body.is_object())
                if (auto data = body.find("data"); data != body.end()) long_text = &*data;
            std::size_t body_text = long_text->is_string() ? long_text->get_ref<const std::string&>().size() : 0;
            // Room for the escapes of a JSON body (a quote every few bytes) and
            // the envelope around it, so the text is never moved to grow;
            // pages never written cost nothing.
            out.reserve(body_text + body_text / 4 + 4096);
            // Fields in key order, each followed by a comma but the last.
            auto key = [&out](std::string_view k) {
                // Written without escaping, so `k` must be a plain name. key() and number() add no
                // comma, value() and text() do.
                out += '"';
                out += k;
                out += "\":";
            };
            auto value = [&](std::string_view k, const json& v) {
                key(k);
                append_json(out, v);
                out += ',';
            };
            auto text = [&](std::string_view k, std::string_view v) {
                key(k);
                append_json_string(out, v);
                out += ',';
            };
            auto number = [&out](std::uint64_t n) { out += std::to_string(n); };
            out += '{';
            value("body", body);
            text("finalUrl", url_);
            key("headers");
            append_headers_object(out, hop.head.fields);
            out += ',';
            key("network");
            append_network_info(out, probe, url_, p_.ssl_verification);
            out += ',';
            key("ok");
            out += "true,";
            key("protocolVersion");
            out += h2 ? "\"h2\"," : "\"http/1.1\",";
            // A request without redirects leaves these three fields out. redirect_hops_ grows
            // together with the chain, while cookies may be missing even after redirects.
            if (!redirect_chain_.empty()) value("redirectChain", redirect_chain_);
            if (!redirect_cookies_.empty()) value("redirectCookies", redirect_cookies_);
            if (!redirect_chain_.empty()) value("redirectHops", redirect_hops_);
            text("requestId", id_);
            key("size");
            number(size);
            out += ',';
            key("sizes");
            out += "{\"request\":{\"body\":";
            number(request_body_bytes_);
            out += ",\"headers\":";
            number(request_header_size);
            out += "},\"response\":{\"body\":";
            number(size);
            out += ",\"headers\":";
            number(response_header_size);
            out += "}},";
            key("status");
            out += std::to_string(status);
            out += ',';
            text("statusText", reason_phrase(status));
            key("time");
            number(ttfb + download);
            out += ',';
            key("timing");
            // Stands last and takes no comma; a new field sorted behind it would need one added
            // here.
            append_timing(out, ttfb, download, probe);
            out += '}';
        } catch (const std::exception& e) {
            reply_.reject(std::string("failed to serialize response: ") + e.what());
            return;
        }
        // Outside the try block, so that a failure here is not answered a second time.
        reply_.resolve_text(std::move(out));
    }

    std::string upper_method() const {
        std::string m = p_.method;
        for (auto& c : m)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return m;
    }

    Engine& engine_;
    Reply reply_;
    Payload p_;
    std::string id_;
    TlsSetup tls_;
    CancelHandle cancel_;

    // Guards ended_ and current_, which a cancel may touch from another thread.
    std::mutex mutex_;
    bool ended_ = false;
    std::weak_ptr<Hop> current_;

    // Used by one thread at a time once started: curl's callbacks run under the
    // loop's mutex, and a hop's end comes after its callbacks and before the next hop.
    std::vector<HeaderField> headers_;
    std::string method_;
    std::optional<std::string> body_;
    // Stays at the first request's size even when a redirect drops the body.
    std::uint64_t request_body_bytes_ = 0;
    Origin origin_;
    std::optional<ParsedUrl> parsed_;  // the payload URL
    bool left_origin_ = false;
    std::string url_;
    std::string wire_url_;  // url_ as it goes to curl
    std::uint64_t hop_count_ = 0;
    json redirect_chain_ = json::array(), redirect_hops_ = json::array(), redirect_cookies_ = json::array();
    Clock::time_point start_;
};

void Hop::finished(CURLcode code) { exchange->hop_finished(shared_from_this(), code); }

namespace {

// Wrong payload types fail through args, while an unusable URL, scheme or body resolves as {ok:
// false}. A bad body is reported before a bad URL. Once started, the exchange is kept alive by its
// hop.
void send_request(const std::shared_ptr<Engine>& engine, CommandCall& call) {
    Payload p = read_payload(call.args);
    std::string id = p.request_id.value_or("");
    if (!p.request_id) id = new_request_id();

    std::string wire = normalize_url_text(p.url);
    auto parsed = parse_url(wire);
    std::optional<std::string> match_host;
    if (parsed && !parsed->host.empty()) match_host = parsed->host;
    TlsSetup tls = build_tls_setup(p.certificates, match_host);

    auto headers = clean_headers(p.headers);
    std::string method = normalize_method(p.method);
    auto failure = [&](const std::string& error) {
        call.reply.resolve({{"ok", false}, {"error", error}, {"requestId", id}});
    };
    std::optional<std::string> body;
    try {
        body = body_bytes(p.body);
    } catch (const std::invalid_argument& e) {
        return failure(e.what());
    }
    if (!parsed || parsed->host.empty()) return failure("Invalid URL: " + p.url + " is not an absolute URL");
    if (parsed->scheme != "http" && parsed->scheme != "https")
        return failure("Unsupported URL scheme: " + parsed->scheme + " (only http and https requests are sent)");

    // `id` is moved here, so failure(), which reads it by reference, must not be called after
    // this.
    auto exchange = std::make_shared<Exchange>(*engine, call.reply, std::move(p), std::move(id), std::move(tls));
    exchange->start(std::move(headers), std::move(method), std::move(body), std::move(*parsed), std::move(wire));
}

}  // namespace
}  // namespace http

CommandTable http_commands(HttpDeps deps) {
    std::filesystem::path root;
    // Stays empty when the app data folder is unknown; bodies above the threshold are then held in
    // memory and answered as base64.
    if (!deps.paths.app_data.empty()) root = deps.paths.app_data / "artifacts";
    auto engine = std::shared_ptr<http::Engine>(new http::Engine{deps.state, deps.executor, root, {}});
    CommandTable t;
    t.push_back({"send_request", [engine](CommandCall& call) { http::send_request(engine, call); }});
    t.push_back({"cancel_request", [engine](CommandCall& call) {
                     auto id = call.args.text("requestId");
                     // Removing the entry first means a later cancel with the same id finds
                     // nothing and answers false, as does one that comes after the response's
                     // head. The cancelled request gives its own reply through cancel_now(); this
                     // one reports whether there was something to cancel.
                     auto entry = engine->state.active_requests.remove(id);
                     if (entry) (*entry)->fire();
                     call.reply.resolve({{"ok", true}, {"canceled", entry.has_value()}});
                 }});
    return t;
}

}  // namespace tivoro
