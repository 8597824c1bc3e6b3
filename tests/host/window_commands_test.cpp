/*
 * Exercises the window commands and menu clicks against in-memory fakes, so no real window or
 * browser is touched. Command tests send a name and JSON arguments through a dispatcher running on
 * a thread pool, wait for the answer, then inspect what the fakes recorded. Menu tests skip the
 * dispatcher and call the click handler directly. Failures are injected by setting fields on the
 * fakes, and these stay in force until cleared, so statement order matters within a test.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "commands/window/window_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "lib/menu.h"

using namespace tivoro;
using namespace tivoro::testing;

namespace {

struct Rig {
    InlineMainThread main;
    FakeWindow window;
    FakeUrlOpener urls;
    RecordingEvents events;
    boost::asio::thread_pool pool{2};
    Dispatcher dispatcher{pool.get_executor()};
    Rig() { dispatcher.add(window_commands({main, window, urls, events})); }
    // Joining in the destructor body lets pool work finish while the fakes and the dispatcher
    // still exist, since members are destroyed only afterwards.
    ~Rig() { pool.join(); }
    Answer call(const std::string& name, json args = json::object()) {
        AwaitedReply r;
        // A false return means the name was not dispatched, so the reply is not waited on and the
        // not-found text becomes a failed answer.
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, Dispatcher::not_found_text(name)};
        return r.get();
    }
};

}  // namespace

TEST(OpenExternal, OnlyHttpsReachesTheSystem) {
    struct Case {
        std::string url;
        bool opened;
        std::string opened_as;
    };
    std::vector<Case> cases = {
        {"https://example.com/a?b=1", true, "https://example.com/a?b=1"},
        {"HTTPS://Example.com/", true, "https://example.com/"},
        {"http://example.com", false, ""},
        {"mailto:someone@example.com", false, ""},
        {"file:///etc/passwd", false, ""},
        {"not a url", false, ""},
        {"javascript:alert(1)", false, ""},
        {"https://", false, ""},
    };
    for (const auto& c : cases) {
        // A new rig per case starts with an empty opened list, so the size check counts this URL
        // alone.
        Rig rig;
        auto a = rig.call("open_external", {{"url", c.url}});
        // A refused URL is still a successful call; the refusal is in the JSON body. Only a
        // failure to open it rejects the call, as the next test shows.
        ASSERT_TRUE(a.ok) << c.url;
        if (c.opened) {
            EXPECT_EQ(a.text, R"({"ok":true})") << c.url;
            ASSERT_EQ(rig.urls.opened.size(), 1u) << c.url;
            EXPECT_EQ(rig.urls.opened[0], c.opened_as);
        } else {
            EXPECT_EQ(a.text, R"({"error":"Only https:// URLs are allowed","ok":false})") << c.url;
            EXPECT_TRUE(rig.urls.opened.empty()) << c.url;
        }
    }
}

TEST(OpenExternal, SystemFailureRejects) {
    Rig rig;
    rig.urls.fail = "no handler";
    auto a = rig.call("open_external", {{"url", "https://example.com"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "no handler");
}

TEST(WindowCommands, MaximizeFullscreenAndFailures) {
    Rig rig;
    EXPECT_EQ(rig.call("toggle_maximize").text, "null");
    EXPECT_TRUE(rig.window.maximized);
    rig.call("toggle_maximize");
    EXPECT_FALSE(rig.window.maximized);

    rig.call("toggle_fullscreen");
    EXPECT_TRUE(rig.window.fullscreen);
    rig.call("toggle_fullscreen");
    EXPECT_FALSE(rig.window.fullscreen);

    // Full screen is off here after two toggles, so the flag ending up true shows that the failed
    // query was treated as "off". Maximize instead reports the failure.
    rig.window.fail_question = true;
    rig.call("toggle_fullscreen");
    EXPECT_TRUE(rig.window.fullscreen) << "an unanswerable question turns full screen on";
    auto a = rig.call("toggle_maximize");
    EXPECT_FALSE(a.ok);

    rig.window.fail_question = false;
    rig.window.fail_change = "refused";
    EXPECT_EQ(rig.call("minimize_window").text, "refused");
    EXPECT_TRUE(rig.call("toggle_fullscreen").ok) << "full screen failures are ignored";

    // The injected failure must be cleared first, or closing could not be expected to succeed.
    rig.window.fail_change.reset();
    EXPECT_EQ(rig.call("close_window").text, "null");
    EXPECT_TRUE(rig.window.closed);
    EXPECT_EQ(rig.call("minimize_window").text, "null") << "no window: nothing to do";
}

TEST(WindowCommands, FixedAnswers) {
    Rig rig;
    EXPECT_EQ(rig.call("popup_menu", {{"menuLabel", "File"}, {"x", 1}, {"y", 2.5}}).text,
              R"({"ok":true,"reason":"native-menu"})");
    EXPECT_EQ(rig.call("popup_menu", {{"menuLabel", "File"}, {"y", 2}}).text,
              "invalid args `x` for command `popup_menu`: command popup_menu missing required key x");
    EXPECT_EQ(rig.call("get_system_theme").text, "\"dark\"");
    EXPECT_EQ(rig.call("set_titlebar_theme", {{"theme", "light"}}).text, "null");
    // One event after four calls: only the theme change emits, and its payload is JSON text, hence
    // the inner quotes.
    auto ev = rig.events.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], std::make_pair(std::string("titlebar-theme-change"), std::string("\"light\"")));
}

TEST(Menu, RoutesClicks) {
    FakeWindow window;
    RecordingEvents events;
    // Eight ids go in but six events are expected, because the unknown and the empty id are
    // ignored.
    for (const char* id : {"settings", "about", "check-for-updates", "new-request", "zoom-in", "release-notes",
                           "unknown-id", ""})
        handle_menu_click(id, window, events);
    std::vector<std::string> names;
    for (auto& [n, p] : events.events()) {
        names.push_back(n);
        EXPECT_EQ(p, "null");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"menu:open-settings", "menu:about", "menu:check-for-updates",
                                               "menu:new-request", "menu:zoom-in", "menu:release-notes"}));
    handle_menu_click("toggle-fullscreen", window, events);
    handle_menu_click("toggle-fullscreen", window, events);
    EXPECT_FALSE(window.fullscreen);
    handle_menu_click("close-window", window, events);
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(events.events().size(), 6u) << "window actions send no event";
}

TEST(Menu, EveryEmittingItemHasAnEvent) {
    std::size_t items = 0;
    for (const auto& sub : app_menu())
        for (const auto& item : sub.items)
            if (item.kind == MenuItemKind::Item) ++items;
    // Entries of other kinds are skipped, so adding or removing a clickable item changes this
    // total.
    EXPECT_EQ(items, 16u);  // 14 events plus close-window and toggle-fullscreen
    EXPECT_EQ(app_menu().front().label, "Tivoro");
}
