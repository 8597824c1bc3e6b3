/*
 * Keeps a list of key names as one JSON array on disk and hands it out as a vector of strings.
 * Nothing is cached: update and snapshot take the mutex and read the file again, and parse gives
 * up on the whole text when one element is not a string. read and write take no lock themselves,
 * so a caller that pairs them directly can lose a change made in between.
 */
#include "commands/keychain/key_index.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "ipc/args.h"
#include "lib/atomic_write.h"

namespace tivoro {

namespace {
constexpr const char* kIndexFile = "keychain-index.json";
}

std::filesystem::path KeyIndex::path() const {
    if (app_data_.empty()) throw std::runtime_error("The app data folder could not be resolved");
    std::error_code ec;
    std::filesystem::create_directories(app_data_, ec);
    if (ec) throw std::runtime_error(ec.message());
    return app_data_ / kIndexFile;
}

std::string KeyIndex::serialize(const std::vector<std::string>& keys) {
    // The strict handler makes dump throw on a string that is not valid UTF-8, so write fails
    // before it touches the file.
    return nlohmann::json(keys).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::vector<std::string> KeyIndex::parse(const std::string& text) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(e.what());
    }
    if (!value.is_array()) throw std::runtime_error(invalid_type_reason(value, "a sequence"));
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) throw std::runtime_error(invalid_type_reason(item, "a string"));
        keys.push_back(item.get<std::string>());
    }
    return keys;
}

std::vector<std::string> KeyIndex::read() const {
    auto file = path();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || ec) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(std::generic_category().message(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error(std::generic_category().message(errno));
    return parse(text.str());
}

void KeyIndex::write(const std::vector<std::string>& keys) const {
    std::string text;
    try {
        text = serialize(keys);
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
    if (auto err = replace_file(path(), text, 0600)) throw std::runtime_error(*err);
}

void KeyIndex::update(const std::function<bool(std::vector<std::string>&)>& change) {
    // The mutex is not recursive and stays locked while `change` runs, so `change` must not call
    // update or snapshot on the same index.
    std::lock_guard lock(mutex_);
    auto keys = read();
    if (change(keys)) write(keys);
}

std::vector<std::string> KeyIndex::snapshot() {
    std::lock_guard lock(mutex_);
    return read();
}

}  // namespace tivoro
