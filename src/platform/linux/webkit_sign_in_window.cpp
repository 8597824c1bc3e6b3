#include "platform/linux/webkit_sign_in_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace tivoro {

namespace {
constexpr const char* kLabel = "oauth2-popup";
constexpr const char* kTitle = "Sign in";
constexpr int kWidth = 600, kHeight = 700;
}  // namespace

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
    g_signal_connect(p->view, "create", G_CALLBACK(on_create), p);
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
