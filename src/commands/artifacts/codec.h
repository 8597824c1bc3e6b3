#pragma once
// Base64 for artifact bytes crossing the IPC as text.
#include <stdexcept>
#include <string>
#include <string_view>

namespace tivoro::base64 {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard alphabet ("+", "/"), always padded.
std::string encode(std::string_view bytes);
// The same, appending to `out`; encoded_size(n) characters for n bytes.
void append_encoded(std::string& out, std::string_view bytes);
std::size_t encoded_size(std::size_t n);

// Strict standard base64: canonical padding required, no whitespace, no
// non-zero trailing bits. Throws base64::Error with the reason.
std::string decode(std::string_view text);
// The same, appending to `out` (whose content is unspecified after a failure).
void decode_into(std::string_view text, std::string& out);

}  // namespace tivoro::base64
