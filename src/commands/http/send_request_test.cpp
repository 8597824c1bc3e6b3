// send_request and cancel_request against the loopback peers of tests/peers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands/artifacts/codec.h"
#include "commands/http/http_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "peers/http_peers.h"

namespace tivoro {
namespace {

namespace fs = std::filesystem;
using testing::AwaitedReply;
using testing::HttpPeers;
using namespace std::chrono_literals;

// Drives the send_request and cancel_request commands through a real Dispatcher against local
// peers, and checks the JSON that comes back as well as what the peer saw. Each test gets its own
// state, thread pool and temporary folder, while the peers are shared. A test builds a payload,
// dispatches it without blocking and then waits on the reply's future, so a cancel can be sent in
// between. An answer has one of two failure shapes: an object with ok false and an error text, or
// a rejection of the whole call, which the helpers turn into a "rejected" key.
constexpr std::uint64_t kThreshold = 10'485'760;

// Encodes every byte outside letters, digits and "-._~", the percent sign included, so a redirect
// target can be nested inside another one: "/echo" becomes "%2Fecho", and a second pass gives
// "%252Fecho". Each peer that decodes its query takes off one layer. The loop reads unsigned chars
// because a negative value would be invalid for isalnum and would index outside kHex.
std::string percent(const std::string& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// EVP_Digest sets len to the digest's length, 32 for SHA-256, so the result has 64 lowercase
// digits. The buffer holds two digits and the terminating null that snprintf writes.
std::string sha256_hex(const std::string& bytes) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    char buf[3];
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        out += buf;
    }
    return out;
}

// Reads the raw bytes without newline translation. A file that cannot be opened gives an empty
// string, not an exception, so a missing artifact shows up as a failed comparison in the caller.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The peer's /bytes pattern.
std::string pattern(std::size_t n) {
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(n, '\0');
    // The text repeats after 36 characters, so index 36 is "a" again and pattern(38) ends in "ab".
    // A lost or shifted chunk of a large body therefore changes the text unless the shift is a
    // multiple of 36.
    for (std::size_t i = 0; i < n; ++i) out[i] = alphabet[i % alphabet.size()];
    return out;
}

// Collects the program's "name=value" lines in a map, cut at the first equals sign so that a value
// may contain more of them. If the program cannot be started the map stays empty, and the size
// check in expect_openssl_facts reports it.
std::map<std::string, std::string> openssl_facts(const std::string& cert_file) {
    std::string cmd = "openssl x509 -in '" + cert_file + "' -noout -fingerprint -sha256 -dates -serial";
    std::map<std::string, std::string> out;
    FILE* f = ::popen(cmd.c_str(), "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        auto eq = s.find('=');
        if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    if (f) ::pclose(f);
    return out;
}

// The record's fingerprint, validity and serial against what the openssl program
// prints for the same certificate file.
void expect_openssl_facts(const json& cert, const std::string& cert_file) {
    auto facts = openssl_facts(cert_file);
    // Four facts are asked for: fingerprint, two dates and the serial. A failed ASSERT leaves only
    // this helper, not the test that called it, so the caller goes on with its other checks.
    ASSERT_EQ(facts.size(), 4u) << cert_file;
    // The program writes the digest's name in lower or upper case depending on its release, so
    // both labels are tried. Asking with count first avoids inserting an empty entry for the
    // absent one.
    std::string fingerprint = facts.count("sha256 Fingerprint") ? facts["sha256 Fingerprint"] : facts["SHA256 Fingerprint"];
    EXPECT_EQ(cert["fingerprint"], fingerprint);
    EXPECT_EQ(cert["validFrom"], facts["notBefore"]);
    EXPECT_EQ(cert["validTo"], facts["notAfter"]);
    std::string serial = facts["serial"];
    // The program prints the serial in upper-case hex while the record carries lower case, so the
    // expected side is folded before comparing.
    for (auto& ch : serial) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(cert["serialNumber"], serial);
}

// What the sha256sum program says of a file.
std::string sha256sum_of(const fs::path& file) {
    std::string cmd = "sha256sum '" + file.string() + "'";
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    char buf[256];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    if (f) ::pclose(f);
    // The program prints the digest, then spaces and the file name, so the text up to the first
    // space is the digest. This gives a second opinion that does not depend on the OpenSSL call in
    // sha256_hex.
    return out.substr(0, out.find(' '));
}

class SendRequest : public ::testing::Test {
protected:
    SendRequest() : peers(HttpPeers::shared()) {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tivoro-http-test-XXXXXX";
        app_data = ::mkdtemp(tmpl);
        dispatcher = std::make_unique<Dispatcher>(pool.get_executor());
        dispatcher->add(http_commands({state, pool.get_executor(), {app_data, fs::temp_directory_path()}}));
    }
    ~SendRequest() override {
        // The pool's work must end before the engine it uses.
        pool.join();
        dispatcher.reset();
        // With an error code, remove_all reports a failed clean-up instead of throwing, and an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(app_data, ec);
    }

    // Returns as soon as the command is dispatched. The caller keeps the future inside the
    // AwaitedReply and can look at it, send a cancel or wait for it with answer_of.
    AwaitedReply start(const std::string& command, json args) {
        AwaitedReply r;
        dispatcher->dispatch(command, std::move(args), r.reply);
        return r;
    }

    // The answer, or {"rejected": text}.
    static json answer_of(const AwaitedReply& r, std::chrono::seconds limit = 60s) {
        // A reply that does not come in time becomes an object of its own, so the test fails at
        // its next check with a readable dump rather than hanging. Tests of cancellation pass a
        // shorter limit than the peer's delay to prove that the answer did not come from the peer.
        if (r.future.wait_for(limit) != std::future_status::ready) return {{"timedOut", true}};
        auto a = r.get();
        if (!a.ok) return {{"rejected", a.text}};
        json value = json::parse(a.text);
        // Every answer is written as the dispatcher writes JSON: compact, keys in order.
        EXPECT_EQ(a.text, command_result_to_json(value));
        return value;
    }

    // Blocks for up to answer_of's 60 seconds. The command takes its arguments under the key
    // "payload", which this adds, so tests pass the inner object only.
    json send(json payload) { return answer_of(start("send_request", {{"payload", std::move(payload)}})); }
    json cancel(const std::string& id) { return answer_of(start("cancel_request", {{"requestId", id}})); }

    std::string url(const std::string& server, const std::string& path, const std::string& host = "127.0.0.1") {
        return peers.url(server, path, host);
    }
    json get(const std::string& u, json extra = json::object()) {
        json p = {{"method", "GET"}, {"url", u}, {"headers", json::object()}};
        // update replaces whole top-level keys and does not merge below them: an extra "headers"
        // object takes the place of the empty one set above.
        p.update(extra);
        return send(p);
    }
    // Trusts the test CA for every host.
    json trust_ca() const {
        // An array of one entry, as the command expects a list of certificates even for a single
        // one. It carries only a CA path and no client certificate or key, so it makes servers
        // trusted without offering an identity.
        return json::array({{{"id", "cert_ca"}, {"domain", ""}, {"caPath", peers.cert("caCert")}, {"enabled", true}}});
    }
    // The echo peer answers with JSON text in the response body, so the body is parsed a second
    // time. at() throws when there is no body, so a rejected or failed send fails the test here
    // instead of comparing against null.
    static json echo_of(const json& r) { return json::parse(r.at("body").get<std::string>()); }
    // Returns every value sent under the name, compared without regard to case and in the peer's
    // order. An empty vector means the header was not sent, while a vector holding one empty
    // string means it was sent without a value; several tests rely on that difference.
    static std::vector<std::string> echoed(const json& echo, const std::string& name) {
        std::vector<std::string> out;
        for (const auto& pair : echo.at("headers"))
            if (strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) out.push_back(pair[1]);
        return out;
    }

    void wait_until(const std::function<bool()>& cond) {
        // Polls 500 times at 10 ms, so it gives up after about five seconds. The condition is
        // evaluated once more by the ASSERT, and a failure there returns from this helper only,
        // not from the test.
        for (int i = 0; i < 500 && !cond(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(cond());
    }

    HttpPeers& peers;
    AppState state;
    fs::path app_data;
    // Four threads, deliberately compared with the 40 slow requests of
    // ManyInFlightDoNotWaitForEachOther: if each request held a thread, the fast one there could
    // not finish first. The pool is declared before the dispatcher and after the state, so it
    // exists when the constructor's body takes its executor.
    boost::asio::thread_pool pool{4};
    std::unique_ptr<Dispatcher> dispatcher;
};

// ---- the exchange ----

TEST_F(SendRequest, ProtocolVersions) {
    json r = get(url("h2", "/echo"), {{"clientCertificates", trust_ca()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["protocolVersion"], "h2");
    // The first check reads what the client recorded and this one what the server saw, so a record
    // that merely claims HTTP/2 would not pass.
    EXPECT_EQ(echo_of(r)["httpVersion"], "2.0");
    EXPECT_EQ(r["sizes"]["response"]["headers"].get<std::uint64_t>() > 0, true);

    r = get(url("http", "/echo"));
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["protocolVersion"], "http/1.1");
    // A TLS server that offers no h2 stays on HTTP/1.1.
    r = get(url("https", "/echo"), {{"clientCertificates", trust_ca()}});
    EXPECT_EQ(r["protocolVersion"], "http/1.1");
}

TEST_F(SendRequest, RecordOfAPlainExchange) {
    std::string u = url("http", "/echo?x=1");
    json r = send({{"method", "put"},
                   {"url", u},
                   {"headers", {{"X-One", "1"}, {"Content-Type", "text/plain"}}},
                   {"body", "caf\xC3\xA9"},
                   {"requestId", "tab-1"}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["requestId"], "tab-1");
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["statusText"], "OK");
    EXPECT_EQ(r["finalUrl"], u);
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
    json echo = echo_of(r);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["path"], "/echo?x=1");
    // The echo peer returns the received body in base64, which lets the test compare exact bytes
    // even where they would not be valid JSON text.
    EXPECT_EQ(base64::decode(echo["body"].get<std::string>()), "caf\xC3\xA9");
    EXPECT_EQ(echoed(echo, "accept"), std::vector<std::string>{"*/*"});
    EXPECT_EQ(echoed(echo, "accept-encoding"), std::vector<std::string>{"gzip,deflate,br"});
    EXPECT_EQ(r["size"], r["body"].get<std::string>().size());
    EXPECT_EQ(r["time"], r["timing"]["totalMs"]);
    // The total has to be the exact sum of the two recorded parts, for instance 12 and 3 giving
    // 15. Rounding three separate measurements to milliseconds could miss that by one.
    EXPECT_EQ(r["timing"]["totalMs"].get<std::uint64_t>(),
              r["timing"]["ttfbMs"].get<std::uint64_t>() + r["timing"]["downloadMs"].get<std::uint64_t>());
    // The recorded size counts the request line, the host line, the caller's own headers and the
    // closing blank line. Accept and accept-encoding were sent, as checked above, but are not part
    // of the figure. With a five-digit port that is 24 + 23 + 10 + 26 + 2 = 85 bytes.
    std::uint64_t request_headers = std::string("PUT /echo?x=1 HTTP/1.1\r\n").size() +
                                    ("host: 127.0.0.1:" + std::to_string(peers.port("http")) + "\r\n").size() +
                                    std::string("X-One: 1\r\n").size() + std::string("Content-Type: text/plain\r\n").size() + 2;
    // The body counts as 5 because sizes are in bytes: the accented letter takes two of them in
    // UTF-8.
    EXPECT_EQ(r["sizes"]["request"], json({{"headers", request_headers}, {"body", 5}}));
    EXPECT_EQ(r["sizes"]["response"]["body"], r["size"]);
    // Without a redirect these keys are left out altogether, so a consumer has to test for their
    // presence and not for an empty list.
    EXPECT_FALSE(r.contains("redirectChain"));
    EXPECT_FALSE(r.contains("redirectHops"));
    EXPECT_FALSE(r.contains("redirectCookies"));
    // The request's connection, as seen from both ends.
    json remote = r["network"]["addresses"]["remote"];
    EXPECT_EQ(remote, json({{"address", "127.0.0.1"}, {"port", peers.port("http")}, {"family", "IPv4"}}));
    EXPECT_EQ(r["network"]["addresses"]["local"]["family"], "IPv4");
    EXPECT_FALSE(r["network"].contains("tls"));
    // The DNS time is present even though the host is a numeric address, whereas the TLS time is
    // absent and not zero for a plain connection.
    EXPECT_TRUE(r["timing"].contains("dnsMs"));
    EXPECT_TRUE(r["timing"].contains("tcpMs"));
    EXPECT_FALSE(r["timing"].contains("tlsMs"));
}

TEST_F(SendRequest, Methods) {
    // An invalid method text goes out as GET; any token as it stands.
    EXPECT_EQ(echo_of(send({{"method", "NOT VALID"}, {"url", url("http", "/echo")}, {"headers", json::object()}}))["method"], "GET");
    EXPECT_EQ(echo_of(send({{"method", "propfind"}, {"url", url("http", "/echo")}, {"headers", json::object()}}))["method"], "PROPFIND");
    // A body-less POST still frames an empty body.
    json echo = echo_of(send({{"method", "POST"}, {"url", url("http", "/echo")}, {"headers", json::object()}}));
    EXPECT_EQ(echoed(echo, "content-length"), std::vector<std::string>{"0"});
    // HEAD answers without waiting for a body that never comes.
    json r = send({{"method", "HEAD"}, {"url", url("http", "/bytes?n=5000")}, {"headers", json::object()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The announced length is passed on in the headers while the recorded size is what arrived, so
    // for HEAD the two differ: 5000 against 0.
    EXPECT_EQ(r["headers"]["content-length"], "5000");
    EXPECT_EQ(r["size"], 0);
    EXPECT_EQ(r["body"], json({{"type", "base64"}, {"data", ""}}));
}

TEST_F(SendRequest, BodyEncodingsOnTheWire) {
    // Each case pairs a JSON body with the bytes that must reach the peer. A string goes out as it
    // is, an object of type base64 is decoded first, and any other object or array is written as
    // compact JSON. The keys b and a come out as a and b because the json type keeps object keys
    // sorted.
    struct Case {
        json body;
        std::string bytes;
    } cases[] = {
        {"plain text", "plain text"},
        {{{"type", "base64"}, {"data", "AAEC/w=="}, {"contentType", "application/octet-stream"}}, std::string("\0\1\2\xff", 4)},
        {{{"b", 2}, {"a", "x"}}, R"({"a":"x","b":2})"},
        {json::array({1, 2.5, "z"}), R"([1,2.5,"z"])"},
    };
    for (const auto& c : cases) {
        json r = send({{"method", "POST"}, {"url", url("http", "/echo")}, {"headers", json::object()}, {"body", c.body}});
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(base64::decode(echo_of(r)["body"].get<std::string>()), c.bytes) << c.body.dump();
        EXPECT_EQ(r["sizes"]["request"]["body"], c.bytes.size());
    }
    // The base64 text is unusable, so this is a failed send, answered with ok false and the
    // caller's request id. It is not a rejection of the call, and the prefix tells the user which
    // part of the payload is at fault.
    json r = send({{"method", "POST"}, {"url", url("raw", "/never")}, {"headers", json::object()},
                   {"body", {{"type", "base64"}, {"data", "@@@"}}}, {"requestId", "b64"}});
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["requestId"], "b64");
    EXPECT_EQ(r["error"].get<std::string>().rfind("Invalid base64 body: ", 0), 0u) << r.dump();
}

TEST_F(SendRequest, ExactRequestBytesOnARawSocket) {
    std::string body(2 * 1024 * 1024, 'b');  // large enough that a client would normally ask to Expect
    json r = send({{"method", "POST"},
                   {"url", url("raw", "/exact?q=1")},
                   {"headers", {{"X-Empty", ""}, {"x-dup", "a"}, {"X-Dup", "b"}, {"Bad Name", "x"}, {"X-Bad", "a\r\nInjected: 1"},
                                {"X-Utf8", "caf\xC3\xA9"}, {"Content-Length", "5"}}},
                   {"body", body}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The raw peer sends the request it received back as the response body, which arrives in the
    // base64 form and has to be decoded before the bytes can be compared.
    std::string raw = base64::decode(r["body"]["data"].get<std::string>());
    auto end = raw.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    // Keeps the line break that ends the last header and drops the blank line. The loop below
    // relies on every line ending in one: otherwise find would return npos and the position would
    // wrap around.
    std::string head = raw.substr(0, end + 2);
    EXPECT_EQ(raw.substr(end + 4), body);
    EXPECT_EQ(head.rfind("POST /exact?q=1 HTTP/1.1\r\n", 0), 0u) << head;
    std::vector<std::string> lines;
    for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        auto next = head.find("\r\n", at);
        lines.push_back(head.substr(at, next - at));
        at = next + 2;
    }
    // Sorting both lists takes the order of the headers out of the comparison. Comparing the
    // complete lists still catches an extra line, such as an Expect header for this 2 MiB body, as
    // well as a missing one.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        "Accept-Encoding: gzip,deflate,br",
        "Accept: */*",
        "Content-Length: " + std::to_string(body.size()),
        "Host: 127.0.0.1:" + std::to_string(peers.port("raw")),
        "X-Dup: b, a",
        "X-Empty:",
        "X-Utf8: caf\xC3\xA9",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << head;
}

TEST_F(SendRequest, ResponseHeadersAndStatusTexts) {
    json r = get(url("http", "/headers"));
    // A header that comes twice is recorded as an array in the order received, while the single
    // ones below are plain strings.
    EXPECT_EQ(r["headers"]["set-cookie"], json({"first=1; Path=/", "second=2; HttpOnly"}));
    EXPECT_EQ(r["headers"]["x-latin1"], "");  // a byte above 126 shows as an empty text
    EXPECT_EQ(r["headers"]["x-plain"], "plain value");

    r = get(url("http", "/status/599"));
    // A code without a standard phrase gets an empty text, and the status itself is kept as
    // received.
    EXPECT_EQ(r["status"], 599);
    EXPECT_EQ(r["statusText"], "");
    r = get(url("http", "/status/404"));
    EXPECT_EQ(r["statusText"], "Not Found");

    // Exact bytes from the raw peer: the server's own phrase is not used.
    std::string wire = "HTTP/1.1 200 Fine Thanks\r\nX-Raw: caf\xC3\xA9\r\nContent-Length: 0\r\n\r\n";
    r = get(url("raw", "/reply/" + base64::encode(wire)));
    // base64url: the standard alphabet's + and / do not occur in this reply.
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["statusText"], "OK");
    EXPECT_EQ(r["headers"]["x-raw"], "");
    EXPECT_EQ(r["body"], json({{"type", "base64"}, {"data", ""}}));
    // The size is worked out from the head as recorded, not from the wire: the standard phrase and
    // the emptied x-raw value give 17 + 9 + 19 + 2 = 47 bytes, where the peer sent 61.
    EXPECT_EQ(r["sizes"]["response"]["headers"], std::string("HTTP/1.1 200 OK\r\nx-raw: \r\ncontent-length: 0\r\n\r\n").size());
}

TEST_F(SendRequest, FailuresWhileReadingTheBodyReject) {
    // In both cases a valid head has already come, so the failure is a rejected call and not an
    // answer with ok false. The first peer announces 100 bytes and sends 10; the second sends its
    // full 12 bytes, but they are not gzip data. The prefixes keep transport failures and decoding
    // failures apart.
    struct Case {
        const char* name;
        std::string wire;
        const char* prefix;
    } cases[] = {
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..", "Network error: "},
        {"corrupt gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzip at!",
         "error decoding response body: "},
    };
    for (const auto& c : cases) {
        json r = get(url("raw", "/reply/" + base64::encode(c.wire)), {{"requestId", "cut"}});
        ASSERT_TRUE(r.contains("rejected")) << c.name << r.dump();
        EXPECT_EQ(r["rejected"].get<std::string>().rfind(c.prefix, 0), 0u) << c.name << r.dump();
        // A rejected call must give up its entry as well, otherwise a later cancel with this id
        // would report success for a request that is over.
        EXPECT_FALSE(state.active_requests.contains("cut"));
    }
}

// Answers that are not what they claim get the text of what happened.
TEST_F(SendRequest, MisbehavingServersGetTheTextOfWhatHappened) {
    // The three protocol errors end before a usable head and the last one after it, so the table
    // covers both failure shapes. The long header line is 7 bytes of name and separator plus
    // 102,400 of value, just over the 100 KiB named in the message.
    struct Case {
        const char* name;
        std::string wire;
        const char* prefix;  // of the rejection; empty: answered
    } cases[] = {
        {"HTTP/0.9", "hello there\r\n", "Protocol error: "},
        {"a malformed status line", "HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n", "Protocol error: "},
        {"a 100 KiB header line", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(100 << 10, 'b') + "\r\n\r\n",
         "Protocol error: a response header line is longer than 100 KiB"},
        {"a clean close short of the length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..",
         "Network error: transfer closed"},
    };
    for (const auto& c : cases) {
        json r = get(url("raw", "/reply/" + base64::encode(c.wire)));
        // Before the head, a failed send is answered; after it, the call is rejected.
        const char* field = r.contains("rejected") ? "rejected" : "error";
        // The field must hold text before it is read as a string below. The dump is cut to 300
        // characters because an unexpected answer could carry the 100 KiB header.
        ASSERT_TRUE(r.contains(field) && r[field].is_string()) << c.name << r.dump().substr(0, 300);
        EXPECT_EQ(r[field].get<std::string>().rfind(c.prefix, 0), 0u) << c.name << ": " << r[field];
    }
    // Extra spaces in the status line are tolerated, in contrast to the status "abc" above, which
    // is a protocol error.
    json spaced = get(url("raw", "/reply/" + base64::encode("HTTP/1.1     200     OK\r\nContent-Length: 2\r\n\r\nhi")));
    EXPECT_EQ(spaced["status"], 200) << spaced.dump();
}

// A listening socket on a free loopback port, for peers whose bytes the test writes itself.
int loopback_listener(int backlog, int& port) {
    // Binding with port 0 lets the kernel choose a free port, and getsockname then reads back
    // which one it was. The steps are chained, so a failed one stops the rest and throws. The
    // caller owns the returned descriptor.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("could not listen on loopback");
    port = ntohs(addr.sin_port);
    return fd;
}

// A body larger than the memory left (held in memory, as there is no store to
// stream it to): the allocation fails inside curl's write callback, which must
// end the exchange with an answer, not the process.
TEST_F(SendRequest, BodyBeyondTheMemoryLeftRejects) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator aborts instead of throwing";
#endif
    // In this style the child process starts the test program anew and runs up to the statement
    // below, instead of carrying on from a fork of a process that already has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so its memory limit does not touch the other tests. The
    // limit is the current VmSize plus 700 MiB: with 300,000 kB in use it is (300,000 + 716,800) *
    // 1024 = 1,041,203,200 bytes, well short of the 8,000,000,000 announced. Exit code 2 means the
    // limit could not be set and 1 that a check failed; only 0 passes.
    EXPECT_EXIT(
        {
            // Announces far more than fits and streams until the client lets go.
            int port = 0;
            int listener = loopback_listener(4, port);
            std::thread([listener] {
                int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                char request[4096];
                // The request is read before the reply is sent, so that the peer answers a request
                // and does not write into a connection on which nothing was asked yet. Its content
                // does not matter.
                [[maybe_unused]] auto got = ::recv(c, request, sizeof request, 0);
                std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 8000000000\r\n\r\n";
                std::string block(1 << 16, 'z');
                // The loop ends when the client closes the connection and send fails. MSG_NOSIGNAL
                // turns that into a return value; without it, SIGPIPE would kill the child and the
                // exit code would be lost.
                if (::send(c, head.data(), head.size(), MSG_NOSIGNAL) > 0)
                    while (::send(c, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
                    }
                ::close(c);
            }).detach();
            long vm_kb = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stol(line.substr(7));
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(vm_kb + 700 * 1024) * 1024;
            if (vm_kb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
            AppState other;
            boost::asio::thread_pool p{2};
            Dispatcher storeless(p.get_executor());
            storeless.add(http_commands({other, p.get_executor(), {"", ""}}));
            auto send = [&](const std::string& u) {
                // This local send hides the fixture's method of the same name, because the request
                // has to go through the dispatcher that was built without a store folder. With a
                // store, the large body could go to a file and would not fill the memory.
                AwaitedReply reply;
                storeless.dispatch("send_request", {{"payload", {{"method", "GET"}, {"url", u}, {"headers", json::object()}}}},
                                   reply.reply);
                return answer_of(reply);
            };
            bool rejected = send("http://127.0.0.1:" + std::to_string(port) + "/").contains("rejected");
            // The engine goes on serving.
            bool served = send(url("http", "/echo"))["ok"] == true;
            std::exit(rejected && served ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SendRequest, EmptyAndMergedHeadersOverHttp2) {
    json r = get(url("h2", "/echo"), {{"clientCertificates", trust_ca()}, {"headers", {{"X-Empty", ""}, {"x-dup", "a"}, {"X-Dup", "b"}}}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    json echo = echo_of(r);
    // One empty value means the header was sent and is empty. HTTP/2 has to agree with HTTP/1.1 on
    // this and on the merged "b, a", which follows from the sorted keys of the json object.
    EXPECT_EQ(echoed(echo, "x-empty"), std::vector<std::string>{""});
    EXPECT_EQ(echoed(echo, "x-dup"), std::vector<std::string>{"b, a"});
}

TEST_F(SendRequest, ContentCodingsAreDecoded) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of a compressible body\n";
    // The last entry applies two codings, which have to be undone in the reverse order. Its comma
    // is also why the name goes through percent before it is put in the query.
    for (const char* coding : {"gzip", "deflate", "deflate-raw", "br", "gzip,br"}) {
        json r = get(url("http", "/encoded?coding=" + percent(coding) + "&text=" + percent(text)));
        ASSERT_EQ(r["ok"], true) << coding << r.dump();
        EXPECT_EQ(r["body"], text) << coding;
        // The size is that of the decoded text and not of the compressed bytes that were
        // transferred.
        EXPECT_EQ(r["size"], text.size()) << coding;
    }
    // The same over HTTP/2.
    json r = get(url("h2", "/encoded?coding=br&text=" + percent(text)), {{"clientCertificates", trust_ca()}});
    EXPECT_EQ(r["body"], text);
    // A request that names its own Accept-Encoding keeps it.
    r = get(url("http", "/echo"), {{"headers", {{"Accept-Encoding", "identity"}}}});
    EXPECT_EQ(echoed(echo_of(r), "accept-encoding"), std::vector<std::string>{"identity"});
}

TEST_F(SendRequest, BodiesAsTextBase64OrArtifact) {
    json r = get(url("http", "/png"));
    EXPECT_EQ(r["body"], json({{"type", "base64"},
                               {"data", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="}}));

    // A body of exactly 10,485,760 bytes is still returned inline; the loop below asks for one
    // byte more and gets an artifact. The pair pins the limit as inclusive, so an off-by-one in
    // either direction fails one of them.
    r = get(url("http", "/bytes?n=" + std::to_string(kThreshold) + "&type=application/json"));
    ASSERT_EQ(r["ok"], true);
    ASSERT_TRUE(r["body"].is_string());
    EXPECT_EQ(r["body"].get<std::string>().size(), kThreshold);
    EXPECT_EQ(r["size"], kThreshold);

    // The same body is fetched twice because the store names files by content: the second round
    // must arrive at the same id and leave the existing file alone.
    for (int round = 0; round < 2; ++round) {
        r = get(url("http", "/bytes?n=" + std::to_string(kThreshold + 1) + "&type=application/json"));
        ASSERT_EQ(r["ok"], true);
        const json& body = r["body"];
        ASSERT_TRUE(body.is_object()) << r.dump().substr(0, 300);
        std::string id = body["artifactId"];
        // The id is compared with the digest that the peer states in a header, and further down
        // with two digests taken from the stored file, so a wrong hash cannot confirm itself.
        EXPECT_EQ(id, r["headers"]["x-body-sha256"]);
        EXPECT_EQ(body["truncated"], true);
        EXPECT_EQ(body["fullSize"], kThreshold + 1);
        EXPECT_EQ(body["preview"], pattern(512));
        // The file lies two folders deep, named after the first four digits of its id: an id
        // starting with "ab12" is found under artifacts/ab/12/.
        fs::path file = app_data / "artifacts" / id.substr(0, 2) / id.substr(2, 2) / id;
        std::string stored = read_file(file);
        EXPECT_EQ(sha256_hex(stored), id);
        EXPECT_EQ(sha256sum_of(file), id);
        EXPECT_EQ(stored, pattern(kThreshold + 1));
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // Being static, the variable keeps the first round's inode for the second. A file replaced
        // by a rename or written anew under the same name would normally show a different inode
        // although its content is equal.
        static ino_t first_inode = 0;
        if (round == 0) first_inode = st.st_ino;
        else EXPECT_EQ(st.st_ino, first_inode) << "the second identical body wrote the file again";
    }
    // A compressed body that grows past the limit while it is decoded.
    r = get(url("h2", "/bytes?n=" + std::to_string(kThreshold + 100) + "&coding=gzip"), {{"clientCertificates", trust_ca()}});
    ASSERT_TRUE(r["body"].is_object()) << r.dump().substr(0, 300);
    EXPECT_EQ(r["body"]["artifactId"], r["headers"]["x-body-sha256"]);
    EXPECT_EQ(r["body"]["fullSize"], kThreshold + 100);
    EXPECT_EQ(r["size"], kThreshold + 100);

    // Nothing but the stored files is left in the store's folder.
    int entries = 0;
    // Counts the names with a leading dot directly in the store's folder; the digest subfolders
    // are not entered. Each comparison adds 0 or 1.
    for (auto& e : fs::directory_iterator(app_data / "artifacts")) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0);
}

TEST_F(SendRequest, LargeBodyWithoutAStoreIsPlainBase64Text) {
    // Builds its own state, pool and dispatcher because the fixture's have a store folder, and
    // empty paths here mean there is none. The same size that gives an artifact object above must
    // then come back whole, as one base64 string.
    AppState other;
    boost::asio::thread_pool p{2};
    Dispatcher d(p.get_executor());
    d.add(http_commands({other, p.get_executor(), {"", ""}}));
    AwaitedReply reply;
    d.dispatch("send_request",
               {{"payload", {{"method", "GET"}, {"url", url("http", "/bytes?n=" + std::to_string(kThreshold + 1))}, {"headers", json::object()}}}},
               reply.reply);
    json r = answer_of(reply);
    // Joining before the checks matters: a failed ASSERT returns at once, and the dispatcher and
    // state would otherwise be destroyed while the pool might still be running work that uses
    // them.
    p.join();
    ASSERT_TRUE(r["body"].is_string());
    EXPECT_EQ(base64::decode(r["body"].get<std::string>()), pattern(kThreshold + 1));
}

// ---- redirects ----

TEST_F(SendRequest, PostThrough302Then307EndsAsGetWithoutBody) {
    // The inner target is encoded here and once more when it becomes the parameter of the first
    // hop, so the first peer sees "/redirect/307?to=%2Fecho&cookie=hop2%3Db" after decoding.
    // Without the second layer, the cookie parameter would be taken for one of the first hop's.
    std::string last = "/redirect/307?to=" + percent("/echo") + "&cookie=" + percent("hop2=b");
    std::string first = url("http", "/redirect/302?to=" + percent(last));
    json r = send({{"method", "POST"},
                   {"url", first},
                   {"headers", {{"Content-Type", "text/plain"}, {"X-Keep", "1"}}},
                   {"body", "the body"}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    json echo = echo_of(r);
    // The 302 turns the POST into a GET and drops the body, and the 307 then keeps what it is
    // given, so the body must not come back. The headers that describe the body go with it, while
    // other custom headers stay.
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["body"], "");
    EXPECT_TRUE(echoed(echo, "content-type").empty());
    EXPECT_TRUE(echoed(echo, "content-length").empty());
    EXPECT_EQ(echoed(echo, "x-keep"), std::vector<std::string>{"1"});
    std::string second = url("http", last), final_url = url("http", "/echo");
    // The chain lists resolved absolute URLs, whereas each hop's recorded location header, checked
    // below, is the text exactly as the peer sent it.
    EXPECT_EQ(r["redirectChain"], json::parse(R"([{"statusCode": 302, "redirectUrl": ")" + second +
                                              R"("}, {"statusCode": 307, "redirectUrl": ")" + final_url + R"("}])"));
    ASSERT_EQ(r["redirectHops"].size(), 2u);
    EXPECT_EQ(r["redirectHops"][0]["url"], first);
    EXPECT_EQ(r["redirectHops"][0]["statusCode"], 302);
    EXPECT_EQ(r["redirectHops"][0]["headers"]["location"], last);
    EXPECT_EQ(r["redirectHops"][1]["url"], second);
    // Only the hop that set a cookie is listed.
    EXPECT_EQ(r["redirectCookies"], json::parse(R"([{"url": ")" + second + R"(", "cookies": ["hop2=b"]}])"));
    EXPECT_EQ(r["finalUrl"], final_url);
    // The sizes describe the payload as it was given.
    EXPECT_EQ(r["sizes"]["request"]["body"], 8);
}

TEST_F(SendRequest, RedirectMethodRules) {
    // 301 and 302 differ from 303 in that they rewrite POST alone: a PUT passes a 302 unchanged
    // but becomes a GET at a 303. 307 and 308 keep both method and body. The final method and body
    // are read from the echo, so they show what was really sent.
    struct Case {
        const char* method;
        int status;
        const char* method_after;
        bool body_after;
    } cases[] = {
        {"POST", 301, "GET", false}, {"POST", 303, "GET", false}, {"PUT", 303, "GET", false},
        {"PUT", 302, "PUT", true},   {"POST", 307, "POST", true}, {"PATCH", 308, "PATCH", true},
    };
    for (const auto& c : cases) {
        std::string u = url("http", "/redirect/" + std::to_string(c.status) + "?to=" + percent("/echo"));
        json r = send({{"method", c.method}, {"url", u}, {"headers", json::object()}, {"body", "data"}});
        json echo = echo_of(r);
        EXPECT_EQ(echo["method"], c.method_after) << c.method << " " << c.status;
        EXPECT_EQ(echo["body"], c.body_after ? base64::encode("data") : "") << c.method << " " << c.status;
    }
    // HEAD stays HEAD through a 302.
    json r = send({{"method", "HEAD"}, {"url", url("http", "/redirect/302?to=" + percent("/bytes?n=10"))}, {"headers", json::object()}});
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["headers"]["content-length"], "10");
    EXPECT_EQ(r["size"], 0);
}

TEST_F(SendRequest, RedirectLimitsAndLocations) {
    std::string u = url("http", "/redirect/302?to=" + percent("/echo"));
    // A limit of zero is not an error: the redirect response itself becomes the answer, and the
    // final URL stays the one asked for. Zero must not be mistaken for an absent limit.
    json r = get(u, {{"maxRedirects", 0}});
    EXPECT_EQ(r["status"], 302);
    EXPECT_EQ(r["headers"]["location"], "/echo");
    EXPECT_EQ(r["finalUrl"], u);
    EXPECT_FALSE(r.contains("redirectChain"));

    r = get(u, {{"followRedirects", false}});
    EXPECT_EQ(r["status"], 302);

    // Two hops with a limit of one: the second redirect is the answer.
    std::string twice = url("http", "/redirect/301?to=" + percent("/redirect/302?to=" + percent("/echo")));
    r = get(twice, {{"maxRedirects", 1}});
    EXPECT_EQ(r["status"], 302);
    EXPECT_EQ(r["redirectChain"].size(), 1u);

    // A relative Location with a query, on the same scheme, host and port.
    r = get(url("http", "/redirect/302?to=" + percent("../echo?a=1&b=2")));
    EXPECT_EQ(echo_of(r)["path"], "/echo?a=1&b=2");

    // Only http and https are followed.
    r = get(url("http", "/redirect/302?to=" + percent("ftp://127.0.0.1/file")));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"].get<std::string>().rfind("Unsupported URL scheme: ", 0), 0u) << r.dump();
    r = get("ftp://127.0.0.1/file");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"].get<std::string>().rfind("Unsupported URL scheme: ", 0), 0u) << r.dump();
}

TEST_F(SendRequest, CrossOriginRedirectDropsCredentials) {
    json credentials = {{"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"Proxy-Authorization", "Basic x"},
                        {"X-Keep", "kept"}};
    // Same origin: everything goes with the hop.
    json r = get(url("http", "/redirect/302?to=" + percent("/echo")), {{"headers", credentials}});
    json echo = echo_of(r);
    EXPECT_EQ(echoed(echo, "authorization"), std::vector<std::string>{"Bearer secret"});
    EXPECT_EQ(echoed(echo, "cookie"), std::vector<std::string>{"session=1"});

    // Another host (same port), then back: the credentials stay dropped.
    std::string back = url("http", "/echo");
    std::string away = url("http", "/redirect/302?to=" + percent(back), "localhost");
    r = get(url("http", "/redirect/302?to=" + percent(away)), {{"headers", credentials}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    echo = echo_of(r);
    EXPECT_TRUE(echoed(echo, "authorization").empty());
    EXPECT_TRUE(echoed(echo, "cookie").empty());
    EXPECT_TRUE(echoed(echo, "proxy-authorization").empty());
    EXPECT_EQ(echoed(echo, "x-keep"), std::vector<std::string>{"kept"});

    // Another port on the same host is another origin too.
    r = get(url("http", "/redirect/307?to=" + percent(url("raw", "/echo"))), {{"headers", credentials}});
    std::string raw = base64::decode(r["body"]["data"].get<std::string>());
    // Searching for "Authorization" covers "Proxy-Authorization" too, as it contains the same
    // text.
    EXPECT_EQ(raw.find("Authorization"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("Cookie"), std::string::npos) << raw;
}

TEST_F(SendRequest, SameOriginRedirectsOnlyAnswersTheFirstHopAway) {
    // The header is part of this object because get replaces its own empty headers with those
    // given here.
    json only = {{"sameOriginRedirectsOnly", true}, {"headers", {{"X-Api-Key", "k"}}}};
    // Same origin: followed as usual.
    json r = get(url("http", "/redirect/302?to=" + percent("/echo")), only);
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(echoed(echo_of(r), "x-api-key"), std::vector<std::string>{"k"});

    // Another host, and another port: the 3xx is the answer and nothing reached the target.
    for (const std::string& away : {url("http", "/echo", "localhost"), url("raw", "/echo")}) {
        std::string start = url("http", "/redirect/307?to=" + percent(away));
        r = get(start, only);
        EXPECT_EQ(r["status"], 307) << away;
        EXPECT_EQ(r["finalUrl"], start) << away;
        EXPECT_FALSE(r.contains("redirectChain")) << away;
    }

    // A same-origin hop first, then one away: stops at the second.
    std::string away = url("http", "/echo", "localhost");
    // The flag is applied hop by hop: the first redirect is followed and listed in the chain, and
    // the second becomes the answer with its own status.
    r = get(url("http", "/redirect/302?to=" + percent("/redirect/308?to=" + percent(away))), only);
    EXPECT_EQ(r["status"], 308);
    EXPECT_EQ(r["redirectChain"].size(), 1u);
}

TEST_F(SendRequest, SameOriginRedirectsOnlyKeepsARepeatedBodyAtHome) {
    // 307 and 308 send the body again: off the origin, only the flag stops it.
    const std::string away = url("http", "/echo", "localhost");
    for (const std::string code : {"307", "308"}) {
        const std::string start = url("http", "/redirect/" + code + "?to=" + percent(away));
        json p = {{"method", "POST"}, {"url", start}, {"headers", {{"Content-Type", "text/plain"}}}, {"body", "secret-body"}};
        // The first send goes without the flag and proves that the body does reach the other
        // origin. Without that, the held case below could pass merely because the peer never
        // echoes anything.
        json followed = send(p);
        ASSERT_EQ(followed["status"], 200) << code << followed.dump();
        EXPECT_EQ(base64::decode(echo_of(followed)["body"].get<std::string>()), "secret-body") << code;

        p["sameOriginRedirectsOnly"] = true;
        json held = send(p);
        EXPECT_EQ(held["status"], std::stoi(code)) << code;
        EXPECT_EQ(held["finalUrl"], start) << code;
        EXPECT_FALSE(held.contains("redirectChain")) << code;
        // The text is searched in the dumped body, which works whichever form the body has, a
        // string or an object.
        EXPECT_EQ(held["body"].dump().find("secret-body"), std::string::npos) << code;
    }
}

TEST_F(SendRequest, CrossHostHttpsRedirectReportsTheFinalHostsCertificate) {
    std::string final_url = url("httpsB", "/echo", "localhost");
    // The two servers have different certificates, so the record would show the first one's if the
    // details were taken at the first connection and not updated by the hop. The address check at
    // the end looks for the same mistake in the port.
    json r = get(url("https", "/redirect/302?to=" + percent(final_url)), {{"clientCertificates", trust_ca()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["finalUrl"], final_url);
    const json& cert = r["network"]["tls"]["peerCertificate"];
    EXPECT_EQ(cert["subject"]["commonName"], "peer-b.test");
    expect_openssl_facts(cert, peers.cert("serverBCert"));
    EXPECT_EQ(cert["issuer"]["commonName"], "Tivoro Test CA");
    EXPECT_EQ(r["network"]["addresses"]["remote"]["port"], peers.port("httpsB"));
}

// ---- TLS ----

TEST_F(SendRequest, CertificateVerification) {
    std::string u = url("selfSigned", "/echo");
    json r = get(u);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"].get<std::string>().rfind("TLS error: ", 0), 0u) << r.dump();
    // A connection that fails its handshake leaves no network record at all, so a reader cannot
    // expect certificate details along with a TLS error.
    EXPECT_FALSE(r.contains("network"));

    // With verification off the request succeeds, but the record still says the peer is not
    // authorized and gives the reason. The certificate is reported all the same.
    r = get(u, {{"sslVerificationEnabled", false}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["network"]["tls"]["authorized"], false);
    EXPECT_EQ(r["network"]["tls"]["authorizationError"], "SSL verification disabled");
    EXPECT_EQ(r["network"]["tls"]["peerCertificate"]["subject"]["commonName"], "self-signed.test");

    // The self-signed certificate is its own root, so listing it as a CA for this host is enough
    // to make the same URL verify.
    json ca = json::array({{{"id", "cert_1"}, {"domain", "127.0.0.1"}, {"caPath", peers.cert("selfSignedCert")}, {"enabled", true}}});
    r = get(u, {{"clientCertificates", ca}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["network"]["tls"]["authorized"], true);
    EXPECT_EQ(r["network"]["tls"]["authorizationError"], nullptr);

    // Extra roots are added to the system's, and only for the hosts they apply to.
    ca[0]["domain"] = "elsewhere.test";
    EXPECT_EQ(get(u, {{"clientCertificates", ca}})["ok"], false);
    ca[0]["enabled"] = false;
    ca[0]["domain"] = "";
    EXPECT_EQ(get(u, {{"clientCertificates", ca}})["ok"], false);
}

TEST_F(SendRequest, UnusableCaFileRejectsAndUnreadableIsIgnored) {
    fs::path junk = app_data / "junk.pem";
    std::ofstream(junk) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
    json ca = json::array({{{"id", "c"}, {"domain", ""}, {"caPath", junk.string()}, {"enabled", true}}});
    // The URL is plain http and needs no roots, yet the call is rejected: an applicable CA file
    // that can be read but not parsed fails the request whatever the scheme.
    json r = get(url("http", "/echo"), {{"clientCertificates", ca}});
    ASSERT_TRUE(r.contains("rejected")) << r.dump();

    // A file that changes is read again.
    fs::copy_file(peers.cert("selfSignedCert"), junk, fs::copy_options::overwrite_existing);
    EXPECT_EQ(get(url("selfSigned", "/echo"), {{"clientCertificates", ca}})["ok"], true);

    // A path that cannot be opened is skipped, unlike the unparsable file above, and the request
    // goes on without it.
    ca[0]["caPath"] = (app_data / "missing.pem").string();
    EXPECT_EQ(get(url("http", "/echo"), {{"clientCertificates", ca}})["ok"], true);
}

TEST_F(SendRequest, ClientIdentities) {
    // Each entry carries the CA path too, so that the server is trusted and the cases below differ
    // only in the client identity.
    auto entry = [&](const char* domain) {
        return json{{"id", "cert_client"}, {"domain", domain}, {"caPath", peers.cert("caCert")}, {"enabled", true}};
    };
    json pem = entry("localhost");
    pem["certPath"] = peers.cert("clientCert");
    pem["keyPath"] = peers.cert("clientKey");
    json pfx = entry("localhost");
    pfx["pfxPath"] = peers.cert("clientPfx");
    pfx["passphrase"] = peers.cert("pfxPassphrase");
    json legacy = pfx;
    legacy["pfxPath"] = peers.cert("clientLegacyPfx");
    json wrong_pass = pfx;
    wrong_pass["passphrase"] = "wrong";
    json not_label = pem;
    // "calhost" is a suffix of "localhost" but does not start at a label, so a plain ends-with
    // comparison would wrongly offer the identity.
    not_label["domain"] = "calhost";
    json key_mismatch = pem;
    key_mismatch["keyPath"] = peers.cert("serverAKey");
    json hostless = pem;
    hostless["domain"] = " ";

    // A null subject means the server saw no client certificate. The cases with a domain that does
    // not match add entry(""), because the CA path of the first entry is not applied either and
    // the server would otherwise fail verification. In the last case the unusable later entry must
    // not displace the usable one before it.
    struct Case {
        const char* name;
        json certificates;
        json subject;
    } cases[] = {
        {"PEM pair", json::array({pem}), "tivoro-client"},
        {"PKCS#12", json::array({pfx}), "tivoro-client"},
        {"legacy PKCS#12", json::array({legacy}), "tivoro-client"},
        {"wrong passphrase", json::array({wrong_pass}), nullptr},
        {"domain not on a label boundary", json::array({not_label, entry("")}), nullptr},
        {"key of another certificate", json::array({key_mismatch}), nullptr},
        {"no host: offered to no server", json::array({hostless, entry("")}), nullptr},
        {"later usable entry wins", json::array({pem, wrong_pass}), "tivoro-client"},
    };
    for (const auto& c : cases) {
        json r = get(url("mtls", "/whoami", "localhost"), {{"clientCertificates", c.certificates}});
        // The request has to succeed in every case: a wrong passphrase or a key that belongs to
        // another certificate means no identity is offered, and it is not reported as an error.
        ASSERT_EQ(r["ok"], true) << c.name << r.dump();
        json who = json::parse(r["body"].get<std::string>());
        EXPECT_EQ(who["subject"], c.subject) << c.name;
        if (!c.subject.is_null()) EXPECT_EQ(who["authorized"], true) << c.name;
    }
}

TEST_F(SendRequest, CrossOriginRedirectOffersNoClientIdentity) {
    json pem = {{"id", "cert_client"}, {"domain", "localhost"}, {"caPath", peers.cert("caCert")}, {"enabled", true},
                {"certPath", peers.cert("clientCert")}, {"keyPath", peers.cert("clientKey")}};
    // The bundle trusts both servers; the identity is for localhost alone.
    json certs = {{{"id", "cert_ca"}, {"domain", ""}, {"caPath", peers.cert("caCert")}, {"enabled", true}}, pem};
    std::string who = url("mtls", "/whoami", "localhost");
    // Same origin hop: the identity is offered.
    json r = get(url("mtls", "/redirect/302?to=" + percent("/whoami"), "localhost"), {{"clientCertificates", certs}});
    EXPECT_EQ(json::parse(r["body"].get<std::string>())["subject"], "tivoro-client");
    // The target host matches the identity's domain just as in the request above. The only
    // difference is that the redirect comes from another origin, and that alone must withhold the
    // certificate.
    r = get(url("https", "/redirect/302?to=" + percent(who)), {{"clientCertificates", certs}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(json::parse(r["body"].get<std::string>())["subject"], nullptr);
}

TEST_F(SendRequest, TlsProtocolsAndCiphers) {
    // The cipher's version text is not the negotiated protocol: the TLS 1.3 case expects
    // "TLSv1/SSLv3" there and "TLSv1.3" under protocol. Name and standardName hold the same text
    // in both cases.
    struct Case {
        const char* server;
        const char* protocol;
        const char* cipher;
        const char* version;
    } cases[] = {
        {"tls13", "TLSv1.3", "TLS13_AES_128_GCM_SHA256", "TLSv1/SSLv3"},
        {"tls12", "TLSv1.2", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLSv1.2"},
    };
    for (const auto& c : cases) {
        json r = get(url(c.server, "/echo"), {{"clientCertificates", trust_ca()}});
        ASSERT_EQ(r["ok"], true) << r.dump();
        const json& tls = r["network"]["tls"];
        EXPECT_EQ(tls["protocol"], c.protocol);
        EXPECT_EQ(tls["cipher"], json({{"name", c.cipher}, {"standardName", c.cipher}, {"version", c.version}}));
        // Each case opens a new connection to its own server, so nothing can be reused, and the
        // TLS time must be present as well.
        EXPECT_EQ(tls["reused"], false);
        EXPECT_EQ(tls["authorized"], true);
        EXPECT_EQ(tls["ephemeralKeyInfo"], json::object());
        expect_openssl_facts(tls["peerCertificate"], peers.cert("serverACert"));
        EXPECT_TRUE(r["timing"].contains("tlsMs"));
    }
}

TEST_F(SendRequest, PeerCertificateMatchesOpenssl) {
    json r = get(url("h2", "/echo"), {{"clientCertificates", trust_ca()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    const json& cert = r["network"]["tls"]["peerCertificate"];
    expect_openssl_facts(cert, peers.cert("serverACert"));
    // The alternative names sit in the subject as one text joined by a comma and a space.
    // Comparing the whole object also fails on any additional key.
    EXPECT_EQ(cert["subject"], json::parse(R"({"commonName": "peer-a.test", "organization": "Tivoro Peers",
        "organizationalUnit": "HTTP", "locality": "Loopback", "stateOrProvince": "Local", "country": "DE",
        "alternativeNames": "DNS:localhost, IP:127.0.0.1"})"));
    EXPECT_EQ(cert["issuer"]["commonName"], "Tivoro Test CA");
    EXPECT_EQ(cert["issuer"]["organization"], "Tivoro Tests");
}

TEST_F(SendRequest, RefusedConnectionIsASendFailure) {
    // A loopback port freed again: nothing listens there.
    int port = 0;
    ::close(loopback_listener(1, port));
    json r = get("http://127.0.0.1:" + std::to_string(port) + "/", {{"requestId", "refused"}});
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["requestId"], "refused");
    EXPECT_EQ(r["error"].get<std::string>().rfind("Connection refused (ECONNREFUSED): ", 0), 0u) << r.dump();
    // The three keys are ok, error and requestId.
    EXPECT_EQ(r.size(), 3u);  // no timing, sizes or network
    EXPECT_FALSE(state.active_requests.contains("refused"));
}

// ---- cancellation and concurrency ----

TEST_F(SendRequest, CancelDuringASlowHeadAnswersAtOnce) {
    auto pending = start("send_request", {{"payload", {{"method", "GET"}, {"url", url("h2", "/slow-head?ms=60000")},
                                                       {"headers", json::object()}, {"requestId", "slow"},
                                                       {"clientCertificates", trust_ca()}}}});
    // The command is started on the pool, so a cancel sent too early would find no entry and
    // answer canceled false. The wait makes sure that the id is registered first.
    wait_until([&] { return state.active_requests.contains("slow"); });
    EXPECT_EQ(cancel("slow"), json({{"ok", true}, {"canceled", true}}));
    // Long before the server's head would come.
    json r = answer_of(pending, 10s);
    // Comparing the whole object shows that a cancelled request carries no timing or network
    // details.
    EXPECT_EQ(r, json({{"ok", false}, {"error", "Request cancelled"}, {"requestId", "slow"}}));
    // Cancelling a finished or unknown id is not an error: ok stays true and only canceled tells
    // that there was nothing to stop.
    EXPECT_EQ(cancel("slow"), json({{"ok", true}, {"canceled", false}}));
    EXPECT_EQ(cancel("never-sent"), json({{"ok", true}, {"canceled", false}}));
}

TEST_F(SendRequest, ASecondSendWithTheSameIdCancelsTheFirst) {
    json payload = {{"method", "GET"}, {"url", url("http", "/slow-head?ms=60000")}, {"headers", json::object()}, {"requestId", "tab"}};
    auto first = start("send_request", {{"payload", payload}});
    // The first request must be registered before the second is dispatched, otherwise the pool's
    // threads could take them in either order and the wrong one would be cancelled.
    wait_until([&] { return state.active_requests.contains("tab"); });
    auto second = start("send_request", {{"payload", payload}});
    EXPECT_EQ(answer_of(first, 10s), json({{"ok", false}, {"error", "Request cancelled"}, {"requestId", "tab"}}));
    // The second request must still be waiting after the first has answered. When the first cleans
    // up, it must not remove the entry that now belongs to the second; the cancel below, which has
    // to find it, would reveal that.
    EXPECT_NE(second.future.wait_for(200ms), std::future_status::ready);
    EXPECT_EQ(cancel("tab"), json({{"ok", true}, {"canceled", true}}));
    EXPECT_EQ(answer_of(second, 10s)["error"], "Request cancelled");
    EXPECT_EQ(state.active_requests.size(), 0u);
}

TEST_F(SendRequest, CancelDuringTheBodyReadIsTooLate) {
    auto pending = start("send_request", {{"payload", {{"method", "GET"}, {"url", url("http", "/slow-body?ms=3000")},
                                                       {"headers", json::object()}, {"requestId", "body"}}}});
    // The head comes at once, the rest of the body seconds later; from the head on
    // the request has no entry.
    std::this_thread::sleep_for(500ms);
    // The pause has to fall between the head and the end of the body, 500 ms into a delay of 3000.
    // If the answer were already there, the two checks below would pass without proving anything.
    ASSERT_NE(pending.future.wait_for(0ms), std::future_status::ready);
    EXPECT_FALSE(state.active_requests.contains("body"));
    EXPECT_EQ(cancel("body"), json({{"ok", true}, {"canceled", false}}));
    json r = answer_of(pending, 20s);
    EXPECT_EQ(r["ok"], true) << r.dump();
    // Both halves have arrived, so the late cancel had no effect on the transfer.
    EXPECT_EQ(r["body"], "first half|second...");
}

TEST_F(SendRequest, ManyInFlightDoNotWaitForEachOther) {
    std::vector<AwaitedReply> slow;
    // The 40 requests alternate between the two protocols and outnumber the pool's four threads
    // ten to one.
    for (int i = 0; i < 40; ++i)
        slow.push_back(start("send_request", {{"payload", {{"method", "GET"}, {"url", url(i % 2 ? "http" : "h2", "/slow-head?ms=3000")},
                                                           {"headers", json::object()}, {"clientCertificates", trust_ca()}}}}));
    json fast = get(url("http", "/echo"));
    EXPECT_EQ(fast["ok"], true);
    int still_pending = 0;
    // A zero wait only asks for the state. The count holds as long as the fast request finishes
    // within the 3000 ms that the slow heads take.
    for (auto& s : slow) still_pending += s.future.wait_for(0ms) != std::future_status::ready;
    EXPECT_EQ(still_pending, 40) << "a fast request waited for slow ones";
    for (auto& s : slow) EXPECT_EQ(answer_of(s)["body"], "slow head");
}

// A cancel that comes while the starting thread still waits on the socket
// itself, before the loop has taken the transfer over.
TEST_F(SendRequest, CancelsRightAfterTheStartAllAnswer) {
    for (int i = 0; i < 30; ++i) {
        std::string id = "race-" + std::to_string(i);
        auto pending = start("send_request", {{"payload", {{"method", "GET"}, {"url", url(i % 2 ? "http" : "h2", "/slow-head?ms=60000")},
                                                           {"headers", json::object()}, {"requestId", id},
                                                           {"clientCertificates", trust_ca()}}}});
        // Spins with yield because wait_until sleeps 10 ms between looks and would miss the short
        // window this test aims at. The bound keeps a request that never registers from hanging
        // the test; the cancel then fails its check.
        for (int spin = 0; spin < 10'000'000 && !state.active_requests.contains(id); ++spin) std::this_thread::yield();
        EXPECT_EQ(cancel(id), json({{"ok", true}, {"canceled", true}})) << id;
        EXPECT_EQ(answer_of(pending, 10s), json({{"ok", false}, {"error", "Request cancelled"}, {"requestId", id}})) << id;
    }
    // The loop still serves new transfers.
    EXPECT_EQ(get(url("http", "/echo"))["ok"], true);
}

// Accepts connections and never answers; tells how many the client still holds open.
class SilentPeer {
public:
    SilentPeer() : fd_(loopback_listener(512, port_)) {
        // The thread is started in the body, after all members have been initialised, as it uses
        // the stop flag, the mutex and the list at once.
        acceptor_ = std::thread([this] {
            while (!stop_) {
                // Waits at most 20 ms for a connection, so the thread sees the stop flag soon
                // after it is set; a plain blocking accept might never return.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(mutex_);
                if (c >= 0) accepted_.push_back(c);
            }
        });
    }
    ~SilentPeer() {
        // The order matters: the thread is stopped and joined before the descriptors are closed,
        // so it can neither poll a closed listener nor add to the list while it is being walked.
        stop_ = true;
        acceptor_.join();
        for (int c : accepted_) ::close(c);
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Connections the client has not closed within `grace`.
    int still_open(std::chrono::milliseconds grace) {
        // There is one deadline for all connections together, so the call takes about `grace` at
        // most however many there are. The lock is held throughout, and the acceptor cannot change
        // the list meanwhile.
        auto until = std::chrono::steady_clock::now() + grace;
        std::lock_guard lock(mutex_);
        int open = 0;
        for (int c : accepted_) {
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                pollfd p{c, POLLIN, 0};
                // The time left is clamped to 0 because a negative timeout makes poll wait without
                // end. Connections reached after the deadline still get one immediate look, so
                // those already closed are not counted as open.
                if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
                    ++open;
                    break;
                }
                char buf[4096];
                ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
                // Zero bytes means the client closed the connection, and an error other than
                // EAGAIN, such as a reset, counts as closed too. When data was read, here the
                // request itself, the loop goes back to waiting.
                if (n == 0 || (n < 0 && errno != EAGAIN)) break;
            }
        }
        return open;
    }

private:
    int port_ = 0;  // before fd_, which sets it
    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> accepted_;
    std::thread acceptor_;
};

// A cancel whose abort reaches the loop before the transfer does (the loop's
// mutex is busy with large bodies) must still keep the request from going on.
TEST_F(SendRequest, CancelledRequestsLeaveNoConnectionOpen) {
    SilentPeer silent;
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int k = 0; k < 2; ++k)
        busy.emplace_back([&] {
            // Each body is 9,000,000 bytes, below the 10,485,760 from which on bodies become
            // artifacts, so it stays in memory and keeps the loop busy. The two threads repeat
            // this until the flag is set.
            while (!done) answer_of(start("send_request", {{"payload", {{"method", "GET"}, {"url", url("http", "/bytes?n=9000000")},
                                                                           {"headers", json::object()}}}}));
        });
    // 400 rounds make an unlucky order of cancel and transfer likely to occur. The peer's backlog
    // of 512 has room for all of these connections.
    for (int i = 0; i < 400; ++i) {
        std::string id = "silent-" + std::to_string(i);
        auto pending = start("send_request", {{"payload", {{"method", "GET"}, {"url", silent.url()},
                                                           {"headers", json::object()}, {"requestId", id}}}});
        // Spins without a pause so that the cancel follows the registration as closely as
        // possible. The second condition ends the loop when the request has already been answered
        // and its entry is gone.
        while (!state.active_requests.contains(id) && pending.future.wait_for(0ms) != std::future_status::ready) {
        }
        // The cancel's own answer is not awaited; what counts is that the request answers in time
        // and that its connection is closed in the end.
        start("cancel_request", {{"requestId", id}});
        EXPECT_EQ(answer_of(pending, 10s)["error"], "Request cancelled") << id;
    }
    // The flag must be set before joining, as the two threads loop until they see it. Each one
    // finishes its current request first.
    done = true;
    for (auto& b : busy) b.join();
    EXPECT_EQ(silent.still_open(2000ms), 0);
}

// ---- arguments ----

TEST_F(SendRequest, ArgumentErrors) {
    // Each payload has a single mistake, so the reason names exactly that one. A malformed payload
    // rejects the call, unlike an unusable URL, which is answered with ok false.
    struct Case {
        json payload;
        const char* reason;
    } cases[] = {
        {{{"url", "http://x/"}, {"headers", json::object()}}, "missing field `method`"},
        {{{"method", "GET"}, {"headers", json::object()}}, "missing field `url`"},
        {{{"method", "GET"}, {"url", "http://x/"}}, "missing field `headers`"},
        {{{"method", 5}, {"url", "http://x/"}, {"headers", json::object()}}, "invalid type: integer `5`, expected a string"},
        {{{"method", "GET"}, {"url", "http://x/"}, {"headers", {{"X", 1}}}}, "invalid type: integer `1`, expected a string"},
        {{{"method", "GET"}, {"url", "http://x/"}, {"headers", json::object()}, {"maxRedirects", -1}},
         "invalid value: integer `-1`, expected u64"},
        {{{"method", "GET"}, {"url", "http://x/"}, {"headers", json::object()}, {"followRedirects", "yes"}},
         "invalid type: string `yes`, expected a boolean"},
        {{{"method", "GET"}, {"url", "http://x/"}, {"headers", json::object()},
          {"clientCertificates", {{{"domain", ""}, {"enabled", true}}}}},
         "missing field `id`"},
        {{{"method", "GET"}, {"url", "http://x/"}, {"headers", json::object()},
          {"clientCertificates", {{{"id", "c"}, {"domain", ""}}}}},
         "missing field `enabled`"},
    };
    for (const auto& c : cases) {
        json r = send(c.payload);
        EXPECT_EQ(r, json({{"rejected", std::string("invalid args `payload` for command `send_request`: ") + c.reason}}))
            << c.payload.dump();
    }
    // Without the payload key the text has a different form from the cases above: it names the
    // missing key and not a field.
    EXPECT_EQ(answer_of(start("send_request", json::object())),
              json({{"rejected", "invalid args `payload` for command `send_request`: command send_request missing required key payload"}}));
    // Absent and null optional keys take their defaults.
    json r = send({{"method", "GET"}, {"url", url("http", "/echo")}, {"headers", json::object()}, {"body", nullptr},
                   {"requestId", nullptr}, {"maxRedirects", nullptr}, {"clientCertificates", nullptr}});
    EXPECT_EQ(r["ok"], true);
    // A null id counts as absent, so one is generated; only its length of 36 characters is
    // checked.
    EXPECT_EQ(r["requestId"].get<std::string>().size(), 36u);
}

TEST_F(SendRequest, UnusableUrlsAreSendFailures) {
    // The error text is left open here; what is fixed is the shape: these URLs are well-formed
    // arguments, so the answer has ok false and keeps the request id instead of rejecting the
    // call.
    for (const char* u : {"", "not a url", "example.test/no-scheme", "file:///etc/passwd"}) {
        json r = get(u, {{"requestId", "u"}});
        EXPECT_EQ(r["ok"], false) << u;
        EXPECT_EQ(r["requestId"], "u");
    }
}

}  // namespace
}  // namespace tivoro
