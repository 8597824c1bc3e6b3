/*
 * Answers the keychain commands by pairing a credential store with an index of the keys put into
 * it. A set or delete goes to the store first and to the index after, while read_all and clear_all
 * walk the index to learn what to ask the store for. The handlers share one Keychain, so their
 * index changes pass through one mutex. Failures travel two ways: invalid keys, refused sets and
 * index errors are thrown, while a failed get or delete comes back as an object with ok false.
 */
#include "commands/keychain/keychain_commands.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "commands/keychain/key_index.h"

namespace tivoro {

namespace {

// Far beyond any real secret, and well inside what the session bus carries in
// one message: past its limit the bus drops our connection and ends us.
constexpr std::size_t kMaxKeyBytes = 4 * 1024;
constexpr std::size_t kMaxValueBytes = 16 * 1024 * 1024;

struct Keychain {
    CredentialStore& store;
    KeyIndex index;

    // The entry handle: the names the store will be asked about. An empty key or
    // one holding NUL would be cut short by the store into some other key.
    void check_entry(const std::string& key) const {
        if (key.empty()) throw std::runtime_error("Invalid keychain key: the key is empty");
        if (key.find('\0') != std::string::npos)
            throw std::runtime_error("Invalid keychain key: the key contains a NUL character");
        // Counted in bytes, not characters: 4096 pass and 4097 are refused.
        if (key.size() > kMaxKeyBytes)
            throw std::runtime_error("Invalid keychain key: the key is longer than 4 KiB");
        if (auto err = store.check_names(kKeychainService, key)) throw std::runtime_error(*err);
    }

    json get(const std::string& key) {
        check_entry(key);
        auto r = store.get(kKeychainService, key);
        switch (r.outcome) {
            case StoreOutcome::Ok: return {{"ok", true}, {"data", r.text}};
            // A missing entry is a success with null, which the caller can tell from an entry
            // holding an empty string.
            case StoreOutcome::NoEntry: return {{"ok", true}, {"data", nullptr}};
            case StoreOutcome::Failed: break;
        }
        return {{"ok", false}, {"error", r.text}};
    }

    json set(const std::string& key, const std::string& value) {
        check_entry(key);
        if (value.size() > kMaxValueBytes)
            throw std::runtime_error("Invalid keychain value: the value is longer than 16 MiB");
        auto r = store.set(kKeychainService, key, value);
        if (r.outcome != StoreOutcome::Ok) throw std::runtime_error(r.text);
        // Reached only once the store has taken the value, so a refused set lists no key. For a
        // key already listed the change answers false: the file is not written and the order
        // stays.
        index.update([&](std::vector<std::string>& keys) {
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
            keys.push_back(key);
            return true;
        });
        return {{"ok", true}, {"data", true}};
    }

    json remove(const std::string& key) {
        check_entry(key);
        auto r = store.remove(kKeychainService, key);
        // NoEntry goes on to the index, so a key whose entry was removed by another program can
        // still be taken off the list.
        if (r.outcome == StoreOutcome::Failed) return {{"ok", false}, {"error", r.text}};
        index.update([&](std::vector<std::string>& keys) {
            keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
            return true;
        });
        return {{"ok", true}, {"data", true}};
    }

    json read_all() {
        // Works on a copy, so the index is not locked during the store calls. A key deleted
        // meanwhile has no entry and is left out.
        auto keys = index.snapshot();
        json map = json::object();
        for (const auto& key : keys) {
            check_entry(key);
            auto r = store.get(kKeychainService, key);
            if (r.outcome == StoreOutcome::Ok) map[key] = r.text;
        }
        return {{"ok", true}, {"data", map}};
    }

    json list_keys() { return {{"ok", true}, {"data", index.snapshot()}}; }

    json clear_all() {
        // Held across the deletes, so a key set meanwhile is not wiped from the index unseen.
        index.update([&](std::vector<std::string>& keys) {
            for (const auto& key : keys) {
                check_entry(key);
                (void)store.remove(kKeychainService, key);
            }
            keys.clear();
            return true;
        });
        return {{"ok", true}, {"data", true}};
    }
};

}  // namespace

CommandTable keychain_commands(KeychainDeps deps) {
    // KeyIndex holds a mutex and cannot be moved, so the braces build it in place. The handlers
    // share ownership of the Keychain, but the store is only a reference and must outlive them.
    std::shared_ptr<Keychain> k(new Keychain{deps.store, KeyIndex(deps.app_data)});
    CommandTable t;
    t.push_back({"keychain_get", sync_command([k](const Args& a) { return k->get(a.text("key")); })});
    t.push_back({"keychain_set", sync_command([k](const Args& a) {
                     auto key = a.text("key");
                     return k->set(key, a.text("value"));
                 })});
    t.push_back({"keychain_delete", sync_command([k](const Args& a) { return k->remove(a.text("key")); })});
    t.push_back({"keychain_read_all", sync_command([k](const Args&) { return k->read_all(); })});
    t.push_back({"keychain_list_keys", sync_command([k](const Args&) { return k->list_keys(); })});
    t.push_back({"keychain_clear_all", sync_command([k](const Args&) { return k->clear_all(); })});
    return t;
}

}  // namespace tivoro
