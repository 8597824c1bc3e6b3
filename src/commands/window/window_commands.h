#pragma once
#include <functional>
#include <optional>
#include <string>

#include "ipc/command.h"
#include "ipc/events.h"
#include "platform/main_thread.h"
#include "platform/url_opener.h"
#include "platform/window.h"

namespace tivoro {

struct WindowDeps {
    MainThread& main;
    MainWindow& window;
    UrlOpener& urls;
    EventSink& events;
    // Native parts the page does not draw (file dialogs) take the page's theme; UI thread.
    std::function<void(const std::string&)> follow_theme = {};
};

CommandTable window_commands(WindowDeps deps);

// The URL re-serialised when it parses as an absolute https URL, else nothing.
std::optional<std::string> normalized_https_url(const std::string& text);

// Full screen to the opposite of what it is; on when the question fails. Failures are ignored.
void toggle_fullscreen_now(MainWindow& window);

}  // namespace tivoro
