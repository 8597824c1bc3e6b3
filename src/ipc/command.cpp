#include "ipc/command.h"

#include <optional>
#include <string_view>
#include <utility>

#include "ipc/json_text.h"

namespace tivoro {

std::string command_result_to_json(const json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

namespace {

// Artifact reads answer their content twice, as "body" and as "data"; a
// slice of 2 MiB is then 5.6 MB of text for the web view to carry and the
// page to take in. A long "data" that repeats "body" crosses once, and the
// envelope's "same" tells the page's shim which member to copy it from.
constexpr std::size_t kShareFrom = 4096;
constexpr std::string_view kBodyHead = "{\"body\":\"";
constexpr std::string_view kDataHead = ",\"data\":\"";

// Where the repeated "data" member starts and ends in `text`, when it is one.
std::optional<std::pair<std::size_t, std::size_t>> repeated_data(std::string_view text) {
    // Keys are written in order, so "body" leads and "data" follows it.
    if (!text.starts_with(kBodyHead)) return std::nullopt;
    const std::size_t from = kBodyHead.size();
    const std::size_t quote = text.find('"', from);
    if (quote == std::string_view::npos || quote - from < kShareFrom) return std::nullopt;
    // With no escape in it, that quote really ends the string.
    const std::string_view body = text.substr(from, quote - from);
    if (body.find('\\') != std::string_view::npos) return std::nullopt;
    if (text.substr(quote + 1, kDataHead.size()) != kDataHead) return std::nullopt;
    const std::size_t data = quote + 1 + kDataHead.size();
    if (text.substr(data, body.size()) != body || text.substr(data + body.size(), 1) != "\"") return std::nullopt;
    return std::pair{quote + 1, data + body.size() + 1};
}

}  // namespace

std::string reply_envelope(bool ok, std::string&& text) {
    if (ok) {
        static constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
        static constexpr std::string_view kSharedHead = "{\"ok\":true,\"same\":{\"data\":\"body\"},\"value\":";
        if (auto cut = repeated_data(text)) {
            text.erase(cut->first, cut->second - cut->first);
            text.insert(0, kSharedHead);
        } else {
            text.insert(0, kHead);
        }
        text.push_back('}');
        return std::move(text);
    }
    std::string out;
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

std::string reply_envelope(bool ok, const std::string& text) { return reply_envelope(ok, std::string(text)); }

bool Reply::settle(bool ok, std::string&& text) const {
    bool expected = false;
    if (!state_->done.compare_exchange_strong(expected, true)) return false;
    auto sink = std::move(state_->sink);
    if (sink) sink(ok, std::move(text));
    return true;
}

bool Reply::resolve(const json& value) const {
    std::string text;
    try {
        text = command_result_to_json(value);
    } catch (const std::exception& e) {
        return settle(false, std::string("failed to serialize response: ") + e.what());
    }
    return settle(true, std::move(text));
}

bool Reply::reject(const std::string& message) const { return settle(false, std::string(message)); }

CommandBody sync_command(std::function<json(const Args&)> fn) {
    return [fn = std::move(fn)](CommandCall& call) { call.reply.resolve(fn(call.args)); };
}

}  // namespace tivoro
