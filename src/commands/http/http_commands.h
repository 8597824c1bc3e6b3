#pragma once
// send_request and cancel_request: the host side of every request a user sends.
#include <boost/asio/any_io_executor.hpp>

#include "ipc/command.h"
#include "platform/paths.h"
#include "state/app_state.h"

namespace tivoro {

struct HttpDeps {
    AppState& state;
    boost::asio::any_io_executor executor;
    AppPaths paths;  // large bodies go to the artifact store under app_data
};

CommandTable http_commands(HttpDeps deps);

}  // namespace tivoro
