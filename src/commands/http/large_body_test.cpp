// Bodies far above the inline limit, against the loopback peers: they stream to
// the artifact store with bounded memory, whatever their size or compression,
// and a transfer that fails leaves the store as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "commands/artifacts/artifact_store.h"
#include "commands/artifacts/artifact_writer.h"
#include "commands/http/body_sink.h"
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

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1 << 30;
constexpr std::uint64_t kGrowthLimit = 64 * kMiB;

std::uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    return 0;
}

// Resident memory from here on: the peak is reset, and growth() is how far
// it rose above what was resident at the start.
class RssWatch {
public:
    RssWatch() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = status_kib("VmRSS:") * 1024;
    }
    std::uint64_t growth() const {
        std::uint64_t peak = status_kib("VmHWM:") * 1024;
        return peak > start_ ? peak - start_ : 0;
    }

private:
    std::uint64_t start_;
};

// The SHA-256 of the peer's /stream bytes: the /bytes pattern, made piece by piece.
std::string pattern_sha256(std::uint64_t n) {
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string block;
    for (int i = 0; i < 7282; ++i) block += alphabet;
    Sha256 hash;
    for (std::uint64_t left = n; left > 0;) {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        hash.update(std::string_view(block).substr(0, take));
        left -= take;
    }
    return hash.hex();
}

// Every path under `dir` with its size: what "the store unchanged" compares.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string entry = fs::relative(it->path(), dir, ec).string();
        if (it->is_regular_file(ec)) entry += " " + std::to_string(it->file_size(ec));
        out.insert(entry);
    }
    return out;
}

std::vector<std::string> temporaries(const fs::path& artifacts) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(artifacts, ec))
        if (e.path().filename().string().rfind(kIncomingPrefix, 0) == 0) out.push_back(e.path().filename());
    return out;
}

class LargeBody : public ::testing::Test {
protected:
    LargeBody() : peers(HttpPeers::shared()) {
        char tmpl[] = "/tmp/tivoro-large-body-XXXXXX";
        app_data = ::mkdtemp(tmpl);
    }
    ~LargeBody() override {
        pool.join();
        dispatcher.reset();
        if (mounted) ::umount2(app_data.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(app_data, ec);
    }
    void SetUp() override { start_engine(); }

    void start_engine() {
        dispatcher = std::make_unique<Dispatcher>(pool.get_executor());
        dispatcher->add(http_commands({state, pool.get_executor(), {app_data, fs::temp_directory_path()}}));
    }

    // The answer, or {"rejected": text}.
    json get(const std::string& path, std::chrono::seconds limit = 300s) {
        AwaitedReply r;
        dispatcher->dispatch(
            "send_request",
            {{"payload", {{"method", "GET"}, {"url", peers.url("http", path)}, {"headers", json::object()}}}}, r.reply);
        if (r.future.wait_for(limit) != std::future_status::ready) return {{"timedOut", true}};
        auto a = r.get();
        return a.ok ? json::parse(a.text) : json{{"rejected", a.text}};
    }

    fs::path stored_file(const std::string& id) const {
        return artifacts() / id.substr(0, 2) / id.substr(2, 2) / id;
    }
    fs::path artifacts() const { return app_data / "artifacts"; }

    // Expects `r` to be the reference of a stored body of `size` bytes whose id is `sha256`.
    void expect_stored(const json& r, std::uint64_t size, const std::string& sha256, const std::string& what) {
        ASSERT_EQ(r.value("ok", false), true) << what << " " << r.dump().substr(0, 300);
        ASSERT_TRUE(r["body"].is_object()) << what;
        EXPECT_EQ(r["body"]["artifactId"], sha256) << what;
        EXPECT_EQ(r["body"]["fullSize"], size) << what;
        EXPECT_EQ(r["size"], size) << what;
        std::error_code ec;
        EXPECT_EQ(fs::file_size(stored_file(sha256), ec), size) << what;
        EXPECT_EQ(fs::status(stored_file(sha256)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(temporaries(artifacts()), std::vector<std::string>{}) << what;
    }

    HttpPeers& peers;
    AppState state;
    fs::path app_data;
    bool mounted = false;
    boost::asio::thread_pool pool{4};
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(LargeBody, OneGibibyteArrivesWithBoundedMemory) {
    std::string expected = pattern_sha256(kGiB);
    RssWatch rss;
    json r = get("/stream?n=" + std::to_string(kGiB));
    std::uint64_t growth = rss.growth();
    expect_stored(r, kGiB, expected, "1 GiB");
    EXPECT_EQ(r["body"]["preview"].get<std::string>().substr(0, 40), "abcdefghijklmnopqrstuvwxyz0123456789abcd");
    EXPECT_LT(growth, kGrowthLimit) << "resident memory grew by " << growth / kMiB << " MiB";
}

// Compressed bodies that decode to far more than they weigh.
TEST_F(LargeBody, DecompressionBombsStreamWithBoundedMemory) {
    for (const char* coding : {"gzip", "gzip,gzip", "br", "deflate"}) {
        RssWatch rss;
        json r = get("/bomb?n=" + std::to_string(kGiB) + "&coding=" + coding);
        std::uint64_t growth = rss.growth();
        ASSERT_TRUE(r.contains("headers")) << coding << r.dump().substr(0, 300);
        expect_stored(r, kGiB, r["headers"]["x-body-sha256"], coding);
        EXPECT_LT(growth, kGrowthLimit) << coding << ": resident memory grew by " << growth / kMiB << " MiB";
        fs::remove(stored_file(r["headers"]["x-body-sha256"]));
    }
}

TEST_F(LargeBody, FourGibibytesOfGzipStreamWithBoundedMemory) {
    RssWatch rss;
    json r = get("/bomb?n=" + std::to_string(4 * kGiB) + "&coding=gzip", 600s);
    std::uint64_t growth = rss.growth();
    ASSERT_TRUE(r.contains("headers")) << r.dump().substr(0, 300);
    expect_stored(r, 4 * kGiB, r["headers"]["x-body-sha256"], "4 GiB");
    EXPECT_LT(growth, kGrowthLimit) << "resident memory grew by " << growth / kMiB << " MiB";
}

// A transfer that breaks off half way, announced or decoded: the call rejects and no temporary file stays.
TEST_F(LargeBody, ABodyCutHalfWayLeavesNoTemporaryFile) {
    json r = get("/stream?n=" + std::to_string(256 * kMiB) + "&cut=" + std::to_string(128 * kMiB));
    ASSERT_TRUE(r.contains("rejected")) << r.dump().substr(0, 300);
    EXPECT_EQ(r["rejected"].get<std::string>().rfind("Network error: ", 0), 0u) << r["rejected"];
    EXPECT_EQ(listing(artifacts()), std::set<std::string>{});
}

// The app data folder on a file system of 8 MiB that fills up while the body arrives.
TEST_F(LargeBody, AFullDiskFailsClearlyAndLeavesTheStoreUnchanged) {
    if (::mount("tmpfs", app_data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    mounted = true;
    // Something stored already, which must stay as it is.
    ArtifactStore(artifacts()).store(std::string(2 * kMiB, 'x'));
    auto before = listing(artifacts());
    ASSERT_EQ(before.size(), 3u);

    for (const char* path : {"/stream?n=67108864", "/bomb?n=67108864&coding=gzip"}) {
        json r = get(path);
        EXPECT_EQ(r, json({{"rejected", http::kDiskFullText}})) << path << r.dump().substr(0, 300);
        EXPECT_EQ(listing(artifacts()), before) << path;
        // The engine goes on serving.
        EXPECT_EQ(get("/echo")["ok"], true) << path;
    }
}

}  // namespace
}  // namespace tivoro
