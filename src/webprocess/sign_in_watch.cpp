// Web-process extension of the sign-in window's web context, and of no other.
//
// A page that sends the window to a port the web view refuses (a provider's
// script setting location to a redirect URI on port 6000, say) is stopped
// inside the web process before any policy check or load signal reaches the
// program; the only trace is the security error WebKit writes to the page's
// console. This forwards that text to the view, which reads the target from
// it and decides, by its own rule, whether it was the redirect.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "webprocess/sign_in_watch.h"

namespace {

constexpr const char kRefusedPort[] = "Not allowed to use restricted network port ";

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    // Only WebKit's own report: a page's console.error() has another source.
    if (webkit_console_message_get_source(message) != WEBKIT_CONSOLE_MESSAGE_SOURCE_SECURITY) return;
    const char* text = webkit_console_message_get_text(message);
    if (!text || std::strncmp(text, kRefusedPort, sizeof kRefusedPort - 1) != 0) return;
    WebKitUserMessage* out =
        webkit_user_message_new(tivoro::sign_in_watch::kBlockedLoadMessage, g_variant_new_string(text));
    webkit_web_page_send_message_to_view(page, out, nullptr, nullptr, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
