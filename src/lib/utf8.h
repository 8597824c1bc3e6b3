#pragma once
#include <string>
#include <string_view>

namespace tivoro {

bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 as it stands; each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tivoro
