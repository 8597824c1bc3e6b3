/*
 * Turns configured certificate entries into the extra trusted roots and the one client identity
 * that a TLS context receives. build_tls_setup reads the files each applicable entry names, parses
 * them or takes the parsed result from a cache keyed by a digest of the contents, and merges any
 * extra roots with the system bundle. install_tls_setup then runs for a context and applies that
 * result. The root list reaches the context as a raw pointer, so the setup must outlive every
 * verification done with it. Caches are static and locked, and certificates are shared between
 * them by reference count.
 */
#include "commands/http/tls_setup.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "commands/http/request_parts.h"
#include "lib/regular_file.h"

namespace tivoro::http {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// Read on every exchange that names the file (its contents key the caches),
// so without a stream's set-up.
std::optional<std::string> read_file(const std::string& path) {
    // Alternative 1 is the case without contents; its detail is dropped, so callers can only skip
    // the file.
    auto read = read_regular_file(path);
    if (read.index() == 1) return std::nullopt;
    return std::move(std::get<0>(read));
}

const EVP_MD* sha256() {
    // Fetched once: the implicit fetch behind EVP_sha256() is a provider lookup per use.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // A failed fetch falls back to the built-in digest, so callers need no null check.
    return md ? md : EVP_sha256();
}

// The BIO reads the string's own bytes without copying them, so the string must outlive it; a
// temporary must not be passed here.
Bio memory_bio(const std::string& bytes) { return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()))); }

// Never prompts on a terminal: the passphrase given, or none.
int passphrase_cb(char* buf, int size, int, void* u) {
    const auto* pass = static_cast<const std::optional<std::string>*>(u);
    // A null u is how certificate reads say there is no passphrase. Returning 0 hands OpenSSL an
    // empty one.
    if (!pass || !*pass || (*pass)->empty()) return 0;
    // The copy is bounded by OpenSSL's buffer. No terminator is written, because the returned
    // length says how many bytes count.
    int n = static_cast<int>(std::min<std::size_t>((*pass)->size(), static_cast<std::size_t>(size)));
    std::memcpy(buf, (*pass)->data(), static_cast<std::size_t>(n));
    return n;
}

std::string openssl_reason() {
    // Peeking leaves the error queued; the caller clears the queue once it has the text.
    unsigned long e = ERR_peek_last_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// All certificates of a PEM text; throws when a block is damaged or there is none.
std::vector<std::unique_ptr<X509, X509Ref>> pem_certificates(const std::string& pem, const std::string& what) {
    std::vector<std::unique_ptr<X509, X509Ref>> out;
    Bio bio = memory_bio(pem);
    // The error queue belongs to the thread, so an entry left by earlier work would be taken below
    // for the way this read ended.
    ERR_clear_error();
    for (;;) {
        X509* x = PEM_read_bio_X509(bio.get(), nullptr, passphrase_cb, nullptr);
        if (!x) break;
        out.emplace_back(x);
    }
    unsigned long err = ERR_peek_last_error();
    // Running out of blocks is itself reported as an error, PEM_R_NO_START_LINE, and is the normal
    // end. With two good certificates and a damaged third, out holds two but the last error is a
    // different one, so the whole file is rejected instead of being cut short silently.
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
    // Providers are loaded for the whole process and stay loaded, so this runs at most once, and
    // only after a PKCS#12 parse has failed.
    std::call_once(once, [] {
        // Loading any provider by hand stops the default one from loading by itself.
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
    });
}

// Tells whether the system bundle changed without reading it. A size of -1 means there was no file
// to stat.
struct BundleStamp {
    std::int64_t size = -1, mtime_ns = 0;
    ino_t inode = 0;
    bool operator==(const BundleStamp&) const = default;
};

BundleStamp stamp_of(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_ino};
}

// Joins the digests in list order, 32 bytes each, so two certificates give a 64-byte key. The same
// certificates in another order give another key, and thus a separate list.
std::string fingerprint_key(const std::vector<std::unique_ptr<X509, X509Ref>>& certs) {
    std::string key;
    for (const auto& c : certs) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        X509_digest(c.get(), sha256(), md, &len);
        key.append(reinterpret_cast<char*>(md), len);
    }
    return key;
}

// The stamp describes the bundle that both system and stores were built from, so the three change
// together under the mutex.
struct StoreCache {
    std::mutex mutex;
    BundleStamp stamp;
    std::vector<std::unique_ptr<X509, X509Ref>> system;
    std::map<std::string, std::shared_ptr<STACK_OF(X509)>> stores;
};

int verify_with_roots(X509_STORE_CTX* x, void* arg) {
    // The set0 call borrows the stack without taking a reference; the TlsSetup that holds the list
    // keeps it alive.
    X509_STORE_CTX_set0_trusted_stack(x, static_cast<STACK_OF(X509)*>(arg));
    return X509_verify_cert(x);
}

}  // namespace

const std::string& system_bundle_path() {
    static const std::string path = [] {
        std::string p = "/etc/ssl/certs/ca-certificates.crt";
        if (CURL* e = curl_easy_init()) {
            char* info = nullptr;
            // The path is copied into p before the handle that reported it is cleaned up. The
            // default stays when libcurl names no bundle.
            if (curl_easy_getinfo(e, CURLINFO_CAINFO, &info) == CURLE_OK && info && *info) p = info;
            curl_easy_cleanup(e);
        }
        return p;
    }();
    return path;
}

std::shared_ptr<STACK_OF(X509)> trusted_roots_with(const std::vector<std::unique_ptr<X509, X509Ref>>& extra) {
    static StoreCache cache;
    const std::string& bundle = system_bundle_path();
    // The stamp is taken before the bundle is read. If the file changes in between, the new
    // contents are kept under the old stamp, which costs one more read on the next call but cannot
    // hide the change.
    BundleStamp now = stamp_of(bundle);
    std::string key = fingerprint_key(extra);
    std::lock_guard lock(cache.mutex);
    // A failed stat equals the default stamp, so the size test is needed to make a missing bundle
    // be tried again on each call.
    if (!(now == cache.stamp) || cache.stamp.size < 0) {
        cache.stamp = now;
        // The merged lists contain the old system roots and must go with them. Lists already
        // handed out live on through their shared_ptr.
        cache.stores.clear();
        cache.system.clear();
        if (auto pem = read_file(bundle)) {
            Bio bio = memory_bio(*pem);
            while (X509* x = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr)) cache.system.emplace_back(x);
        }
        ERR_clear_error();
    }
    if (auto it = cache.stores.find(key); it != cache.stores.end()) return it->second;
    // The deleter drops one reference per certificate as well as the stack, which balances the
    // X509_up_ref made before each push.
    std::shared_ptr<STACK_OF(X509)> roots(sk_X509_new_null(), [](STACK_OF(X509)* sk) { sk_X509_pop_free(sk, X509_free); });
    if (!roots) return nullptr;
    using Roots = std::vector<std::unique_ptr<X509, X509Ref>>;
    for (const Roots* list : {static_cast<const Roots*>(&cache.system), &extra})
        for (const auto& c : *list) {
            X509_up_ref(c.get());
            sk_X509_push(roots.get(), c.get());
        }
    // Holds at most 16 lists. The one dropped has the smallest key, not the greatest age, and its
    // current users keep it alive.
    if (cache.stores.size() >= 16) cache.stores.erase(cache.stores.begin());
    cache.stores.emplace(key, roots);
    return roots;
}

std::shared_ptr<const ClientIdentity> identity_from_pem(const std::string& pem, const std::optional<std::string>& passphrase) {
    auto id = std::make_shared<ClientIdentity>();
    {
        Bio bio = memory_bio(pem);
        for (;;) {
            X509* x = PEM_read_bio_X509(bio.get(), nullptr, passphrase_cb, nullptr);
            if (!x) break;
            // The first certificate in the text is taken as the client's own and the later ones as
            // its chain, so their order in the file matters.
            if (!id->cert) id->cert.reset(x);
            else id->chain.emplace_back(x);
        }
    }
    {
        // The loop above used up its BIO, so the key is searched for from the start again and may
        // stand before or after the certificates.
        Bio bio = memory_bio(pem);
        auto* pass = const_cast<std::optional<std::string>*>(&passphrase);
        id->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_cb, pass));
    }
    ERR_clear_error();
    // Read errors are not looked at one by one: a missing part, a wrong passphrase or a key of
    // another certificate all end here as no identity.
    if (!id->cert || !id->key || X509_check_private_key(id->cert.get(), id->key.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return id;
}

std::shared_ptr<const ClientIdentity> identity_from_pkcs12(const std::string& der, const std::optional<std::string>& passphrase) {
    const std::string pass = passphrase.value_or("");
    // A lambda because it may run twice: the second run must decode from the start once the legacy
    // algorithms are available.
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
            // Each certificate's ownership moves from the stack to the chain, so afterwards only
            // the stack itself is freed, not its elements.
            for (int i = 0; i < sk_X509_num(ca); ++i) id->chain.emplace_back(sk_X509_value(ca, i));
            sk_X509_free(ca);
        }
        return id;
    };
    auto id = parse();
    // Any failure leads here, a wrong passphrase included, so such a file is parsed twice before
    // it is given up.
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

namespace {

// Parsing certificates and keys is costly (and a PKCS#12 file is meant to be
// slow to open), so what a file held is kept by its contents: a size, time and
// inode can stay alike across a change (copies that keep times, one clock tick).
template <typename V>
class ParsedFiles {
public:
    std::optional<V> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void keep(const std::string& key, V value) {
        std::lock_guard lock(mutex_);
        // Replacing a present key needs no room. A 33rd key pushes out the smallest one, which for
        // digests is an arbitrary entry.
        if (entries_.size() >= 32 && !entries_.count(key)) entries_.erase(entries_.begin());
        entries_[key] = std::move(value);
    }

private:
    std::mutex mutex_;
    std::map<std::string, V> entries_;
};

using Roots = std::vector<std::unique_ptr<X509, X509Ref>>;

// The key names the contents and the passphrase without holding the passphrase itself.
std::string contents_key(std::initializer_list<std::string_view> parts) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, sha256(), nullptr);
    for (auto part : parts) {
        // The length goes in before the bytes so that parts cannot run together: "ab","c" hashes
        // as 2,ab,1,c but "a","bc" as 1,a,2,bc.
        std::uint64_t n = part.size();
        EVP_DigestUpdate(md, &n, sizeof n);
        EVP_DigestUpdate(md, part.data(), part.size());
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md, out, &len);
    EVP_MD_CTX_free(md);
    return std::string(reinterpret_cast<char*>(out), len);
}

// The roots of a CA file; nothing when it cannot be read. Throws for content that is no usable PEM.
std::optional<std::shared_ptr<const Roots>> ca_file_roots(const std::string& path) {
    static ParsedFiles<std::shared_ptr<const Roots>> cache;
    auto pem = read_file(path);
    if (!pem) return std::nullopt;
    std::string key = contents_key({"ca", *pem});
    if (auto hit = cache.find(key)) return hit;
    // A throw here leaves nothing cached, so a damaged file is parsed, and reported, again on the
    // next call.
    auto roots = std::make_shared<const Roots>(pem_certificates(*pem, path));
    cache.keep(key, roots);
    return roots;
}

std::shared_ptr<const ClientIdentity> pem_identity(const ClientCertificate& c) {
    static ParsedFiles<std::shared_ptr<const ClientIdentity>> cache;
    auto cert = read_file(*c.cert_path);
    auto pkey = read_file(*c.key_path);
    if (!cert || !pkey) return nullptr;
    std::string key = contents_key({"pem", *cert, *pkey, c.passphrase.value_or("")});
    if (auto hit = cache.find(key)) return *hit;
    // The line break keeps the certificate's last line apart from the key's first when the file
    // has no final newline.
    auto identity = identity_from_pem(*cert + "\n" + *pkey, c.passphrase);
    // A null identity is kept too, so a pair that does not match is not parsed again until a file
    // or the passphrase changes.
    cache.keep(key, identity);
    return identity;
}

std::shared_ptr<const ClientIdentity> pkcs12_identity(const ClientCertificate& c) {
    static ParsedFiles<std::shared_ptr<const ClientIdentity>> cache;
    auto der = read_file(*c.pfx_path);
    if (!der) return nullptr;
    std::string key = contents_key({"pkcs12", *der, c.passphrase.value_or("")});
    if (auto hit = cache.find(key)) return *hit;
    auto identity = identity_from_pkcs12(*der, c.passphrase);
    cache.keep(key, identity);
    return identity;
}

}  // namespace

TlsSetup build_tls_setup(const std::vector<ClientCertificate>& certificates, const std::optional<std::string>& match_host) {
    TlsSetup setup;
    for (const auto& c : certificates) {
        if (!c.enabled) continue;
        if (match_host && !certificate_domain_applies(*match_host, c.domain)) continue;
        if (c.ca_path) {
            if (auto roots = ca_file_roots(*c.ca_path)) {
                for (const auto& x : **roots) {
                    // The cached list keeps its own reference; this one belongs to the setup.
                    X509_up_ref(x.get());
                    setup.extra_roots.emplace_back(x.get());
                }
            }
        }
        // A record without a host would hand its identity to every server it meets.
        if (c.domain.find_first_not_of(" \t") == std::string::npos) continue;
        std::shared_ptr<const ClientIdentity> identity;
        if (c.cert_path && c.key_path) identity = pem_identity(c);
        // The PKCS#12 file is tried only when the PEM pair is not configured or gave no identity.
        if (!identity && c.pfx_path) identity = pkcs12_identity(c);
        // Roots add up over the entries, but the last usable identity wins; a later entry without
        // one leaves the earlier choice in place.
        if (identity) setup.identity = std::move(identity);
    }
    // Without extra roots trusted stays null, and install_tls_setup then leaves libcurl's own
    // verification as it is.
    if (!setup.extra_roots.empty()) setup.trusted = trusted_roots_with(setup.extra_roots);
    return setup;
}

CURLcode install_tls_setup(CURL*, void* ssl_ctx, void* userptr) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    const auto* config = static_cast<const TlsContextConfig*>(userptr);
    if (!config || !config->setup) return CURLE_OK;
    const TlsSetup& setup = *config->setup;
    // The extra roots join the system's (they do not replace them). The chain is
    // checked against that list instead of the context's store, which libcurl
    // shares between connections and must not learn these roots.
    if (setup.trusted && config->verify) SSL_CTX_set_cert_verify_callback(ctx, &verify_with_roots, setup.trusted.get());
    if (config->offer_identity && setup.identity) {
        const ClientIdentity& id = *setup.identity;
        // The certificate goes in first, so that OpenSSL checks the key against it. The context
        // takes its own references to both.
        if (SSL_CTX_use_certificate(ctx, id.cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, id.key.get()) != 1)
            return CURLE_SSL_CERTPROBLEM;
        for (const auto& extra : id.chain) SSL_CTX_add1_chain_cert(ctx, extra.get());
    }
    return CURLE_OK;
}

}  // namespace tivoro::http
