#include "commands/http/tls_setup.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "commands/http/request_parts.h"

namespace tivoro::http {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

Bio memory_bio(const std::string& bytes) { return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()))); }

// Never prompts on a terminal: the passphrase given, or none.
int passphrase_cb(char* buf, int size, int, void* u) {
    const auto* pass = static_cast<const std::optional<std::string>*>(u);
    if (!pass || !*pass || (*pass)->empty()) return 0;
    int n = static_cast<int>(std::min<std::size_t>((*pass)->size(), static_cast<std::size_t>(size)));
    std::memcpy(buf, (*pass)->data(), static_cast<std::size_t>(n));
    return n;
}

std::string openssl_reason() {
    unsigned long e = ERR_peek_last_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// All certificates of a PEM text; throws when a block is damaged or there is none.
std::vector<std::unique_ptr<X509, X509Ref>> pem_certificates(const std::string& pem, const std::string& what) {
    std::vector<std::unique_ptr<X509, X509Ref>> out;
    Bio bio = memory_bio(pem);
    ERR_clear_error();
    for (;;) {
        X509* x = PEM_read_bio_X509(bio.get(), nullptr, passphrase_cb, nullptr);
        if (!x) break;
        out.emplace_back(x);
    }
    unsigned long err = ERR_peek_last_error();
    bool clean_end = ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE;
    if (out.empty() || (err && !clean_end)) {
        std::string reason = err && !clean_end ? openssl_reason() : "no PEM certificate found";
        ERR_clear_error();
        throw std::runtime_error("builder error: invalid CA certificate file " + what + ": " + reason);
    }
    ERR_clear_error();
    return out;
}

void load_legacy_provider() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading any provider by hand stops the default one from loading by itself.
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
    });
}

}  // namespace

std::shared_ptr<const ClientIdentity> identity_from_pem(const std::string& pem, const std::optional<std::string>& passphrase) {
    auto id = std::make_shared<ClientIdentity>();
    {
        Bio bio = memory_bio(pem);
        for (;;) {
            X509* x = PEM_read_bio_X509(bio.get(), nullptr, passphrase_cb, nullptr);
            if (!x) break;
            if (!id->cert) id->cert.reset(x);
            else id->chain.emplace_back(x);
        }
    }
    {
        Bio bio = memory_bio(pem);
        auto* pass = const_cast<std::optional<std::string>*>(&passphrase);
        id->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_cb, pass));
    }
    ERR_clear_error();
    if (!id->cert || !id->key || X509_check_private_key(id->cert.get(), id->key.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return id;
}

std::shared_ptr<const ClientIdentity> identity_from_pkcs12(const std::string& der, const std::optional<std::string>& passphrase) {
    const std::string pass = passphrase.value_or("");
    auto parse = [&]() -> std::shared_ptr<ClientIdentity> {
        Bio bio = memory_bio(der);
        PKCS12* p12 = d2i_PKCS12_bio(bio.get(), nullptr);
        if (!p12) return nullptr;
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        int ok = PKCS12_parse(p12, pass.c_str(), &key, &cert, &ca);
        PKCS12_free(p12);
        if (ok != 1) return nullptr;
        auto id = std::make_shared<ClientIdentity>();
        id->key.reset(key);
        id->cert.reset(cert);
        if (ca) {
            for (int i = 0; i < sk_X509_num(ca); ++i) id->chain.emplace_back(sk_X509_value(ca, i));
            sk_X509_free(ca);
        }
        return id;
    };
    auto id = parse();
    if (!id) {
        // Files made by older tools use RC2 and 3DES, which live in the legacy provider.
        ERR_clear_error();
        load_legacy_provider();
        id = parse();
    }
    ERR_clear_error();
    if (!id || !id->cert || !id->key || X509_check_private_key(id->cert.get(), id->key.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return id;
}

TlsSetup build_tls_setup(const std::vector<ClientCertificate>& certificates, const std::optional<std::string>& match_host) {
    TlsSetup setup;
    for (const auto& c : certificates) {
        if (!c.enabled) continue;
        if (match_host && !certificate_domain_applies(*match_host, c.domain)) continue;
        if (c.ca_path) {
            if (auto pem = read_file(*c.ca_path)) {
                for (auto& x : pem_certificates(*pem, *c.ca_path)) setup.extra_roots.push_back(std::move(x));
            }
        }
        std::shared_ptr<const ClientIdentity> identity;
        if (c.cert_path && c.key_path) {
            auto cert = read_file(*c.cert_path);
            auto key = read_file(*c.key_path);
            if (cert && key) identity = identity_from_pem(*cert + "\n" + *key, c.passphrase);
        }
        if (!identity && c.pfx_path) {
            if (auto der = read_file(*c.pfx_path)) identity = identity_from_pkcs12(*der, c.passphrase);
        }
        if (identity) setup.identity = std::move(identity);
    }
    return setup;
}

CURLcode install_tls_setup(CURL*, void* ssl_ctx, void* userptr) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    const auto* config = static_cast<const TlsContextConfig*>(userptr);
    if (!config || !config->setup) return CURLE_OK;
    const TlsSetup& setup = *config->setup;
    if (!setup.extra_roots.empty()) {
        // The store is this connection's own (the shared cache is off for it):
        // the extra roots join the system's, they do not replace them.
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        for (const auto& root : setup.extra_roots) X509_STORE_add_cert(store, root.get());
        ERR_clear_error();
    }
    if (config->offer_identity && setup.identity) {
        const ClientIdentity& id = *setup.identity;
        if (SSL_CTX_use_certificate(ctx, id.cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, id.key.get()) != 1)
            return CURLE_SSL_CERTPROBLEM;
        for (const auto& extra : id.chain) SSL_CTX_add1_chain_cert(ctx, extra.get());
    }
    return CURLE_OK;
}

}  // namespace tivoro::http
