/*
 * Checks the HTTP helpers on literal input without a network: first the request and response
 * pieces, then the content decoding chain. Many tests loop over a table, often adding the input to
 * the message so that a failing row names itself. Expected sizes are written as sums with one term
 * per header line, so a wrong term points to its line. The decoding tests compress their own input
 * with zlib and brotli and push it through a DecoderChain piece by piece, reading its error text
 * once a step has failed.
 */
#include "commands/http/request_parts.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

#include "commands/http/content_decoding.h"

namespace tivoro::http {
namespace {

TEST(RequestHeaders, CleaningSkipsInvalidFieldsAndMergesCaseDuplicates) {
    // A list of two-element lists that each start with a string becomes a JSON object. Its keys
    // are then sorted by byte, so the order written here does not matter.
    json given = {
        {"Accept", "text/html"},
        {"accept", "application/json"},
        {"X-Empty", ""},
        {"Bad Name", "x"},
        {"X-Newline", "a\nb"},
        {"X-Del", std::string("a\x7f")},
        {"X-Tab", "a\tb"},
        {"X-Utf8", "caf\xC3\xA9"},
        {"Cookie", "a=1"},
        {"cookie", "b=2"},
        {"", "empty name"},
    };
    auto fields = clean_headers(given);
    // Copied into pairs because HeaderField has no comparison operator.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : fields) got.emplace_back(f.name, f.value);
    // Four inputs are gone: the empty name, the name with a space, and the values with a line feed
    // or a DEL byte. The merged fields keep the capitalized names, which sort first.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Accept", "text/html, application/json"},
        {"Cookie", "a=1; b=2"},
        {"X-Empty", ""},
        {"X-Tab", "a\tb"},
        {"X-Utf8", "caf\xC3\xA9"},
    };
    EXPECT_EQ(got, expected);
}

// Punctuation such as the dash in "m-search" belongs to a token and survives. The row with a
// trailing line break shows that nothing is trimmed before the check.
TEST(RequestMethod, UpperCasedOrGet) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"get", "GET"}, {"Post", "POST"}, {"PROPFIND", "PROPFIND"}, {"m-search", "M-SEARCH"},
                 {"", "GET"},    {"BAD METHOD", "GET"}, {"GET\r\n", "GET"}, {"caf\xC3\xA9", "GET"}};
    for (const auto& c : cases) EXPECT_EQ(normalize_method(c.in), c.out) << c.in;
}

TEST(RequestBody, Encodings) {
    EXPECT_EQ(body_bytes(nullptr), std::nullopt);
    EXPECT_EQ(body_bytes(json()), std::nullopt);
    // A string body is sent as it is, without the quotes that a JSON dump would add.
    EXPECT_EQ(body_bytes("caf\xC3\xA9"), "caf\xC3\xA9");
    // The expected text needs an explicit length of 4 because it begins with a NUL byte. The extra
    // `contentType` key has no influence on the decoding.
    EXPECT_EQ(body_bytes({{"type", "base64"}, {"data", "AAEC/w=="}, {"contentType", "x/y"}}),
              std::string("\x00\x01\x02\xff", 4));
    // The keys come out sorted, "a" before "b", since the JSON object does not remember the order
    // of insertion.
    EXPECT_EQ(body_bytes({{"b", 1}, {"a", {true, nullptr, 1.5}}}), R"({"a":[true,null,1.5],"b":1})");
    EXPECT_EQ(body_bytes(42), "42");
    EXPECT_EQ(body_bytes({{"type", "other"}, {"data", "x"}}), R"({"data":"x","type":"other"})");
}

// Covers four ways to fail: characters outside the alphabet, missing padding, no `data` at all and
// `data` that is not a text. The first two fail in the decoder, the others before it is called,
// yet all must share one prefix.
TEST(RequestBody, InvalidBase64IsAnErrorBeforeSending) {
    for (const json& bad : {json{{"type", "base64"}, {"data", "not base64!"}}, json{{"type", "base64"}, {"data", "QQ"}},
                            json{{"type", "base64"}}, json{{"type", "base64"}, {"data", 5}}}) {
        try {
            body_bytes(bad);
            // Reached only if body_bytes returns normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << bad.dump();
        } catch (const std::invalid_argument& e) {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid base64 body: ", 0), 0u) << e.what();
        }
    }
}

// Besides the label boundary, the rows pin down that a domain is plain text: "*" is no wildcard
// and ":443" is not split off as a port, so neither row matches. The address rows guard against
// treating the tail of an IP address as a parent domain.
TEST(ClientCertificateDomain, MatchesExactlyOrOnALabelBoundary) {
    struct Case {
        const char* host;
        const char* domain;
        bool applies;
    } cases[] = {
        {"example.com", "example.com", true},
        {"api.example.com", "example.com", true},
        {"a.b.example.com", "Example.COM", true},
        {"API.example.com", "example.com", true},
        {"badexample.com", "example.com", false},
        {"example.com", "api.example.com", false},
        {"api.example.com", ".example.com", true},
        {"example.com", ".example.com", false},
        {"localhost", "host", false},
        {"anything.test", "", true},
        {"api.example.com", "*.example.com", false},
        {"example.com", "example.com:443", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "0.0.1", false},
        {"[::1]", "[::1]", true},
        {"[::1]", ":1]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(certificate_domain_applies(c.host, c.domain), c.applies) << c.host << " / " << c.domain;
}

// The row with "%41{x}?{y}" holds two rules at once: an existing escape is neither decoded nor
// encoded again, and braces are escaped in the path but kept in the query. The row with a line
// feed inside the host shows that breaks are dropped everywhere, not just at the ends.
TEST(Urls, NormalizedLikeAnAddressBar) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  http://a.test/x  ", "http://a.test/x"},
        {"http://a.test/a b?q=c d", "http://a.test/a%20b?q=c%20d"},
        {"http://a.test/caf\xC3\xA9", "http://a.test/caf%C3%A9"},
        {"http://a.test/%41{x}?{y}", "http://a.test/%41%7Bx%7D?{y}"},
        {"http://a.\ntest/p\t", "http://a.test/p"},
        {"http://a.test", "http://a.test"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_url_text(c.in), c.out) << c.in;
}

TEST(Urls, ParsedParts) {
    auto u = parse_url("HTTP://API.Example.test:8080/p/q?x=1");
    // Stops the test here on failure, because the lines below dereference the optional.
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "http");
    EXPECT_EQ(u->host, "api.example.test");
    EXPECT_EQ(u->port, 8080);
    EXPECT_TRUE(u->port_named);
    EXPECT_EQ(u->path_and_query, "/p/q?x=1");
    // The port is written out but equals the default for https, so it is reported as 443 and yet
    // not as named. The missing path becomes "/".
    u = parse_url("https://a.test:443");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->port, 443);
    EXPECT_FALSE(u->port_named);
    EXPECT_EQ(u->path_and_query, "/");
    EXPECT_FALSE(parse_url("a.test/no-scheme"));
    // An implied port and an explicit default port are the same origin, as is a host in other
    // letter case. The next line differs in scheme, and with it in port.
    EXPECT_TRUE(origin_of(*parse_url("http://a.test/")) == origin_of(*parse_url("http://A.test:80/x")));
    EXPECT_FALSE(origin_of(*parse_url("http://a.test/")) == origin_of(*parse_url("https://a.test/")));
}

TEST(Urls, RedirectTargets) {
    struct Case {
        const char* current;
        const char* location;
        const char* next;
    } cases[] = {
        {"http://a.test:8080/x/y", "/p?q=1", "http://a.test:8080/p?q=1"},
        {"http://a.test/x/y", "z", "http://a.test/x/z"},
        {"http://a.test/x/y", "../z", "http://a.test/z"},
        {"https://a.test/x", "//b.test/p", "https://b.test/p"},
        {"http://a.test/x", "HTTP://B.TEST/P", "http://b.test/P"},
        {"http://a.test/x", "http://B.test/as is", "http://B.test/as is"},
        {"http://a.test/x", "https://b.test", "https://b.test"},
        {"http://a.test/x", "/a b", "http://a.test/a%20b"},
        {"not a url", "/p", "/p"},
    };
    for (const auto& c : cases) EXPECT_EQ(redirect_target(c.current, c.location), c.next) << c.location;
}

// Ignores the answer of feed_head_line, so lines of several heads can be passed in a row; what
// comes back is the state after the last line.
ResponseHead head_of(std::initializer_list<const char*> lines) {
    ResponseHead head;
    for (const char* l : lines) feed_head_line(head, l);
    return head;
}

TEST(ResponseHeads, LinesBecomeFieldsAndRepeatedNamesArrays) {
    // The 100 head is followed by a second status line, which must wipe it. The other lines bring
    // a folded value, a name repeated in other letter case, a value with bytes from 128 up, an
    // empty value and a line without a colon, which vanishes.
    auto head = head_of({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 Whatever\r\n", "Set-Cookie: a=1\r\n",
                         "X-Folded: one\r\n", "  two\r\n", "set-cookie:   b=2  \r\n", "X-Utf8: caf\xC3\xA9\r\n",
                         "X-Empty:\r\n", "no colon here\r\n"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(headers_object(head.fields), json::parse(R"({"set-cookie": ["a=1", "b=2"], "x-folded": "one two",
                                                          "x-utf8": "", "x-empty": ""})"));
    EXPECT_EQ(header_texts(head.fields, "set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    // The blank line reports the end of the head but does not clear the fields.
    EXPECT_TRUE(feed_head_line(head, "\r\n"));
    // HTTP/2 has no reason phrase, so the status must be read from a line that ends right after
    // the space.
    EXPECT_EQ(head_of({"HTTP/2 404 \r\n"}).status, 404);
}

TEST(ResponseHeads, HeadersTextIsTheObjectsDump) {
    using Fields = std::vector<HeaderField>;
    std::vector<HeaderField> many;
    // 150 fields exceed the 64 that are sorted on the stack, so this case takes the heap branch.
    // With i % 37 each name occurs four or five times, which also puts the arrival order within a
    // name to the test.
    for (int i = 0; i < 150; ++i) many.push_back({"x-" + std::to_string(i % 37), std::to_string(i)});
    const Fields cases[] = {
        {},
        {{"b", "2"}, {"a", "1"}, {"content-type", "text/plain"}},
        // Repeated names, apart and together, keep arrival order; a name sorts before its extensions.
        {{"set-cookie", "a=1"}, {"x", "1"}, {"set-cookie", "b=2"}, {"x-a", "2"}, {"set-cookie", "c=3"}, {"x", "0"}},
        {{"x-empty", ""}, {"x-empty", ""}, {"y", ""}},
        // Quotes, backslashes and tabs are text and get escaped; control bytes, DEL and
        // bytes from 128 up (valid UTF-8 or not) make the value show as "".
        {{"x-q", "say \"hi\" \\ there"}, {"x-tab", "a\tb"}, {"x-utf8", "caf\xC3\xA9"}, {"x-bad", "\xFF\xFE"},
         {"x-ctl", "a\x01"}, {"x-del", "a\x7F"}, {"x-mixed", "ok"}, {"x-mixed", "\x80"}},
        // Names are whatever came before the colon, lower-cased.
        {{"we\"ird\\", "v"}, {"sp ace", "v"}, {"\x01", "v"}, {"caf\xC3\xA9", "v"}},
        many,
    };
    for (const auto& fields : cases) {
        // Starting from text that is not empty shows that the function appends and does not
        // overwrite.
        std::string text = "prefix";
        append_headers_object(text, fields);
        EXPECT_EQ(text, "prefix" + headers_object(fields).dump());
    }
    // A name that is not UTF-8 fails as the tree's dump fails.
    const Fields bad_name = {{"x\xFF", "v"}};
    std::string text;
    std::string tree_error, text_error;
    // Dumping the tree gives the reference message; the direct writer has to fail with the same
    // one.
    try {
        (void)headers_object(bad_name).dump();
    } catch (const json::type_error& e) {
        tree_error = e.what();
    }
    try {
        append_headers_object(text, bad_name);
    } catch (const json::type_error& e) {
        text_error = e.what();
    }
    // Without this check, two calls that both failed to throw would leave two empty texts, and the
    // comparison below would pass.
    EXPECT_FALSE(tree_error.empty());
    EXPECT_EQ(text_error, tree_error);
}

TEST(ResponseHeads, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(418), "I'm a teapot");
    // An unlisted status and the 0 of a head without a status line both give an empty phrase, not
    // an error.
    EXPECT_EQ(reason_phrase(599), "");
    EXPECT_EQ(reason_phrase(0), "");
}

TEST(ResponseBodies, TextualContentTypes) {
    // Includes an upper-case type with a parameter and types that match only by a word after the
    // plus sign.
    for (const char* t : {"text/plain", "TEXT/HTML; charset=x", "application/json", "application/problem+json",
                          "application/xml", "image/svg+xml", "application/javascript", "application/graphql",
                          "application/x-www-form-urlencoded"})
        EXPECT_TRUE(is_textual_content_type(t)) << t;
    for (const char* t : {"", "image/png", "application/octet-stream", "application/pdf", "multipart/form-data"})
        EXPECT_FALSE(is_textual_content_type(t)) << t;
}

TEST(Sizes, RequestHeaderBytes) {
    // "POST /p?q=1 HTTP/1.1\r\n" + "host: a.test:8080\r\n" + "X-A: 1\r\n" + "bad name: v\r\n" + "\r\n"
    json headers = {{"X-A", "1"}, {"bad name", "v"}};
    // "bad name" is counted although clean_headers would drop it, because the size is taken from
    // the payload's headers as given. The first term is 4+1+6+1+8+2 = 22.
    EXPECT_EQ(request_header_bytes("POST", "http://a.test:8080/p?q=1", headers), 22u + 19 + 8 + 13 + 2);
    // A Host header of the payload replaces the generated line; a default port is not written.
    EXPECT_EQ(request_header_bytes("GET", "http://a.test:80/", {{"Host", "h"}}), 16u + 9 + 2);
    // The same URL without a Host header gets a generated line, "host: a.test" and its line end,
    // 6+6+2 = 14 bytes. Port 80 adds nothing.
    EXPECT_EQ(request_header_bytes("GET", "http://a.test:80/", json::object()), 16u + 14 + 2);
    // An unparseable URL counts the path as "/" and writes no Host line.
    EXPECT_EQ(request_header_bytes("GET", "nonsense", json::object()), 16u + 2);
}

TEST(Sizes, ResponseHeaderBytes) {
    std::vector<HeaderField> fields = {{"set-cookie", "x"}, {"a", "1"}, {"set-cookie", "yy"}, {"x-bin", "caf\xC3\xA9"}};
    // "HTTP/1.1 200 OK\r\n" + "set-cookie: x\r\n" + "a: 1\r\n" + "set-cookie: yy\r\n" + "x-bin: \r\n" + "\r\n":
    // a value that does not show as text counts as the empty text it shows.
    EXPECT_EQ(response_header_bytes(false, 200, fields), 17u + 15 + 6 + 16 + 9 + 2);
    // "HTTP/2 599 \r\n": the line keeps its space before CR LF without a phrase.
    EXPECT_EQ(response_header_bytes(true, 599, {}), 13u + 2);
}

// Rows that share a code but differ in errno are the point here: running out of descriptors wins
// over any code, a refusal is named only for a connect, and a reset is ignored for a partial file.
TEST(Failures, TextsTellTheKindApart) {
    struct Case {
        CURLcode code;
        long os_errno;
        const char* prefix;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, "DNS error: "},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "Connection refused (ECONNREFUSED): "},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "Network error: "},
        {CURLE_OPERATION_TIMEDOUT, 0, "Timed out: "},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "TLS error: "},
        {CURLE_SSL_CONNECT_ERROR, 0, "TLS error: "},
        {CURLE_SSL_CLIENTCERT, 0, "TLS error: "},  // the server wanted a client certificate
        {CURLE_RECV_ERROR, ECONNRESET, "Network error (ECONNRESET): "},
        {CURLE_GOT_NOTHING, 0, "Network error: "},
        {CURLE_HTTP2, 0, "Protocol error: "},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, "Protocol error: "},  // "Received HTTP/0.9 when not allowed"
        {CURLE_PARTIAL_FILE, ECONNRESET, "Network error: "},  // a clean close; the errno is an earlier one's
        {CURLE_COULDNT_CONNECT, EMFILE, "Too many open files (EMFILE): "},
        {CURLE_RECV_ERROR, EMFILE, "Too many open files (EMFILE): "},
        {CURLE_COULDNT_CONNECT, ENFILE, "Too many open files in the system (ENFILE): "},
    };
    for (const auto& c : cases) {
        std::string text = failure_text(c.code, c.os_errno, "detail");
        EXPECT_EQ(text, std::string(c.prefix) + "detail");
    }
    // With no detail the text falls back to curl's generic message for the code.
    EXPECT_EQ(failure_text(CURLE_COULDNT_RESOLVE_HOST, 0, ""), std::string("DNS error: ") + curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST));
    // The same code as in the table, but curl's wording about an unsupported protocol now moves it
    // to the scheme prefix.
    EXPECT_EQ(failure_text(CURLE_UNSUPPORTED_PROTOCOL, 0, "Protocol \"gopher\" not supported or disabled in libcurl"),
              "Unsupported URL scheme: Protocol \"gopher\" not supported or disabled in libcurl");
    EXPECT_EQ(failure_text(CURLE_OUT_OF_MEMORY, 0, ""), "Protocol error: a response header line is longer than 100 KiB");
}

TEST(RequestIds, AreVersion4Uuids) {
    std::string id = new_request_id();
    // Must hold before the characters at 14 and 19 are read.
    ASSERT_EQ(id.size(), 36u);
    // Position 14 follows 8 digits, a dash, 4 digits and a dash, so it is the version digit.
    // Position 19 opens the next group and carries the variant bits, hence one of 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_NE(id, new_request_id());
}

// ---- content decoding ----

std::string gzip(const std::string& in, int bits = 16 + MAX_WBITS) {
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its default
    // ones.
    z_stream zs{};
    // The window bits also choose the wrapper: 16 + MAX_WBITS writes gzip, MAX_WBITS alone zlib,
    // and a negative value raw deflate.
    deflateInit2(&zs, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
    // The output is sized for the worst case, with 64 spare bytes for the longer gzip wrapper, so
    // a single deflate call with Z_FINISH can complete the stream.
    std::string out(compressBound(in.size()) + 64, '\0');
    zs.next_in = (Bytef*)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef*)out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string brotli(const std::string& in) {
    // `n` goes in as the room available and comes out as the compressed size, to which the buffer
    // is then cut.
    std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
    size_t n = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(), (const uint8_t*)in.data(), &n, (uint8_t*)out.data());
    out.resize(n);
    return out;
}

// Feeds in small pieces, as a network would.
std::optional<std::string> decode(const std::vector<std::string>& codings, const std::string& wire, std::string* error = nullptr) {
    auto chain = DecoderChain::for_codings(codings);
    std::string out;
    // Seven bytes at a time is less than a gzip header, so headers, trailers and the joints
    // between members get split across calls.
    for (std::size_t i = 0; i < wire.size(); i += 7) {
        if (!chain.feed(std::string_view(wire).substr(i, 7), out)) {
            if (error) *error = chain.error();
            return std::nullopt;
        }
    }
    // Only the end of the input reveals that a stream was cut short, so a decode counts as good
    // only after finish() agrees.
    if (!chain.finish()) {
        if (error) *error = chain.error();
        return std::nullopt;
    }
    return out;
}

TEST(ContentDecoding, Codings) {
    std::string text;
    // Makes 18,890 bytes of text, so even its compressed form is spread over many feeds.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(decode({"gzip"}, gzip(text)), text);
    EXPECT_EQ(decode({"x-gzip"}, gzip(text)), text);
    EXPECT_EQ(decode({"deflate"}, gzip(text, MAX_WBITS)), text);
    EXPECT_EQ(decode({"deflate"}, gzip(text, -MAX_WBITS)), text);  // raw deflate, no zlib wrapper
    EXPECT_EQ(decode({"br"}, brotli(text)), text);
    // Codings are listed in the order they were applied, so the chain has to undo br first and
    // gzip second. One comma-separated value and two separate values must mean the same.
    EXPECT_EQ(decode({"gzip, br"}, brotli(gzip(text))), text);
    EXPECT_EQ(decode({"gzip", "br"}, brotli(gzip(text))), text);
    EXPECT_EQ(decode({"GZIP"}, gzip("a") + gzip("b")), "ab");  // two gzip members
    EXPECT_EQ(decode({"identity"}, "as is"), "as is");
    // Nothing is ever fed here, and finish() must accept a stream that never began, as with an
    // answer that has no body.
    EXPECT_EQ(decode({"gzip"}, ""), "");
}

TEST(ContentDecoding, SmallInputThatExpandsHugelyComesInBoundedPieces) {
    // 64 MiB of zeros gzipped twice is some 100 bytes; br alone goes further still.
    const std::string zeros(64 << 20, '\0');
    struct Case {
        const char* codings;
        std::string wire;
    } cases[] = {{"gzip, gzip", gzip(gzip(zeros))}, {"br", brotli(zeros)}, {"deflate", gzip(zeros, MAX_WBITS)}};
    for (const auto& c : cases) {
        auto chain = DecoderChain::for_codings({c.codings});
        std::size_t total = 0, largest = 0;
        // This form of feed hands output to a callback, and a false from the callback stops the
        // decoding.
        bool fed = chain.feed(c.wire, [&](std::string_view piece) {
            largest = std::max(largest, piece.size());
            total += piece.size();
            // Accepts output while the sum is below 1 MiB and refuses from then on.
            return total < (1 << 20);  // the sink's limit
        });
        // The refusal has to surface as a failed feed, even though the compressed data itself is
        // valid.
        EXPECT_FALSE(fed) << c.codings;
        EXPECT_LE(largest, 64u << 10) << c.codings;
        // At most one piece of 64 KiB can arrive on top of a sum just under 1 MiB, so 2 MiB is a
        // generous ceiling against the 64 MiB that full decoding would give.
        EXPECT_LT(total, 2u << 20) << c.codings;
    }
}

TEST(ContentDecoding, UnknownCodingsLeaveTheBodyAsItCame) {
    EXPECT_TRUE(DecoderChain::for_codings({"zstd"}).empty());
    // One unknown coding empties the whole chain: undoing only the known part would leave a body
    // that matches neither form.
    EXPECT_TRUE(DecoderChain::for_codings({"gzip, compress"}).empty());
    EXPECT_TRUE(DecoderChain::for_codings({}).empty());
}

TEST(ContentDecoding, CorruptOrCutStreamsFail) {
    std::string error;
    EXPECT_FALSE(decode({"gzip"}, "definitely not gzip", &error));
    // The message must name the coding that failed, so that it stays useful when several are
    // chained.
    EXPECT_NE(error.find("gzip"), std::string::npos);
    std::string whole = gzip(std::string(5000, 'x'));
    // Half a stream is valid as far as it goes, so the failure is about the missing end and gets
    // its own message.
    EXPECT_FALSE(decode({"gzip"}, whole.substr(0, whole.size() / 2), &error));
    EXPECT_EQ(error, "unexpected end of gzip stream");
    EXPECT_FALSE(decode({"br"}, "\xff\xff\xff\xff garbage", &error));
    EXPECT_NE(error.find("br"), std::string::npos);
}

}  // namespace
}  // namespace tivoro::http
