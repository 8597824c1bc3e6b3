/*
 * Builds the table of window commands. Bodies that touch the window, the URL opener or the event
 * sink read their arguments first, then post the work to the main thread and settle the reply
 * inside that posted task. The two sync_command bodies answer on whichever thread runs them.
 * Posted tasks reach their objects through the references in WindowDeps, so those objects must
 * outlive every queued task.
 */
#include "commands/window/window_commands.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace tivoro {

std::optional<std::string> normalized_https_url(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return std::nullopt;
    // The flag lets schemes libcurl does not support parse too; the https comparison below refuses
    // them. No default scheme is requested, so "example.com" alone fails here.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    std::string s(scheme);
    curl_free(scheme);
    if (s != "https") return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    std::string h(host);
    curl_free(host);
    // Hosts compare case-insensitively; write them the way a URL parser normalises them.
    for (auto& ch : h) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (h.empty() || curl_url_set(url.get(), CURLUPART_HOST, h.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* full = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
    std::string out(full);
    curl_free(full);
    return out;
}

void toggle_fullscreen_now(MainWindow& window) {
    if (!window.exists()) return;
    auto now = window.is_fullscreen();
    (void)window.set_fullscreen(now ? !*now : true);
}

namespace {

// Runs `op` on the UI thread and settles the reply there: null, or the failure's text.
CommandBody on_window(WindowDeps deps, std::function<std::optional<std::string>(MainWindow&)> op) {
    return [deps, op](CommandCall& call) {
        // `call` belongs to the caller and may be gone when the posted task runs, so the task
        // keeps its own Reply copy, which shares the same settle-once state.
        auto reply = call.reply;
        deps.main.post([deps, op, reply] {
            if (!deps.window.exists()) {
                reply.resolve(nullptr);
                return;
            }
            if (auto err = op(deps.window)) reply.reject(*err);
            else reply.resolve(nullptr);
        });
    };
}

}  // namespace

CommandTable window_commands(WindowDeps d) {
    CommandTable t;
    t.push_back({"toggle_maximize", on_window(d, [](MainWindow& w) -> std::optional<std::string> {
                     auto max = w.is_maximized();
                     // An unreadable state rejects the call, because there is nothing to invert.
                     // toggle_fullscreen differs: it falls back to on and resolves null.
                     if (!max) return std::string("failed to read the window's maximized state");
                     return w.set_maximized(!*max);
                 })});
    t.push_back({"minimize_window", on_window(d, [](MainWindow& w) { return w.minimize(); })});
    t.push_back({"close_window", on_window(d, [](MainWindow& w) { return w.close(); })});
    t.push_back({"toggle_fullscreen", [d](CommandCall& call) {
                     auto reply = call.reply;
                     d.main.post([d, reply] {
                         toggle_fullscreen_now(d.window);
                         reply.resolve(nullptr);
                     });
                 }});
    t.push_back({"open_external", [d](CommandCall& call) {
                     auto url = call.args.os_text("url");
                     auto safe = normalized_https_url(url);
                     if (!safe) {
                         // A refused URL resolves with ok false, while a failure of the opener
                         // below rejects, so the page sees two different outcomes.
                         call.reply.resolve({{"ok", false}, {"error", "Only https:// URLs are allowed"}});
                         return;
                     }
                     auto reply = call.reply;
                     d.main.post([d, reply, target = *safe] {
                         if (auto err = d.urls.open(target)) reply.reject(*err);
                         else reply.resolve({{"ok", true}});
                     });
                 }});
    t.push_back({"popup_menu", sync_command([](const Args& a) -> json {
                     // These reads only validate: a missing or mistyped argument throws, and the
                     // values are dropped.
                     a.text("menuLabel");
                     a.number("x");
                     a.number("y");
                     return {{"ok", true}, {"reason", "native-menu"}};
                 })});
    t.push_back({"set_titlebar_theme", [d](CommandCall& call) {
                     auto theme = call.args.text("theme");
                     auto reply = call.reply;
                     d.main.post([d, reply, theme] {
                         // An empty std::function throws when called, so this optional hook is
                         // tested first.
                         if (d.follow_theme) d.follow_theme(theme);
                         if (d.window.exists()) emit_json_event(d.events, "titlebar-theme-change", theme);
                         reply.resolve(nullptr);
                     });
                 }});
    t.push_back({"get_system_theme", sync_command([](const Args&) -> json { return "dark"; })});
    return t;
}

}  // namespace tivoro
