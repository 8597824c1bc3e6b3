/*
 * Converts between bytes and padded base64, appending to a caller's string. encode and decode are
 * thin wrappers that start from an empty string. Encoding sizes the output exactly before filling
 * it; decoding reserves the largest possible size and trims it at the end. Decoding runs a plain
 * loop over the quads before the last one and treats only the last as possibly padded. Errors go
 * through fail or bad_last_symbol, which throw with the offending character's code and offset.
 */
#include "commands/artifacts/codec.h"

#include <array>
#include <cstdint>

namespace tivoro::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kBad = 0xFF;

// Built at compile time. Valid characters map to 0..63, which leaves bit 7 clear, while kBad has
// it set; '=' is kBad as well.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kBad;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kDecode = make_decode_table();

// A character outside the alphabet anywhere is reported first, whatever
// else is wrong; only then the padding or length.
[[noreturn]] void fail(const unsigned char* in, std::size_t n, const std::string& otherwise) {
    for (std::size_t i = 0; i < n; ++i)
        if (kDecode[in[i]] == kBad && in[i] != '=')
            throw Error("Invalid symbol " + std::to_string(in[i]) + ", offset " + std::to_string(i) + ".");
    throw Error(otherwise);
}

[[noreturn]] void bad_last_symbol(std::size_t offset, unsigned char c) {
    throw Error("Invalid last symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

// Rounds up to whole groups of three: 1 and 3 bytes give 4 characters, 4 bytes give 8.
std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

std::string encode(std::string_view bytes) {
    std::string out;
    append_encoded(out, bytes);
    return out;
}

// `bytes` must not view `out` itself, because the resize may move the buffer.
void append_encoded(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + encoded_size(bytes.size()));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data() + at;
    std::size_t n = bytes.size(), i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes make 24 bits, which are cut into four 6-bit indexes from the top down.
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    if (n - i == 1) {
        // One byte fills 8 of the 12 bits in two characters and the rest are zero. "f" is 0x66,
        // giving indexes 25 and 32, so "Zg==".
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = '=';
    }
}

void decode_into(std::string_view text, std::string& out) {
    const std::size_t n = text.size();
    if (n == 0) return;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t base = out.size();
    // Room for three bytes per quad, counting a partial quad as a whole one. The last resize cuts
    // off what padding leaves unused.
    out.resize(base + (n + 3) / 4 * 3);
    auto* o = reinterpret_cast<unsigned char*>(out.data() + base);

    // Every quad before the last holds four alphabet characters.
    const std::size_t tail = ((n - 1) / 4) * 4;
    for (std::size_t i = 0; i < tail; i += 4) {
        std::uint8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        // A single test covers all four, since only kBad sets the high bit. A '=' here is padding
        // before the end, and fail reports it as such unless a foreign character is found.
        if ((a | b | c | d) & 0x80) fail(in, n, "Invalid padding");
        std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
    }

    const unsigned char* q = in + tail;
    // Subtracting 1 before dividing keeps a full final quad out of the loop: for n = 8 the tail
    // starts at 4 with 4 left, for n = 5 it starts at 4 with 1 left.
    const std::size_t left = n - tail;  // 1..4
    if (left < 4) {
        fail(in, n, left == 1 ? "Invalid input length: " + std::to_string(n) : std::string("Invalid padding"));
    }
    std::uint8_t a = kDecode[q[0]], b = kDecode[q[1]], c = kDecode[q[2]], d = kDecode[q[3]];
    std::size_t produced;
    if (!((a | b | c | d) & 0x80)) {
        std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        produced = 3;
    } else if (!((a | b | c) & 0x80) && q[3] == '=') {
        // Three characters carry 18 bits for two bytes, so the low two bits must be zero. '9' is
        // 61, binary 111101, and is refused; '8' is 60 and passes.
        if (c & 0x03) bad_last_symbol(tail + 2, q[2]);
        std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        produced = 2;
    } else if (!((a | b) & 0x80) && q[2] == '=' && q[3] == '=') {
        // Two characters carry 12 bits for one byte, so here the low four bits must be zero.
        if (b & 0x0F) bad_last_symbol(tail + 1, q[1]);
        o[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
        produced = 1;
    } else {
        fail(in, n, "Invalid padding");
    }
    o += produced;
    // `o` now points just past the last byte written, and its distance from the start is the true
    // length.
    out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(o) - out.data()));
}

std::string decode(std::string_view text) {
    std::string out;
    decode_into(text, out);
    return out;
}

}  // namespace tivoro::base64
