#pragma once
// The list of keys the host has put into the credential store, which cannot be
// listed itself: "keychain-index.json" in the app data folder, one compact JSON
// array of strings in insertion order.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tivoro {

class KeyIndex {
public:
    explicit KeyIndex(std::filesystem::path app_data) : app_data_(std::move(app_data)) {}

    // Each of these throws std::runtime_error with the underlying error's text.

    // Creates the app data folder when missing.
    std::filesystem::path path() const;
    // A missing file is an empty list; anything but a JSON array of strings fails.
    std::vector<std::string> read() const;
    // Replaces the file whole (temporary file, flush, rename).
    void write(const std::vector<std::string>& keys) const;

    // One read-change-write under the index's lock, so overlapping changes all land.
    // `change` answers whether to write the list back; what it throws ends the
    // update with the file untouched.
    void update(const std::function<bool(std::vector<std::string>&)>& change);
    // A read that never sees a change half done.
    std::vector<std::string> snapshot();

    static std::string serialize(const std::vector<std::string>& keys);
    static std::vector<std::string> parse(const std::string& text);

private:
    std::filesystem::path app_data_;
    std::mutex mutex_;
};

}  // namespace tivoro
