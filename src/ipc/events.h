#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace tivoro {

using json = nlohmann::json;

// Delivers an event to every listener of the page. Implementations hop to the
// UI thread themselves, so any thread may emit.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void deliver(const std::string& name, const std::string& payload_json) = 0;
};

// Letters and digits of any script, "-", "/", ":" and "_".
bool is_valid_event_name(const std::string& name);

// Both drop the event silently when the name is invalid or the payload cannot be written.
void emit_json_event(EventSink& sink, const std::string& name, const json& payload);
void emit_event(EventSink& sink, const std::string& name);

}  // namespace tivoro
