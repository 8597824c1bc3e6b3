// The yardstick of the start-up benchmark: the least a GTK + WebKitGTK program
// can do to show a page and answer one IPC call. Same window size, a custom
// scheme serving one page, a reply-capable message handler answering at once on
// the main thread, the probe of the real program, and its painting mode (no
// compositing where GL would run in software).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "platform/linux/painting_mode.h"
#include "platform/linux/startup_probe.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare</title>"
    "<style>html,body{height:100%;margin:0;background:#16171b;color:#e6e7ea;font-family:sans-serif}"
    "div{height:100%;display:flex;align-items:center;justify-content:center}</style></head>"
    "<body><div data-testid=\"app-shell\"><h1>Bare</h1></div></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
}

gboolean answer(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":\"dark\"}");
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
}

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tivoro", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tivoro", G_CALLBACK(answer), nullptr);
    if (tivoro::startup_probe_wanted()) tivoro::install_startup_probe(content);

    WebKitSettings* settings = webkit_settings_new();
    if (tivoro::gl_runs_in_software())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    GtkApplication* app = gtk_application_new("com.quillbend.tivoro.bare", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    int rc = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return rc;
}
