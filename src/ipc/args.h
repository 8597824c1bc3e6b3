#pragma once
// Reads a command's named arguments. The first missing or unreadable key ends
// the call with the argument error, before the command does anything.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tivoro {

using json = nlohmann::json;

class ArgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Args {
public:
    Args(std::string command, json object) : command_(std::move(command)), object_(std::move(object)) {}

    std::string text(const std::string& key) const;
    std::optional<std::string> opt_text(const std::string& key) const;
    double number(const std::string& key) const;
    std::vector<std::string> text_list(const std::string& key) const;
    // Texts that reach the operating system (paths, programs, process
    // arguments, URLs handed on): C strings end at the first NUL, so one
    // inside would silently cut the text into another; they are refused.
    std::string os_text(const std::string& key) const;
    std::optional<std::string> opt_os_text(const std::string& key) const;
    std::vector<std::string> os_text_list(const std::string& key) const;
    // The same check for a text read from a field of `key`'s record.
    const std::string& no_nul(const std::string& key, const std::string& value) const;
    // A JSON object argument; the family reads its own fields from it (or copies it).
    const json& record(const std::string& key) const;
    std::optional<json> opt_record(const std::string& key) const;

    const std::string& command() const { return command_; }
    const json& raw() const { return object_; }

    [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

private:
    const json* find(const std::string& key) const;
    const json& require(const std::string& key) const;
    std::string command_;
    json object_;
};

// "invalid type: integer `5`, expected a string"
std::string invalid_type_reason(const json& value, const std::string& expected);

// Field readers for records inside an argument: absent and null both mean "not given".
std::optional<std::string> field_text(const json& obj, const char* key);
std::optional<double> field_number(const json& obj, const char* key);
std::optional<bool> field_bool(const json& obj, const char* key);

}  // namespace tivoro
