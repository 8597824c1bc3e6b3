/*
 * Turns a command's JSON arguments into typed values. The required readers go through require()
 * and the optional ones through find(), then each checks the JSON type before converting. Problems
 * end in fail(), which throws ArgError, so a reader that returns has a value of the right type or,
 * for an optional one, nothing. The free field readers at the end never reach fail() and report a
 * mismatch as absent.
 */
#include "ipc/args.h"

namespace tivoro {

// Names the type found and, for scalars, the value. For example, 2.5 where text was wanted gives
// "invalid type: floating point `2.5`, expected a string". Arrays and objects are named without
// their contents, which keeps the message short.
std::string invalid_type_reason(const json& value, const std::string& expected) {
    std::string kind;
    std::string shown;
    switch (value.type()) {
        case json::value_t::null: return "invalid type: null, expected " + expected;
        case json::value_t::boolean: kind = "boolean"; shown = value.dump(); break;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: kind = "integer"; shown = value.dump(); break;
        case json::value_t::number_float: kind = "floating point"; shown = value.dump(); break;
        // Taken raw, since dump() would add quotes and escapes, and throws on invalid UTF-8.
        case json::value_t::string: kind = "string"; shown = value.get<std::string>(); break;
        case json::value_t::array: return "invalid type: sequence, expected " + expected;
        case json::value_t::object: return "invalid type: map, expected " + expected;
        default: return "invalid type, expected " + expected;
    }
    return "invalid type: " + kind + " `" + shown + "`, expected " + expected;
}

void Args::fail(const std::string& key, const std::string& reason) const {
    throw ArgError("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

// Absent, null and non-object arguments all give nullptr, so an explicit null fails a required
// reader just as a missing key does. The pointer refers into object_ and is valid only while this
// Args lives unchanged.
const json* Args::find(const std::string& key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

const json& Args::require(const std::string& key) const {
    const json* v = find(key);
    if (!v) fail(key, "command " + command_ + " missing required key " + key);
    return *v;
}

std::string Args::text(const std::string& key) const {
    const json& v = require(key);
    if (!v.is_string()) fail(key, invalid_type_reason(v, "a string"));
    return v.get<std::string>();
}

std::optional<std::string> Args::opt_text(const std::string& key) const {
    const json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, invalid_type_reason(*v, "a string"));
    return v->get<std::string>();
}

// Integers pass is_number() too, so 3 reads as 3.0. Integers beyond 2^53 may be rounded by the
// conversion to double.
double Args::number(const std::string& key) const {
    const json& v = require(key);
    if (!v.is_number()) fail(key, invalid_type_reason(v, "a number"));
    return v.get<double>();
}

std::vector<std::string> Args::text_list(const std::string& key) const {
    const json& v = require(key);
    if (!v.is_array()) fail(key, invalid_type_reason(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        // One bad element fails the whole list, and the error names the list's key, not the
        // element's position. An empty array gives an empty list.
        if (!item.is_string()) fail(key, invalid_type_reason(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Returns the same reference it was given, so the result lives only as long as `value`.
const std::string& Args::no_nul(const std::string& key, const std::string& value) const {
    if (value.find('\0') != std::string::npos)
        fail(key, "invalid value: a string holding a NUL character, expected a string without NUL");
    return value;
}

std::string Args::os_text(const std::string& key) const {
    std::string v = text(key);
    no_nul(key, v);
    return v;
}

std::optional<std::string> Args::opt_os_text(const std::string& key) const {
    auto v = opt_text(key);
    if (v) no_nul(key, *v);
    return v;
}

std::vector<std::string> Args::os_text_list(const std::string& key) const {
    auto v = text_list(key);
    for (const auto& item : v) no_nul(key, item);
    return v;
}

// The reference points into this Args, so a body that defers work must copy what it needs;
// opt_record returns a copy instead.
const json& Args::record(const std::string& key) const {
    const json& v = require(key);
    if (!v.is_object()) fail(key, invalid_type_reason(v, "a map"));
    return v;
}

std::optional<json> Args::opt_record(const std::string& key) const {
    const json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_object()) fail(key, invalid_type_reason(*v, "a map"));
    return *v;
}

// A wrong type gives nothing here, whereas opt_text throws for it.
std::optional<std::string> field_text(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> field_number(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<bool> field_bool(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

}  // namespace tivoro
