/*
 * Exercises the updater from the command dispatcher down to the replaced file, with a real HTTP
 * server on loopback and real signatures. A test puts a feed and a package on FeedServer, builds a
 * Rig around a public key, points the Rig's `cdn` at the server and then calls commands by name.
 * Answers show the immediate result, while the recorded events, the file on disk and the server's
 * request list show what the background thread did. Tests wait for a closing event before they
 * look at the state. The last group calls the helper functions directly.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <random>
#include <thread>

#include "commands/updater/feed.h"
#include "commands/updater/installer.h"
#include "commands/updater/minisign.h"
#include "commands/updater/updater_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "peer_process.h"
#include "waiting_events.h"

using namespace tivoro;
using namespace tivoro::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Bytes = std::vector<unsigned char>;

namespace {

std::string b64(const unsigned char* data, std::size_t n) {
    // The encoded length macro counts the terminating NUL, so the buffer is one byte or more too
    // long for the text; the resize below cuts it at the NUL.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}
std::string b64(const std::string& s) { return b64(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// A minisign key pair made with libsodium for the test run; never stored.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
    TestKey() {
        // sodium_init must succeed before other libsodium calls; it returns 1 when already
        // initialised, so only a negative result is a failure and several keys can be made in one
        // run.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }
    // Lays out the 42 bytes of a minisign public key: 2 for the algorithm, 8 for the key id at
    // offset 2 and 32 for the Ed25519 key at offset 10.
    std::string key_line() const {
        unsigned char raw[42] = {'E', 'd'};
        std::memcpy(raw + 2, id, 8);
        std::memcpy(raw + 10, pk, 32);
        return b64(raw, sizeof raw);
    }
    std::string pub_file() const { return "untrusted comment: minisign public key test\n" + key_line() + "\n"; }
    // Builds the four lines of a minisign signature file. The second line signs the message, or
    // its 64-byte BLAKE2b digest when `prehashed` is set; the fourth signs that signature together
    // with the trusted comment.
    std::string sign(const Bytes& msg, bool prehashed, const std::string& trusted = "timestamp:1700000000\tfile:pkg") const {
        unsigned char sig[crypto_sign_BYTES];
        if (prehashed) {
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, msg.data(), msg.size(), nullptr, 0);
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        } else {
            crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), sk);
        }
        // The second letter tells the verifier which form was signed: 'D' for the digest, 'd' for
        // the message itself. The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for
        // the signature.
        unsigned char line[74] = {'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
        std::memcpy(line + 2, id, 8);
        std::memcpy(line + 10, sig, sizeof sig);
        // The trusted comment is covered by this second signature, so editing the comment breaks
        // the file even though the package signature still fits.
        Bytes global_msg(sig, sig + sizeof sig);
        global_msg.insert(global_msg.end(), trusted.begin(), trusted.end());
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, global_msg.data(), global_msg.size(), sk);
        return "untrusted comment: signature from test key\n" + b64(line, sizeof line) + "\ntrusted comment: " + trusted +
               "\n" + b64(global, sizeof global) + "\n";
    }
};

// Debian's minisign, used the way a release would be signed.
struct MinisignKey {
    // Holds the key files and the signed package; the destructor removes it with all its contents,
    // so anything needed later must be read into a string first.
    fs::path dir;
    bool ok = false;
    MinisignKey() {
        // The process id keeps parallel test processes apart, and the counter keeps apart several
        // keys within one process.
        static int n = 0;
        dir = fs::temp_directory_path() / ("tivoro-minisign-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::create_directories(dir);
        // `-W` makes a key without a password, so nothing waits for input. `ok` stays false if the
        // tool is missing or fails, and tests must look at it before they sign.
        ok = std::system(("minisign -G -W -f -p '" + (dir / "k.pub").string() + "' -s '" + (dir / "k.key").string() +
                          "' >/dev/null 2>&1")
                             .c_str()) == 0;
    }
    ~MinisignKey() { fs::remove_all(dir); }
    std::string pub_file() const {
        std::ifstream in(dir / "k.pub");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Writes the message to a file because the tool signs files, then reads the ".minisig" it
    // leaves beside it. An empty optional means the command failed.
    std::optional<std::string> sign(const Bytes& msg, bool legacy) const {
        auto file = dir / "pkg";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(msg.data()), static_cast<std::streamsize>(msg.size()));
        std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir / "k.key").string() +
                          "' -m '" + file.string() + "' -t 'tivoro 9.0.0' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return std::nullopt;
        std::ifstream in(file.string() + ".minisig");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A static HTTP server on loopback: path -> answer.
class FeedServer {
public:
    // How one path is answered. `with_length` false switches to chunked encoding, and `chunk` with
    // `pause` stretch a transfer over time. `chunk` must be above zero because it is the step of
    // the sending loop.
    struct Route {
        int status = 200;
        std::string body;
        bool with_length = true;
        std::size_t chunk = 64 * 1024;
        std::chrono::milliseconds pause{0};  // between chunks
    };
    // Port 0 lets the system pick a free port, which base() then reads back. The thread is started
    // in the body, once all members, including those declared after it, are constructed.
    FeedServer() : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~FeedServer() {
        // The accept call blocks, so the flag is set first and a throwaway connection then wakes
        // it. The accept thread is joined before the workers because it is the one that adds to
        // workers_.
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
        for (auto& t : workers_) t.join();
    }
    void route(const std::string& path, Route r) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(r);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Counts requests for the exact path, whether they were answered with a route or with a 404.
    int hits(const std::string& path) const {
        int n = 0;
        for (auto& r : requests()) n += r == path;
        return n;
    }

private:
    void accept_loop() {
        while (true) {
            tcp::socket sock(io_);
            boost::system::error_code ec;
            acceptor_.accept(sock, ec);
            if (ec || stopping_) return;
            // Each connection gets its own thread, so a slowly sent package does not hold up a
            // request for the feed.
            workers_.emplace_back([this, s = std::move(sock)]() mutable { serve(std::move(s)); });
        }
    }
    void serve(tcp::socket sock) {
        boost::system::error_code ec;
        std::string head;
        char buf[2048];
        // Reads until the blank line that ends the request head; one read may bring only part of
        // it.
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto n = sock.read_some(net::buffer(buf), ec);
            if (ec) return;
            head.append(buf, n);
        }
        // The path lies between the first two spaces of the request line: "GET /pkg/a HTTP/1.1"
        // gives "/pkg/a".
        auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        Route r;
        {
            // The route is copied under the lock and sent without it, so a paused transfer blocks
            // neither route() nor requests(). The path is noted before anything is sent, so a
            // client holding an answer already finds its request counted.
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
            auto it = routes_.find(path);
            if (it == routes_.end()) r = Route{404, "not found"};
            else r = it->second;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
        out += r.with_length ? "Content-Length: " + std::to_string(r.body.size()) + "\r\n" : "Transfer-Encoding: chunked\r\n";
        out += "\r\n";
        net::write(sock, net::buffer(out), ec);
        // A write error ends the loop, as when the client closes the connection early.
        for (std::size_t at = 0; at < r.body.size() && !ec; at += r.chunk) {
            std::string piece = r.body.substr(at, r.chunk);
            if (!r.with_length) {
                char size[32];
                // In chunked encoding each piece is preceded by its size in hexadecimal: 32 * 1024
                // bytes are announced as "8000".
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                piece = size + piece + "\r\n";
            }
            net::write(sock, net::buffer(piece), ec);
            if (r.pause.count()) std::this_thread::sleep_for(r.pause);
        }
        // A chunk of size zero marks the end of a chunked body; without it the client could not
        // tell a finished transfer from a broken one.
        if (!r.with_length) net::write(sock, net::buffer(std::string("0\r\n\r\n")), ec);
        sock.shutdown(tcp::socket::shutdown_send, ec);
    }

    net::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::vector<std::thread> workers_;
    // Guards routes_ and requests_, which the test thread and the workers both use.
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> requests_;
    std::atomic<bool> stopping_{false};
};

// The real file replacement, pointed at a fake installed program; restarts are only recorded.
class TestInstaller : public updater::LinuxInstaller {
public:
    TestInstaller(MainThread& m, MainWindow& w, updater::Located where) : LinuxInstaller(m, w), where_(std::move(where)) {}
    // Returns a fixed result in place of the real lookup, which would find the test binary. An
    // error text here plays a copy that cannot be replaced.
    updater::Located locate() override { return where_; }
    void restart(const updater::InstallTarget& t) override { restarted.push_back(t.path); }
    std::vector<fs::path> restarted;

private:
    updater::Located where_;
};

// The same size and seed give the same bytes, so a test can compare files without storing them.
// The first four bytes are the ELF magic, so `size` must be at least 4.
Bytes fake_program(std::size_t size, unsigned seed) {
    Bytes b(size);
    std::mt19937 rng(seed);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
    return b;
}

std::string feed_path() { return std::string("/releases/linux/") + updater::current_arch() + "/latest.json"; }

// A complete updater on a fake installed program in its own temporary directory. The commands and
// the startup task hold references to `state` and `events` and a pointer to the Rig, so a Rig must
// stay where it was built.
struct Rig {
    AppState state;
    InlineMainThread main;
    FakeWindow window;
    WaitingEvents events;
    boost::asio::thread_pool pool{2};
    Dispatcher dispatcher{pool.get_executor()};
    fs::path dir;
    fs::path program;
    std::shared_ptr<TestInstaller> installer;
    Bytes old_program = fake_program(1000, 1);
    // Stands in for DO_SPACES_CDN_URL. It is read at each check, so tests may set it after the Rig
    // is built.
    std::optional<std::string> cdn;

    explicit Rig(const std::string& public_key, std::optional<updater::Located> where = std::nullopt) {
        static int n = 0;
        dir = fs::temp_directory_path() / ("tivoro-updater-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::create_directories(dir);
        program = dir / "Tivoro.AppImage";
        std::ofstream(program, std::ios::binary).write(reinterpret_cast<const char*>(old_program.data()), static_cast<std::streamsize>(old_program.size()));
        // By default the located program is the AppImage written above; `where` replaces that
        // result, including with an error.
        installer = std::make_shared<TestInstaller>(
            main, window, where ? *where : updater::Located(updater::InstallTarget{updater::InstallTarget::Kind::AppImage, program}));
        UpdaterDeps deps{state, events, installer};
        // Answers for the one variable and reports others as unset, so the environment of the test
        // machine has no influence.
        deps.env = [this](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "DO_SPACES_CDN_URL") return cdn;
            return std::nullopt;
        };
        deps.public_key = public_key;
        deps.current_version = "1.1.8";
        // With no default base, a Rig whose `cdn` is unset has no endpoint at all, which the
        // initialisation tests rely on.
        deps.default_feed_base = "";
        deps.release_notes_url = "https://example.test/notes";
        dispatcher.add(updater_commands(deps));
        startup = startup_update_check(deps);
    }
    ~Rig() {
        // Let background downloads finish before the sink goes away.
        for (int i = 0; i < 1000 && state.update_in_progress; ++i) std::this_thread::sleep_for(5ms);
        pool.join();
        fs::remove_all(dir);
    }
    // Dispatches with empty arguments and waits for the answer. It does not suit install_update
    // once an update is ready, since a restart sends no answer.
    Answer call(const std::string& name) {
        AwaitedReply r;
        dispatcher.dispatch(name, json::object(), r.reply);
        return r.get();
    }
    Bytes installed() const {
        std::ifstream in(program, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : events.all()) out.push_back(e.name);
        return out;
    }
    bool wait_for(const std::string& name, std::chrono::milliseconds t = 20s) { return events.wait_count(name, 1, t); }
    StartupTask startup;
};

// Publishes a feed and its package. The feed names the package by the generic "linux-<arch>" key
// alone, so an AppImage copy is served through the second of its platform keys.
void serve_update(FeedServer& server, const std::string& version, const Bytes& package, const std::string& signature,
                  FeedServer::Route pkg_route = {}) {
    json feed = {{"version", version},
                 {"notes", "Faster and kinder."},
                 {"pub_date", "2024-01-01T00:00:00Z"},
                 {"platforms",
                  {{std::string("linux-") + updater::current_arch(), {{"url", server.base() + "/pkg/tivoro.AppImage"}, {"signature", signature}}}}}};
    server.route(feed_path(), {200, feed.dump()});
    // The body is always replaced by the package, so callers may leave it empty and choose just
    // the status, length, chunk and pause.
    pkg_route.body.assign(package.begin(), package.end());
    server.route("/pkg/tivoro.AppImage", pkg_route);
}

}  // namespace

// ---- a newer version, end to end ----

TEST(UpdaterDownload, NewerSignedVersionIsDownloadedVerifiedAndInstalled) {
    struct Signer {
        const char* name;
        // Makes a key, signs the package and returns both texts, or nothing when the signing tool
        // is not usable.
        std::function<std::optional<std::pair<std::string, std::string>>(const Bytes&)> make;  // public key, signature
    };
    auto minisign_signer = [](bool legacy) {
        return [legacy](const Bytes& pkg) -> std::optional<std::pair<std::string, std::string>> {
            // The key directory disappears when this call ends; both files have been read into
            // strings by then.
            MinisignKey key;
            if (!key.ok) return std::nullopt;
            auto sig = key.sign(pkg, legacy);
            if (!sig) return std::nullopt;
            // As a release feed carries them: both files in base64.
            return std::make_pair(b64(key.pub_file()), b64(*sig));
        };
    };
    std::vector<Signer> signers = {
        {"minisign, pre-hashed", minisign_signer(false)},
        {"minisign, legacy", minisign_signer(true)},
        {"libsodium, plain text files", [](const Bytes& pkg) -> std::optional<std::pair<std::string, std::string>> {
             TestKey key;
             return std::make_pair(key.pub_file(), key.sign(pkg, true));
         }},
    };
    for (const auto& s : signers) {
        SCOPED_TRACE(s.name);
        Bytes pkg = fake_program(300 * 1024, 7);
        auto made = s.make(pkg);
        if (!made) {
            // On CI a missing tool fails the test, so the minisign cases cannot drop out unnoticed
            // there. Elsewhere that signer is passed over and the others still run.
            if (std::getenv("CI")) FAIL() << "minisign is needed (apt-get install minisign)";
            std::cerr << "[ SKIPPED  ] " << s.name << ": minisign is not installed\n";
            continue;
        }
        FeedServer server;
        serve_update(server, "9.0.0", pkg, made->second);
        Rig rig(made->first);
        rig.cdn = server.base();
        // Nothing has been installed yet, so restart() returns false and the command answers null.
        EXPECT_EQ(rig.call("install_update").text, "null");

        auto a = rig.call("download_update");
        ASSERT_TRUE(a.ok) << a.text;
        // The answer is the offer itself, given before the transfer; what follows is seen through
        // events.
        EXPECT_EQ(json::parse(a.text), json::parse(R"({"currentVersion":"1.1.8","notes":"Faster and kinder.","releaseNotesUrl":"https://example.test/notes","version":"9.0.0"})"));
        ASSERT_TRUE(rig.wait_for("update-downloaded")) << ::testing::PrintToString(rig.names());
        auto names = rig.names();
        // The least possible sequence is one offer, one progress report and the closing event. The
        // closing event comes after the install, so the list is complete once it has arrived.
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names.front(), "update-available");
        EXPECT_EQ(names.back(), "update-downloaded");
        for (std::size_t i = 1; i + 1 < names.size(); ++i) EXPECT_EQ(names[i], "download-progress");
        auto progress = rig.events.named("download-progress");
        std::uint64_t last = 0;
        for (auto& p : progress) {
            // The count must grow with each event and end at the package size, 300 * 1024 = 307200
            // bytes, so lost or doubly counted chunks would show.
            EXPECT_GT(p.payload["transferred"].get<std::uint64_t>(), last);
            last = p.payload["transferred"].get<std::uint64_t>();
            EXPECT_EQ(p.payload["total"], pkg.size());
            EXPECT_EQ(p.payload["bytesPerSecond"], 0);
        }
        EXPECT_EQ(last, pkg.size());
        EXPECT_DOUBLE_EQ(progress.back().payload["percent"].get<double>(), 100.0);
        EXPECT_EQ(rig.events.named("update-downloaded")[0].payload,
                  json::parse(R"({"notes":"Faster and kinder.","releaseNotesUrl":"https://example.test/notes","version":"9.0.0"})"));

        EXPECT_EQ(rig.installed(), pkg);
        struct stat st{};
        ASSERT_EQ(::stat(rig.program.c_str(), &st), 0);
        // The old program was written through a plain stream, which sets no execute bits, so the
        // mode seen here comes from the installation.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_TRUE(rig.state.update_ready);
        // Can be read without waiting, because the thread lowers the flag before it emits
        // "update-downloaded".
        EXPECT_FALSE(rig.state.update_in_progress);
        EXPECT_EQ(server.hits("/pkg/tivoro.AppImage"), 1) << "the package was fetched more than once";
        // No temporary file is left beside the program.
        EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir), fs::directory_iterator()), 1);

        EXPECT_TRUE(rig.installer->restarted.empty());
        AwaitedReply r;
        // Dispatched by hand because call() would wait for an answer. The loop gives the recorded
        // restart up to 200 * 5 ms = 1 second to appear.
        rig.dispatcher.dispatch("install_update", json::object(), r.reply);
        for (int i = 0; i < 200 && rig.installer->restarted.empty(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_EQ(rig.installer->restarted.size(), 1u);
        EXPECT_EQ(rig.installer->restarted[0], rig.program);
        EXPECT_EQ(r.future.wait_for(50ms), std::future_status::timeout) << "a restart is never answered";
    }
}

TEST(UpdaterDownload, BadSignaturesReportAnErrorAndInstallNothing) {
    TestKey trusted, foreign;
    Bytes pkg = fake_program(64 * 1024, 3);
    Bytes flipped = pkg;
    // Changes a single bit in the middle. The signatures are made over the unchanged `pkg`, so the
    // served bytes no longer fit them.
    flipped[flipped.size() / 2] ^= 0x01;
    std::string good = trusted.sign(pkg, true);
    std::string forged_comment = good;
    // Both timestamps are 20 characters long, so only the comment's content changes. The package
    // signature still fits, and the refusal must come from the signature over the trusted comment.
    forged_comment.replace(forged_comment.find("timestamp:1700000000"), 20, "timestamp:1800000000");
    // A foreign key's signature relabelled with the trusted key's id.
    std::string relabelled = foreign.sign(pkg, false);
    {
        // l1 and l2 enclose the second line, which holds the encoded signature. It is decoded to
        // 74 bytes, the 8 id bytes at offset 2 are swapped, and the line is encoded again. The id
        // now matches, so the signature itself has to give the forgery away.
        auto l1 = relabelled.find('\n') + 1;
        auto l2 = relabelled.find('\n', l1);
        Bytes raw(74);
        size_t len = 0;
        sodium_base642bin(raw.data(), raw.size(), relabelled.data() + l1, l2 - l1, nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
        std::memcpy(raw.data() + 2, trusted.id, 8);
        relabelled.replace(l1, l2 - l1, b64(raw.data(), raw.size()));
    }
    struct Case {
        const char* name;
        Bytes served;
        std::string signature;
        // Part of the expected error text. It ties each case to its own reason, so a package
        // refused on other grounds does not pass the test.
        std::string detail_part;
    };
    std::vector<Case> cases = {
        {"flipped byte, pre-hashed", flipped, good, "does not match"},
        {"flipped byte, plain", flipped, trusted.sign(pkg, false), "does not match"},
        {"foreign key", pkg, foreign.sign(pkg, true), "another key"},
        {"foreign key behind the trusted id", pkg, relabelled, "does not match"},
        {"edited trusted comment", pkg, forged_comment, "trusted comment"},
        {"no signature text", pkg, "bm90IGEgc2lnbmF0dXJl", "not a minisign signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedServer server;
        serve_update(server, "9.0.0", c.served, c.signature);
        Rig rig(b64(trusted.pub_file()));
        rig.cdn = server.base();
        auto a = rig.call("download_update");
        // The command succeeds even here: the offer is answered before the package is fetched, and
        // the refusal arrives as an event.
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(rig.wait_for("update-error")) << ::testing::PrintToString(rig.names());
        auto err = rig.events.named("update-error")[0].payload;
        EXPECT_EQ(err["friendly"], "Download failed.");
        EXPECT_NE(err["detail"].get<std::string>().find(c.detail_part), std::string::npos) << err.dump();
        // The old program must be untouched byte for byte, since verification comes before the
        // installer is called.
        EXPECT_EQ(rig.installed(), rig.old_program);
        EXPECT_FALSE(rig.state.update_ready);
        EXPECT_FALSE(rig.state.update_in_progress);
        EXPECT_TRUE(rig.events.named("update-downloaded").empty());
        // A failed download leaves update_ready false, so there is nothing to restart into.
        EXPECT_EQ(rig.call("install_update").text, "null");
        EXPECT_TRUE(rig.installer->restarted.empty());
    }
}

// The same refusals for signatures made by Debian's minisign, as a release is signed.
TEST(UpdaterDownload, MinisignSignedPackageThatWasAlteredOrSignedByAnotherKeyInstallsNothing) {
    MinisignKey trusted, foreign;
    if (!trusted.ok || !foreign.ok) {
        if (std::getenv("CI")) FAIL() << "minisign is needed (apt-get install minisign)";
        GTEST_SKIP() << "minisign is not installed";
    }
    Bytes pkg = fake_program(96 * 1024, 11);
    Bytes flipped = pkg;
    // Flips the top bit of the byte at 98304 / 3 = 32768, another place and bit than in the
    // libsodium cases.
    flipped[flipped.size() / 3] ^= 0x80;
    struct Case {
        const char* name;
        Bytes served;
        // Empty when the tool failed to sign; this is asserted in the loop so that a missing
        // signature is not taken for a refused one.
        std::optional<std::string> signature;
        std::string detail_part;
    };
    std::vector<Case> cases = {
        {"flipped byte, pre-hashed", flipped, trusted.sign(pkg, false), "does not match"},
        {"flipped byte, legacy", flipped, trusted.sign(pkg, true), "does not match"},
        {"foreign key", pkg, foreign.sign(pkg, false), "another key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.signature);
        FeedServer server;
        // Key and signature are given in base64 of the whole file, the form in which a release
        // feed carries them.
        serve_update(server, "9.0.0", c.served, b64(*c.signature));
        Rig rig(b64(trusted.pub_file()));
        rig.cdn = server.base();
        ASSERT_TRUE(rig.call("download_update").ok);
        ASSERT_TRUE(rig.wait_for("update-error")) << ::testing::PrintToString(rig.names());
        auto err = rig.events.named("update-error")[0].payload;
        EXPECT_EQ(err["friendly"], "Download failed.");
        EXPECT_NE(err["detail"].get<std::string>().find(c.detail_part), std::string::npos) << err.dump();
        EXPECT_EQ(rig.installed(), rig.old_program);
        EXPECT_FALSE(rig.state.update_ready);
        EXPECT_TRUE(rig.events.named("update-downloaded").empty());
    }
}

TEST(UpdaterDownload, SecondDownloadWhileOneRunsAnswersInProgress) {
    TestKey key;
    Bytes pkg = fake_program(256 * 1024, 5);
    FeedServer server;
    // 256 KiB in pieces of 16 KiB makes 16 pieces with 30 ms after each, so the transfer lasts
    // about half a second and the second call falls inside it.
    serve_update(server, "9.0.0", pkg, key.sign(pkg, true), {200, "", true, 16 * 1024, 30ms});
    Rig rig(key.pub_file());
    rig.cdn = server.base();
    ASSERT_TRUE(rig.call("download_update").ok);
    // The first progress event proves that the background thread is in the transfer, not merely
    // that the command was answered.
    ASSERT_TRUE(rig.wait_for("download-progress"));
    auto before = rig.events.all().size();
    auto second = rig.call("download_update");
    EXPECT_EQ(second.text, R"({"inProgress":true})");
    // The second call is turned away at the flag, before look(), so the feed has still been read
    // just once.
    EXPECT_EQ(server.hits(feed_path()), 1);
    ASSERT_TRUE(rig.wait_for("update-downloaded"));
    // Events after the second call may include progress but no new offer, which would mean a
    // second download had begun.
    for (std::size_t i = before; i < rig.events.all().size(); ++i)
        EXPECT_NE(rig.events.all()[i].name, "update-available");
    // Once it is over, the next download starts from the beginning.
    EXPECT_NE(rig.call("download_update").text, R"({"inProgress":true})");
    // The count includes the first download, so two means that the new one also ran to its end.
    EXPECT_TRUE(rig.events.wait_count("update-downloaded", 2, 20s));
}

TEST(UpdaterDownload, PackageWithoutLengthReportsZeroTotalAndPercent) {
    TestKey key;
    Bytes pkg = fake_program(200 * 1024, 9);
    FeedServer server;
    // Without a length the server sends chunks, and the updater's total stays 0 throughout.
    serve_update(server, "9.0.0", pkg, key.sign(pkg, true), {200, "", false, 32 * 1024});
    Rig rig(key.pub_file());
    rig.cdn = server.base();
    ASSERT_TRUE(rig.call("download_update").ok);
    ASSERT_TRUE(rig.wait_for("update-downloaded"));
    auto progress = rig.events.named("download-progress");
    ASSERT_GE(progress.size(), 2u);
    for (auto& p : progress) {
        EXPECT_EQ(p.payload["total"], 0);
        EXPECT_EQ(p.payload["percent"], 0.0);
    }
    // The running count does not depend on the length, so it still ends at the full 200 * 1024 =
    // 204800 bytes.
    EXPECT_EQ(progress.back().payload["transferred"], pkg.size());
}

TEST(UpdaterDownload, SystemManagedCopyFetchesNothingAndSaysWhy) {
    TestKey key;
    Bytes pkg = fake_program(1024, 2);
    FeedServer server;
    serve_update(server, "9.0.0", pkg, key.sign(pkg, true));
    // A program path under /usr/bin is classified as an error text, which the installer then
    // returns from locate(). The offer is still made through the generic platform key, and the
    // download thread stops before its request.
    Rig rig(key.pub_file(), updater::classify_program("/usr/bin/tivoro", nullptr));
    rig.cdn = server.base();
    ASSERT_TRUE(rig.call("download_update").ok);
    ASSERT_TRUE(rig.wait_for("update-error"));
    EXPECT_NE(rig.events.named("update-error")[0].payload["detail"].get<std::string>().find("package manager"), std::string::npos);
    EXPECT_EQ(server.hits("/pkg/tivoro.AppImage"), 0);
    EXPECT_FALSE(rig.state.update_in_progress);
}

TEST(UpdaterDownload, PackageThatIsNoProgramIsRefused) {
    TestKey key;
    // The signature over this script is valid, so the refusal has to come from the installer's
    // look at the content and not from verification.
    std::string text = "#!/bin/sh\necho pwned\n";
    Bytes pkg(text.begin(), text.end());
    FeedServer server;
    serve_update(server, "9.0.0", pkg, key.sign(pkg, true));
    Rig rig(key.pub_file());
    rig.cdn = server.base();
    ASSERT_TRUE(rig.call("download_update").ok);
    ASSERT_TRUE(rig.wait_for("update-error"));
    EXPECT_EQ(rig.installed(), rig.old_program);
}

// ---- checks ----

TEST(UpdaterCheck, OlderOrEqualVersionsAreUpToDate) {
    TestKey key;
    // Covers an equal version, the same with a leading "v", older numbers, and a pre-release,
    // which ranks below its release: 1.1.8-rc.1 comes before the installed 1.1.8.
    for (const char* version : {"1.1.8", "v1.1.8", "1.0.0", "1.1.8-rc.1", "0.9.99"}) {
        SCOPED_TRACE(version);
        FeedServer server;
        Bytes pkg = fake_program(100, 1);
        serve_update(server, version, pkg, key.sign(pkg, true));
        Rig rig(key.pub_file());
        rig.cdn = server.base();
        EXPECT_EQ(rig.call("check_for_updates").text, R"({"upToDate":true})");
        EXPECT_EQ(rig.names(), (std::vector<std::string>{"checking-for-update", "update-not-available"}));
        // The first event carries no payload and so records null, while "update-not-available"
        // carries an empty object; listeners can tell the two apart.
        EXPECT_EQ(rig.events.all()[0].payload, nullptr);
        EXPECT_EQ(rig.events.all()[1].payload, json::object());
        // A download asks the feed again for itself, reaches the same result and must release the
        // flag it had taken.
        EXPECT_EQ(rig.call("download_update").text, R"({"upToDate":true})");
        EXPECT_FALSE(rig.state.update_in_progress);
        EXPECT_EQ(server.hits("/pkg/tivoro.AppImage"), 0);
    }
}

TEST(UpdaterCheck, NewerVersionIsOfferedWithoutDownloading) {
    TestKey key;
    FeedServer server;
    Bytes pkg = fake_program(100, 1);
    serve_update(server, "1.2.0", pkg, key.sign(pkg, true));
    Rig rig(key.pub_file());
    rig.cdn = server.base();
    auto a = rig.call("check_for_updates");
    EXPECT_EQ(json::parse(a.text)["version"], "1.2.0");
    // "update-available" is the last thing a check emits before it returns, so the list is
    // complete when the answer is in.
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"checking-for-update", "update-available"}));
    EXPECT_EQ(server.hits("/pkg/tivoro.AppImage"), 0);
    EXPECT_FALSE(rig.state.update_in_progress);
}

TEST(UpdaterCheck, FeedFailuresAreCheckErrors) {
    TestKey key;
    struct Case {
        const char* name;
        // Without a route the server answers 404, which is the missing feed case.
        std::optional<FeedServer::Route> feed;
        std::string detail_part;
    };
    std::vector<Case> cases = {
        {"missing feed", std::nullopt, "HTTP 404"},
        {"not JSON", FeedServer::Route{200, "<html>"}, "not a JSON object"},
        {"no version", FeedServer::Route{200, R"({"notes":"x"})"}, "no version"},
        {"bad version", FeedServer::Route{200, R"({"version":"next"})"}, "not a version"},
        {"no package for us", FeedServer::Route{200, R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"}, "no package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedServer server;
        if (c.feed) server.route(feed_path(), *c.feed);
        Rig rig(key.pub_file());
        rig.cdn = server.base();
        auto a = rig.call("check_for_updates");
        // A check error is a successful answer with an "error" field; rejection is kept for
        // failures of initialisation.
        ASSERT_TRUE(a.ok);
        auto j = json::parse(a.text);
        ASSERT_TRUE(j.contains("error")) << a.text;
        EXPECT_NE(j["error"].get<std::string>().find(c.detail_part), std::string::npos) << a.text;
        auto err = rig.events.named("update-error");
        // look() emits the failure and run_check() adds no event for it, so exactly one is
        // expected, with the same text as the answer.
        ASSERT_EQ(err.size(), 1u);
        EXPECT_EQ(err[0].payload, json({{"detail", j["error"]}, {"friendly", "Update check failed."}}));
        // download_update goes through the same look(), so it must report the same error and give
        // the flag back.
        EXPECT_EQ(json::parse(rig.call("download_update").text), j);
        EXPECT_FALSE(rig.state.update_in_progress);
    }
}

TEST(UpdaterCheck, EndpointComesFromTheEnvironment) {
    TestKey key;
    FeedServer server;
    Bytes pkg = fake_program(100, 1);
    serve_update(server, "1.0.0", pkg, key.sign(pkg, true));
    // Trailing slashes and surrounding blanks must be trimmed away, so that all three spellings
    // lead to the same feed path.
    for (std::string base : {server.base(), server.base() + "///", "  " + server.base() + "/ \n"}) {
        SCOPED_TRACE(base);
        Rig rig(key.pub_file());
        rig.cdn = base;
        EXPECT_EQ(rig.call("check_for_updates").text, R"({"upToDate":true})");
    }
    EXPECT_EQ(server.hits(feed_path()), 3);
    // Equal to the hits on the feed path, which shows that no request went to a differently joined
    // path.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(UpdaterCheck, MissingOrBadEndpointCannotInitialise) {
    TestKey key;
    struct Case {
        // The value of the variable, or none for unset. Blanks or a lone slash leave nothing after
        // trimming and are expected to end like an unset variable.
        std::optional<std::string> env;
        std::string detail_part;
    };
    const std::string missing =
        "Updater endpoint is missing. Set DO_SPACES_CDN_URL environment variable at runtime or build time.";
    std::vector<Case> cases = {
        {std::string(" \t "), missing}, {std::string("/"), missing}, {std::nullopt, missing},  // default base is empty here
        {std::string("ftp://example.test"), "Invalid updater endpoint URL"},
        {std::string("not a url"), "Invalid updater endpoint URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("<unset>"));
        Rig rig(key.pub_file());
        rig.cdn = c.env;
        auto a = rig.call("check_for_updates");
        // The failure is a rejection, because without an endpoint no check can take place at all.
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.text.find(c.detail_part), std::string::npos) << a.text;
        EXPECT_EQ(rig.names(), (std::vector<std::string>{"checking-for-update", "update-error"}));
        EXPECT_EQ(rig.events.named("update-error")[0].payload, json({{"detail", a.text}, {"friendly", "Could not initialise updater."}}));
        auto d = rig.call("download_update");
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.text, a.text);
        // The rejecting way out of download() must lower the flag too, or later downloads would be
        // answered "inProgress".
        EXPECT_FALSE(rig.state.update_in_progress);
    }
}

TEST(UpdaterCheck, BadPublicKeyCannotInitialise) {
    FeedServer server;
    Rig rig("not a key");
    rig.cdn = server.base();
    auto a = rig.call("check_for_updates");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text.find("public key"), std::string::npos);
    // The key is parsed before the feed is fetched, so a bad key costs no request.
    EXPECT_TRUE(server.requests().empty());
}

TEST(UpdaterCheck, StartupCheckRunsAfterFiveSecondsAndOnlyEmits) {
    TestKey key;
    FeedServer server;
    Bytes pkg = fake_program(100, 1);
    serve_update(server, "2.0.0", pkg, key.sign(pkg, true));
    Rig rig(key.pub_file());
    rig.cdn = server.base();
    // The delay is compared as a value and the task is then run by hand, so the test does not wait
    // five seconds.
    EXPECT_EQ(rig.startup.delay, std::chrono::milliseconds(5000));
    rig.startup.run();
    ASSERT_TRUE(rig.wait_for("update-available"));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"checking-for-update", "update-available"}));
    EXPECT_FALSE(rig.state.update_in_progress);
}

// ---- the pieces ----

TEST(UpdaterPieces, VersionsCompareAsSemanticVersions) {
    struct Case {
        const char *a, *b;
        // The sign of a compared with b: 1 if newer, 0 if equal, -1 if older, and empty when one
        // of the texts is not a version.
        std::optional<int> cmp;
    };
    // Numbers compare as numbers, so 1.10.0 is above 1.9.9 and rc.2 is below rc.10. Build data
    // after "+" is ignored. In pre-releases a word ranks above a number, and a shorter list ranks
    // below a longer one with the same start. Two-part versions and an empty pre-release are no
    // versions.
    std::vector<Case> cases = {
        {"1.1.8", "1.1.8", 0},        {"1.1.9", "1.1.8", 1},          {"1.10.0", "1.9.9", 1},
        {"2.0.0", "10.0.0", -1},      {"v1.2.3", "1.2.3", 0},         {"1.2.3+build.5", "1.2.3", 0},
        {"1.2.3-rc.1", "1.2.3", -1},  {"1.2.3-rc.2", "1.2.3-rc.10", -1}, {"1.2.3-alpha", "1.2.3-1", 1},
        {"1.2.3-alpha", "1.2.3-alpha.1", -1}, {"1.2", "1.2.0", std::nullopt}, {"1.2.x", "1.2.0", std::nullopt},
        {"", "1.0.0", std::nullopt},  {"1.2.3-", "1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::compare_versions(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
}

TEST(UpdaterPieces, EndpointIsBasePlusTheReleasePath) {
    struct Case {
        std::optional<std::string> env;
        std::string def, endpoint;
    };
    // A set variable wins over the default, an existing path such as "/a" is kept, and the
    // placeholders stay in place until fill_endpoint().
    std::vector<Case> cases = {
        {std::string("https://cdn.test"), "https://default.test", "https://cdn.test/releases/{{target}}/{{arch}}/latest.json"},
        {std::string("https://cdn.test/a///"), "", "https://cdn.test/a/releases/{{target}}/{{arch}}/latest.json"},
        {std::nullopt, "https://default.test/", "https://default.test/releases/{{target}}/{{arch}}/latest.json"},
        {std::string(" http://127.0.0.1:8080 "), "", "http://127.0.0.1:8080/releases/{{target}}/{{arch}}/latest.json"},
    };
    for (const auto& c : cases) {
        auto e = updater::build_endpoint(c.env, c.def);
        ASSERT_TRUE(std::holds_alternative<updater::Endpoint>(e)) << std::get<std::string>(e);
        EXPECT_EQ(std::get<updater::Endpoint>(e).url, c.endpoint);
    }
    EXPECT_EQ(updater::fill_endpoint("https://x/releases/{{target}}/{{arch}}/latest.json", "linux", "x86_64"),
              "https://x/releases/linux/x86_64/latest.json");
}

TEST(UpdaterPieces, PublicKeyForms) {
    TestKey key;
    // The key may come as the bare line, as the whole file, as base64 of the whole file, or with
    // blanks around it.
    for (const std::string& form : {key.key_line(), key.pub_file(), b64(key.pub_file()), "  " + key.key_line() + "\n"}) {
        auto parsed = updater::parse_public_key(form);
        ASSERT_TRUE(std::holds_alternative<updater::PublicKey>(parsed)) << form;
        // Comparing the id shows that each form was decoded to this key, not merely accepted.
        EXPECT_EQ(std::memcmp(std::get<updater::PublicKey>(parsed).key_id.data(), key.id, 8), 0);
    }
    for (const std::string& bad : {std::string(""), std::string("RWxyz"), b64("hello"), std::string("untrusted comment: x\nAAAA\n")})
        EXPECT_TRUE(std::holds_alternative<std::string>(updater::parse_public_key(bad))) << bad;
    // The shipped key is a well-formed minisign key, and the one the updater is given by default.
    EXPECT_TRUE(std::holds_alternative<updater::PublicKey>(updater::parse_public_key(config::kUpdaterPubkey)));
    // Both sides are C strings, so their content is compared and not their addresses.
    EXPECT_STREQ(updater::compiled_update_key(), config::kUpdaterPubkey);
    AppState state;
    RecordingEvents events;
    // Only the first three members are given; the rest, public_key among them, take their default
    // initialisers.
    EXPECT_EQ((UpdaterDeps{state, events, nullptr}.public_key), config::kUpdaterPubkey);
}

TEST(UpdaterPieces, ProgramKinds) {
    auto dir = fs::temp_directory_path() / ("tivoro-kinds-" + std::to_string(::getpid()));
    // The writable cases need a directory that really exists, since the classification also
    // depends on whether the program can be replaced there.
    fs::create_directories(dir);
    std::ofstream(dir / "Tivoro.AppImage") << "x";
    struct Case {
        std::string exe;
        std::string appimage;
        std::optional<updater::InstallTarget::Kind> kind;
        std::string error_part;
    };
    // A given AppImage path decides the kind even when the executable lies under /usr/bin, which
    // on its own counts as managed by the package manager.
    std::vector<Case> cases = {
        {"/usr/bin/tivoro", "", std::nullopt, "package manager"},
        {"/usr/lib/tivoro/tivoro", "", std::nullopt, "package manager"},
        {"/snap/tivoro/1/tivoro", "", std::nullopt, "package manager"},
        {(dir / "tivoro").string(), "", updater::InstallTarget::Kind::Executable, ""},
        {"/tmp/.mount_x/usr/bin/tivoro", (dir / "Tivoro.AppImage").string(), updater::InstallTarget::Kind::AppImage, ""},
        {"/usr/bin/tivoro", (dir / "Tivoro.AppImage").string(), updater::InstallTarget::Kind::AppImage, ""},
        {"/proc/nonexistent/tivoro", "", std::nullopt, "not writable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe + " " + c.appimage);
        // An empty string in the table means that no AppImage path is passed, which the function
        // takes as a null pointer.
        auto got = updater::classify_program(c.exe, c.appimage.empty() ? nullptr : c.appimage.c_str());
        if (c.kind) {
            ASSERT_TRUE(std::holds_alternative<updater::InstallTarget>(got)) << std::get<std::string>(got);
            EXPECT_EQ(std::get<updater::InstallTarget>(got).kind, *c.kind);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(got));
            EXPECT_NE(std::get<std::string>(got).find(c.error_part), std::string::npos) << std::get<std::string>(got);
        }
    }
    fs::remove_all(dir);
}

TEST(UpdaterPieces, ProgressPayload) {
    // 50 of 200 bytes give 25 percent. With an unknown total of 0 the percentage must be 0, as
    // there is nothing to divide by.
    EXPECT_EQ(updater::progress_payload(50, 200), json::parse(R"({"bytesPerSecond":0,"percent":25.0,"total":200,"transferred":50})"));
    EXPECT_EQ(updater::progress_payload(50, 0), json::parse(R"({"bytesPerSecond":0,"percent":0.0,"total":0,"transferred":50})"));
}
