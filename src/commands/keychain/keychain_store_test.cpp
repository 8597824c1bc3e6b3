// The keychain commands over the real Secret Service: a private D-Bus session
// with an unlocked gnome-keyring, started for this suite and ended after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/keychain/keychain_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "platform/linux/secret_credential_store.h"

extern char** environ;

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// dbus-run-session lives as long as our pipe into its `cat` stays open.
struct PrivateSession {
    pid_t pid = -1;
    int keep_alive = -1;
    fs::path home;
    std::string address;

    bool start(std::string& why) {
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
            if (!on_path(tool)) {
                why = std::string(tool) + " is not installed";
                return false;
            }
        home = fs::temp_directory_path() / ("tivoro-keyring-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            why = "pipe failed";
            return false;
        }
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            for (const char* drop : {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "HOME=", "XDG_RUNTIME_DIR=",
                                     "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
                if (kv.rfind(drop, 0) == 0) kv.clear();
            if (!kv.empty()) env_text.push_back(kv);
        }
        env_text.push_back("HOME=" + home.string());
        env_text.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
        env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env_text.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        std::vector<char*> envp;
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);

        const char* script =
            "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1; "
            "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null";
        const char* argv[] = {"dbus-run-session", "--", "sh", "-c", script, nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        int rc = ::posix_spawnp(&pid, "dbus-run-session", &fa, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        keep_alive = in[1];
        if (rc != 0) {
            why = "dbus-run-session did not start";
            ::close(out[0]);
            return false;
        }
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 15000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        if (line.rfind("unix:", 0) != 0) {
            why = "no session bus came up";
            return false;
        }
        address = line;
        return true;
    }

    void stop() {
        if (keep_alive >= 0) ::close(keep_alive);
        keep_alive = -1;
        if (pid > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50000);
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, &status, 0);
            }
        }
        pid = -1;
        if (!home.empty()) fs::remove_all(home);
    }
};

PrivateSession* g_session = nullptr;
std::string g_skip_reason;

std::pair<int, std::string> run_shell(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return {-1, ""};
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = ::pclose(f);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class RealKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_session = new PrivateSession;
        if (!g_session->start(g_skip_reason)) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", g_session->address.c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    static void TearDownTestSuite() {
        g_session->stop();
        delete g_session;
        g_session = nullptr;
    }
    void SetUp() override {
        if (g_session->address.empty()) GTEST_SKIP() << "no session bus: " << g_skip_reason;
        data = fs::temp_directory_path() / ("tivoro-keychain-real-" + std::to_string(::getpid())) / "app";
        fs::remove_all(data.parent_path());
        dispatcher.add(keychain_commands({store, data}));
    }
    void TearDown() override {
        pool.join();
        if (!data.empty()) fs::remove_all(data.parent_path());
    }
    Answer call(const std::string& name, json args = json::object()) {
        AwaitedReply r;
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, "not found"};
        return r.get();
    }
    std::string index_text() const {
        std::ifstream in(data / "keychain-index.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    SecretCredentialStore store;
    boost::asio::thread_pool pool{8};
    Dispatcher dispatcher{pool.get_executor()};
    fs::path data;
};

}  // namespace

TEST_F(RealKeyring, EntriesAreTheSecretServiceItems) {
    EXPECT_EQ(call("keychain_get", {{"key", "never-stored"}}).text, R"({"data":null,"ok":true})");
    ASSERT_EQ(call("keychain_set", {{"key", "K"}, {"value", "s3cret ✓"}}).text, R"({"data":true,"ok":true})");
    EXPECT_EQ(call("keychain_get", {{"key", "K"}}).text, R"({"data":"s3cret ✓","ok":true})");
    if (on_path("secret-tool")) {
        auto [rc, out] = run_shell("secret-tool lookup service tivoro account K");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, "s3cret ✓");
        // Written by another program under the same names: read back as it stands.
        EXPECT_EQ(run_shell("printf outside | secret-tool store --label=x service tivoro account Other").first, 0);
        EXPECT_EQ(call("keychain_get", {{"key", "Other"}}).text, R"({"data":"outside","ok":true})");
    }
    ASSERT_EQ(call("keychain_delete", {{"key", "K"}}).text, R"({"data":true,"ok":true})");
    EXPECT_EQ(call("keychain_get", {{"key", "K"}}).text, R"({"data":null,"ok":true})");
    EXPECT_EQ(call("keychain_delete", {{"key", "K"}}).text, R"({"data":true,"ok":true})") << "nothing left to delete";
}

TEST_F(RealKeyring, IndexOverTheRealStore) {
    call("keychain_set", {{"key", "k"}, {"value", "1"}});
    call("keychain_set", {{"key", "k"}, {"value", "2"}});
    EXPECT_EQ(index_text(), R"(["k"])");
    EXPECT_EQ(call("keychain_get", {{"key", "k"}}).text, R"({"data":"2","ok":true})");

    call("keychain_set", {{"key", "a"}, {"value", "lower"}});
    call("keychain_set", {{"key", "A"}, {"value", "upper"}});
    EXPECT_EQ(call("keychain_list_keys").text, R"({"data":["k","a","A"],"ok":true})");
    EXPECT_EQ(call("keychain_get", {{"key", "a"}}).text, R"({"data":"lower","ok":true})");
    EXPECT_EQ(call("keychain_get", {{"key", "A"}}).text, R"({"data":"upper","ok":true})");

    if (on_path("secret-tool")) {
        EXPECT_EQ(run_shell("secret-tool clear service tivoro account a").first, 0);
        EXPECT_EQ(call("keychain_read_all").text, R"({"data":{"A":"upper","k":"2"},"ok":true})");
        EXPECT_EQ(call("keychain_list_keys").text, R"({"data":["k","a","A"],"ok":true})");
    }

    std::ofstream(data / "keychain-index.json") << R"(["k"] and more)";
    for (const char* cmd : {"keychain_read_all", "keychain_list_keys", "keychain_clear_all"})
        EXPECT_FALSE(call(cmd).ok) << cmd;
    EXPECT_FALSE(call("keychain_set", {{"key", "z"}, {"value", "v"}}).ok);
    EXPECT_FALSE(call("keychain_delete", {{"key", "z"}}).ok);

    std::ofstream(data / "keychain-index.json") << R"(["k","A","z"])";
    EXPECT_EQ(call("keychain_clear_all").text, R"({"data":true,"ok":true})");
    EXPECT_EQ(index_text(), "[]");
    EXPECT_EQ(call("keychain_get", {{"key", "k"}}).text, R"({"data":null,"ok":true})");
    EXPECT_EQ(call("keychain_get", {{"key", "A"}}).text, R"({"data":null,"ok":true})");
}

TEST_F(RealKeyring, FiftyParallelSetsAllLand) {
    std::vector<AwaitedReply> replies(50);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(dispatcher.dispatch(
            "keychain_set", {{"key", "p-" + std::to_string(i)}, {"value", "v" + std::to_string(i)}}, replies[i].reply));
    for (auto& r : replies) EXPECT_EQ(r.get().text, R"({"data":true,"ok":true})");
    auto keys = json::parse(index_text());
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 50u);
    auto all = json::parse(call("keychain_read_all").text);
    ASSERT_EQ(all["data"].size(), 50u);
    EXPECT_EQ(all["data"]["p-17"], "v17");
    call("keychain_clear_all");
}

// With no session bus every store call fails with the store's own text. Run in
// a fresh process so no bus connection made by another test is reused.
TEST(NoSessionBus, StoreFailuresAreAnswered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto empty = fs::temp_directory_path() / ("tivoro-nobus-" + std::to_string(::getpid()));
            fs::create_directories(empty);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
            SecretCredentialStore store;
            boost::asio::thread_pool pool{2};
            Dispatcher dispatcher{pool.get_executor()};
            dispatcher.add(keychain_commands({store, empty / "app"}));
            auto ask = [&](const std::string& name, json args) {
                AwaitedReply r;
                dispatcher.dispatch(name, std::move(args), r.reply);
                return r.get();
            };
            auto got = ask("keychain_get", {{"key", "k"}});
            auto set = ask("keychain_set", {{"key", "k"}, {"value", "v"}});
            auto del = ask("keychain_delete", {{"key", "k"}});
            std::fprintf(stderr, "get=%d:%s\nset=%d:%s\ndel=%d:%s\n", got.ok, got.text.c_str(), set.ok,
                         set.text.c_str(), del.ok, del.text.c_str());
            pool.join();
            fs::remove_all(empty);
            bool fine = got.ok && json::parse(got.text)["ok"] == false &&
                        !json::parse(got.text)["error"].get<std::string>().empty() && !set.ok && !set.text.empty() &&
                        del.ok && json::parse(del.text)["ok"] == false;
            std::_Exit(fine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "get=1:\\{\"error\":\".+\",\"ok\":false\\}");
}
