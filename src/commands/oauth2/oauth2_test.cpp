/*
 * Checks redirect matching and query decoding directly, then drives the oauth2_authorize command
 * through a Dispatcher on a thread pool with a fake popup. A test starts a call, waits until the
 * popup is open, plays the provider or the user by navigating or closing it, and reads the reply
 * from a future. The wait matters because the popup has no handlers until open() has stored them.
 * The expected answers show that a sign-in ends once, whichever event comes first, and that its
 * slot is free again afterwards.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <thread>

#include "commands/oauth2/oauth2_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"

using namespace tivoro;
using namespace tivoro::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Plays the popup: the test navigates it and closes it.
class FakeSignInWindow : public SignInWindow {
public:
    // While set, open() returns this text and stores neither the URL nor the handlers, so the
    // popup counts as never opened.
    std::optional<std::string> fail_open;
    std::vector<std::string> opened;
    // Counts the calls to close(), even on a popup that is already shut. user_closes() and lose()
    // leave it alone, so it shows what the command itself asked for.
    int close_requests = 0;
    bool is_open = false;

    std::optional<std::string> open(const std::string& url, Handlers h) override {
        std::lock_guard lock(mutex_);
        if (fail_open) return fail_open;
        opened.push_back(url);
        handlers_ = std::move(h);
        is_open = true;
        return std::nullopt;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        ++close_requests;
        // A repeated close request is counted but sends no second notice.
        if (!is_open) return;
        is_open = false;
        // The closed handler is moved out before the rest are cleared. Clearing drops the
        // references that the other two handlers hold to the pending sign-in.
        auto closed = std::move(handlers_.closed);
        handlers_ = {};
        // The window's own destroy notice comes after the close request, as it does for real.
        if (closed) std::thread([closed] { closed(); }).detach();
    }
    // A navigation the provider's page starts; answers whether the popup stopped it.
    bool navigate(const std::string& url) {
        std::function<bool(const std::string&)> f;
        {
            std::lock_guard lock(mutex_);
            // Copied so that it can run after the lock is released. The handler may lead to
            // close(), which takes the same mutex and clears handlers_; a std::mutex cannot be
            // locked again by the thread that holds it, and the copy keeps the running function
            // alive.
            f = handlers_.intercept;
        }
        // After a close the handlers are empty, so a late navigation reaches nobody and gives
        // false.
        return f && f(url);
    }
    // A refused navigation whose URL is known only by its beginning.
    bool refuse_shortened(const std::string& head) {
        std::function<bool(const std::string&)> f;
        {
            std::lock_guard lock(mutex_);
            f = handlers_.unreadable;
        }
        return f && f(head);
    }
    // Runs the closed handler on the calling thread, so the notice has been handled by the time
    // this returns. close() differs by sending it from another thread.
    void user_closes() {
        std::function<void()> closed;
        {
            std::lock_guard lock(mutex_);
            is_open = false;
            closed = std::move(handlers_.closed);
            handlers_ = {};
        }
        if (closed) closed();
    }
    // The popup vanishes without its destroy notice.
    void lose() {
        std::lock_guard lock(mutex_);
        is_open = false;
        handlers_ = {};
    }
    // Polls up to 500 times with 2 ms between, so it gives up after about a second.
    bool wait_open() {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (is_open) return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    std::mutex mutex_;
    Handlers handlers_;
};

// Holds one command table and what it needs. The window and main thread are declared before the
// pool, so they are destroyed after it, as the command keeps references to both.
struct Rig {
    InlineMainThread main;
    FakeSignInWindow window;
    boost::asio::thread_pool pool{2};
    Dispatcher dispatcher{pool.get_executor()};
    explicit Rig(std::chrono::milliseconds timeout = 300s) {
        dispatcher.add(oauth2_commands({pool.get_executor(), main, window, timeout}));
    }
    ~Rig() {
        // stop() comes first because join() alone would wait for outstanding work, and an armed
        // 300 s deadline counts as such. Joining here also ends the worker threads before any
        // member is destroyed.
        pool.stop();
        pool.join();
    }
    AwaitedReply start(const std::string& auth, const std::string& redirect) {
        AwaitedReply r;
        dispatcher.dispatch("oauth2_authorize", {{"authorizationUrl", auth}, {"redirectUri", redirect}}, r.reply);
        return r;
    }
};

// Waits up to t for a reply. Checks that nothing was answered pass a short t, since they always
// use up the whole wait.
bool answered(const AwaitedReply& r, std::chrono::milliseconds t = 2s) {
    return r.future.wait_for(t) == std::future_status::ready;
}

const std::string kAuth = "https://id.example.com/authorize?client_id=c&state=s";
const std::string kRedirect = "http://127.0.0.1:7777/callback";

}  // namespace

// The userinfo case works because everything before the @ is parsed as the user, which leaves
// evil.test as the host to compare. The redirect with ?x=1 matches a URL without it because the
// query is not compared.
TEST(OAuth2Redirect, MatchesSchemeHostPortAndPathAtASlash) {
    struct Case {
        std::string redirect, url;
        bool match;
    };
    std::vector<Case> cases = {
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7777/callback?code=a", true},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7777/callback", true},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7777/callback#access_token=t", true},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7777/callback/step", true},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7777/callbackevil?code=a", false},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7777/", false},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.1:7778/callback?code=a", false},
        {"http://127.0.0.1:7777/callback", "https://127.0.0.1:7777/callback?code=a", false},
        {"http://127.0.0.1:7777/callback", "http://127.0.0.2:7777/callback?code=a", false},
        // A sign-in page on another port of localhost whose port begins with the redirect's.
        {"http://localhost:80", "http://localhost:8080/login", false},
        {"http://localhost:80", "http://localhost/?code=a", true},
        {"http://localhost", "http://localhost:80/x?code=a", true},
        // A bare origin matches every path of that origin.
        {"https://app.example.com", "https://app.example.com/?code=a", true},
        {"https://app.example.com", "https://app.example.com/any/where", true},
        {"https://app.example.com", "https://app.example.com.evil.test/?code=a", false},
        {"https://app.example.com/", "https://app.example.com/cb", true},
        {"https://App.Example.com/cb", "https://app.example.com/cb?code=a", true},
        {"https://app.example.com/CB", "https://app.example.com/cb?code=a", false},
        // Userinfo cannot pass another host off as the redirect's.
        {"https://app.example.com/cb", "https://app.example.com@evil.test/cb?code=a", false},
        {"https://app.example.com/cb/", "https://app.example.com/cb/x", true},
        {"https://app.example.com/cb?x=1", "https://app.example.com/cb?code=a", true},
        // Custom schemes without a host compare as text at a boundary.
        {"com.example.app:/oauth2redirect", "com.example.app:/oauth2redirect?code=a", true},
        {"com.example.app:/oauth2redirect", "com.example.app:/oauth2redirectx?code=a", false},
        {"myapp://callback", "myapp://callback?code=a", true},
        {"myapp://callback", "myapp://callbackx?code=a", false},
        {"", "http://127.0.0.1:7777/callback", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oauth2::is_redirect_target(c.url, c.redirect), c.match) << c.redirect << " vs " << c.url;
}

// In the first case the second code replaces a, then %2B becomes a plus sign and the bare plus a
// space, giving b+c d. In %FF%C3 the first byte cannot start a sequence and the second lacks its
// continuation, so each becomes its own replacement character.
TEST(OAuth2Redirect, QueryValuesAreFormDecodedAndTheLastOneWins) {
    struct Case {
        std::string url;
        json code, state, error, description;
    };
    std::vector<Case> cases = {
        {"http://h/cb?code=a&code=b%2Bc+d", "b+c d", nullptr, nullptr, nullptr},
        {"http://h/cb?code=abc&state=xyz", "abc", "xyz", nullptr, nullptr},
        {"http://h/cb?code", "", nullptr, nullptr, nullptr},
        {"http://h/cb?&&code=1&&", "1", nullptr, nullptr, nullptr},
        {"http://h/cb?error=access_denied&error_description=User+said+%22no%22", nullptr, nullptr, "access_denied",
         "User said \"no\""},
        {"http://h/cb#access_token=t&state=s", nullptr, nullptr, nullptr, nullptr},
        {"http://h/cb?state=q#code=frag", nullptr, "q", nullptr, nullptr},
        {"http://h/cb?code=a=b", "a=b", nullptr, nullptr, nullptr},
        {"http://h/cb?code=%zz%4", "%zz%4", nullptr, nullptr, nullptr},
        {"http://h/cb?code=%C3%A9", "\xC3\xA9", nullptr, nullptr, nullptr},
        {"http://h/cb?code=%FF%C3", "\xEF\xBF\xBD\xEF\xBF\xBD", nullptr, nullptr, nullptr},
        {"http://h/cb?c%6Fde=enc", "enc", nullptr, nullptr, nullptr},
        {"http://h/cb?other=1", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = oauth2::redirect_result(c.url);
        EXPECT_EQ(r["code"], c.code);
        EXPECT_EQ(r["state"], c.state);
        EXPECT_EQ(r["error"], c.error);
        EXPECT_EQ(r["error_description"], c.description);
        // The URL is echoed with its escapes undecoded; these are all ASCII, so the UTF-8 repair
        // leaves them unchanged.
        EXPECT_EQ(r["redirectUrl"], c.url);
        // Four query fields plus redirectUrl: an unknown parameter such as other=1 adds no key.
        EXPECT_EQ(r.size(), 5u);
    }
}

TEST(OAuth2Authorize, RedirectAnswersTheResultAndClosesThePopup) {
    Rig rig;
    auto r = rig.start(kAuth, kRedirect);
    ASSERT_TRUE(rig.window.wait_open());
    EXPECT_EQ(rig.window.opened, std::vector<std::string>{kAuth});
    // A page of the provider's own is let through, and the call stays unanswered.
    EXPECT_FALSE(rig.window.navigate("https://id.example.com/login"));
    EXPECT_FALSE(answered(r, 50ms));
    EXPECT_TRUE(rig.window.navigate(kRedirect + "?code=abc&state=s"));
    ASSERT_TRUE(answered(r));
    auto a = r.get();
    ASSERT_TRUE(a.ok) << a.text;
    // Both sides are parsed, so the comparison does not depend on key order or spacing.
    EXPECT_EQ(json::parse(a.text),
              json::parse(R"({"code":"abc","error":null,"error_description":null,"redirectUrl":"http://127.0.0.1:7777/callback?code=abc&state=s","state":"s"})"));
    EXPECT_EQ(rig.window.close_requests, 1);
    EXPECT_FALSE(rig.window.is_open);
}

// The expected close requests follow from who ended the sign-in. A user who closes the popup
// leaves nothing to close, so 0; a redirect or a deadline has to take the popup down, so 1. In the
// last case the closing has already emptied the handlers, so the late redirect finds none to call.
TEST(OAuth2Authorize, EndsInExactlyOneAnswer) {
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        std::function<void(FakeSignInWindow&)> act;
        std::string answer;
        int close_requests;
    };
    std::vector<Case> cases = {
        {"user closes the popup", 300s, [](FakeSignInWindow& w) { w.user_closes(); }, R"({"error":"window_closed"})", 0},
        {"deadline passes", 80ms, [](FakeSignInWindow&) {}, R"({"error":"timeout"})", 1},
        {"redirect, then the window's own closing",
         300s,
         [](FakeSignInWindow& w) {
             w.navigate(kRedirect + "?code=1");
             w.user_closes();
         },
         R"({"code":"1","error":null,"error_description":null,"redirectUrl":"http://127.0.0.1:7777/callback?code=1","state":null})",
         1},
        {"closed, then a late redirect",
         300s,
         [](FakeSignInWindow& w) {
             w.user_closes();
             w.navigate(kRedirect + "?code=late");
         },
         R"({"error":"window_closed"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.timeout);
        auto r = rig.start(kAuth, kRedirect);
        // In the deadline case the popup has to be seen open within its 80 ms, before the timeout
        // closes it again.
        ASSERT_TRUE(rig.window.wait_open());
        c.act(rig.window);
        ASSERT_TRUE(answered(r));
        // Compared as exact text, which works because nlohmann::json keeps object keys in sorted
        // order when it writes them.
        EXPECT_EQ(r.get().text, c.answer);
        // A closed window and a timeout count as results with an error field, not as rejected
        // calls.
        EXPECT_TRUE(r.get().ok);
        // The deadline answers before it asks for the close, so the reply can be seen first. The
        // pause lets that request arrive, and would also reveal a surplus one.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(rig.window.close_requests, c.close_requests);
    }
}

TEST(OAuth2Authorize, RefusesBadUrlsWithoutOpeningAWindow) {
    struct Case {
        std::string url;
        std::string text_part;
    };
    // The two texts mark two stages. javascript: and data: have no slash after the colon, so curl
    // cannot parse them; file: and tivoro: do parse and are then refused for their scheme.
    std::vector<Case> cases = {
        {"/relative/authorize", "invalid authorization URL"},
        {"not a url", "invalid authorization URL"},
        {"javascript:alert(1)", "invalid authorization URL"},
        {"file:///etc/passwd", "Only http and https"},
        {"tivoro://localhost/index.html", "Only http and https"},
        {"data:text/html,hi", "invalid authorization URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Rig rig;
        auto r = rig.start(c.url, kRedirect);
        ASSERT_TRUE(answered(r));
        EXPECT_FALSE(r.get().ok);
        EXPECT_NE(r.get().text.find(c.text_part), std::string::npos) << r.get().text;
        // The refusal has to come before the popup is touched, not just end in an error.
        EXPECT_TRUE(rig.window.opened.empty());
    }
}

TEST(OAuth2Authorize, WindowSystemFailureRejectsWithItsText) {
    Rig rig;
    // Set before the call starts, because open() reads it from within the command.
    rig.window.fail_open = "cannot open display";
    auto r = rig.start(kAuth, kRedirect);
    ASSERT_TRUE(answered(r));
    EXPECT_FALSE(r.get().ok);
    EXPECT_EQ(r.get().text, "cannot open display");
    // The failed call does not hold the sign-in slot.
    rig.window.fail_open.reset();
    // The retry can start at once: the slot is freed before the rejection is sent, so a caller
    // that has seen the answer is not refused as busy.
    auto again = rig.start(kAuth, kRedirect);
    ASSERT_TRUE(rig.window.wait_open());
    rig.window.user_closes();
    ASSERT_TRUE(answered(again));
    EXPECT_EQ(again.get().text, R"({"error":"window_closed"})");
}

TEST(OAuth2Authorize, SecondConcurrentSignInIsRefusedUntilTheFirstEnds) {
    Rig rig;
    auto first = rig.start(kAuth, kRedirect);
    ASSERT_TRUE(rig.window.wait_open());
    auto second = rig.start(kAuth, kRedirect);
    ASSERT_TRUE(answered(second));
    EXPECT_FALSE(second.get().ok);
    EXPECT_NE(second.get().text.find("already open"), std::string::npos);
    EXPECT_EQ(rig.window.opened.size(), 1u);
    // The refused call must leave the first one pending, with its popup still in use.
    EXPECT_FALSE(answered(first, 20ms));

    rig.window.navigate(kRedirect + "?code=1");
    ASSERT_TRUE(answered(first));
    // Started right after the first answer, which holds only while settling clears the busy flag
    // before replying.
    auto third = rig.start(kAuth, kRedirect);
    // Waits on the number of opened URLs rather than on wait_open(), because the count tells the
    // third call's popup from the first one's.
    for (int i = 0; i < 500 && rig.window.opened.size() < 2; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(rig.window.opened.size(), 2u);
    rig.window.user_closes();
    ASSERT_TRUE(answered(third));
    EXPECT_EQ(third.get().text, R"({"error":"window_closed"})");
}

// Once the popup's handlers are gone, the armed deadline still holds the pending sign-in.
// Destroying the pool at the end of the block discards that wait and with it the last reference,
// and the destructor sends internal_error. The reply is declared outside the block so that it
// outlives all of this.
TEST(OAuth2Authorize, LostWindowWithoutAnAnswerIsAnInternalError) {
    AwaitedReply r;
    {
        InlineMainThread main;
        FakeSignInWindow window;
        boost::asio::thread_pool pool{1};
        Dispatcher dispatcher{pool.get_executor()};
        dispatcher.add(oauth2_commands({pool.get_executor(), main, window, 300s}));
        dispatcher.dispatch("oauth2_authorize", {{"authorizationUrl", kAuth}, {"redirectUri", kRedirect}}, r.reply);
        ASSERT_TRUE(window.wait_open());
        // The popup vanishes without its destroy notice and the runtime shuts down.
        window.lose();
        // Stopping leaves the 300 s wait unfinished, so the timeout answer cannot come first.
        pool.stop();
        pool.join();
    }
    ASSERT_TRUE(answered(r));
    EXPECT_EQ(r.get().text, R"({"error":"internal_error"})");
}

TEST(OAuth2Authorize, MissingArgumentsAreArgumentErrors) {
    Rig rig;
    AwaitedReply r;
    rig.dispatcher.dispatch("oauth2_authorize", {{"authorizationUrl", kAuth}}, r.reply);
    EXPECT_EQ(r.get().text,
              "invalid args `redirectUri` for command `oauth2_authorize`: command oauth2_authorize missing required key redirectUri");
    // The missing argument is reported before any window is opened.
    EXPECT_TRUE(rig.window.opened.empty());
}

TEST(OAuth2Authorize, ShortenedRefusedRedirectEndsWithAnErrorOthersAreLeftAlone) {
    Rig rig;
    auto r = rig.start(kAuth, kRedirect);
    ASSERT_TRUE(rig.window.wait_open());
    // Another path, or a head cut before the redirect's path ends: not the redirect.
    EXPECT_FALSE(rig.window.refuse_shortened("http://127.0.0.1:7777/other?code=AAAA"));
    EXPECT_FALSE(rig.window.refuse_shortened("http://127.0.0.1:7777/call"));
    EXPECT_FALSE(answered(r, 50ms));
    // The head goes past the end of the redirect's path, which is enough to match. The 400
    // characters of the code must not show up in the answer, where code and redirectUrl are both
    // null.
    EXPECT_TRUE(rig.window.refuse_shortened(kRedirect + "?code=" + std::string(400, 'A')));
    ASSERT_TRUE(answered(r));
    auto a = r.get();
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(json::parse(a.text), json({{"code", nullptr},
                                         {"state", nullptr},
                                         {"error", "redirect_unreadable"},
                                         {"error_description", oauth2::kUnreadableRedirect},
                                         {"redirectUrl", nullptr}}));
    EXPECT_GE(rig.window.close_requests, 1);
}
