// The keychain commands over the real Secret Service: a private D-Bus session
// with an unlocked gnome-keyring, started for this suite and ended after it.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/keychain/keychain_commands.h"
#include "desktop_session.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "platform/linux/secret_credential_store.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

// One session serves the whole suite: SetUpTestSuite creates it before the first test and
// TearDownTestSuite deletes it after the last.
KeyringSession* g_session = nullptr;
// Handed to start() and shown by SetUp as the reason when tests are skipped.
std::string g_skip_reason;

// gtest builds a new fixture object for each test, so the pool, dispatcher and index start fresh,
// but the keyring is shared and its entries carry over. A test must not count on an empty store,
// only on keys it has set or deleted itself.
class RealKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_session = new KeyringSession;
        // Returning here leaves the environment as it was. The session object stays, since SetUp
        // looks at its address to decide whether to skip.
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
        // Commands still running use the store and the folder, so they must end before the folder
        // goes.
        pool.join();
        // TearDown runs after a skipped SetUp too. The skip comes before `data` is assigned, so an
        // empty path means there is no folder to remove.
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

    // Declared before the pool and the dispatcher and so destroyed after them, because the
    // commands keep a reference to it.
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
    // The tool is optional: without it only the comparison with another program is left out.
    if (program_on_path("secret-tool")) {
        // Looks the item up by its service and account attributes, which shows that the commands'
        // names are the ones other programs see.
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
    // Keys that differ only in case must be separate items, so setting A may not have replaced the
    // value of a.
    EXPECT_EQ(call("keychain_get", {{"key", "a"}}).text, R"({"data":"lower","ok":true})");
    EXPECT_EQ(call("keychain_get", {{"key", "A"}}).text, R"({"data":"upper","ok":true})");

    if (program_on_path("secret-tool")) {
        // Removes the entry without the index knowing: read_all then leaves a out, while list_keys
        // still names it.
        EXPECT_EQ(run_shell("secret-tool clear service tivoro account a").first, 0);
        EXPECT_EQ(call("keychain_read_all").text, R"({"data":{"A":"upper","k":"2"},"ok":true})");
        EXPECT_EQ(call("keychain_list_keys").text, R"({"data":["k","a","A"],"ok":true})");
    }

    // Opening the stream truncates the file, so this text replaces the index. The array is
    // followed by more text, which the JSON parser rejects.
    std::ofstream(data / "keychain-index.json") << R"(["k"] and more)";
    for (const char* cmd : {"keychain_read_all", "keychain_list_keys", "keychain_clear_all"})
        EXPECT_FALSE(call(cmd).ok) << cmd;
    EXPECT_FALSE(call("keychain_set", {{"key", "z"}, {"value", "v"}}).ok);
    EXPECT_FALSE(call("keychain_delete", {{"key", "z"}}).ok);

    // z has no entry by now: the set above stored it and the delete removed it, though both failed
    // on the index. clear_all thus also meets a key with nothing to delete.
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
    // A set drops duplicates, so 50 here means that no key was lost or listed twice.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 50u);
    auto all = json::parse(call("keychain_read_all").text);
    ASSERT_EQ(all["data"].size(), 50u);
    // Each value carries its key's number, so a value stored under the wrong key by parallel calls
    // would show.
    EXPECT_EQ(all["data"]["p-17"], "v17");
    // The keyring outlives this test, so its 50 entries are removed here.
    call("keychain_clear_all");
}

// With no session bus every store call fails with the store's own text. Run in
// a fresh process so no bus connection made by another test is reused.
TEST(NoSessionBus, StoreFailuresAreAnswered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints its answers to stderr, where the pattern at the end looks for the one from
    // get; the exit code carries the verdict on all three. get and delete must answer with
    // "ok":false inside the JSON, while set must throw. XDG_RUNTIME_DIR points at an empty folder
    // because D-Bus clients also look for a bus socket there when no address is set. _Exit runs no
    // destructors, so the pool is joined and the folder removed by hand first.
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
