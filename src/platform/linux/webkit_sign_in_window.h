#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/sign_in_window.h"

namespace tivoro {

// Window "oauth2-popup": its own GtkWindow, web context and user content
// manager. The context does not know the page's scheme and the content manager
// has no message handler, so nothing shown here can reach the host.
// The target of a load WebKit refused for its port, read from the console text
// the sign-in extension forwards ("Not allowed to use restricted network port
// N: URL"); nothing when the text is not that report. WebKit shortens a long
// URL by cutting out its middle: then only its beginning is known.
struct RefusedLoad {
    std::string url;  // the whole URL, or its beginning when `shortened`
    bool shortened = false;
};
std::optional<RefusedLoad> refused_port_target(std::string_view console_text);

class WebKitSignInWindow : public SignInWindow {
public:
    explicit WebKitSignInWindow(AppPaths paths);
    ~WebKitSignInWindow() override;

    std::optional<std::string> open(const std::string& url, Handlers handlers) override;
    void close() override;

    struct Popup;

private:
    void* context_ = nullptr;  // WebKitWebContext*, made on first use
    AppPaths paths_;
    Popup* current_ = nullptr;
};

}  // namespace tivoro
