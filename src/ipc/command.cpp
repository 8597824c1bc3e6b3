#include "ipc/command.h"

#include "ipc/json_text.h"

namespace tivoro {

std::string command_result_to_json(const json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

std::string reply_envelope(bool ok, const std::string& text) {
    std::string out;
    if (ok) {
        static constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
        out.reserve(kHead.size() + text.size() + 1);
        out.append(kHead);
        out.append(text);
        out.push_back('}');
        return out;
    }
    static constexpr std::string_view kErrorHead = "{\"error\":";
    out.append(kErrorHead);
    try {
        append_json_string(out, text);
    } catch (const json::exception&) {
        // An error text with stray bytes (a file name, a peer's message) must
        // still settle the call, so they become U+FFFD.
        out.resize(kErrorHead.size());
        out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    out.append(",\"ok\":false}");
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
