#pragma once
// Extra trusted roots and the client identity of one exchange, parsed once and
// installed into each TLS context libcurl makes for it.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tivoro::http {

struct ClientCertificate {
    std::string id;
    std::string domain;
    std::optional<std::string> cert_path, key_path, pfx_path, ca_path, passphrase;
    bool enabled = false;
};

struct X509Ref {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyRef {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct ClientIdentity {
    std::unique_ptr<X509, X509Ref> cert;
    std::vector<std::unique_ptr<X509, X509Ref>> chain;
    std::unique_ptr<EVP_PKEY, PkeyRef> key;
};

struct TlsSetup {
    std::vector<std::unique_ptr<X509, X509Ref>> extra_roots;
    // The system's roots and the extra ones, when there are extra ones.
    std::shared_ptr<STACK_OF(X509)> trusted;
    std::shared_ptr<const ClientIdentity> identity;
};

// The system bundle's roots and `extra` as one list, shared by every connection
// that asks for the same extra roots and built again when the bundle changes.
std::shared_ptr<STACK_OF(X509)> trusted_roots_with(const std::vector<std::unique_ptr<X509, X509Ref>>& extra);
// The system bundle as libcurl reads it.
const std::string& system_bundle_path();

// The roots and identity of the entries that apply to `match_host` (every
// enabled entry when there is none). Unreadable files and unusable identities
// are skipped; a CA file that is read but holds no usable PEM certificate
// throws std::runtime_error (the client cannot be built).
TlsSetup build_tls_setup(const std::vector<ClientCertificate>& certificates,
                         const std::optional<std::string>& match_host);

// An identity from a PEM certificate chain and key, or from a PKCS#12 file.
std::shared_ptr<const ClientIdentity> identity_from_pem(const std::string& pem, const std::optional<std::string>& passphrase);
std::shared_ptr<const ClientIdentity> identity_from_pkcs12(const std::string& der, const std::optional<std::string>& passphrase);

// What one connection's context receives.
struct TlsContextConfig {
    const TlsSetup* setup = nullptr;
    bool offer_identity = true;
    bool verify = true;
};
// CURLOPT_SSL_CTX_FUNCTION; userptr is a TlsContextConfig.
CURLcode install_tls_setup(CURL* easy, void* ssl_ctx, void* userptr);

}  // namespace tivoro::http
