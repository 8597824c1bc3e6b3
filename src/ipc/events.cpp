/*
 * Gates events by name and turns their payload into JSON text before handing both to a sink. A
 * name is decoded one code point at a time and refused at the first bad sequence or character. The
 * payload is written out completely before delivery, so one that fails to serialise never reaches
 * the sink in part.
 */
#include "ipc/events.h"

#include "ipc/json_text.h"

namespace tivoro {
namespace {

// Decodes one UTF-8 code point; answers false on a malformed sequence.
bool next_code_point(const std::string& s, std::size_t& i, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
    // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes: C3 A9 gives 3,
    // then (3 << 6) | 0x29 = 0xE9.
    cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    return true;
}

bool is_letter_or_digit(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    // Outside ASCII, refuse the separators and punctuation blocks; other scripts' letters pass.
    if (cp <= 0xBF) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
    // The signs × and ÷ sit among the Latin letters, so they need a test of their own.
    if (cp == 0xD7 || cp == 0xF7) return false;
    if (cp >= 0x2000 && cp <= 0x2BFF) return false;
    if (cp >= 0x3000 && cp <= 0x303F) return false;
    if (cp >= 0xFE10 && cp <= 0xFE6F) return false;
    if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    return true;
}

}  // namespace

bool is_valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t cp = 0;
        if (!next_code_point(name, i, cp)) return false;
        if (cp == '-' || cp == '/' || cp == ':' || cp == '_') continue;
        if (!is_letter_or_digit(cp)) return false;
    }
    return true;
}

void emit_json_event(EventSink& sink, const std::string& name, const json& payload) {
    if (!is_valid_event_name(name)) return;
    std::string text;
    try {
        append_json(text, payload);
    } catch (const std::exception&) {
        return;
    }
    sink.deliver(name, text);
}

// A null payload is delivered as the text "null", not as an empty string.
void emit_event(EventSink& sink, const std::string& name) { emit_json_event(sink, name, nullptr); }

}  // namespace tivoro
