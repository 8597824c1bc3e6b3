#pragma once
// minisign signatures (Ed25519, plain or BLAKE2b-pre-hashed) over update packages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tivoro::updater {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Accepts the key line ("RW..."), the whole public key file, or that file in base64.
std::variant<PublicKey, std::string> parse_public_key(const std::string& text);

// `signature` is a .minisig file, as text or in base64. Checks the key id, the
// signature over `message` and the signature over the trusted comment.
// std::nullopt when all hold, else why not.
std::optional<std::string> verify_signature(const std::vector<unsigned char>& message, const std::string& signature,
                                            const PublicKey& key);

}  // namespace tivoro::updater
