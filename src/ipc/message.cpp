/*
 * Reads a posted call strictly for its command name but leniently for its arguments: a bad name
 * refuses the call, while bad arguments become an empty object.
 */
#include "ipc/message.h"

#include "ipc/json_text.h"

namespace tivoro {

std::optional<IpcMessage> parse_ipc_message(std::string_view text) {
    json message = parse_untrusted_json(text);
    // Also catches unparsable or too deeply nested text, since a discarded value is not an object.
    if (!message.is_object()) return std::nullopt;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
    IpcMessage out{cmd->get<std::string>(), json::object()};
    if (auto args = message.find("args"); args != message.end() && args->is_object()) out.args = std::move(*args);
    return out;
}

}  // namespace tivoro
