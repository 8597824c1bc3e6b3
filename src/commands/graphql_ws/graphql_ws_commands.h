#pragma once
// graphql_subscribe / graphql_unsubscribe: one subscription task per request id.
#include <boost/asio/any_io_executor.hpp>

#include "commands/graphql_ws/subscription.h"
#include "ipc/command.h"
#include "ipc/events.h"
#include "state/app_state.h"

namespace tivoro {

struct GraphqlWsDeps {
    AppState& state;
    boost::asio::any_io_executor executor;
    EventSink& events;
    graphql_ws::TlsSetup tls = graphql_ws::trust_system_roots;
};

CommandTable graphql_ws_commands(GraphqlWsDeps deps);

}  // namespace tivoro
