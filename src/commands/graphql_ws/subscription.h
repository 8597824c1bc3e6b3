#pragma once
// One subscription: a WebSocket speaking graphql-transport-ws, turned into
// "graphql-subscription-message" events until it is stopped or ends.
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/graphql_ws/handshake.h"
#include "ipc/events.h"
#include "state/app_state.h"

namespace boost::asio::ssl {
class context;
}

namespace tivoro::graphql_ws {

using json = nlohmann::json;

inline constexpr const char* kMessageEvent = "graphql-subscription-message";

struct Operation {
    std::string request_id;
    std::string query;
    json variables;       // null when none
    json operation_name;  // a text, or null when none
};

// Sets up certificate checks for wss; the default trusts the system's roots only.
using TlsSetup = std::function<void(boost::asio::ssl::context&)>;
void trust_system_roots(boost::asio::ssl::context& ctx);

// Starts the task on `executor`; it keeps itself alive until it ends. Firing
// `cancel` stops it at any step: while connecting it ends at once, once open it
// sends "complete" first. `events` must outlive the task.
void start_subscription(boost::asio::any_io_executor executor, HandshakeRequest request, Operation op,
                        CancelHandle cancel, EventSink& events, TlsSetup tls);

}  // namespace tivoro::graphql_ws
