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

// The deepest nesting a JSON text taken in from outside may have. Trees are
// copied and written recursively, and a text nested much deeper would
// overflow the stack of whichever thread handles it.
constexpr std::size_t kMaxJsonDepth = 1000;

// Whether the arrays and objects of `text` nest at most `limit` deep. Reads
// the bytes once, whatever else is wrong with the text.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses `text` from outside the host: a discarded value when it is not JSON
// or nests deeper than kMaxJsonDepth.
json parse_untrusted_json(std::string_view text);

// Appends `value` to `out`. Invalid UTF-8 in any string throws the same
// json::type_error (same text) as dump() with the strict handler; `out` then
// holds a partial text.
void append_json(std::string& out, const json& value);

// Appends `text` as a quoted JSON string; throws like append_json.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tivoro
