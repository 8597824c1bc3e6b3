#pragma once
#include <memory>

#include "platform/paths.h"
#include "platform/sign_in_window.h"

namespace tivoro {

// Window "oauth2-popup": its own GtkWindow, web context and user content
// manager. The context does not know the page's scheme and the content manager
// has no message handler, so nothing shown here can reach the host.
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
