/*
 * Tests the certificate facts on certificates built in memory, and the JSON output on hand-filled
 * probe results. A CertRecipe goes through make_der to become DER bytes, which
 * extract_certificate_info reads back. The json tree is checked against literals, and the directly
 * written text against the tree's dump(), so the literals vouch for both. Only the last test runs
 * a curl transfer, against a loopback port that has just been closed.
 */
#include "commands/network_probe/network_facts.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tivoro {
namespace {

// A certificate built in memory, so each test shows the one field it is about.
struct CertRecipe {
    // Big-endian octets of the number.
    std::vector<unsigned char> serial = {0x01, 0x02};
    // MBSTRING_UTF8 describes the input and leaves the stored string type to OpenSSL. Tests that
    // depend on the type replace this function and use add instead.
    std::function<void(X509_NAME*)> subject = [](X509_NAME* n) {
        X509_NAME_add_entry_by_NID(n, NID_commonName, MBSTRING_UTF8, (const unsigned char*)"api.test", -1, -1, 0);
    };
    std::vector<std::string> alt_names;  // one extension per entry
    // The fifth of the month gives the padding test its one-digit day.
    std::string not_before = "20240105080910Z";
    std::string not_after = "20301225235959Z";
};

// Builds a self-signed certificate and returns its DER. The key is new on each call, so two calls
// with one recipe give different bytes; a test that compares digests must keep the string it got.
std::string make_der(const CertRecipe& recipe) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    // Versions count from 0, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x.get(), 2);
    // Going through a number drops leading zero octets: 00 00 7f becomes 127 and is encoded as 7f.
    BIGNUM* bn = BN_bin2bn(recipe.serial.data(), static_cast<int>(recipe.serial.size()), nullptr);
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, nullptr);
    // The certificate takes a copy, here and for the names and extensions below, so the originals
    // are freed right after use.
    X509_set_serialNumber(x.get(), serial);
    ASN1_INTEGER_free(serial);
    BN_free(bn);
    X509_NAME* name = X509_NAME_new();
    recipe.subject(name);
    X509_set_subject_name(x.get(), name);
    // Subject and issuer are the same name, which the name test relies on when it compares the
    // two.
    X509_set_issuer_name(x.get(), name);
    X509_NAME_free(name);
    ASN1_TIME_set_string(X509_getm_notBefore(x.get()), recipe.not_before.c_str());
    ASN1_TIME_set_string(X509_getm_notAfter(x.get()), recipe.not_after.c_str());
    // Every entry becomes an extension of its own, so two entries produce a certificate with the
    // extension present twice. The -1 appends at the end.
    for (const auto& alt : recipe.alt_names) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, alt.c_str());
        X509_add_ext(x.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_set_pubkey(x.get(), key.get());
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(x.get(), key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    int len = i2d_X509(x.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return out;
}

// Formats through snprintf rather than a digit table, so the expected value does not repeat the
// method it checks.
std::string sha256_colon_hex(const std::string& bytes) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    // Room for a colon, two digits and the terminator.
    char buf[4];
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, i ? ":%02X" : "%02X", md[i]);
        out += buf;
    }
    return out;
}

// Stores the value under exactly the given ASN.1 type, without conversion. The size is explicit
// because BMPString values contain zero bytes, and -1 with 0 appends the attribute as a new
// component, so order of calls is order in the name.
void add(X509_NAME* n, int nid, int type, const std::string& value) {
    X509_NAME_add_entry_by_NID(n, nid, type, reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
}

TEST(CertificateFacts, NameFieldsTakeTheFirstAttributeOfUtf8LikeStringTypes) {
    CertRecipe recipe;
    recipe.subject = [](X509_NAME* n) {
        // The literal is split because the e after \x9F would otherwise be read as another hex
        // digit of the escape.
        add(n, NID_commonName, V_ASN1_UTF8STRING, "gr\xC3\xBC\xC3\x9F" "e.test");
        // A second common name, to show that the first is the one reported.
        add(n, NID_commonName, V_ASN1_UTF8STRING, "second.test");
        add(n, NID_organizationName, V_ASN1_PRINTABLESTRING, "Org");
        add(n, NID_organizationalUnitName, V_ASN1_IA5STRING, "Unit");
        add(n, NID_localityName, V_ASN1_T61STRING, "City");            // TeletexString: not taken
        add(n, NID_stateOrProvinceName, V_ASN1_BMPSTRING, std::string("\0S\0t", 4));  // BMPString: not taken
        add(n, NID_countryName, V_ASN1_PRINTABLESTRING, "DE");
    };
    auto info = extract_certificate_info(make_der(recipe));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->subject.common_name, "gr\xC3\xBC\xC3\x9F" "e.test");
    EXPECT_EQ(info->subject.organization, "Org");
    EXPECT_EQ(info->subject.organizational_unit, "Unit");
    EXPECT_EQ(info->subject.locality, std::nullopt);
    EXPECT_EQ(info->subject.state_or_province, std::nullopt);
    EXPECT_EQ(info->subject.country, "DE");
    // Both sides were given the same name, so this shows that the issuer is read as well.
    EXPECT_EQ(info->issuer.common_name, info->subject.common_name);
}

TEST(CertificateFacts, BmpStringCommonNameIsNull) {
    CertRecipe recipe;
    // Six bytes, three characters of two bytes each. The length is needed because the literal
    // starts with a zero byte.
    recipe.subject = [](X509_NAME* n) { add(n, NID_commonName, V_ASN1_BMPSTRING, std::string("\0a\0.\0t", 6)); };
    auto info = extract_certificate_info(make_der(recipe));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->subject.common_name, std::nullopt);
}

TEST(CertificateFacts, AlternativeNames) {
    // In the inputs "IP:::1" is the prefix "IP:" followed by the address ::1. Email and URI
    // entries are skipped without leaving a gap in the joined text, and a certificate without the
    // extension gives nullopt.
    struct Case {
        std::vector<std::string> extensions;
        std::optional<std::string> expected;
    } cases[] = {
        {{"DNS:a.test, IP:10.1.2.3, IP:::1"}, "DNS:a.test, IP:10.1.2.3"},
        {{"email:x@y.test, DNS:b.test, URI:https://c.test/, IP:192.168.0.1"}, "DNS:b.test, IP:192.168.0.1"},
        {{}, std::nullopt},
        {{"IP:::1"}, std::nullopt},                            // nothing left once IPv6 is skipped
        {{"DNS:a.test", "DNS:b.test"}, std::nullopt},           // the extension twice
    };
    for (const auto& c : cases) {
        CertRecipe recipe;
        recipe.alt_names = c.extensions;
        auto info = extract_certificate_info(make_der(recipe));
        ASSERT_TRUE(info);
        // The case without extensions has no first entry to print, hence the test for empty.
        EXPECT_EQ(info->alternative_names, c.expected) << (c.extensions.empty() ? "" : c.extensions[0]);
    }
}

TEST(CertificateFacts, ValidityTimesPadTheDayWithASpace) {
    auto info = extract_certificate_info(make_der({}));
    ASSERT_TRUE(info);
    // Two spaces before the 5: the day fills two columns. The second date has a two-digit day and
    // needs no padding.
    EXPECT_EQ(info->valid_from, "Jan  5 08:09:10 2024 GMT");
    EXPECT_EQ(info->valid_to, "Dec 25 23:59:59 2030 GMT");
}

TEST(CertificateFacts, FingerprintIsTheSha256OfTheWholeDer) {
    std::string der = make_der({});
    auto info = extract_certificate_info(der);
    ASSERT_TRUE(info);
    // Digests the very bytes that were parsed, signature included, so the fingerprint must cover
    // the certificate as received.
    EXPECT_EQ(info->fingerprint, sha256_colon_hex(der));
    // 32 octets of two digits make 64, plus 31 colons.
    EXPECT_EQ(info->fingerprint->size(), 95u);
}

// The cases cover a set top bit, where the extra DER octet must not show; a first octet below
// 0x10, whose leading digit must stay; zero, which still prints one octet; and leading zeros in
// the recipe, which are gone before encoding.
TEST(CertificateFacts, SerialNumbers) {
    struct Case {
        std::vector<unsigned char> serial;
        std::string expected;
    } cases[] = {
        {{0x80, 0x01}, "8001"},  // DER carries a leading zero octet here
        {{0x0a, 0xbc, 0xde}, "0abcde"},
        {{0x00}, "00"},
        {{0x00, 0x00, 0x7f}, "7f"},
    };
    for (const auto& c : cases) {
        CertRecipe recipe;
        recipe.serial = c.serial;
        auto info = extract_certificate_info(make_der(recipe));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->serial_number, c.expected);
    }
}

TEST(CertificateFacts, BytesThatAreNoCertificateGiveNothing) {
    std::string der = make_der({});
    EXPECT_FALSE(extract_certificate_info(""));
    EXPECT_FALSE(extract_certificate_info("not a certificate"));
    // Half a certificate still starts with a valid header, but the length it announces runs past
    // the end of the data.
    EXPECT_FALSE(extract_certificate_info(der.substr(0, der.size() / 2)));
}

// A result with each of its own optionals set, so tests remove or change what they are about. The
// certificate's names hold only a common name, which makes the null keys visible in the expected
// output.
ProbeResult sample_probe() {
    ProbeResult p;
    p.dns_ms = 1;
    p.tcp_ms = 2;
    p.tls_ms = 3;
    p.remote = {"127.0.0.1", 8443, false};
    p.local = SocketAddress{"127.0.0.1", 50000, false};
    p.protocol = "TLSv1.3";
    p.cipher = "TLS13_AES_128_GCM_SHA256";
    CertificateInfo cert;
    cert.subject.common_name = "api.test";
    cert.alternative_names = "DNS:api.test";
    cert.issuer.common_name = "CA";
    cert.valid_from = "Jan  5 08:09:10 2024 GMT";
    cert.valid_to = "Dec 25 23:59:59 2030 GMT";
    cert.fingerprint = "AB";
    cert.serial_number = "01";
    p.certificate = cert;
    return p;
}

TEST(NetworkInfo, HttpsWithVerificationOn) {
    // Comparing json values ignores the order of keys, so the literal below is free to list them
    // in any order.
    json n = build_network_info(sample_probe(), "https://api.test:8443/x", true);
    json expected = json::parse(R"({
      "addresses": {"remote": {"address": "127.0.0.1", "port": 8443, "family": "IPv4"},
                    "local": {"address": "127.0.0.1", "port": 50000, "family": "IPv4"}},
      "tls": {"reused": false, "authorized": true, "authorizationError": null, "ephemeralKeyInfo": {},
              "protocol": "TLSv1.3",
              "cipher": {"name": "TLS13_AES_128_GCM_SHA256", "standardName": "TLS13_AES_128_GCM_SHA256",
                         "version": "TLSv1/SSLv3"},
              "peerCertificate": {
                "subject": {"commonName": "api.test", "organization": null, "organizationalUnit": null,
                            "locality": null, "stateOrProvince": null, "country": null,
                            "alternativeNames": "DNS:api.test"},
                "issuer": {"commonName": "CA", "organization": null, "organizationalUnit": null,
                           "locality": null, "stateOrProvince": null, "country": null},
                "validFrom": "Jan  5 08:09:10 2024 GMT", "validTo": "Dec 25 23:59:59 2030 GMT",
                "fingerprint": "AB", "serialNumber": "01"}}
    })");
    EXPECT_EQ(n, expected);
}

TEST(NetworkInfo, TlsVariants) {
    auto tls12_unverified = sample_probe();
    // The cipher keeps its TLS13_ name on purpose of the check below: the version text depends on
    // the protocol alone.
    tls12_unverified.protocol = "TLSv1.2";
    json n = build_network_info(tls12_unverified, "https://api.test/", false);
    EXPECT_EQ(n["tls"]["authorized"], false);
    EXPECT_EQ(n["tls"]["authorizationError"], "SSL verification disabled");
    EXPECT_EQ(n["tls"]["cipher"]["version"], "TLSv1.2");

    // With protocol, cipher and certificate gone, just the four fixed keys remain, and the absent
    // ones are left out rather than written as null.
    ProbeResult bare = sample_probe();
    bare.protocol.reset();
    bare.cipher.reset();
    bare.certificate.reset();
    n = build_network_info(bare, "https://api.test/", true);
    EXPECT_EQ(n["tls"], json::parse(R"({"reused": false, "authorized": true, "authorizationError": null,
                                        "ephemeralKeyInfo": {}})"));

    // Plain http has no tls object even when the connection facts know TLS.
    n = build_network_info(sample_probe(), "http://api.test/", true);
    EXPECT_FALSE(n.contains("tls"));
}

TEST(NetworkInfo, AddressForms) {
    ProbeResult p;
    p.remote = {"::1", 443, true};
    json n = build_network_info(p, "http://[::1]/", true);
    EXPECT_EQ(n["addresses"]["remote"], json::parse(R"({"address": "::1", "port": 443, "family": "IPv6"})"));
    // No local end was set, so the address is empty, the port 0 and the family key absent.
    EXPECT_EQ(n["addresses"]["local"], json::parse(R"({"address": "", "port": 0})"));
}

// Covers the scheme's default port, an explicit port with and without a path, and text that does
// not parse, where the host stays empty and the port is 80.
TEST(NetworkInfo, FallbackWithoutConnectionFacts) {
    struct Case {
        const char* url;
        const char* host;
        long port;
    } cases[] = {
        {"https://api.test/x", "api.test", 443},
        {"http://api.test:8080/", "api.test", 8080},
        {"http://api.test/", "api.test", 80},
        {"https://api.test:8443", "api.test", 8443},
        {"not a url", "", 80},
    };
    for (const auto& c : cases) {
        json expected = {{"addresses", {{"remote", {{"address", c.host}, {"port", c.port}}}}}};
        EXPECT_EQ(build_network_info(std::nullopt, c.url, true), expected) << c.url;
    }
}

// The answer's text is written without the tree; it must read as the tree's dump.
TEST(NetworkInfo, TextIsTheObjectsDump) {
    ProbeResult no_local = sample_probe();
    no_local.local.reset();
    // Has no TLS facts at all, so with an https URL it exercises the tls object with its fixed
    // keys alone.
    ProbeResult v6;
    v6.remote = {"::1", 443, true};
    v6.local = SocketAddress{"fe80::1", 50001, true};
    ProbeResult odd_address = sample_probe();
    // A quote and a backslash must be escaped, which shows that the address is not pasted in raw.
    odd_address.remote.address = "a\"b\\c";
    ProbeResult tls12 = sample_probe();
    tls12.protocol = "TLSv1.2";
    tls12.cipher = "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256";
    ProbeResult bare_tls = sample_probe();
    bare_tls.protocol.reset();
    bare_tls.cipher.reset();
    bare_tls.certificate.reset();
    // Every name field, texts that need escapes or are not ASCII, and absent facts.
    ProbeResult full_names = no_local;
    CertificateName& sub = full_names.certificate->subject;
    // The values follow the struct's declaration order, which is not the order of the JSON keys,
    // so a writer that mixed up fields would show.
    sub = {"api \"test\"", "Société Exemple", "R&D\\Ops", "Zürich", "ZH", "CH"};
    full_names.certificate->issuer = {std::nullopt, "CA\tInc", std::nullopt, std::nullopt, std::nullopt, "DE"};
    // Each of these must come out as null in both forms, not vanish.
    full_names.certificate->alternative_names.reset();
    full_names.certificate->valid_from.reset();
    full_names.certificate->fingerprint.reset();
    full_names.certificate->serial_number.reset();
    struct Case {
        std::optional<ProbeResult> probe;
        const char* url;
        bool verify;
    } cases[] = {
        {sample_probe(), "http://api.test/", true},
        {sample_probe(), "HTTPS://api.test/", false},
        {sample_probe(), "https://api.test:8443/x", true},
        {no_local, "http://api.test/", true},
        {v6, "http://[::1]/", true},
        {odd_address, "http://api.test/", true},
        {std::nullopt, "http://api.test:8080/", true},
        {std::nullopt, "https://api.test/", true},
        {tls12, "https://api.test/", false},
        {tls12, "https://api.test/", true},
        {bare_tls, "https://api.test/", true},
        {full_names, "https://api.test/", true},
        {v6, "https://[::1]/", false},
    };
    for (const auto& c : cases) {
        // Text already in the string must survive, since the function appends.
        std::string text = "prefix";
        append_network_info(text, c.probe, c.url, c.verify);
        // dump() sorts keys and adds no spaces, so comparing text also checks key order,
        // separators and escapes, which comparing values would miss.
        EXPECT_EQ(text, "prefix" + build_network_info(c.probe, c.url, c.verify).dump()) << c.url;
    }
}

TEST(NetworkInfo, TimingTextIsTheObjectsDump) {
    ProbeResult none;
    ProbeResult dns_only;
    // Zero is a measured time and must be written; only an absent value drops its key.
    dns_only.dns_ms = 0;
    ProbeResult plain;
    plain.dns_ms = 3;
    plain.tcp_ms = 1;
    ProbeResult tls = plain;
    tls.tls_ms = 12;
    // The probe exists but has no DNS time, so downloadMs has to open the object.
    ProbeResult no_dns;
    no_dns.tcp_ms = 7;
    no_dns.tls_ms = 8;
    // The largest 64-bit value is paired with a first-byte time of 0, so the sum still fits and
    // must print in full.
    struct Case {
        std::optional<ProbeResult> probe;
        std::uint64_t ttfb, download;
    } cases[] = {
        {std::nullopt, 5, 0},  {none, 0, 0},        {dns_only, 1, 2},
        {plain, 40, 2},        {tls, 123456789, 9}, {no_dns, 0, 18446744073709551615u},
    };
    for (const auto& c : cases) {
        json timing = {{"ttfbMs", c.ttfb}, {"downloadMs", c.download}, {"totalMs", c.ttfb + c.download}};
        if (c.probe && c.probe->dns_ms) timing["dnsMs"] = *c.probe->dns_ms;
        if (c.probe && c.probe->tcp_ms) timing["tcpMs"] = *c.probe->tcp_ms;
        if (c.probe && c.probe->tls_ms) timing["tlsMs"] = *c.probe->tls_ms;
        std::string text = "prefix";
        append_timing(text, c.ttfb, c.download, c.probe);
        EXPECT_EQ(text, "prefix" + timing.dump()) << timing.dump();
    }
}

// A port nobody listens on: the transfer never connects, so there are no facts.
TEST(NetworkInfo, RefusedPortGivesTheFallbackObject) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0, which asks the system to choose a free one; getsockname then reports which
    // it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket address holds the port in network byte order.
    int port = ntohs(a.sin_port);
    ::close(s);

    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    EXPECT_NE(curl_easy_perform(easy), CURLE_OK);
    // Both reads need the handle, so they come before the cleanup. The result holds its own copies
    // and may be used afterwards.
    auto probe = read_probe_result(easy, read_tls_facts(easy));
    curl_easy_cleanup(easy);
    EXPECT_FALSE(probe);
    // Host and port here can only come from the URL, since no connection supplied them.
    EXPECT_EQ(build_network_info(probe, url, true),
              json({{"addresses", {{"remote", {{"address", "127.0.0.1"}, {"port", port}}}}}}));
}

}  // namespace
}  // namespace tivoro
