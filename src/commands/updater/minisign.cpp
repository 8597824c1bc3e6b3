/*
 * Reads minisign public keys and checks signatures with libsodium. parse_public_key and
 * verify_signature both unwrap their input through file_text, split it with lines_of and decode
 * the lines with from_base64 before looking at fixed byte positions. A PublicKey from the first is
 * what the second compares and verifies against. Both call sodium_init themselves, which may be
 * repeated, so callers need no setup.
 */
#include "commands/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <sstream>

namespace tivoro::updater {
namespace {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::optional<std::vector<unsigned char>> from_base64(const std::string& text) {
    // No bytes to decode: libsodium must not be handed an empty (null) buffer.
    if (text.empty()) return std::vector<unsigned char>{};
    std::vector<unsigned char> out(text.size());
    size_t len = 0;
    // Decoded data is shorter than its base64, so text.size() bytes are enough. With no end
    // pointer given, libsodium fails on trailing characters it cannot decode.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF files, which would otherwise count as part of the
        // signed trusted comment.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The file's own text: given as is, or base64 of it.
std::optional<std::string> file_text(const std::string& given) {
    // The comment marker tells plain text from base64, and it must also appear after decoding; one
    // layer of base64 is undone.
    if (given.find("untrusted comment:") != std::string::npos) return given;
    auto raw = from_base64(trim(given));
    if (!raw) return std::nullopt;
    std::string text(raw->begin(), raw->end());
    if (text.find("untrusted comment:") == std::string::npos) return std::nullopt;
    return text;
}

}  // namespace

std::variant<PublicKey, std::string> parse_public_key(const std::string& text) {
    if (sodium_init() < 0) return std::string("the signature library could not start");
    std::string t = trim(text);
    std::string line = t;
    // The bytes 'E', 'd' that open a key encode to "RW" in base64, so this prefix means a bare key
    // line. Otherwise the key is on the second line of the file.
    if (t.rfind("RW", 0) != 0) {
        auto file = file_text(t);
        if (!file) return std::string("the update public key is not a minisign public key");
        auto ls = lines_of(*file);
        if (ls.size() < 2) return std::string("the update public key is not a minisign public key");
        line = trim(ls[1]);
    }
    auto raw = from_base64(line);
    // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
    // 10 below.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return std::string("the update public key is not a minisign Ed25519 public key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::optional<std::string> verify_signature(const std::vector<unsigned char>& message, const std::string& signature,
                                            const PublicKey& key) {
    if (sodium_init() < 0) return std::string("the signature library could not start");
    auto file = file_text(signature);
    if (!file) return std::string("the update signature is not a minisign signature");
    auto ls = lines_of(*file);
    if (ls.size() < 4 || ls[0].rfind("untrusted comment:", 0) != 0)
        return std::string("the update signature is not a minisign signature");
    auto sig = from_base64(trim(ls[1]));
    // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the Ed25519 signature.
    if (!sig || sig->size() != 74) return std::string("the update signature is malformed");
    const std::string prefix = "trusted comment: ";
    if (ls[2].rfind(prefix, 0) != 0) return std::string("the update signature has no trusted comment");
    // Kept untrimmed, because the second signature covers these exact bytes.
    std::string trusted = ls[2].substr(prefix.size());
    auto global = from_base64(trim(ls[3]));
    if (!global || global->size() != crypto_sign_BYTES) return std::string("the update signature is malformed");

    bool prehashed;
    // The case of the second letter matters: "Ed" signs the message itself, "ED" its BLAKE2b hash.
    if ((*sig)[0] == 'E' && (*sig)[1] == 'd') prehashed = false;
    else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') prehashed = true;
    else return std::string("the update signature uses an unknown algorithm");
    // The id is just a label that gives a clearer message; the proof is in the signature checks
    // that follow.
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
        return std::string("the update was signed with another key");
    const unsigned char* sig_bytes = sig->data() + 10;

    int rc;
    if (prehashed) {
        // The digest must have the full 64 bytes, as that is what the signer hashed to; a shorter
        // BLAKE2b output is a different hash, not a prefix.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
        rc = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.key.data());
    } else {
        rc = crypto_sign_verify_detached(sig_bytes, message.data(), message.size(), key.key.data());
    }
    if (rc != 0) return std::string("the update signature does not match the package");

    // The second signature covers the 64 signature bytes followed by the comment text, which ties
    // the comment to this package: one copied from another signature fails here.
    std::vector<unsigned char> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
        return std::string("the update signature's trusted comment does not verify");
    return std::nullopt;
}

}  // namespace tivoro::updater
