/*
 * Holds the hand-written JSON writer to the library's dump() by comparing both results as strings,
 * with thrown errors folded into the text so that failures must match too. Fixed tables cover
 * known edges, and seeded random strings cover combinations and alignments. Further tests check
 * the reply envelope built around such text, including the form that sends a long repeated member
 * once, and the nesting limit applied before parsing.
 */
#include "ipc/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "ipc/command.h"

using namespace tivoro;

namespace {

// What the library's own writer gives: the text, or the error it throws.
std::string library_text(const json& v) {
    try {
        return v.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        return std::string("threw: ") + e.what();
    }
}

// Uses the same "threw: " prefix as library_text, so equal strings mean equal outcomes. Only
// json::exception is caught: the std::logic_error thrown when the two UTF-8 decoders disagree
// escapes and fails the test.
std::string our_text(const json& v) {
    try {
        std::string out;
        append_json(out, v);
        return out;
    } catch (const json::exception& e) {
        return std::string("threw: ") + e.what();
    }
}

}  // namespace

TEST(JsonText, StringsMatchTheLibraryWriter) {
    const std::string all_controls = [] {
        std::string s;
        // Starts at 0, so NUL is included; 0x7F is added because it lies just past the escaped
        // range and must be copied as it is.
        for (int c = 0; c < 0x20; ++c) s.push_back(static_cast<char>(c));
        return s + "\x7f";
    }();
    // Strings with an inner NUL need an explicit length, and a literal is split where a following
    // letter such as "a" or "b" would otherwise be read as part of the hex escape.
    const std::vector<std::string> cases = {
        "",
        "plain ascii that spans more than one eight-byte word",
        all_controls,
        std::string("nul\0inside", 10),
        "quote \" backslash \\ slash / done",
        "\"\\\"\\\\",
        "tabs\tnew\nlines\r\nfeed\fback\b",
        "U+2028 \xE2\x80\xA8 and U+2029 \xE2\x80\xA9",
        "two \xC3\xA9, three \xE2\x82\xAC, four \xF0\x9F\x98\x80",
        "edges \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
        "BOM \xEF\xBB\xBF, U+FFFD \xEF\xBF\xBD",
        // Escapes and multi-byte sequences straddling eight-byte words.
        "1234567\"89abcdef\\", "123456\xC3\xA9", "1234567\xE2\x82\xAC" "abcdefg\x01",
        // ... and sixteen-byte blocks.
        "123456789012345\"", "1234567890123456\x01", "123456789012345\xC3\xA9", "12345678901234\xE2\x82\xAC",
        "1234567890123456789012345678901\\ and on", std::string(31, 'x') + "\x7f\x1f",
        // Quotes and backslashes escaped within a block, then a control byte
        // or a multi-byte sequence after them in the same block.
        "{\"a\":\"b\",\"c\\d\":[\"e\",\"f\"],\"g\":null}{\"h\":1}", "ab\"cd\\ef\"gh\"\n\"jk\"lmnopq",
        "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\xC3\xA9\"\"", "x\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\x01\"y",
        std::string(1000, 'A') + "\n" + std::string(1000, 'B'),
        "YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo+/w==",
        // Ill-formed: the library throws, and so must we, with its exact text.
        "\x80", "ok then \xFF", "\xC0\xAF overlong slash", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",
        "\xED\xA0\x80 surrogate", "\xED\xBF\xBF", "\xF4\x90\x80\x80 above U+10FFFF", "\xF5\x80\x80\x80",
        "cut \xE2\x82", "cut at end \xF0\x9F\x98", "\xC3", "a\xE2\x82" "b", "12345678\xC3\x28",
        "61 E2 82 00 FF: a\xE2\x82\x00\xFF",
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(::testing::PrintToString(s));
        EXPECT_EQ(our_text(s), library_text(s));
        // As a key, too: keys go through the same escaping.
        json obj = json::object();
        // With an ill-formed string the key is written first, so this also compares the error
        // raised from a key.
        obj[s] = s;
        EXPECT_EQ(our_text(obj), library_text(obj));
    }
}

TEST(JsonText, ValuesMatchTheLibraryWriter) {
    // The integer limits take up to 20 characters, as in -9223372036854775808, and must fit the
    // writer's 24-byte buffer. Braced lists of pairs that start with a string become objects,
    // which is why arrays are spelled json::array.
    const std::vector<json> cases = {
        nullptr,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::uint64_t>::max(),
        0.0,
        -0.0,
        0.1,
        1e300,
        1e-7,
        123456789012345678.0,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        json::array(),
        json::object(),
        json::array({1, "two", nullptr, json::array({json::object()})}),
        {{"ok", true}, {"start", 0}, {"end", 10}, {"length", 10}, {"done", true}, {"data", "aGVsbG8="},
         {"body", "aGVsbG8="}},
        {{"z", {{"b", 1}, {"a", {{"y", json::array()}, {"x", "\n"}}}}}, {"A", 1}, {"a", 2}, {"\xC3\xA9", 3}, {"", 4}},
        json::binary({1, 2, 3}),
        json::binary({1, 2, 3}, 7),
        {{"nested", json::array({"fine", "\xFF"})}},
    };
    for (const auto& v : cases) {
        SCOPED_TRACE(library_text(v));
        EXPECT_EQ(our_text(v), library_text(v));
    }
}

// Random strings built from the pieces that matter (plain runs, escapes,
// well- and ill-formed sequences) at every alignment.
TEST(JsonText, RandomStringsMatchTheLibraryWriter) {
    // The order matters: the first 12 pieces are well-formed on their own, and even rounds draw
    // from those alone. Later pieces can still join into valid text, as "\xC3" followed by "\x80"
    // does, so the library decides what counts as invalid.
    const std::vector<std::string> pieces = {
        "a", "abcdefgh", "\"", "\\", "\n", "\x01", "\x1f", " ", "\x7f", "\xC3\xA9", "\xE2\x80\xA8",
        "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\x80", "\xBF", "\xFF", "\xED\xA0\x80", "\xC0\x80", std::string(1, '\0'),
    };
    // The fixed seed gives the same strings on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    int invalid = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string s;
        // Yields 0 to 23 pieces; 0 tests the empty string.
        std::size_t count = gen() % 24;
        // Mostly well-formed text, so escapes far into long strings are reached.
        const std::size_t pick_from = round % 2 ? pieces.size() : 12;
        for (std::size_t k = 0; k < count; ++k) s += pieces[gen() % pick_from];
        std::string lib = library_text(s);
        // Written strings begin with a quote, so a leading "threw" can only be the error marker.
        // The comparison adds 1 or 0.
        invalid += lib.rfind("threw", 0) == 0;
        // ASSERT stops at the first mismatch, where EXPECT could print thousands of them.
        ASSERT_EQ(our_text(s), lib) << ::testing::PrintToString(s);
    }
    EXPECT_GT(invalid, 500);  // the ill-formed half really was exercised
}

// The writer must extend the buffer and leave earlier content alone, since append_json builds
// objects and arrays by repeated appends to one string.
TEST(JsonText, AppendsAfterExistingText) {
    std::string out = "prefix:";
    append_json_string(out, "x\ty");
    EXPECT_EQ(out, "prefix:\"x\\ty\"");
}

TEST(ReplyEnvelope, ValueAndErrorTexts) {
    // For a success `text` is already JSON and goes in unquoted; for a failure it is a plain
    // message that still has to be quoted and escaped.
    struct Case {
        bool ok;
        std::string text, envelope;
    } cases[] = {
        {true, "null", R"({"ok":true,"value":null})"},
        {true, R"({"data":"x","ok":true})", R"({"ok":true,"value":{"data":"x","ok":true}})"},
        {false, "Command nope not found", R"({"error":"Command nope not found","ok":false})"},
        {false, "line\n\"quoted\"", R"({"error":"line\n\"quoted\"","ok":false})"},
        {false, "", R"({"error":"","ok":false})"},
        // Stray bytes in an error still give an answer, never an exception.
        {false, "bad \xFF name", "{\"error\":\"bad \xEF\xBF\xBD name\",\"ok\":false}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reply_envelope(c.ok, c.text), c.envelope);
        // The comparison below treats the text as a message, so success rows stop here.
        if (c.ok) continue;
        // Same text the page's shim has always parsed for rejections.
        EXPECT_EQ(reply_envelope(c.ok, c.text),
                  json({{"ok", false}, {"error", c.text}}).dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

// The shim's reading of an envelope: the value with "same" members copied back.
json restored_value(const std::string& envelope) {
    json e = json::parse(envelope);
    json value = e["value"];
    // In "same" each key is the member to fill and its value names the member to copy from, so
    // {"data":"body"} sets data to body's content.
    if (e.contains("same"))
        for (const auto& [to, from] : e["same"].items()) value[to] = value[from.get<std::string>()];
    return value;
}

TEST(ReplyEnvelope, ALongRepeatedDataCrossesOnce) {
    // `other` has the same length as `b64` and differs only in its last character, so comparing
    // lengths or beginnings would wrongly take them as equal.
    const std::string b64(6000, 'Q'), other = std::string(5999, 'Q') + "R";
    // `shared` says whether the envelope must carry "same". Only long, identical strings that need
    // no escaping are expected to; each false row breaks one of those conditions or lacks a string
    // in data.
    struct Case {
        const char* name;
        json value;
        bool shared;
    } cases[] = {
        {"slice", {{"ok", true}, {"body", b64}, {"data", b64}, {"start", 0}, {"end", 4500}, {"length", 4500}, {"done", true}}, true},
        {"whole read", {{"ok", true}, {"body", b64}, {"data", b64}, {"isBase64", true}, {"size", 4500}}, true},
        {"data last", {{"body", b64}, {"data", b64}}, true},
        {"short", {{"ok", true}, {"body", "MDEy"}, {"data", "MDEy"}}, false},
        {"different", {{"ok", true}, {"body", b64}, {"data", other}}, false},
        {"data longer", {{"ok", true}, {"body", b64}, {"data", b64 + "Q"}}, false},
        {"data shorter", {{"ok", true}, {"body", b64}, {"data", b64.substr(1)}}, false},
        {"escapes", {{"ok", true}, {"body", b64 + "\"\n"}, {"data", b64 + "\"\n"}}, false},
        {"no data", {{"ok", true}, {"body", b64}, {"size", 1}}, false},
        {"data not a string", {{"body", b64}, {"data", 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = command_result_to_json(c.value);
        const std::string envelope = reply_envelope(true, text);
        // Must hold for every row: whether or not the copy was left out, the page gets back the
        // full value.
        EXPECT_EQ(restored_value(envelope), c.value);
        EXPECT_EQ(json::parse(envelope).contains("same"), c.shared);
        // Leaving out a 6000-character copy must save over 5000 bytes, which leaves ample room for
        // the envelope's own wrapping and the "same" member.
        if (c.shared) EXPECT_LT(envelope.size(), text.size() - 5000);
    }
}

TEST(ReplyEnvelope, InvalidUtf8InAnAnswerRejectsWithTheLibraryText) {
    std::string got;
    // Starts as true so that the check below fails if the callback is never called.
    bool ok = true;
    Reply r([&](bool o, const std::string& text) {
        ok = o;
        got = text;
    });
    r.resolve({{"body", "ab\xFF"}});
    EXPECT_FALSE(ok);
    // The index counts within the offending string, not the whole answer: "ab" fills bytes 0 and
    // 1, so 0xFF is at 2.
    EXPECT_EQ(got, "failed to serialize response: [json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFF");
}

TEST(JsonDepth, DeepTextsAreRefusedBeforeTheyAreParsed) {
    // nested(2, '[', ']') gives "[[]]", so `depth` is exactly the deepest level.
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    struct Row {
        std::string text;
        bool within;
    };
    // The limit is 1000 and an object counts as a level: 999 arrays inside one reach 1000 and
    // pass, 1000 reach 1001 and fail. Brackets inside strings do not count, and stray closers
    // leave the depth at 0, so "within" does not mean valid JSON.
    const Row rows[] = {
        {nested(1000, '[', ']'), true},
        {nested(1001, '[', ']'), false},
        {nested(100000, '[', ']'), false},
        {std::string(100000, '['), false},  // never closed
        {"{\"a\":" + std::string(999, '[') + std::string(999, ']') + "}", true},
        {"{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}", false},
        {"\"" + std::string(5000, '[') + "\"", true},  // inside a string
        {"[\"\\\"" + std::string(5000, '{') + "\"]", true},  // after an escaped quote
        {std::string(2000, ']'), true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(json_depth_within(row.text), row.within) << row.text.substr(0, 40);
        // Refused rows must also come back discarded from the parser entry point, which shows that
        // it applies the limit.
        if (!row.within) EXPECT_TRUE(parse_untrusted_json(row.text).is_discarded());
    }
    EXPECT_EQ(parse_untrusted_json("{\"a\":[1,{\"b\":2}]}"), json::parse("{\"a\":[1,{\"b\":2}]}"));
}
