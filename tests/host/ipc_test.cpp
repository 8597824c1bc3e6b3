/*
 * Tests the path of a command from its arguments to its reply: JSON output, argument errors,
 * dispatch on a thread pool and the events sent to a sink. The dispatcher tests build a small
 * command table with make_dispatcher, pass in an AwaitedReply and block on its future. Each of
 * them owns its pool and joins it at the end, so no command is still running when the locals go
 * away.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <thread>

#include "fakes.h"
#include "ipc/dispatcher.h"

using namespace tivoro;
using namespace tivoro::testing;

TEST(CommandResult, CompactWithSortedKeys) {
    // Keys come out sorted whatever order they were given in: `ok` is listed first here, but
    // `data` is printed first. Nested objects are sorted too, while arrays keep their order.
    EXPECT_EQ(command_result_to_json({{"ok", true}, {"data", true}}), R"({"data":true,"ok":true})");
    EXPECT_EQ(command_result_to_json({{"ok", false}, {"error", "x"}}), R"({"error":"x","ok":false})");
    EXPECT_EQ(command_result_to_json(nullptr), "null");
    EXPECT_EQ(command_result_to_json({{"b", {{"z", 1}, {"a", 2}}}, {"a", json::array({1, 2})}}),
              R"({"a":[1,2],"b":{"a":2,"z":1}})");
}

TEST(Reply, SettlesOnce) {
    int calls = 0;
    Reply r([&](bool, const std::string&) { ++calls; });
    EXPECT_TRUE(r.resolve(1));
    // The first answer wins. Later ones report false and don't reach the callback, so calls stays
    // at 1.
    EXPECT_FALSE(r.reject("late"));
    EXPECT_FALSE(r.resolve(2));
    EXPECT_EQ(calls, 1);
}

// Pins the full error texts, which name both the key and the command.
TEST(Args, ErrorTexts) {
    struct Case {
        const char* what;
        json args;
        std::function<void(const Args&)> read;
        std::string error;
    };
    // Each case reads the one key `url` with a different reader. For the mixed list the error
    // describes the element that is wrong, the integer 1, and not the list around it.
    std::vector<Case> cases = {
        {"missing text", json::object(), [](const Args& a) { a.text("url"); },
         "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {"null counts as missing", {{"url", nullptr}}, [](const Args& a) { a.text("url"); },
         "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {"wrong type", {{"url", 5}}, [](const Args& a) { a.text("url"); },
         "invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string"},
        {"number from text", {{"url", "x"}}, [](const Args& a) { a.number("url"); },
         "invalid args `url` for command `open_external`: invalid type: string `x`, expected a number"},
        {"record from list", {{"url", json::array()}}, [](const Args& a) { a.record("url"); },
         "invalid args `url` for command `open_external`: invalid type: sequence, expected a map"},
        {"list of mixed", {{"url", json::array({"a", 1})}}, [](const Args& a) { a.text_list("url"); },
         "invalid args `url` for command `open_external`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        // The command name given here serves only to build the error text; no command runs.
        Args args("open_external", c.args);
        try {
            c.read(args);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ArgError& e) {
            EXPECT_EQ(e.what(), c.error) << c.what;
        }
    }
}

TEST(Args, OptionalAndExtraKeys) {
    Args a("select_folder", {{"title", "T"}, {"defaultPath", nullptr}, {"unknown", 1}});
    EXPECT_EQ(a.opt_text("title"), "T");
    // An explicit null reads like an absent key, so optional arguments answer nullopt for both.
    // The key `unknown` is ignored without an error.
    EXPECT_EQ(a.opt_text("defaultPath"), std::nullopt);
    EXPECT_EQ(a.opt_record("options"), std::nullopt);
}

namespace {

// The dispatcher runs its commands on the caller's pool, so the pool has to outlive it.
Dispatcher make_dispatcher(boost::asio::thread_pool& pool) {
    Dispatcher d(pool.get_executor());
    CommandTable t;
    // This handler takes the whole call and settles the reply itself. The others go through
    // sync_command, which turns a returned value into the answer and an exception into a
    // rejection.
    t.push_back({"slow_command", [](CommandCall& c) {
                     // Blocks a pool thread long enough for the quick command to finish first.
                     std::this_thread::sleep_for(std::chrono::milliseconds(400));
                     c.reply.resolve("slow");
                 }});
    t.push_back({"quick_command", sync_command([](const Args&) -> json { return "quick"; })});
    t.push_back({"throws_command", sync_command([](const Args&) -> json { throw std::runtime_error("boom"); })});
    // Reads the key only to provoke the argument error when it is missing; the value isn't used.
    t.push_back({"cancel_request", sync_command([](const Args& a) -> json {
                     a.text("requestId");
                     return {{"ok", true}};
                 })});
    d.add(std::move(t));
    return d;
}

}  // namespace

TEST(Dispatcher, SlowCommandDoesNotDelayQuickOne) {
    // Needs at least two threads: with one, the sleeping command would hold up the quick one.
    boost::asio::thread_pool pool(4);
    auto d = make_dispatcher(pool);
    AwaitedReply slow, quick;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(d.dispatch("slow_command", json::object(), slow.reply));
    ASSERT_TRUE(d.dispatch("quick_command", json::object(), quick.reply));
    EXPECT_EQ(quick.get().text, "\"quick\"");
    // A wait of zero seconds only asks for the state. `timeout` means the slow command was still
    // unanswered when the quick answer had arrived.
    EXPECT_EQ(slow.future.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the quick answer came only after the slow one";
    EXPECT_EQ(slow.get().text, "\"slow\"");
    (void)start;
    // The locals are destroyed in reverse order, d before pool, so running commands have to end
    // here.
    pool.join();
}

TEST(Dispatcher, UnknownAndWronglyCasedNames) {
    boost::asio::thread_pool pool(1);
    auto d = make_dispatcher(pool);
    for (const char* name : {"Quick_command", "QUICK_COMMAND", "nope", "a_very_long_unknown_name", ""}) {
        AwaitedReply r;
        // Names are matched exactly, including case. For an unknown name dispatch answers false,
        // and the caller words the error with not_found_text.
        EXPECT_FALSE(d.dispatch(name, json::object(), r.reply)) << name;
    }
    EXPECT_EQ(Dispatcher::not_found_text("Open_External"), "Command Open_External not found");
    pool.join();
}

TEST(Dispatcher, ExceptionsAndArgumentErrorsReject) {
    boost::asio::thread_pool pool(2);
    auto d = make_dispatcher(pool);
    AwaitedReply thrown, missing;
    ASSERT_TRUE(d.dispatch("throws_command", json::object(), thrown.reply));
    ASSERT_TRUE(d.dispatch("cancel_request", json::object(), missing.reply));
    EXPECT_FALSE(thrown.get().ok);
    // The what() text of the exception becomes the rejection text unchanged.
    EXPECT_EQ(thrown.get().text, "boom");
    EXPECT_FALSE(missing.get().ok);
    EXPECT_EQ(missing.get().text,
              "invalid args `requestId` for command `cancel_request`: command cancel_request missing required key "
              "requestId");
    pool.join();
}

TEST(Dispatcher, DuplicateNameIsAStartupError) {
    boost::asio::thread_pool pool(1);
    auto d = make_dispatcher(pool);
    CommandTable again;
    again.push_back({"quick_command", sync_command([](const Args&) -> json { return 1; })});
    // A second add may not replace a command that is already registered; it throws instead.
    EXPECT_THROW(d.add(std::move(again)), std::logic_error);
    pool.join();
}

TEST(Events, NamesAndPayloads) {
    RecordingEvents sink;
    // An event emitted without a payload is delivered with the JSON text null.
    emit_event(sink, "menu:about");
    emit_json_event(sink, "titlebar-theme-change", "light");
    emit_json_event(sink, "artifact:disk-scan", json::array({"ab"}));
    // This name and the next two, with a space, a dot or nothing in them, are dropped without an
    // error. Of the seven events emitted, four arrive, and the last name, with non-ASCII letters
    // and a slash, becomes got[3].
    emit_json_event(sink, "has space", 1);
    emit_json_event(sink, "has.dot", 1);
    emit_json_event(sink, "", 1);
    emit_json_event(sink, "ünïcode_名前/ok", 1);
    auto got = sink.events();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], std::make_pair(std::string("menu:about"), std::string("null")));
    EXPECT_EQ(got[1].second, "\"light\"");
    EXPECT_EQ(got[2].second, "[\"ab\"]");
    EXPECT_EQ(got[3].first, "ünïcode_名前/ok");
}
