/*
 * Pins down the base64 codec: known pairs in both directions, the exact error text for malformed
 * input, and round trips over many lengths and byte values.
 */
#include "commands/artifacts/codec.h"

#include <gtest/gtest.h>

#include <random>

using namespace tivoro;

TEST(Base64, EncodesStandardPadded) {
    // The lengths 0 to 6 go through each remainder of three twice or more. The bytes fb ff yield
    // the indexes 62, 63 and 60, which brings in both '+' and '/'.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64::encode(bytes), text);
        EXPECT_EQ(base64::decode(text), bytes) << text;
    }
}

TEST(Base64, DecodingIsStrict) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The offsets count characters from the start of the text and the symbols are byte values in
    // decimal, so the two-byte character at the end of the list shows up as 195 and not as a
    // negative number.
    std::vector<Case> cases = {
        {"aGVsbG9=", "Invalid last symbol 57, offset 6."},  // '9' leaves bits behind
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"aGVsbG8", "Invalid padding"},                      // padding is required
        {"aGVsbA", "Invalid padding"},
        {"aGVsb", "Invalid input length: 5"},
        {"aGVsbG8===", "Invalid padding"},
        {"aG=sbG8=", "Invalid padding"},                    // padding inside
        {"Zg==Zg==", "Invalid padding"},                    // two padded blocks joined
        {"=Zg=", "Invalid padding"},
        {"Z===", "Invalid padding"},
        {"aGVs bG8=", "Invalid symbol 32, offset 4."},      // no whitespace
        {"aGVsbG8=\n", "Invalid symbol 10, offset 8."},
        {"aGVs-G8=", "Invalid symbol 45, offset 4."},       // url-safe alphabet is not standard
        {"aGVsbG_=", "Invalid symbol 95, offset 6."},
        {std::string("aG\0s", 4), "Invalid symbol 0, offset 2."},
        {"\xc3\xa9\xc3\xa9", "Invalid symbol 195, offset 0."},
    };
    for (const auto& c : cases) {
        try {
            auto out = base64::decode(c.text);
            // Reached only when decode accepted text it should refuse.
            ADD_FAILURE() << c.text << " decoded to " << out.size() << " bytes";
        } catch (const base64::Error& e) {
            EXPECT_EQ(e.what(), c.error) << c.text;
        }
    }
    EXPECT_EQ(base64::decode("aGVsbG8="), "hello");
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    // A fixed seed makes each run use the same bytes, so a failing length can be reproduced.
    std::mt19937 gen(7);
    for (std::size_t len = 0; len < 300; ++len) {
        std::string bytes(len, '\0');
        for (auto& b : bytes) b = static_cast<char>(gen());
        auto text = base64::encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u);
        ASSERT_EQ(base64::decode(text), bytes) << len;
    }
    // Random bytes need not include each value, so all 256 are tried in order here.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(base64::decode(base64::encode(all)), all);
    // Text already in the output must survive, as decode_into appends and trims only its own part.
    std::string out = "kept";
    base64::decode_into("Zm9v", out);
    EXPECT_EQ(out, "keptfoo");
}
