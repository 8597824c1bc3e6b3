// The sign-in popup for real: WebKitGTK under a virtual display, against an
// OAuth 2.0 provider from npm on loopback.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <boost/asio/thread_pool.hpp>
#include <cstring>
#include <thread>

#include "commands/oauth2/oauth2_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "peer_process.h"
#include "platform/linux/glib_main_thread.h"
#include "platform/linux/webkit_sign_in_window.h"

using namespace tivoro;
using namespace tivoro::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Stays null when DISPLAY was already set. As a global it keeps the virtual X server running for
// the whole test run, since GTK stays connected to it after the first test.
std::unique_ptr<PeerProcess> g_display;

// Starts Xvfb when there is no display; answers whether GTK could start.
bool ensure_gtk() {
    // -1 means not tried, 0 failed, 1 ready. It is set to 0 before the attempt, so the early
    // return below is remembered too and later tests do not spend time trying again.
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    const char* d = std::getenv("DISPLAY");
    if ((!d || !*d) && program_on_path("Xvfb")) {
        // A display number nobody holds, picked by us: other test runs start servers at the same moment.
        bool up = false;
        // The start depends on the process id: pid 1234 gives 200 + 234 = 434, and the loop then
        // looks at 434 to 453 at most. A number that is already taken uses up one of the 20 tries
        // as well.
        for (int n = 200 + ::getpid() % 500, tries = 0; tries < 20 && !up; ++n, ++tries) {
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(sock) || std::filesystem::exists(lock)) continue;
            g_display = std::make_unique<PeerProcess>(std::vector<std::string>{
                "Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
            // Waits up to 200 * 25 ms = 5 s for the server's socket to appear, which is the sign
            // that it came up. After that the next number gets its turn, and assigning its process
            // destroys the previous one's object.
            for (int i = 0; i < 200 && !up; ++i) {
                std::this_thread::sleep_for(25ms);
                up = std::filesystem::exists(sock);
            }
            if (up) ::setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
        }
        if (!up) return false;
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // DISPLAY has to be set by now, because GTK reads it here. gtk_init_check reports a failure
    // where gtk_init would end the process, so the tests can still be skipped.
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
    // Hold the main context as the running application does; otherwise work posted
    // from the pool while this thread sleeps would run GTK on the pool thread.
    if (state == 1) g_main_context_acquire(g_main_context_default());
    return state == 1;
}

// The popup's GtkWindow, if one is on screen.
GtkWindow* find_popup() {
    // The caller owns the list but not the windows in it, hence g_list_free without releasing the
    // elements. A window without a role gives null, which must be ruled out before strcmp.
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        const char* role = gtk_window_get_role(w);
        if (role && std::strcmp(role, "oauth2-popup") == 0 && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
    }
    g_list_free(all);
    return found;
}

// Runs the provider script and takes its two base URLs from the JSON line it prints at start. If
// that line does not come, both strings stay empty; tests assert on one of them before they build
// any address from it.
struct Provider {
    std::unique_ptr<PeerProcess> proc;
    std::string provider, pages;
    Provider() {
        proc = std::make_unique<PeerProcess>(
            std::vector<std::string>{"node", (peers_dir() / "oauth_provider.mjs").string()});
        auto line = proc->wait_line([](const std::string& l) { return l.find("\"provider\"") != std::string::npos; });
        if (!line) return;
        auto j = json::parse(*line);
        provider = j["provider"].get<std::string>();
        pages = j["pages"].get<std::string>();
    }
    std::string redirect() const { return pages + "/oauth-callback"; }
};

// Everything one sign-in needs, wired as in the program. Member order matters: the dispatcher's
// commands are given the pool, `main` and `window`, so it is declared last and destroyed first.
struct Rig {
    GlibMainThread main;
    WebKitSignInWindow window{AppPaths{std::filesystem::temp_directory_path() / "tivoro-signin-test", "/tmp"}};
    boost::asio::thread_pool pool{2};
    Dispatcher dispatcher{pool.get_executor()};
    explicit Rig(std::chrono::milliseconds timeout = 300s) {
        dispatcher.add(oauth2_commands({pool.get_executor(), main, window, timeout}));
    }
    ~Rig() {
        // The condition is never true, so this runs the UI loop for the full 200 ms and lets work
        // already posted finish while the members still exist. The pool is joined next, so that no
        // worker runs into their destruction.
        pump(200ms, [] { return false; });
        pool.stop();
        pool.join();
    }
    // Runs the UI loop on this thread until `done` or the time is up.
    static bool pump(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        // `done` is tested before the clock, so a condition that already holds succeeds even with
        // a limit of zero. The iteration does not block; otherwise a quiet loop would keep both
        // checks from running.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Sends the command and runs the UI loop until the reply is there. Waiting on the future
    // directly would hang, because the popup lives on this same thread. `limit` is the test's own
    // patience, separate from the command's timeout set in the constructor; when it runs out the
    // answer has ok == false.
    Answer authorize(const std::string& url, const std::string& redirect, std::chrono::milliseconds limit = 30s) {
        AwaitedReply r;
        dispatcher.dispatch("oauth2_authorize", {{"authorizationUrl", url}, {"redirectUri", redirect}}, r.reply);
        if (!pump(limit, [&] { return r.future.wait_for(0s) == std::future_status::ready; }))
            return {false, "no answer in time"};
        return r.get();
    }
};

std::string encode(const std::string& s) {
    char* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
    std::string out(e);
    g_free(e);
    return out;
}

// A macro, because GTEST_SKIP and FAIL return from the function they are written in; inside a
// helper they would leave just the helper and the test would go on. With CI set, a missing peer is
// a failure, so the suite cannot pass by skipping itself.
#define REQUIRE_POPUP_PEERS()                                                                      \
    do {                                                                                           \
        bool ready = node_peers_ready() && ensure_gtk();                                           \
        if (!ready) {                                                                              \
            if (std::getenv("CI")) FAIL() << "the sign-in tests need Xvfb and npm ci in tests/peers"; \
            GTEST_SKIP() << "no display or tests/peers not installed";                            \
        }                                                                                          \
    } while (0)

// The page server would log a visit to the redirect; none may happen.
bool redirect_was_loaded(Provider& p) {
    // Absence can only be judged over a period: no matching log line within 200 ms counts as not
    // loaded.
    return p.proc->wait_line([](const std::string& l) { return l.find("/oauth-callback") != std::string::npos; }, 200ms)
        .has_value();
}

}  // namespace

// The whole path: the provider redirects with a code, the popup stops that navigation, and the
// command answers with the parts of the URL.
TEST(SignInWindow, ProviderRedirectAnswersCodeAndStateAndTheWindowIsGone) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.provider.empty());
    const std::string kRedirect = p.redirect();
    Rig rig;
    std::string url = p.provider + "/authorize?response_type=code&client_id=tivoro&state=st-42&redirect_uri=" +
                      encode(kRedirect);
    auto a = rig.authorize(url, kRedirect);
    ASSERT_TRUE(a.ok) << a.text;
    auto r = json::parse(a.text);
    ASSERT_TRUE(r["code"].is_string()) << a.text;
    EXPECT_EQ(r["code"].get<std::string>().size(), 36u);
    EXPECT_EQ(r["state"], "st-42");
    // Indexing a non-const json with a missing key yields null, so this holds both for an explicit
    // null and for an absent field.
    EXPECT_EQ(r["error"], nullptr);
    EXPECT_EQ(r["error_description"], nullptr);
    // With start position 0, rfind can match at the beginning alone, which makes this a prefix
    // test.
    EXPECT_EQ(r["redirectUrl"].get<std::string>().rfind(kRedirect + "?code=", 0), 0u) << a.text;
    // The answer may arrive before the window is destroyed, since close() works through the UI
    // loop. The loop therefore has to keep running for the popup to go away.
    EXPECT_TRUE(Rig::pump(3s, [] { return find_popup() == nullptr; })) << "the popup is still open";
    EXPECT_FALSE(redirect_was_loaded(p));
}

TEST(SignInWindow, DuplicateCodeAnswersTheLastOneDecoded) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.provider.empty());
    const std::string kRedirect = p.redirect();
    Rig rig;
    std::string url = p.provider + "/authorize?response_type=code&client_id=tivoro&state=s&scenario=dup-code&redirect_uri=" +
                      encode(kRedirect);
    auto a = rig.authorize(url, kRedirect);
    ASSERT_TRUE(a.ok) << a.text;
    // The expected value holds both a plus and a space, so decoding must not turn one into the
    // other.
    EXPECT_EQ(json::parse(a.text)["code"], "b+c d");
}

TEST(SignInWindow, PageThatClosesItselfAnswersWindowClosed) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.pages.empty());
    const std::string kRedirect = p.redirect();
    Rig rig;
    auto a = rig.authorize(p.pages + "/close-self", kRedirect);
    ASSERT_TRUE(a.ok) << a.text;
    // A closed window is a successful reply whose JSON carries the error, hence a.ok is true.
    // Comparing the exact text also rules out additional fields.
    EXPECT_EQ(a.text, R"({"error":"window_closed"})");
    // No pumping here, unlike in the other tests: this answer is caused by the window going away,
    // so it must be gone already.
    EXPECT_EQ(find_popup(), nullptr);
}

TEST(SignInWindow, ShortDeadlineAnswersTimeoutAndClosesThePopup) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.pages.empty());
    const std::string kRedirect = p.redirect();
    // The command's 5 s deadline comes well before the 30 s default limit of authorize(), so the
    // reply is the command's own timeout and not the test giving up.
    Rig rig(5000ms);
    auto a = rig.authorize(p.pages + "/stall", kRedirect);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, R"({"error":"timeout"})");
    EXPECT_TRUE(Rig::pump(3s, [] { return find_popup() == nullptr; }));
}

TEST(SignInWindow, ScriptNavigationsAndNewWindowRequestsAreCaughtToo) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.pages.empty());
    const std::string kRedirect = p.redirect();
    for (const char* path : {"/js-nav", "/open-window"}) {
        SCOPED_TRACE(path);
        Rig rig;
        // The page navigates straight to a finished redirect URL, so the code and state expected
        // below come from this address and not from the provider.
        auto a = rig.authorize(p.pages + path + "?to=" + encode(kRedirect + "?code=from-script&state=z"), kRedirect);
        ASSERT_TRUE(a.ok) << a.text;
        auto r = json::parse(a.text);
        EXPECT_EQ(r["code"], "from-script");
        EXPECT_EQ(r["state"], "z");
        EXPECT_TRUE(Rig::pump(3s, [] { return find_popup() == nullptr; }));
        EXPECT_FALSE(redirect_was_loaded(p));
    }
}

TEST(SignInWindow, SignInPageOnAnotherLocalPortIsNotTheRedirect) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.pages.empty());
    Rig rig;
    // The redirect shares the sign-in page's host and path but not its port.
    std::string provider_port = p.provider.substr(p.provider.rfind(':') + 1);
    // Sign-in starts at /callback on the page server, while the redirect is /callback on the
    // provider's port. A comparison that left out the port would take the very first load for the
    // redirect and answer without a code. The state "later" appears just in the second step, so
    // finding it shows that the first page was let through; the page server's log confirms that it
    // was really requested.
    const std::string callback = "http://127.0.0.1:" + provider_port + "/callback";
    std::string authorize = p.provider + "/authorize?response_type=code&client_id=tivoro&state=later&redirect_uri=" +
                            encode(callback);
    auto a = rig.authorize(p.pages + "/callback?to=" + encode(authorize), callback);
    ASSERT_TRUE(a.ok) << a.text;
    auto r = json::parse(a.text);
    EXPECT_EQ(r["state"], "later");
    EXPECT_TRUE(r["code"].is_string());
    EXPECT_TRUE(p.proc->wait_line([](const std::string& l) { return l.find("\"/callback\"") != std::string::npos; }, 1s));
}

TEST(SignInWindow, RedirectToAPortTheWebViewRefusesStillAnswers) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.provider.empty());
    // Ports browsers block, reached by the provider's redirect, by opening the target itself and
    // by a page script, which WebKit stops inside its web process where no view signal sees it.
    for (const char* callback : {"http://127.0.0.1:6000/callback", "http://127.0.0.1:9/callback"}) {
        const std::string target = std::string(callback) + "?code=blocked-code&state=blocked";
        for (const std::string& start : {p.provider + "/authorize?response_type=code&client_id=tivoro&state=blocked&redirect_uri=" +
                                             encode(callback),
                                         target, p.pages + "/js-nav?to=" + encode(target)}) {
            SCOPED_TRACE(start);
            Rig rig(20s);
            // The 15 s limit is below the rig's 20 s deadline, so a missed redirect fails as "no
            // answer in time" and cannot be mistaken for a timeout reply. The provider makes up
            // its own code in the first start, which is why the code is checked just for being a
            // string.
            auto a = rig.authorize(start, callback, 15s);
            ASSERT_TRUE(a.ok) << a.text;
            auto r = json::parse(a.text);
            EXPECT_EQ(r["state"], "blocked") << a.text;
            EXPECT_TRUE(r["code"].is_string()) << a.text;
            EXPECT_TRUE(Rig::pump(3s, [] { return find_popup() == nullptr; }));
        }
    }
}

// Script navigations to a refused port that carry no readable code: another
// port is not the redirect (the window stays until its deadline); a redirect
// URL too long for WebKit to report whole ends the call at once.
TEST(SignInWindow, ScriptNavigationsToARefusedPortWithoutAReadableCode) {
    REQUIRE_POPUP_PEERS();
    Provider p;
    ASSERT_FALSE(p.pages.empty());
    const std::string kRedirect = "http://127.0.0.1:6000/callback";
    // The first target differs from the redirect in its port alone, so its code must be ignored
    // until the 4 s deadline answers. The second is 30 + 6 + 1500 + 8 = 1544 characters long, too
    // long to be reported whole. Its 60 s deadline lies beyond the 20 s limit below, so the error
    // cannot come from a timeout.
    const struct {
        std::string target;
        std::chrono::milliseconds deadline;
        const char* error;
    } cases[] = {
        {"http://127.0.0.1:6665/callback?code=other&state=x", 4000ms, "timeout"},
        {kRedirect + "?code=" + std::string(1500, 'C') + "&state=s", 60s, "redirect_unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Rig rig(c.deadline);
        auto a = rig.authorize(p.pages + "/js-nav?to=" + encode(c.target), kRedirect, 20s);
        ASSERT_TRUE(a.ok) << a.text;
        EXPECT_EQ(json::parse(a.text)["error"], c.error) << a.text;
        EXPECT_TRUE(Rig::pump(3s, [] { return find_popup() == nullptr; }));
    }
}

TEST(SignInWindow, RefusedPortReportsAreReadStrictly) {
    // 36 characters of address, 475 A, 3 dots and 510 B make 1024. What is known for certain ends
    // before the dots, at 36 + 475 = 511, and that is the length of the beginning expected below.
    const std::string shortened = "http://127.0.0.1:6000/callback?code=" + std::string(475, 'A') + "..." + std::string(510, 'B');
    ASSERT_EQ(shortened.size(), 1024u);
    // Also 1024 characters (36 + 988) but without the dots: length alone does not mark a URL as
    // shortened. One more character makes the report invalid.
    const std::string whole = "http://127.0.0.1:6000/callback?code=" + std::string(988, 'A');
    ASSERT_EQ(whole.size(), 1024u);
    using R = RefusedLoad;
    // An empty target means the text must be turned down: a missing or seven-digit port, no colon
    // after it, no URL, anything following the URL, even a newline, or a different opening.
    const struct {
        std::string text;
        std::optional<RefusedLoad> target;
    } cases[] = {
        {"Not allowed to use restricted network port 6000: http://127.0.0.1:6000/callback?code=c&state=s",
         R{"http://127.0.0.1:6000/callback?code=c&state=s", false}},
        {"Not allowed to use restricted network port 9: http://127.0.0.1:9/cb", R{"http://127.0.0.1:9/cb", false}},
        {"Not allowed to use restricted network port 6000: " + whole, R{whole, false}},
        {"Not allowed to use restricted network port 6000: " + shortened, R{shortened.substr(0, 511), true}},
        {"Not allowed to use restricted network port 6000: " + whole + "A", std::nullopt},
        {"Not allowed to use restricted network port 6000: ", std::nullopt},
        {"Not allowed to use restricted network port : http://127.0.0.1:6000/cb", std::nullopt},
        {"Not allowed to use restricted network port 1234567: http://127.0.0.1:6000/cb", std::nullopt},
        {"Not allowed to use restricted network port 6000 http://127.0.0.1:6000/cb", std::nullopt},
        {"Not allowed to use restricted network port 6000: http://127.0.0.1:6000/cb extra", std::nullopt},
        {"Not allowed to use restricted network port 6000: http://127.0.0.1:6000/cb\n", std::nullopt},
        {"Blocked: http://127.0.0.1:6000/cb", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 90));
        auto got = refused_port_target(c.text);
        // Must be an ASSERT: the next line reads c.target whenever `got` is set, which is valid
        // only if both agree.
        ASSERT_EQ(got.has_value(), c.target.has_value());
        if (got) EXPECT_EQ(std::make_pair(got->url, got->shortened), std::make_pair(c.target->url, c.target->shortened));
    }
}
