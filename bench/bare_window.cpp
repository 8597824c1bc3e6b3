// The yardstick of the start-up benchmark: the least a GTK + WebKitGTK program
// can do to show a page and answer one IPC call. Same window size, a custom
// scheme serving one page, a reply-capable message handler answering at once on
// the main thread, the probe of the real program, and its painting mode (no
// compositing where GL would run in software). With TIVORO_BARE_PAGE naming a
// file, that file is served instead: the floor of a page's own cost (an input
// bench types into a page holding nothing else).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/painting_mode.h"
#include "platform/linux/startup_probe.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare</title>"
    "<style>html,body{height:100%;margin:0;background:#16171b;color:#e6e7ea;font-family:sans-serif}"
    "div{height:100%;display:flex;align-items:center;justify-content:center}</style></head>"
    "<body><div data-testid=\"app-shell\"><h1>Bare</h1></div></body></html>";

// The page served: kPage, or the file's text (read once, kept for the process).
const char* page = kPage;
gsize page_size = std::strlen(kPage);

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(page_size), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page_size), "text/html");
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
    // As the program does, so keys go to the page.
    if (page != kPage) gtk_widget_grab_focus(view);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* file = std::getenv("TIVORO_BARE_PAGE")) {
        gchar* text = nullptr;
        GError* error = nullptr;
        if (!g_file_get_contents(file, &text, &page_size, &error)) {
            std::fprintf(stderr, "bare_window: %s\n", error->message);
            g_error_free(error);
            return 2;
        }
        page = text;
    }
    GtkApplication* app = gtk_application_new("com.quillbend.tivoro.bare", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    int rc = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return rc;
}
