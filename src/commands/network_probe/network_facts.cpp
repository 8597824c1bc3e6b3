/*
 * Reads what a curl transfer and its TLS session know about the connection and writes it as JSON.
 * The TLS facts have to be taken first, while the connection is open, because they come from the
 * live SSL object; read_probe_result adds addresses and step times later and moves the TLS facts
 * into its result. From there two routes lead out: build_network_info makes a json tree,
 * append_network_info writes text directly, and the text must equal the tree's dump(), so a change
 * to one needs the same change in the other. Without a probe result both take the fallback object
 * derived from the URL.
 */
#include "commands/network_probe/network_facts.h"

#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

#include "ipc/json_text.h"
#include "lib/utf8.h"

namespace tivoro {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
// Buffers that the i2d functions allocate come from OpenSSL's allocator and must go back through
// OPENSSL_free, not free or delete.
struct OsslFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
// Frees the list together with its entries, so a pointer to an entry is good only while the owner
// lives.
struct NamesFree {
    void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};

// Only the string types that carry UTF-8 (or a subset of it) as they stand.
std::optional<std::string> name_field(const X509_NAME* name, int nid) {
    if (!name) return std::nullopt;
    // Starting at -1 searches from the beginning, so the first attribute wins when a name repeats
    // one. The lookup only reads the name, which makes the const_cast harmless.
    int idx = X509_NAME_get_index_by_NID(const_cast<X509_NAME*>(name), nid, -1);
    if (idx < 0) return std::nullopt;
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, idx);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (!data) return std::nullopt;
    // The types left out, such as BMPString with its two bytes per character, would need
    // converting; copied as they stand they would give wrong text, so the field counts as absent.
    switch (ASN1_STRING_type(data)) {
        case V_ASN1_UTF8STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_NUMERICSTRING: break;
        default: return std::nullopt;
    }
    // The length is passed explicitly because an ASN.1 string may contain zero bytes.
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                     static_cast<std::size_t>(ASN1_STRING_length(data)));
    // The type tag only claims an encoding. The bytes are checked too, because json's dump()
    // throws by default on text that is not valid UTF-8.
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Looks up each attribute on its own, so a missing or unusable one leaves just its own field
// empty.
CertificateName read_name(const X509_NAME* name) {
    CertificateName n;
    n.common_name = name_field(name, NID_commonName);
    n.organization = name_field(name, NID_organizationName);
    n.organizational_unit = name_field(name, NID_organizationalUnitName);
    n.locality = name_field(name, NID_localityName);
    n.state_or_province = name_field(name, NID_stateOrProvinceName);
    n.country = name_field(name, NID_countryName);
    return n;
}

std::optional<std::string> alternative_names(const X509* cert) {
    int crit = 0;
    // With a null index argument the call refuses an extension that occurs twice instead of
    // returning the first one.
    std::unique_ptr<GENERAL_NAMES, NamesFree> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, &crit, nullptr)));
    // Absent (-1), present twice (-2) or unparseable: no names.
    if (!names) return std::nullopt;
    std::string out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names.get(), i);
        std::string piece;
        if (gn->type == GEN_DNS) {
            const ASN1_STRING* s = gn->d.dNSName;
            // Unlike name_field, this does not reject on bad UTF-8, so one odd host name does not
            // cost the whole list.
            piece = "DNS:" + utf8_lossy({reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                         static_cast<std::size_t>(ASN1_STRING_length(s))});
        } else if (gn->type == GEN_IPADD && ASN1_STRING_length(gn->d.iPAddress) == 4) {
            // The entry holds raw octets in network order: 0A 01 02 03 becomes 10.1.2.3. An IPv6
            // entry has 16 octets, fails the length test above and is skipped.
            const unsigned char* b = ASN1_STRING_get0_data(gn->d.iPAddress);
            piece = "IP:" + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                    std::to_string(b[3]);
        } else {
            continue;
        }
        // Tests the output rather than the index, so skipped entries leave no stray separator.
        if (!out.empty()) out += ", ";
        out += piece;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Gives a form like "Jan  5 08:09:10 2024 GMT", with a one-digit day padded by a space.
std::optional<std::string> time_text(const ASN1_TIME* t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // The null test must come first: given a null time, ASN1_TIME_to_tm fills in the current time.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
    char buf[64];
    // tm_mon counts from 0, so it indexes the table directly, and tm_year counts from 1900: 124
    // prints as 2024.
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d %d GMT", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return std::string(buf);
}

// Upper-case hex of the SHA-256 digest with colons between octets: 32 octets give 64 digits and 31
// colons, 95 characters.
std::string fingerprint(std::string_view der) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(der.data(), der.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len * 3);
    for (unsigned i = 0; i < len; ++i) {
        if (i) out += ':';
        // The high four bits give the first digit and the low four the second, so 0xAB becomes
        // "AB".
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

// The serial's content octets read as an unsigned number.
std::optional<std::string> serial_text(const X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    if (!serial) return std::nullopt;
    unsigned char* der = nullptr;
    // With der null the encoder allocates the buffer itself; hold takes it over so that the
    // returns below release it.
    int len = i2d_ASN1_INTEGER(serial, &der);
    if (len <= 0) return std::nullopt;
    std::unique_ptr<unsigned char, OsslFree> hold(der);
    const unsigned char* p = der;
    long content_len = 0;
    int tag = 0, cls = 0;
    // Moves p past the tag and length to the first content octet, so the indexes below count
    // content only. Bit 0x80 of the result signals a malformed header.
    if (ASN1_get_object(&p, &content_len, &tag, &cls, len) & 0x80) return std::nullopt;
    // DER puts a zero octet before a positive number whose top bit is set: 80 01 is stored as 00
    // 80 01 and should read "8001". Leading zero octets are therefore skipped.
    std::size_t start = 0, n = static_cast<std::size_t>(content_len);
    while (start < n && p[start] == 0) ++start;
    // A serial of zero has nothing left after the skip and still needs a text.
    if (start == n) return std::string("00");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Two digits per octet, so 0a bc de gives "0abcde" with its leading 0 kept. The digits are
    // lower-case and have no colons, unlike the fingerprint.
    for (std::size_t i = start; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

// The string belongs to curl, so it is copied. An empty one counts as absent, which is how
// read_probe_result recognises a transfer that did not connect.
std::optional<std::string> curl_text(CURL* easy, CURLINFO what) {
    char* s = nullptr;
    if (curl_easy_getinfo(easy, what, &s) != CURLE_OK || !s || !*s) return std::nullopt;
    return std::string(s);
}

long curl_long(CURL* easy, CURLINFO what) {
    long v = 0;
    if (curl_easy_getinfo(easy, what, &v) != CURLE_OK) return 0;
    return v;
}

// Failed and negative readings become 0, so whole_ms sees only marks from zero upwards.
curl_off_t curl_micros(CURL* easy, CURLINFO what) {
    curl_off_t v = 0;
    if (curl_easy_getinfo(easy, what, &v) != CURLE_OK || v < 0) return 0;
    return v;
}

// Whole milliseconds between two marks in microseconds, rounded down: 3000 to 5500 gives 2. A
// later mark that is not larger gives 0, which keeps a negative difference from wrapping to a huge
// unsigned value.
std::uint64_t whole_ms(curl_off_t from, curl_off_t to) {
    return to > from ? static_cast<std::uint64_t>(to - from) / 1000 : 0;
}

// The keys must stay in ascending order, address, family, port, because json keeps its object keys
// sorted.
void append_address(std::string& out, const SocketAddress& a) {
    out += "{\"address\":";
    append_json_string(out, a.address);
    out += a.ipv6 ? ",\"family\":\"IPv6\",\"port\":" : ",\"family\":\"IPv4\",\"port\":";
    out += std::to_string(a.port);
    out += '}';
}

json address_json(const SocketAddress& a) {
    return {{"address", a.address}, {"port", a.port}, {"family", a.ipv6 ? "IPv6" : "IPv4"}};
}

// The "addresses" object's text, keys in dump()'s order, without the tree.
void append_addresses(std::string& out, const ProbeResult& probe) {
    out += "{\"local\":";
    // An unknown local end is written without a family key, just as build_network_info does it.
    if (probe.local) append_address(out, *probe.local);
    else out += "{\"address\":\"\",\"port\":0}";
    out += ",\"remote\":";
    append_address(out, probe.remote);
    out += '}';
}

// An absent text becomes an explicit null, so the key stays in the object.
json opt_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json name_json(const CertificateName& n) {
    return {{"commonName", opt_text(n.common_name)},
            {"organization", opt_text(n.organization)},
            {"organizationalUnit", opt_text(n.organizational_unit)},
            {"locality", opt_text(n.locality)},
            {"stateOrProvince", opt_text(n.state_or_province)},
            {"country", opt_text(n.country)}};
}

// Compares without regard to case, as URL schemes require. The cast matters because tolower on a
// negative char is undefined.
bool starts_with_https(std::string_view url) {
    static constexpr std::string_view kPrefix = "https://";
    if (url.size() < kPrefix.size()) return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kPrefix[i]) return false;
    return true;
}

}  // namespace

std::optional<CertificateInfo> extract_certificate_info(std::string_view der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // The decoder advances the pointer it is given, hence the separate p. Bytes that do not parse
    // give a null certificate.
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return std::nullopt;
    return extract_certificate_info(cert.get());
}

// The certificate must not be null and stays the caller's. Each fact is read independently, so one
// that cannot be read leaves the others in place.
CertificateInfo extract_certificate_info(const X509* cert) {
    CertificateInfo info;
    info.subject = read_name(X509_get_subject_name(cert));
    info.issuer = read_name(X509_get_issuer_name(cert));
    info.alternative_names = alternative_names(cert);
    info.valid_from = time_text(X509_get0_notBefore(cert));
    info.valid_to = time_text(X509_get0_notAfter(cert));
    // The encoding as received: a parsed certificate keeps its original bytes.
    unsigned char* der = nullptr;
    int len = i2d_X509(cert, &der);
    // If encoding fails, there is no buffer to free and the fingerprint stays absent.
    if (len > 0) {
        info.fingerprint = fingerprint({reinterpret_cast<char*>(der), static_cast<std::size_t>(len)});
        OPENSSL_free(der);
    }
    info.serial_number = serial_text(cert);
    return info;
}

// Returns an empty string when no cipher has been negotiated, which read_tls_facts turns into an
// absent field. On TLS 1.3, TLS_AES_128_GCM_SHA256 comes out as TLS13_AES_128_GCM_SHA256.
std::string cipher_registry_name(const SSL* ssl) {
    const SSL_CIPHER* c = SSL_get_current_cipher(ssl);
    if (!c) return {};
    const char* standard = SSL_CIPHER_standard_name(c);
    // OpenSSL returns null for a suite without a standard name; its own name then serves.
    std::string name = standard ? standard : SSL_CIPHER_get_name(c);
    // TLS 1.3 suites share the "TLS_" prefix with the older registry; the
    // names this program reports tell them apart.
    if (SSL_version(ssl) == TLS1_3_VERSION && name.rfind("TLS_", 0) == 0) name = "TLS13_" + name.substr(4);
    return name;
}

TlsFacts read_tls_facts(const SSL* ssl) {
    TlsFacts facts;
    if (!ssl) return facts;
    // The spelling "TLSv1.3" matters beyond display: both JSON routes compare against it to pick
    // the cipher's version text.
    switch (SSL_version(ssl)) {
        case TLS1_3_VERSION: facts.protocol = "TLSv1.3"; break;
        case TLS1_2_VERSION: facts.protocol = "TLSv1.2"; break;
        default: facts.protocol = SSL_get_version(ssl); break;
    }
    std::string cipher = cipher_registry_name(ssl);
    if (!cipher.empty()) facts.cipher = cipher;
    // The get0 call lends the certificate without adding a reference, so it must not be freed
    // here.
    if (X509* peer = SSL_get0_peer_certificate(ssl)) facts.certificate = extract_certificate_info(peer);
    return facts;
}

std::optional<TlsFacts> read_tls_facts(CURL* easy) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return std::nullopt;
    // internals is an SSL pointer only when curl runs on OpenSSL; with another backend the cast
    // below would be wrong.
    if (info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) return std::nullopt;
    return read_tls_facts(static_cast<const SSL*>(info->internals));
}

// The presence of tls, not its contents, marks a TLS connection. It is taken by value so its
// strings can be moved into the result.
std::optional<ProbeResult> read_probe_result(CURL* easy, std::optional<TlsFacts> tls) {
    auto remote_ip = curl_text(easy, CURLINFO_PRIMARY_IP);
    if (!remote_ip) return std::nullopt;
    ProbeResult r;
    r.remote.address = *remote_ip;
    r.remote.port = static_cast<std::uint16_t>(curl_long(easy, CURLINFO_PRIMARY_PORT));
    // A colon occurs in IPv6 text such as "::1" but not in dotted IPv4.
    r.remote.ipv6 = remote_ip->find(':') != std::string::npos;
    if (auto local_ip = curl_text(easy, CURLINFO_LOCAL_IP)) {
        SocketAddress local;
        local.address = *local_ip;
        local.port = static_cast<std::uint16_t>(curl_long(easy, CURLINFO_LOCAL_PORT));
        local.ipv6 = local_ip->find(':') != std::string::npos;
        r.local = local;
    }
    // curl measures its marks from the start of the transfer, so each step is a difference. Marks
    // of 3000, 5500 and 17900 microseconds give 3 ms for DNS, 2 for TCP and 12 for TLS.
    curl_off_t dns = curl_micros(easy, CURLINFO_NAMELOOKUP_TIME_T);
    curl_off_t tcp = curl_micros(easy, CURLINFO_CONNECT_TIME_T);
    r.dns_ms = whole_ms(0, dns);
    r.tcp_ms = whole_ms(dns, tcp);
    if (tls) {
        r.tls_ms = whole_ms(tcp, curl_micros(easy, CURLINFO_APPCONNECT_TIME_T));
        r.protocol = std::move(tls->protocol);
        r.cipher = std::move(tls->cipher);
        r.certificate = std::move(tls->certificate);
    }
    return r;
}

json fallback_network_info(std::string_view final_url) {
    std::string host;
    // The scheme's default port stands unless the URL parses and names a port itself.
    long port = starts_with_https(final_url) ? 443 : 80;
    if (CURLU* u = curl_url()) {
        std::string text(final_url);
        // The flag lets URLs parse whose scheme this libcurl does not support.
        if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char* h = nullptr;
            if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
                host = h;
                curl_free(h);
            }
            char* p = nullptr;
            // With no flags, curl reports an error for a URL without an explicit port, so the
            // default survives.
            if (curl_url_get(u, CURLUPART_PORT, &p, 0) == CURLUE_OK && p) {
                port = std::strtol(p, nullptr, 10);
                curl_free(p);
            }
        }
        curl_url_cleanup(u);
    }
    return {{"addresses", {{"remote", {{"address", host}, {"port", port}}}}}};
}

json build_network_info(const std::optional<ProbeResult>& probe, std::string_view final_url,
                        bool ssl_verification_enabled) {
    if (!probe) return fallback_network_info(final_url);
    json addresses = {{"remote", address_json(probe->remote)}};
    addresses["local"] = probe->local ? address_json(*probe->local) : json{{"address", ""}, {"port", 0}};
    json network = {{"addresses", std::move(addresses)}};
    // The final URL's scheme decides, not the probe, so a plain http answer has no tls object even
    // if TLS facts are present.
    if (!starts_with_https(final_url)) return network;

    // These four keys appear in every tls object; the ones below appear only when known. Both
    // authorization values follow from the setting passed in.
    json tls = {{"reused", false},
                {"authorized", ssl_verification_enabled},
                {"authorizationError", ssl_verification_enabled ? json(nullptr) : json("SSL verification disabled")},
                {"ephemeralKeyInfo", json::object()}};
    if (probe->protocol) tls["protocol"] = *probe->protocol;
    if (probe->cipher) {
        // An absent protocol compares unequal to the text, so it takes "TLSv1.2" as well.
        tls["cipher"] = {{"name", *probe->cipher},
                         {"standardName", *probe->cipher},
                         {"version", probe->protocol == "TLSv1.3" ? "TLSv1/SSLv3" : "TLSv1.2"}};
    }
    if (const auto& cert = probe->certificate) {
        json subject = name_json(cert->subject);
        // Added here and not in name_json, because the issuer must not have this key.
        subject["alternativeNames"] = opt_text(cert->alternative_names);
        tls["peerCertificate"] = {{"subject", std::move(subject)},
                                  {"issuer", name_json(cert->issuer)},
                                  {"validFrom", opt_text(cert->valid_from)},
                                  {"validTo", opt_text(cert->valid_to)},
                                  {"fingerprint", opt_text(cert->fingerprint)},
                                  {"serialNumber", opt_text(cert->serial_number)}};
    }
    network["tls"] = std::move(tls);
    return network;
}

namespace {

// What build_network_info's tree holds, written as its dump() writes it: keys
// in ascending order, an absent text as null.
void append_text_or_null(std::string& out, const std::optional<std::string>& s) {
    if (s) append_json_string(out, *s);
    else out += "null";
}

// A null pointer leaves alternativeNames out, as for the issuer; a pointer to an empty optional
// writes it as null.
void append_name(std::string& out, const CertificateName& n, const std::optional<std::string>* alternative_names) {
    using Field = std::optional<std::string> CertificateName::*;
    // Listed in ascending key order, which differs from the struct's order; a new field must be
    // put in its sorted place. alternativeNames sorts before them all, so it is written first.
    static constexpr std::pair<std::string_view, Field> kFields[] = {
        {"commonName", &CertificateName::common_name},
        {"country", &CertificateName::country},
        {"locality", &CertificateName::locality},
        {"organization", &CertificateName::organization},
        {"organizationalUnit", &CertificateName::organizational_unit},
        {"stateOrProvince", &CertificateName::state_or_province},
    };
    out += '{';
    if (alternative_names) {
        out += "\"alternativeNames\":";
        append_text_or_null(out, *alternative_names);
        out += ',';
    }
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        if (i) out += ',';
        out += '"';
        out += kFields[i].first;
        out += "\":";
        append_text_or_null(out, n.*kFields[i].second);
    }
    out += '}';
}

// authorizationError and authorized are written unconditionally, so each later key can begin with
// a comma. Optional parts sit at their sorted places: cipher before ephemeralKeyInfo,
// peerCertificate before protocol.
void append_tls(std::string& out, const ProbeResult& probe, bool ssl_verification_enabled) {
    out += ssl_verification_enabled ? "{\"authorizationError\":null,\"authorized\":true"
                                    : "{\"authorizationError\":\"SSL verification disabled\",\"authorized\":false";
    if (probe.cipher) {
        out += ",\"cipher\":{\"name\":";
        append_json_string(out, *probe.cipher);
        out += ",\"standardName\":";
        append_json_string(out, *probe.cipher);
        out += probe.protocol == "TLSv1.3" ? ",\"version\":\"TLSv1/SSLv3\"}" : ",\"version\":\"TLSv1.2\"}";
    }
    out += ",\"ephemeralKeyInfo\":{}";
    if (const auto& cert = probe.certificate) {
        out += ",\"peerCertificate\":{\"fingerprint\":";
        append_text_or_null(out, cert->fingerprint);
        out += ",\"issuer\":";
        append_name(out, cert->issuer, nullptr);
        out += ",\"serialNumber\":";
        append_text_or_null(out, cert->serial_number);
        out += ",\"subject\":";
        append_name(out, cert->subject, &cert->alternative_names);
        out += ",\"validFrom\":";
        append_text_or_null(out, cert->valid_from);
        out += ",\"validTo\":";
        append_text_or_null(out, cert->valid_to);
        out += '}';
    }
    if (probe.protocol) {
        out += ",\"protocol\":";
        append_json_string(out, *probe.protocol);
    }
    out += ",\"reused\":false}";
}

}  // namespace

// Adds to whatever out already holds. The fallback still goes through a tree, so its content is
// defined in one place.
void append_network_info(std::string& out, const std::optional<ProbeResult>& probe, std::string_view final_url,
                         bool ssl_verification_enabled) {
    if (!probe) {
        append_json(out, fallback_network_info(final_url));
        return;
    }
    out += "{\"addresses\":";
    append_addresses(out, *probe);
    if (starts_with_https(final_url)) {
        out += ",\"tls\":";
        append_tls(out, *probe, ssl_verification_enabled);
    }
    out += '}';
}

void append_timing(std::string& out, std::uint64_t ttfb_ms, std::uint64_t download_ms,
                   const std::optional<ProbeResult>& probe) {
    // Keys in dump()'s order: dnsMs, downloadMs, tcpMs, tlsMs, totalMs, ttfbMs.
    char sep = '{';
    // The first call writes the opening brace and later ones a comma, so the object opens
    // correctly whether dnsMs or downloadMs comes first.
    auto field = [&out, &sep](std::string_view key, std::uint64_t ms) {
        out += sep;
        sep = ',';
        out += '"';
        out += key;
        out += "\":";
        out += std::to_string(ms);
    };
    if (probe && probe->dns_ms) field("dnsMs", *probe->dns_ms);
    field("downloadMs", download_ms);
    if (probe && probe->tcp_ms) field("tcpMs", *probe->tcp_ms);
    if (probe && probe->tls_ms) field("tlsMs", *probe->tls_ms);
    field("totalMs", ttfb_ms + download_ms);
    field("ttfbMs", ttfb_ms);
    out += '}';
}

}  // namespace tivoro
