#pragma once
// The operating system's credential store: one text secret per (service, account).
// Calls block (the store may be another process): run them off the UI thread.
#include <optional>
#include <string>

namespace tivoro {

enum class StoreOutcome {
    Ok,       // done; for a lookup, `text` holds the secret
    NoEntry,  // the store has nothing under these names
    Failed,   // `text` holds the store's error text
};

struct StoreResult {
    StoreOutcome outcome;
    std::string text;

    static StoreResult ok(std::string secret = {}) { return {StoreOutcome::Ok, std::move(secret)}; }
    static StoreResult no_entry() { return {StoreOutcome::NoEntry, {}}; }
    static StoreResult failed(std::string error) { return {StoreOutcome::Failed, std::move(error)}; }
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Whether the store can address an entry by these names: std::nullopt, or why not.
    virtual std::optional<std::string> check_names(const std::string& service, const std::string& account) = 0;
    virtual StoreResult get(const std::string& service, const std::string& account) = 0;
    // Stores or replaces the secret; Ok or Failed.
    virtual StoreResult set(const std::string& service, const std::string& account, const std::string& secret) = 0;
    virtual StoreResult remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace tivoro
