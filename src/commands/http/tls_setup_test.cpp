/*
 * Checks root merging, content-keyed caching and identity parsing against real files: certificates
 * from the shared HTTP peers, the machine's system bundle and temporary files. The helpers read
 * certificates directly through OpenSSL, so expected values do not come from the code under test.
 * The caches under test are static and last for the whole process, so one test can meet entries
 * that another left behind.
 */
#include "commands/http/tls_setup.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "peers/http_peers.h"

namespace tivoro::http {
namespace {

// A file that cannot be opened or parsed gives an empty pointer.
std::unique_ptr<X509, X509Ref> load(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return std::unique_ptr<X509, X509Ref>(x);
}

int bundle_size() {
    FILE* f = std::fopen(system_bundle_path().c_str(), "r");
    int n = 0;
    while (f) {
        // The same kind of reader as in trusted_roots_with, also stopping at the first block that
        // fails, so the two counts can be compared.
        X509* x = PEM_read_X509_AUX(f, nullptr, nullptr, nullptr);
        if (!x) break;
        X509_free(x);
        ++n;
    }
    if (f) std::fclose(f);
    return n;
}

// Compares by certificate content, since the list may hold a separately parsed object for the same
// certificate.
bool holds(STACK_OF(X509)* roots, X509* cert) {
    for (int i = 0; i < sk_X509_num(roots); ++i)
        if (X509_cmp(sk_X509_value(roots, i), cert) == 0) return true;
    return false;
}

TEST(TrustedRoots, ExtraRootsJoinTheSystemBundle) {
    auto& peers = tivoro::testing::HttpPeers::shared();
    std::vector<std::unique_ptr<X509, X509Ref>> extra;
    extra.push_back(load(peers.cert("caCert")));
    ASSERT_TRUE(extra[0]);
    auto roots = trusted_roots_with(extra);
    ASSERT_TRUE(roots);
    int system = bundle_size();
    // The machine must have a system bundle; with none, the sum below would not show that the
    // lists were joined.
    ASSERT_GT(system, 0);
    EXPECT_EQ(sk_X509_num(roots.get()), system + 1);
    EXPECT_TRUE(holds(roots.get(), extra[0].get()));

    // The same roots share one list; other roots get their own.
    std::vector<std::unique_ptr<X509, X509Ref>> same;
    same.push_back(load(peers.cert("caCert")));
    // Compares pointers: the certificate was loaded anew, so only a key made from its digest can
    // lead back to the same list.
    EXPECT_EQ(trusted_roots_with(same), roots);
    std::vector<std::unique_ptr<X509, X509Ref>> other;
    other.push_back(load(peers.cert("selfSignedCert")));
    auto other_roots = trusted_roots_with(other);
    EXPECT_NE(other_roots, roots);
    EXPECT_FALSE(holds(other_roots.get(), extra[0].get()));
}

std::string file_text(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rewrites `path` in place (same inode) to `text` padded to `size` bytes, with `mtime` restored.
void rewrite_keeping_stamp(const std::string& path, std::string text, std::size_t size, const timespec& mtime) {
    // The PEM reader passes over the trailing newlines, so padding changes the size and not the
    // certificate.
    text.resize(size, '\n');
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the time is set; a later flush would move the time again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const timespec times[2] = {mtime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TrustedRoots, ChangedCaFileIsReadAgainEvenWithTheSameSizeAndTime) {
    // Copies that keep times, or two writes within one clock tick, leave size, time and inode alike.
    auto& peers = tivoro::testing::HttpPeers::shared();
    std::string a = file_text(peers.cert("caCert")), b = file_text(peers.cert("selfSignedCert"));
    // At least the longer text's size plus one, so resize pads both texts and cuts neither.
    std::size_t size = std::max(a.size(), b.size()) + 1;
    auto path = (std::filesystem::temp_directory_path() / ("tivoro_ca_" + std::to_string(::getpid()) + ".pem")).string();
    const timespec mtime{1'700'000'000, 0};
    ClientCertificate entry;
    entry.enabled = true;
    entry.ca_path = path;
    // The second round fails if the cache goes by path or stamp. The third returns to the first
    // contents, whose entry may still be cached, and must not get the second's roots.
    for (const auto& [text, expected] : {std::pair{a, "caCert"}, std::pair{b, "selfSignedCert"}, std::pair{a, "caCert"}}) {
        rewrite_keeping_stamp(path, text, size, mtime);
        // The entry has no domain, which rules out an identity but not its CA roots.
        TlsSetup setup = build_tls_setup({entry}, std::nullopt);
        ASSERT_EQ(setup.extra_roots.size(), 1u) << expected;
        EXPECT_EQ(X509_cmp(setup.extra_roots[0].get(), load(peers.cert(expected)).get()), 0) << expected;
    }
    std::filesystem::remove(path);
}

TEST(ClientIdentityFiles, PemPairAndPkcs12) {
    auto& peers = tivoro::testing::HttpPeers::shared();
    auto read = [](const std::string& p) {
        std::string s;
        FILE* f = std::fopen(p.c_str(), "rb");
        char buf[4096];
        size_t n;
        while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        if (f) std::fclose(f);
        return s;
    };
    std::string pass = peers.cert("pfxPassphrase");
    auto pem = identity_from_pem(read(peers.cert("clientCert")) + "\n" + read(peers.cert("clientKey")), std::nullopt);
    ASSERT_TRUE(pem);
    auto pfx = identity_from_pkcs12(read(peers.cert("clientPfx")), pass);
    ASSERT_TRUE(pfx);
    // Both forms must yield the same client certificate, whichever container it came from.
    EXPECT_EQ(X509_cmp(pem->cert.get(), pfx->cert.get()), 0);
    EXPECT_EQ(pfx->chain.size(), 1u);  // the CA went into the file beside the certificate
    EXPECT_TRUE(identity_from_pkcs12(read(peers.cert("clientLegacyPfx")), pass));
    // A wrong passphrase and bytes that are no PKCS#12 at all fail the first parse and the retry
    // alike, and both come back as null instead of a throw.
    EXPECT_FALSE(identity_from_pkcs12(read(peers.cert("clientPfx")), std::string("wrong")));
    EXPECT_FALSE(identity_from_pkcs12("not pkcs12", pass));
    // A key alone, or a certificate alone, is no identity.
    EXPECT_FALSE(identity_from_pem(read(peers.cert("clientKey")), std::nullopt));
    EXPECT_FALSE(identity_from_pem(read(peers.cert("clientCert")), std::nullopt));
}

// A FIFO named as a certificate, key or CA file would hold the exchange (and
// its worker) until something wrote to it; it is skipped at once instead.
TEST(ClientIdentityFiles, FilesThatAreNotRegularAreSkippedAtOnce) {
    auto& peers = tivoro::testing::HttpPeers::shared();
    auto dir = std::filesystem::temp_directory_path() / ("tivoro-tls-fifo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "pipe.pem").string();
    // Nothing ever opens the other end, so an open that waits for a writer would hang the test,
    // not fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto entry = [](auto set) {
        ClientCertificate c;
        c.id = "c";
        c.domain = "";
        c.enabled = true;
        set(c);
        return c;
    };
    // The last row names a device that supplies zero bytes without end, so reading it to its end
    // would never finish.
    const ClientCertificate rows[] = {
        entry([&](ClientCertificate& c) { c.ca_path = fifo; }),
        entry([&](ClientCertificate& c) { c.cert_path = fifo, c.key_path = peers.cert("clientKey"); }),
        entry([&](ClientCertificate& c) { c.cert_path = peers.cert("clientCert"), c.key_path = fifo; }),
        entry([&](ClientCertificate& c) { c.pfx_path = fifo; }),
        entry([&](ClientCertificate& c) { c.ca_path = "/dev/zero"; }),
    };
    for (const auto& row : rows) {
        // Each row goes in alone, so a result can only come from that row; a throw would fail the
        // test as well.
        auto setup = build_tls_setup({row}, std::nullopt);
        EXPECT_TRUE(setup.extra_roots.empty());
        EXPECT_FALSE(setup.identity);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tivoro::http
