#pragma once
// What a command is: a name and a body that settles its Reply exactly once,
// now (a synchronous body) or later from any thread (an asynchronous one).
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ipc/args.h"

namespace tivoro {

using json = nlohmann::json;

// Compact JSON text with object keys in ascending byte order.
std::string command_result_to_json(const json& value);

// What the page's shim receives for one settled call: {"ok":true,"value":<text>}
// around a resolved answer's JSON text, or {"error":"<text>","ok":false}. A long
// "data" that repeats the answer's "body" is left out of the value and named in
// "same":{"data":"body"}, for the shim to restore. Taking the text, it builds
// the envelope in the text's own buffer: answers run to megabytes.
std::string reply_envelope(bool ok, std::string&& text);
std::string reply_envelope(bool ok, const std::string& text);

// The answer channel of one call. Copies share one settle-once state, so a
// late answer after a time-out or a cancel is dropped, never delivered twice.
class Reply {
public:
    // The sink may take the text over.
    using Sink = std::function<void(bool ok, std::string&& text)>;
    explicit Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

    bool resolve(const json& value) const;
    // Settles with an answer already written as command_result_to_json would
    // write it; for large answers built without an intermediate json value.
    bool resolve_text(std::string&& json_text) const { return settle(true, std::move(json_text)); }
    bool resolve_text(const std::string& json_text) const { return settle(true, std::string(json_text)); }
    bool reject(const std::string& message) const;
    bool settled() const { return state_->done.load(); }

private:
    struct State {
        std::atomic<bool> done{false};
        Sink sink;
    };
    bool settle(bool ok, std::string&& text) const;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    Args args;
    Reply reply;
};

using CommandBody = std::function<void(CommandCall&)>;

struct CommandEntry {
    std::string name;
    CommandBody body;
};

using CommandTable = std::vector<CommandEntry>;

// A body that returns its answer (or throws) and is done.
CommandBody sync_command(std::function<json(const Args&)> fn);

}  // namespace tivoro
