#pragma once
// Connection facts of a response: addresses, the TLS session and the server's
// certificate, read from the connection that carried the final response.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

typedef void CURL;
typedef struct ssl_st SSL;
typedef struct x509_st X509;

namespace tivoro {

using json = nlohmann::json;

struct CertificateName {
    std::optional<std::string> common_name, organization, organizational_unit, locality, state_or_province, country;
};

struct CertificateInfo {
    CertificateName subject;
    std::optional<std::string> alternative_names;
    CertificateName issuer;
    std::optional<std::string> valid_from, valid_to, fingerprint, serial_number;
};

struct SocketAddress {
    std::string address;  // dotted IPv4, or compressed lower-case IPv6 without brackets
    std::uint16_t port = 0;
    bool ipv6 = false;
};

// What one connection reports. A result always has dns_ms, tcp_ms and remote;
// a TLS connection also has tls_ms and protocol.
struct ProbeResult {
    std::optional<std::uint64_t> dns_ms, tcp_ms, tls_ms;
    std::optional<std::string> protocol;  // "TLSv1.2", "TLSv1.3"
    std::optional<std::string> cipher;    // registry name, e.g. "TLS13_AES_128_GCM_SHA256"
    std::optional<CertificateInfo> certificate;
    std::optional<SocketAddress> local;  // nullopt: the local end could not be read
    SocketAddress remote;
};

// The TLS part, which exists only while the connection is open.
struct TlsFacts {
    std::optional<std::string> protocol, cipher;
    std::optional<CertificateInfo> certificate;
};

// Facts of the first certificate, or nothing when `der` is not an X.509 certificate.
std::optional<CertificateInfo> extract_certificate_info(std::string_view der);
// The same for a certificate already parsed (decoding one again is costly).
CertificateInfo extract_certificate_info(const X509* cert);

// "TLS13_" names for TLS 1.3 suites, the IANA name for the others.
std::string cipher_registry_name(const SSL* ssl);
TlsFacts read_tls_facts(const SSL* ssl);

// The live TLS session of `easy`'s current connection (call while it is open).
std::optional<TlsFacts> read_tls_facts(CURL* easy);

// Addresses and step times of the transfer `easy` ran (valid after it ended);
// nothing when it never connected.
std::optional<ProbeResult> read_probe_result(CURL* easy, std::optional<TlsFacts> tls);

// The `network` object of a response; `probe` absent gives the fallback object.
json build_network_info(const std::optional<ProbeResult>& probe, std::string_view final_url,
                        bool ssl_verification_enabled);
json fallback_network_info(std::string_view final_url);
// Appends build_network_info's object as dump() writes it, straight from
// `probe`: as a tree it cost more than the rest of a small exchange's own work,
// and an https answer's certificate facts more again.
void append_network_info(std::string& out, const std::optional<ProbeResult>& probe, std::string_view final_url,
                         bool ssl_verification_enabled);

// Appends a response's `timing` object as dump() writes it: ttfbMs, downloadMs,
// their sum as totalMs, and dnsMs, tcpMs and tlsMs as far as `probe` has them.
void append_timing(std::string& out, std::uint64_t ttfb_ms, std::uint64_t download_ms,
                   const std::optional<ProbeResult>& probe);

}  // namespace tivoro
