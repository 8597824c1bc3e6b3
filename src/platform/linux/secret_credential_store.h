#pragma once
#include "platform/credential_store.h"

namespace tivoro {

// The Secret Service (GNOME Keyring, KWallet) through libsecret: one item per
// (service, account) in the default collection. Items that other programs filed
// under the same two attributes are found too.
class SecretCredentialStore : public CredentialStore {
public:
    std::optional<std::string> check_names(const std::string& service, const std::string& account) override;
    StoreResult get(const std::string& service, const std::string& account) override;
    StoreResult set(const std::string& service, const std::string& account, const std::string& secret) override;
    StoreResult remove(const std::string& service, const std::string& account) override;
};

}  // namespace tivoro
