#pragma once
// oauth2_authorize: the provider's sign-in page in a popup, answered by the
// first navigation to the redirect URI, the popup's closing, or a deadline.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ipc/command.h"
#include "platform/main_thread.h"
#include "platform/sign_in_window.h"

namespace tivoro {

struct OAuth2Deps {
    boost::asio::any_io_executor executor;
    MainThread& main;
    SignInWindow& window;
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
};

CommandTable oauth2_commands(OAuth2Deps deps);

namespace oauth2 {

// Whether a navigation to `url` is the redirect to `redirect_uri`: the same
// scheme, host and port, and the redirect's path or a path below it.
bool is_redirect_target(const std::string& url, const std::string& redirect_uri);

// {code, state, error, error_description, redirectUrl} from the redirect's query.
nlohmann::json redirect_result(const std::string& url);

// The description answered with "redirect_unreadable": the redirect was caught
// on a refused port, but the web view gave back only the beginning of its URL.
inline constexpr const char* kUnreadableRedirect =
    "The provider sent the sign-in window to the redirect URI on a port it refuses to load, with an address too long "
    "to read back. Use a redirect URI on another port.";

// application/x-www-form-urlencoded decoding of one name or value.
std::string form_decode(std::string_view text);

}  // namespace oauth2
}  // namespace tivoro
