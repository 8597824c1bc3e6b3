#pragma once
// The opening handshake of a subscription, checked and taken apart before any
// socket exists: where to connect, what to ask for, and which headers to add.
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tivoro::graphql_ws {

inline constexpr const char* kSubprotocol = "graphql-transport-ws";

struct HandshakeRequest {
    std::string scheme;       // as written in the URL, lower case ("ws", "wss", or anything else)
    std::string host;         // for name resolution and certificate checks: no brackets
    std::string port;         // explicit, or the scheme's default
    std::string host_header;  // Host: the URL's host, with the port when it is not the default
    std::string target;       // path and query
    std::vector<std::pair<std::string, std::string>> headers;  // the caller's, in order

    bool secure() const { return scheme == "wss"; }
    bool supported_scheme() const { return scheme == "ws" || scheme == "wss"; }
};

// A request, or the text the command rejects with.
using HandshakeBuild = std::variant<HandshakeRequest, std::string>;

HandshakeBuild build_handshake(const std::string& url, std::vector<std::pair<std::string, std::string>> headers);

// The longest header name or value the handshake writer can hold.
inline constexpr std::size_t kMaxHeaderTextBytes = 65533;

bool is_header_name(const std::string& name);
// Refuses control characters (CR, LF and NUL among them) other than tab.
bool is_header_value(const std::string& value);

// The caller's header that would repeat a header the handshake writes itself, if any.
std::string repeated_handshake_header(const HandshakeRequest& request);

}  // namespace tivoro::graphql_ws
