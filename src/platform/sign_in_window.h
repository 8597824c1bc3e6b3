#pragma once
#include <functional>
#include <optional>
#include <string>

namespace tivoro {

// The OAuth sign-in popup: a window of its own whose web view shows a
// provider's pages, with no way to reach the host. Every call happens on the
// UI thread, and so do the handlers.
class SignInWindow {
public:
    struct Handlers {
        // Sees every navigation the popup starts: link clicks, scripts, server
        // redirects and new-window requests. Answering true stops it unloaded.
        std::function<bool(const std::string& url)> intercept;
        // A navigation the web view refused whose URL it reports only shortened:
        // the beginning of it. Answering true ends the sign-in (the code is lost).
        std::function<bool(const std::string& url_head)> unreadable;
        // The window is gone, whoever closed it.
        std::function<void()> closed;
    };

    virtual ~SignInWindow() = default;
    // Opens the popup on `url`; std::nullopt, or the window system's error text.
    virtual std::optional<std::string> open(const std::string& url, Handlers handlers) = 0;
    // Closes the popup soon, if one is open; its `closed` handler still runs.
    virtual void close() = 0;
};

}  // namespace tivoro
