#pragma once
// One call as the page's shim posts it: {"cmd": "<name>", "args": {...}}.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tivoro {

using json = nlohmann::json;

struct IpcMessage {
    std::string cmd;
    json args;  // always an object
};

inline constexpr const char* kMalformedIpcMessage = "malformed IPC message";

// The call `text` names, or nothing when it is not one (not JSON, nested
// deeper than the host takes in, no command name): the caller then rejects
// with kMalformedIpcMessage.
std::optional<IpcMessage> parse_ipc_message(std::string_view text);

}  // namespace tivoro
