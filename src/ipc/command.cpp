#include "ipc/command.h"

namespace tivoro {

std::string command_result_to_json(const json& value) {
    std::string out;
    out.reserve(128);
    out = value.dump(-1, ' ', false, json::error_handler_t::strict);
    return out;
}

bool Reply::settle(bool ok, const std::string& text) const {
    bool expected = false;
    if (!state_->done.compare_exchange_strong(expected, true)) return false;
    auto sink = std::move(state_->sink);
    if (sink) sink(ok, text);
    return true;
}

bool Reply::resolve(const json& value) const {
    std::string text;
    try {
        text = command_result_to_json(value);
    } catch (const std::exception& e) {
        return settle(false, std::string("failed to serialize response: ") + e.what());
    }
    return settle(true, text);
}

bool Reply::reject(const std::string& message) const { return settle(false, message); }

CommandBody sync_command(std::function<json(const Args&)> fn) {
    return [fn = std::move(fn)](CommandCall& call) { call.reply.resolve(fn(call.args)); };
}

}  // namespace tivoro
