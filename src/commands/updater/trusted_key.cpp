#include "commands/updater/trusted_key.h"

#include <array>
#include <string>

#include "lib/app_config.h"

namespace tivoro::updater {
namespace {

constexpr std::size_t kLength = std::char_traits<char>::length(config::kUpdaterPubkey);

constexpr std::array<char, kLength + 1> as_array() {
    std::array<char, kLength + 1> out{};
    for (std::size_t i = 0; i < kLength; ++i) out[i] = config::kUpdaterPubkey[i];
    return out;
}

// One piece of read-only data, not a literal the compiler may split into the
// instructions that copy it: the key stays findable in the built program, where
// the end-to-end tests put a key of their own in its place in a copy.
const std::array<char, kLength + 1> kKey = as_array();

}  // namespace

const char* compiled_update_key() { return kKey.data(); }

}  // namespace tivoro::updater
