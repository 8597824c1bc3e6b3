#include "platform/linux/webkit_sign_in_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "webprocess/sign_in_watch.h"

namespace tivoro {

namespace {
constexpr const char* kLabel = "oauth2-popup";
constexpr const char* kTitle = "Sign in";
constexpr int kWidth = 600, kHeight = 700;
constexpr std::string_view kRefusedPort = "Not allowed to use restricted network port ";
// WebKit writes a longer URL as its first 511 and last 510 characters around "...".
constexpr std::size_t kShortenedLength = 1024, kShortenedAt = 511;

// The extension is built beside the program: <program folder>/webprocess.
std::filesystem::path extension_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path() / sign_in_watch::kFolder;
}
}  // namespace

std::optional<RefusedLoad> refused_port_target(std::string_view text) {
    if (text.substr(0, kRefusedPort.size()) != kRefusedPort) return std::nullopt;
    text.remove_prefix(kRefusedPort.size());
    std::size_t digits = 0;
    while (digits < text.size() && digits < 6 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 5 || text.substr(digits, 2) != ": ") return std::nullopt;
    std::string_view url = text.substr(digits + 2);
    if (url.empty() || url.size() > kShortenedLength) return std::nullopt;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    // A shortened URL has lost its middle, and the code with it.
    if (url.size() == kShortenedLength && url.substr(kShortenedAt, 3) == "...")
        return RefusedLoad{std::string(url.substr(0, kShortenedAt)), true};
    return RefusedLoad{std::string(url), false};
}

struct WebKitSignInWindow::Popup {
    WebKitSignInWindow* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    Handlers handlers;
    bool caught = false;         // the redirect was seen: nothing else loads
    bool closing = false;
    guint close_source = 0;

    // True when the navigation must not go on.
    bool check(const char* uri) {
        if (caught) return true;
        if (!uri || !handlers.intercept) return false;
        if (handlers.intercept(uri)) caught = true;
        return caught;
    }

    static void on_destroy(GtkWidget*, Popup* p) {
        if (p->close_source) g_source_remove(p->close_source);
        p->window = nullptr;
        p->view = nullptr;
        if (p->owner && p->owner->current_ == p) p->owner->current_ = nullptr;
        auto closed = std::move(p->handlers.closed);
        p->handlers = {};
        if (closed) closed();
        delete p;
    }
};

namespace {

using Popup = WebKitSignInWindow::Popup;

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Popup* p) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool stop = p->check(uri);
    // The popup never opens further windows.
    if (stop || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// A redirect that slipped past the policy check still never loads.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Popup* p) {
    if (event != WEBKIT_LOAD_REDIRECTED && event != WEBKIT_LOAD_STARTED) return;
    if (p->check(webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
}

// A navigation to a port the web view refuses fails before any policy check
// sees it: its target is still the redirect, and no error page is shown.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, Popup* p) {
    return p->check(failing_uri) ? TRUE : FALSE;
}

// The extension's report of a load refused inside the web process, which no
// signal above sees (a page script navigating to a refused port). Whatever it
// says is checked by the same rule as every other navigation.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, Popup* p) {
    const char* name = webkit_user_message_get_name(message);
    if (!name || std::string_view(name) != sign_in_watch::kBlockedLoadMessage) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
        gsize length = 0;
        const char* text = g_variant_get_string(params, &length);
        auto target = refused_port_target(std::string_view(text, length));
        if (target && !target->shortened && p->check(target->url.c_str())) webkit_web_view_stop_loading(view);
        if (target && target->shortened && !p->caught && p->handlers.unreadable && p->handlers.unreadable(target->url)) {
            p->caught = true;
            webkit_web_view_stop_loading(view);
        }
    }
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, Popup* p) {
    p->check(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

// window.close() from the provider's page.
void on_view_close(WebKitWebView*, Popup* p) {
    if (p->window) gtk_widget_destroy(p->window);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

}  // namespace

WebKitSignInWindow::WebKitSignInWindow(AppPaths paths) : paths_(std::move(paths)) {}

WebKitSignInWindow::~WebKitSignInWindow() {
    if (current_) current_->owner = nullptr;
    if (context_) g_object_unref(context_);
}

std::optional<std::string> WebKitSignInWindow::open(const std::string& url, Handlers handlers) {
    // One popup at a time: a window left from an earlier call goes first.
    if (current_ && current_->window) gtk_widget_destroy(current_->window);

    if (!context_) {
        namespace fs = std::filesystem;
        fs::path data = paths_.app_data / "signin-webview";
        const char* cache_home = std::getenv("XDG_CACHE_HOME");
        fs::path cache = (cache_home && *cache_home) ? fs::path(cache_home) : fs::path(g_get_home_dir()) / ".cache";
        cache = cache / paths_.app_data.filename() / "signin-webview";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        if (!context_) return std::string("failed to create the sign-in web context");
        if (auto folder = extension_folder(); !folder.empty() && std::filesystem::is_directory(folder))
            webkit_web_context_set_web_extensions_directory(static_cast<WebKitWebContext*>(context_), folder.c_str());
        // Provider pages carry codes, challenges and what the user typed: none of them go to a disk cache.
        webkit_web_context_set_cache_model(static_cast<WebKitWebContext*>(context_), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }

    auto* p = new Popup;
    p->owner = this;
    p->handlers = std::move(handlers);

    p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!p->window) {
        delete p;
        return std::string("failed to create the sign-in window");
    }
    gtk_window_set_title(GTK_WINDOW(p->window), kTitle);
    gtk_window_set_role(GTK_WINDOW(p->window), kLabel);
    gtk_widget_set_name(p->window, kLabel);
    gtk_window_set_default_size(GTK_WINDOW(p->window), kWidth, kHeight);
    gtk_window_set_position(GTK_WINDOW(p->window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, std::getenv("TIVORO_DEVTOOLS") != nullptr);
    // Script-opened windows must reach the policy check rather than be dropped before it.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    g_signal_connect(p->view, "decide-policy", G_CALLBACK(on_decide_policy), p);
    g_signal_connect(p->view, "load-changed", G_CALLBACK(on_load_changed), p);
    g_signal_connect(p->view, "load-failed", G_CALLBACK(on_load_failed), p);
    g_signal_connect(p->view, "create", G_CALLBACK(on_create), p);
    g_signal_connect(p->view, "user-message-received", G_CALLBACK(on_user_message), p);
    g_signal_connect(p->view, "close", G_CALLBACK(on_view_close), p);
    g_signal_connect(p->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(p->window, "destroy", G_CALLBACK(Popup::on_destroy), p);

    gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(p->view));
    current_ = p;
    webkit_web_view_load_uri(p->view, url.c_str());
    gtk_widget_show_all(p->window);
    return std::nullopt;
}

void WebKitSignInWindow::close() {
    Popup* p = current_;
    if (!p || !p->window || p->closing) return;
    p->closing = true;
    // Often asked from inside one of the view's own signal handlers: destroy it from the loop.
    p->close_source = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* popup = static_cast<Popup*>(data);
            popup->close_source = 0;
            if (popup->window) gtk_widget_destroy(popup->window);
            return G_SOURCE_REMOVE;
        },
        p);
}

}  // namespace tivoro
