#pragma once
#include <filesystem>

#include "ipc/command.h"
#include "platform/credential_store.h"

namespace tivoro {

// Every entry the page stores lives under this service name; the account is the key.
inline constexpr const char* kKeychainService = "tivoro";

struct KeychainDeps {
    CredentialStore& store;
    std::filesystem::path app_data;  // holds keychain-index.json
};

// keychain_get, keychain_set, keychain_delete, keychain_read_all,
// keychain_list_keys, keychain_clear_all. Store calls block, so every body
// runs on the worker pool.
CommandTable keychain_commands(KeychainDeps deps);

}  // namespace tivoro
