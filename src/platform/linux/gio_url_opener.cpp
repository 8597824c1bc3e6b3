/*
 * Opens a URI in the desktop's default application through GIO; std::nullopt means the launch was
 * accepted, otherwise the error text comes back.
 */
#include "platform/linux/gio_url_opener.h"

#include <gio/gio.h>

namespace tivoro {

std::optional<std::string> GioUrlOpener::open(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
    std::string text = error ? error->message : "failed to open " + uri;
    if (error) g_error_free(error);
    return text;
}

}  // namespace tivoro
