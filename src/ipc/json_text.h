#pragma once
// Compact JSON text, byte for byte what json::dump() writes (object keys in
// the object's ascending order, the same escapes, UTF-8 copied unescaped),
// but copying runs of plain bytes at once: answers carry megabytes of
// base64 and text, and a per-character writer dominated their cost.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tivoro {

using json = nlohmann::json;

// Appends `value` to `out`. Invalid UTF-8 in any string throws the same
// json::type_error (same text) as dump() with the strict handler; `out` then
// holds a partial text.
void append_json(std::string& out, const json& value);

// Appends `text` as a quoted JSON string; throws like append_json.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tivoro
