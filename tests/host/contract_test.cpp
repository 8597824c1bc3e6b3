/*
 * Checks config/ipc-contract.json for table sizes and command names, then registers the host's
 * commands on fakes and compares them with it. A command that has a required argument is
 * dispatched with an empty object, so that the rejection text reveals which key it reads first.
 * Each test parses the JSON for itself and shares no state with the other.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <set>

#include "fakes.h"
#include "service_fakes.h"
#include "lib/host_context.h"

using namespace tivoro;
using namespace tivoro::testing;

namespace {

json load_contract() {
    std::ifstream in(std::string(TIVORO_SOURCE_DIR) + "/config/ipc-contract.json");
    return json::parse(in);
}

struct Host {
    AppState state;
    boost::asio::thread_pool pool{2};
    InlineMainThread main;
    FakeWindow window;
    FakeUrlOpener urls;
    RecordingEvents events;
    AppPaths paths{std::filesystem::temp_directory_path() / "tivoro-contract-test", std::filesystem::temp_directory_path()};
    // Members are initialized in declaration order, so everything handed to ctx has to be declared
    // above it.
    HostContext ctx{state, pool.get_executor(), main, window, urls, events, paths};
    MemoryCredentialStore credentials;
    QueuedFileDialogs dialogs;
    Dispatcher dispatcher{pool.get_executor()};
    Host() {
        ctx.credentials = &credentials;
        ctx.dialogs = &dialogs;
        register_commands(dispatcher, ctx);
    }
    // The body runs before the members are destroyed, so work still on the pool finishes while
    // ctx, credentials and dialogs exist.
    ~Host() { pool.join(); }
};

}  // namespace

TEST(Contract, TablesHaveTheAgreedSize) {
    auto c = load_contract();
    EXPECT_EQ(c["commands"].size(), 47u);
    EXPECT_EQ(c["events"].size(), 23u);
    std::set<std::string> names;
    for (const auto& cmd : c["commands"]) {
        auto n = cmd["name"].get<std::string>();
        // insert answers false in `second` for a name already in the set, which is how a duplicate
        // shows up.
        EXPECT_TRUE(names.insert(n).second) << n;
        EXPECT_GE(n.size(), 9u) << n;
        EXPECT_LE(n.size(), 20u) << n;
    }
}

// Every registered command is in the contract, and reading its arguments starts
// with the contract's first required key.
TEST(Contract, RegisteredCommandsMatchTheContract) {
    auto c = load_contract();
    std::map<std::string, json> by_name;
    for (const auto& cmd : c["commands"]) by_name[cmd["name"].get<std::string>()] = cmd;
    Host host;
    auto registered = host.dispatcher.names();
    EXPECT_FALSE(registered.empty());
    for (const auto& name : registered) {
        // Has to stop the test here: by_name[name] below would otherwise insert a null entry for
        // the unknown name.
        ASSERT_TRUE(by_name.count(name)) << name << " is registered but not in the contract";
        const json* first_required = nullptr;
        for (const auto& a : by_name[name]["args"])
            if (!a["optional"].get<bool>()) {
                first_required = &a;
                break;
            }
        // Without a required key an empty object is no argument error, so there is no text to
        // compare.
        if (!first_required) continue;
        AwaitedReply r;
        ASSERT_TRUE(host.dispatcher.dispatch(name, json::object(), r.reply));
        auto key = (*first_required)["key"].get<std::string>();
        EXPECT_EQ(r.get().text, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                                    " missing required key " + key);
    }
}
