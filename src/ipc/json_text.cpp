#include "ipc/json_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tivoro {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr std::uint64_t has_zero_byte(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// Any byte below 0x20, a quote, a backslash or a byte of a multi-byte
// sequence: the bytes that need a closer look.
constexpr bool needs_look(std::uint64_t x) {
    return ((x - kOnes * 0x20) & ~x & kHighs) | has_zero_byte(x ^ (kOnes * '"')) |
           has_zero_byte(x ^ (kOnes * '\\')) | (x & kHighs);
}

// Length of the well-formed UTF-8 sequence at `p` (first byte >= 0x80), or 0:
// the same set the writer's decoder accepts (no overlongs, no surrogates,
// nothing above U+10FFFF).
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < left && p[k] >= lo && p[k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '\b': out.append("\\b", 2); return;
        case '\t': out.append("\\t", 2); return;
        case '\n': out.append("\\n", 2); return;
        case '\f': out.append("\\f", 2); return;
        case '\r': out.append("\\r", 2); return;
        case '"': out.append("\\\"", 2); return;
        case '\\': out.append("\\\\", 2); return;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, 6);
        }
    }
}

[[noreturn]] void reject_invalid_utf8(std::string_view text) {
    // The library's own writer words the error (byte index and value).
    json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::strict);
    // It accepted what was refused above: the two decoders disagree.
    throw std::logic_error("UTF-8 check disagrees with the JSON writer");
}

template <typename Int>
void append_integer(std::string& out, Int v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n > 64) out.reserve(out.size() + n + 2);
    out.push_back('"');
    std::size_t i = 0, plain_from = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen bytes a step: a byte below 0x20 or at 0x80 and above reads
        // as less than 0x20 in a signed compare, so one compare and two
        // equalities find every byte that needs a closer look.
        const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i low = _mm_cmplt_epi8(v, space);
            const __m128i look = _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
            if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(look))) {
                // Quotes and backslashes, a few per JSON member of a JSON
                // body, are escaped without leaving the block; a control
                // byte or a multi-byte sequence goes to the byte loop below.
                if (_mm_movemask_epi8(low)) {
                    i += static_cast<std::size_t>(__builtin_ctz(mask));
                    break;
                }
                for (; mask; mask &= mask - 1) {
                    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                    out.append(text.data() + plain_from, at - plain_from);
                    const char escaped[2] = {'\\', static_cast<char>(p[at])};
                    out.append(escaped, 2);
                    plain_from = at + 1;
                }
            }
            i += 16;
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (needs_look(w)) break;
            i += 8;
        }
        const std::size_t stop = i + 8 < n ? i + 8 : n;
        while (i < stop) {
            const unsigned char c = p[i];
            if (c >= 0x80) {
                std::size_t len = utf8_length(p + i, n - i);
                if (len == 0) reject_invalid_utf8(text);
                i += len;
            } else if (c < 0x20 || c == '"' || c == '\\') {
                out.append(text.data() + plain_from, i - plain_from);
                append_escape(out, c);
                plain_from = ++i;
            } else {
                ++i;
            }
        }
    }
    out.append(text.data() + plain_from, n - plain_from);
    out.push_back('"');
}

void append_json(std::string& out, const json& value) {
    switch (value.type()) {
        case json::value_t::null: out.append("null", 4); return;
        case json::value_t::boolean:
            if (value.get<bool>()) out.append("true", 4);
            else out.append("false", 5);
            return;
        case json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
        case json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
        case json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = value.cbegin(); it != value.cend(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, it.key());
                out.push_back(':');
                append_json(out, it.value());
            }
            out.push_back('}');
            return;
        }
        case json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value) {
                if (!first) out.push_back(',');
                first = false;
                append_json(out, item);
            }
            out.push_back(']');
            return;
        }
        default:
            // Floating point (shortest round-trip form), binary and discarded
            // values: rare and small, so the library writes them itself.
            out += value.dump(-1, ' ', false, json::error_handler_t::strict);
            return;
    }
}

bool json_depth_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

json parse_untrusted_json(std::string_view text) {
    if (!json_depth_within(text)) return json(json::value_t::discarded);
    return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace tivoro
