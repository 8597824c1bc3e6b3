/*
 * Runs the keychain commands through a real dispatcher and thread pool, with an in-memory
 * credential store in place of the system's. Each test builds a Rig over its own folder, sends
 * commands by name, and compares the answer text, the bytes of the index file and what the store
 * holds. The fake store's fail_ fields make chosen store calls fail, and its call count shows
 * whether a refused command got that far. The tests also pin the order of work: the store is
 * changed before the index is read.
 */
#include "commands/keychain/keychain_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <sstream>

#include "fakes.h"
#include "ipc/dispatcher.h"
#include "service_fakes.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

// The process id keeps test runs going on at the same time apart. The folder is removed but not
// created, so a test can check that a command wrote nothing.
fs::path fresh_dir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("tivoro-keychain-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// Members are built in this order and destroyed in reverse: the dispatcher needs the pool's
// executor, and the commands keep a reference to the store, so both must come before it.
struct Rig {
    fs::path data;
    MemoryCredentialStore store;
    boost::asio::thread_pool pool{8};
    Dispatcher dispatcher{pool.get_executor()};
    explicit Rig(const std::string& name) : data(fresh_dir(name) / "com.quillbend.tivoro") {
        dispatcher.add(keychain_commands({store, data}));
    }
    ~Rig() {
        // Waits for commands still running, which could otherwise write the index while its folder
        // is being removed.
        pool.join();
        fs::remove_all(data.parent_path());
    }
    // Blocks until the answer is in, so consecutive calls in a test do not overlap. The answer's
    // ok is false when the command threw; a command that returned normally is ok here even if the
    // JSON in its text says "ok":false.
    Answer call(const std::string& name, json args = json::object()) {
        AwaitedReply r;
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, "not found"};
        return r.get();
    }
    fs::path index() const { return data / "keychain-index.json"; }
    std::string index_text() const {
        std::ifstream in(index(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write_index(const std::string& text) {
        // A test may write the index before any command has run, when the folder does not exist
        // yet.
        fs::create_directories(data);
        std::ofstream(index(), std::ios::binary) << text;
    }
};

}  // namespace

TEST(Keychain, WithoutAnIndexFile) {
    Rig rig("empty");
    EXPECT_EQ(rig.call("keychain_list_keys").text, R"({"data":[],"ok":true})");
    EXPECT_EQ(rig.call("keychain_read_all").text, R"({"data":{},"ok":true})");
    // Reading must not create the index. clear_all then writes one even with no key to clear,
    // because its change always answers true.
    EXPECT_FALSE(fs::exists(rig.index()));
    EXPECT_EQ(rig.call("keychain_clear_all").text, R"({"data":true,"ok":true})");
    EXPECT_EQ(rig.index_text(), "[]");
}

TEST(Keychain, SetGetAndTheIndex) {
    Rig rig("set");
    EXPECT_EQ(rig.call("keychain_get", {{"key", "never"}}).text, R"({"data":null,"ok":true})");
    EXPECT_EQ(rig.call("keychain_set", {{"key", "k"}, {"value", "v1"}}).text, R"({"data":true,"ok":true})");
    EXPECT_EQ(rig.call("keychain_set", {{"key", "k"}, {"value", "v2"}}).text, R"({"data":true,"ok":true})");
    // The second set replaced the value but found k already listed, so the index still names it
    // once.
    EXPECT_EQ(rig.index_text(), R"(["k"])");
    EXPECT_EQ(rig.call("keychain_get", {{"key", "k"}}).text, R"({"data":"v2","ok":true})");
    EXPECT_EQ(rig.store.peek("tivoro", "k"), "v2");

    rig.call("keychain_set", {{"key", "a"}, {"value", "lower"}});
    rig.call("keychain_set", {{"key", "A"}, {"value", "upper"}});
    // list_keys keeps insertion order: k, a, A. read_all builds a JSON object, which nlohmann
    // sorts by byte value, so A (65) comes before a (97) and k (107).
    EXPECT_EQ(rig.call("keychain_list_keys").text, R"({"data":["k","a","A"],"ok":true})");
    EXPECT_EQ(rig.call("keychain_read_all").text, R"({"data":{"A":"upper","a":"lower","k":"v2"},"ok":true})")
        << "answer keys are sorted";
}

TEST(Keychain, IndexFileFormat) {
    Rig rig("format");
    rig.call("keychain_set", {{"key", "tivoro-vault-secret:ключ"}, {"value", "x"}});
    rig.call("keychain_set", {{"key", "quote\"back\\slash\nline"}, {"value", "y"}});
    // The Cyrillic letters stay as plain UTF-8; only the quote, the backslash and the newline are
    // escaped.
    EXPECT_EQ(rig.index_text(), "[\"tivoro-vault-secret:ключ\",\"quote\\\"back\\\\slash\\nline\"]");
    EXPECT_EQ(rig.call("keychain_list_keys").text,
              "{\"data\":[\"tivoro-vault-secret:ключ\",\"quote\\\"back\\\\slash\\nline\"],\"ok\":true}");

    // Replaced whole by a rename: a new file each time, private, nothing left beside it.
    struct stat before{}, after{};
    ASSERT_EQ(::stat(rig.index().c_str(), &before), 0);
    rig.call("keychain_set", {{"key", "third"}, {"value", "z"}});
    ASSERT_EQ(::stat(rig.index().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(rig.data)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // Whitespace around the array is fine when reading.
    rig.write_index("  \n[ \"x\" , \"y\" ]\n\t");
    EXPECT_EQ(rig.call("keychain_list_keys").text, R"({"data":["x","y"],"ok":true})");
}

TEST(Keychain, DeleteAndEntriesRemovedOutside) {
    Rig rig("delete");
    // "gone" is listed twice but has no entry in the store, as after a removal by another program.
    rig.write_index(R"(["gone","kept","gone"])");
    rig.store.put("tivoro", "kept", "secret");
    EXPECT_EQ(rig.call("keychain_read_all").text, R"({"data":{"kept":"secret"},"ok":true})");
    // read_all leaves keys without an entry out of its answer but does not take them off the
    // index.
    EXPECT_EQ(rig.call("keychain_list_keys").text, R"({"data":["gone","kept","gone"],"ok":true})");

    EXPECT_EQ(rig.call("keychain_delete", {{"key", "gone"}}).text, R"({"data":true,"ok":true})")
        << "no entry is no failure";
    EXPECT_EQ(rig.index_text(), R"(["kept"])") << "every occurrence goes";
    EXPECT_EQ(rig.call("keychain_delete", {{"key", "never-listed"}}).text, R"({"data":true,"ok":true})");
    EXPECT_EQ(rig.index_text(), R"(["kept"])");
    rig.call("keychain_delete", {{"key", "kept"}});
    EXPECT_FALSE(rig.store.peek("tivoro", "kept"));
    EXPECT_EQ(rig.index_text(), "[]");
}

TEST(Keychain, ClearAll) {
    Rig rig("clear");
    for (const char* k : {"one", "two", "three"}) rig.call("keychain_set", {{"key", k}, {"value", k}});
    rig.store.fail_remove = "locked";
    EXPECT_EQ(rig.call("keychain_clear_all").text, R"({"data":true,"ok":true})") << "delete errors are ignored";
    EXPECT_EQ(rig.index_text(), "[]");
    // With removes working again, the entry must go from the store too and not just from the
    // index.
    rig.store.fail_remove.reset();
    rig.call("keychain_set", {{"key", "four"}, {"value", "4"}});
    rig.call("keychain_clear_all");
    EXPECT_FALSE(rig.store.peek("tivoro", "four"));
}

TEST(Keychain, DamagedIndexRejectsEveryReader) {
    // The texts fail in parse at different points: trailing text and an unclosed array are syntax
    // errors, the object fails the array check, and the 5 fails the string check on its element.
    for (const std::string& text : {std::string(R"(["a"] trailing)"), std::string(R"({"a":1})"),
                                    std::string(R"(["a",5])"), std::string("[\"a\""), std::string("")}) {
        Rig rig("damaged");
        rig.write_index(text);
        for (auto [cmd, args] : std::vector<std::pair<std::string, json>>{
                 {"keychain_set", {{"key", "k"}, {"value", "v"}}},
                 {"keychain_delete", {{"key", "k"}}},
                 {"keychain_read_all", json::object()},
                 {"keychain_list_keys", json::object()},
                 {"keychain_clear_all", json::object()}}) {
            auto a = rig.call(cmd, args);
            EXPECT_FALSE(a.ok) << cmd << " with " << text;
            EXPECT_FALSE(a.text.empty());
        }
        EXPECT_EQ(rig.index_text(), text) << "a damaged index is never overwritten";
        EXPECT_TRUE(rig.call("keychain_get", {{"key", "k"}}).ok) << "get never reads the index";
    }
    Rig rig("damaged-order");
    // Valid JSON, but the element is a number, so the index update throws. By then the store call
    // is done, which is why both commands below fail and still change the store.
    rig.write_index("[1]");
    EXPECT_FALSE(rig.call("keychain_set", {{"key", "k"}, {"value", "v"}}).ok);
    EXPECT_EQ(rig.store.peek("tivoro", "k"), "v") << "the value is stored before the index is read";
    rig.call("keychain_delete", {{"key", "k"}});
    EXPECT_FALSE(rig.store.peek("tivoro", "k")) << "the entry is deleted before the index is read";
}

TEST(Keychain, KeysTheStoreWouldTruncateAreRejected) {
    Rig rig("keys");
    // The length 9 is spelled out because a string built from the bare literal would stop at the
    // NUL and give "vault", a key that passes.
    for (const std::string& key : {std::string(""), std::string("vault\0key", 9)}) {
        for (auto [cmd, args] : std::vector<std::pair<std::string, json>>{
                 {"keychain_get", {{"key", key}}},
                 {"keychain_set", {{"key", key}, {"value", "v"}}},
                 {"keychain_delete", {{"key", key}}}}) {
            auto a = rig.call(cmd, args);
            EXPECT_FALSE(a.ok) << cmd;
            EXPECT_NE(a.text.find("Invalid keychain key"), std::string::npos) << a.text;
        }
    }
    // check_entry comes before the store and the index, so a refused key leaves no trace in
    // either.
    EXPECT_EQ(rig.store.calls(), 0);
    EXPECT_FALSE(fs::exists(rig.index()));

    // The store's own name check runs last, on a key that passed the others, and its text is
    // handed on unchanged.
    rig.store.fail_names = "names refused";
    EXPECT_EQ(rig.call("keychain_get", {{"key", "k"}}).text, "names refused");
    rig.store.fail_names.reset();
    rig.write_index(R"(["ok",""])");
    EXPECT_FALSE(rig.call("keychain_read_all").ok) << "an indexed key without a handle rejects the whole call";
}

// Past the session bus's message limit the bus would drop the connection and end the program.
TEST(Keychain, OversizedKeysAndValuesAreRefusedBeforeTheStore) {
    Rig rig("sizes");
    // 64 << 20 is 67108864 bytes, four times the value limit and far past the key limit.
    const std::string big(64 << 20, 'k');
    struct Row {
        std::string key;
        std::size_t value_bytes;
        bool ok;
        const char* text;
    };
    // Each limit is tried at the last size accepted and one byte beyond: 4096 and 4097 bytes for
    // keys, 16777216 and 16777217 for values.
    const Row rows[] = {
        {std::string(4096, 'k'), 1, true, ""},
        {std::string(4097, 'k'), 1, false, "Invalid keychain key: the key is longer than 4 KiB"},
        {big, 1, false, "Invalid keychain key: the key is longer than 4 KiB"},
        {"token", 16u << 20, true, ""},
        {"token", (16u << 20) + 1, false, "Invalid keychain value: the value is longer than 16 MiB"},
        {"token", 64u << 20, false, "Invalid keychain value: the value is longer than 16 MiB"},
    };
    for (const auto& row : rows) {
        // Accepted rows raise the call count, so a refused row is compared with the count just
        // before it and not with zero.
        int before = rig.store.calls();
        auto a = rig.call("keychain_set", {{"key", row.key}, {"value", std::string(row.value_bytes, 'v')}});
        EXPECT_EQ(a.ok, row.ok) << row.key.size() << "/" << row.value_bytes << ": " << a.text;
        if (!row.ok) {
            EXPECT_EQ(a.text, row.text);
            EXPECT_EQ(rig.store.calls(), before) << "the store was asked";
        }
    }
    EXPECT_EQ(rig.call("keychain_get", {{"key", big}}).text, "Invalid keychain key: the key is longer than 4 KiB");
    EXPECT_EQ(rig.call("keychain_delete", {{"key", big}}).text, "Invalid keychain key: the key is longer than 4 KiB");
    auto listed = json::parse(rig.call("keychain_list_keys").text);
    EXPECT_EQ(listed["data"], json({std::string(4096, 'k'), "token"})) << "only the rows within the limits were stored";
}

TEST(Keychain, StoreFailures) {
    Rig rig("failures");
    rig.call("keychain_set", {{"key", "k"}, {"value", "v"}});
    rig.call("keychain_set", {{"key", "other"}, {"value", "w"}});

    rig.store.fail_get = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    // A failed get is an ordinary answer with the error inside the JSON. The failed set further
    // down throws instead, so its answer is the bare text "refused" with ok false.
    EXPECT_EQ(rig.call("keychain_get", {{"key", "k"}}).text,
              R"({"error":"Cannot autolaunch D-Bus without X11 $DISPLAY","ok":false})");
    EXPECT_EQ(rig.call("keychain_read_all").text, R"({"data":{},"ok":true})") << "read errors skip the key";
    rig.store.fail_get.reset();

    rig.store.fail_set = "refused";
    auto a = rig.call("keychain_set", {{"key", "new"}, {"value", "v"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "refused");
    // "new" is missing because the throw comes before the index update.
    EXPECT_EQ(rig.index_text(), R"(["k","other"])");
    rig.store.fail_set.reset();

    rig.store.fail_remove = "locked";
    EXPECT_EQ(rig.call("keychain_delete", {{"key", "k"}}).text, R"({"error":"locked","ok":false})");
    EXPECT_EQ(rig.index_text(), R"(["k","other"])") << "a failed delete leaves the index alone";
}

TEST(Keychain, ArgumentErrors) {
    Rig rig("args");
    // Arguments are read before any Keychain method runs, so these failures never reach the store.
    // The key is read first and is present here, which is why the message names the value.
    EXPECT_EQ(rig.call("keychain_set", {{"key", "k"}}).text,
              "invalid args `value` for command `keychain_set`: command keychain_set missing required key value");
    EXPECT_EQ(rig.call("keychain_get", {{"key", 5}}).text,
              "invalid args `key` for command `keychain_get`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(rig.store.calls(), 0);
}

// All 50 sets are sent before the first answer is awaited, so up to eight run at once on the pool.
// Without the lock around read, change and write, two sets could start from the same list and the
// later write would drop the other's key.
TEST(Keychain, OverlappingChangesAllLand) {
    Rig rig("parallel");
    std::vector<AwaitedReply> replies(50);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(rig.dispatcher.dispatch("keychain_set", {{"key", "key-" + std::to_string(i)}, {"value", "v"}},
                                            replies[i].reply));
    for (auto& r : replies) EXPECT_EQ(r.get().text, R"({"data":true,"ok":true})");
    auto keys = json::parse(rig.index_text());
    ASSERT_EQ(keys.size(), 50u);
    // The size alone could hide a lost key behind a duplicate; 50 distinct names rule that out.
    std::set<std::string> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), 50u);

    // Deletes of the even keys racing sets of new ones.
    std::vector<AwaitedReply> mixed(50);
    // The 25 even numbers delete key-0 to key-48 and the 25 odd ones add new-1 to new-49, so the
    // index ends at 50 - 25 + 25 = 50 keys whatever the interleaving.
    for (int i = 0; i < 50; ++i) {
        if (i % 2 == 0)
            rig.dispatcher.dispatch("keychain_delete", {{"key", "key-" + std::to_string(i)}}, mixed[i].reply);
        else
            rig.dispatcher.dispatch("keychain_set", {{"key", "new-" + std::to_string(i)}, {"value", "v"}},
                                    mixed[i].reply);
    }
    for (auto& r : mixed) EXPECT_TRUE(r.get().ok);
    keys = json::parse(rig.index_text());
    EXPECT_EQ(keys.size(), 50u);
    for (const auto& k : keys) {
        auto s = k.get<std::string>();
        // Only odd old keys may survive: "key-17" loses its four-character prefix, and 17 % 2 is
        // 1. The "new-" keys are not checked here.
        if (s.rfind("key-", 0) == 0) EXPECT_EQ(std::stoi(s.substr(4)) % 2, 1) << s;
    }
}
