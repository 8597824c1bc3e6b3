#pragma once
// The minisign public key this program trusts for its updates (a build setting).

namespace tivoro::updater {

// The key as built in, 152 characters of base64 (or whatever form the build was given).
const char* compiled_update_key();

}  // namespace tivoro::updater
