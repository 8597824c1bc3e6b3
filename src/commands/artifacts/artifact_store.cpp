/*
 * Stores byte strings under the hex form of their SHA-256, two folder levels below the root. Both
 * ways in, store() and adopt(), work out the target from the id, create its folders, and return
 * early when holds_content finds the right bytes already there. Otherwise the target only comes
 * into being by a rename, either of the adopted file itself or of a temporary file filled by
 * write_into_place. Errno values travel up as plain ints and turn into exceptions in throw_os.
 * Renames and the writing of new bytes go through io_, so a test can make them fail.
 */
#include "commands/artifacts/artifact_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "lib/atomic_write.h"

namespace tivoro {
namespace fs = std::filesystem;

// Keeps the OpenSSL type out of the header. The destructor has to be defined in this file, where
// Impl is complete, because unique_ptr needs the full type to delete it.
struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(std::string_view bytes) {
    // An empty view may carry a null data pointer, and leaving it out does not change the digest.
    if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(impl_->ctx, md, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    // Two digits per byte, so the 32 bytes of SHA-256 give 64 characters. A byte 0x2c becomes '2'
    // from its high half and 'c' from its low half.
    std::string out(len * 2, '0');
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = kHex[md[i] >> 4];
        out[2 * i + 1] = kHex[md[i] & 15];
    }
    return out;
}

std::string os_error_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

namespace {

// mkdir -p, each created folder private to the user.
int make_dirs(const fs::path& dir) {
    // Tries the folder itself first and climbs to the parent only on ENOENT, so for an existing
    // root this is a single call. Folders that exist already keep the mode they have.
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    int err = errno;
    if (err == EEXIST) return 0;
    // A path that is its own parent, such as "/", ends the recursion here.
    if (err != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir) return err;
    if (int perr = make_dirs(dir.parent_path())) return perr;
    // EEXIST counts as success because another process may have created the folder since the first
    // try.
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return errno;
}

[[noreturn]] void throw_os(int err) { throw std::runtime_error(os_error_text(err)); }

// A regular file (not a link) at `path` whose bytes hash to `known.id`.
bool holds_content(const fs::path& path, const StoredArtifact& known) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The cheap size check comes first, so a file of the wrong length is turned down without being
    // read.
    if (static_cast<std::uint64_t>(st.st_size) != known.size) return false;
    // O_NOFOLLOW repeats the link check at the moment of opening, since the name may have changed
    // after lstat. A file that cannot be opened counts as not holding the content, which makes the
    // caller write it again.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    Sha256 hash;
    std::vector<char> buf(1 << 20);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        hash.update({buf.data(), static_cast<std::size_t>(n)});
    }
    ::close(fd);
    return ok && total == known.size && hash.hex() == known.id;
}

}  // namespace

StoreIo StoreIo::system() {
    StoreIo io;
    io.write_all = write_fully;
    io.rename = [](const fs::path& from, const fs::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    return io;
}

ArtifactStore::ArtifactStore(fs::path root) : ArtifactStore(std::move(root), StoreIo::system()) {}

ArtifactStore::ArtifactStore(fs::path root, StoreIo io) : root_(std::move(root)), io_(std::move(io)) {
    // A caller may replace one operation and leave the other empty. The gap is filled here because
    // calling an empty std::function throws std::bad_function_call.
    auto sys = StoreIo::system();
    if (!io_.write_all) io_.write_all = sys.write_all;
    if (!io_.rename) io_.rename = sys.rename;
}

// Upper case is refused so that each content has one spelling and one path. Neither '/' nor '.'
// can pass, so path_for of an accepted id stays below the root.
bool ArtifactStore::is_artifact_id(std::string_view id) {
    if (id.size() != 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string ArtifactStore::content_id(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hex();
}

// An id starting "2cf2" goes to root/2c/f2/<id>. The id is not checked here.
fs::path ArtifactStore::path_for(std::string_view id) const {
    return root_ / std::string(id.substr(0, 2)) / std::string(id.substr(2, 2)) / std::string(id);
}

void ArtifactStore::ensure_root() const {
    if (root_.empty()) throw std::runtime_error("unknown path");
    if (int err = make_dirs(root_)) throw_os(err);
}

void ArtifactStore::ensure_folders(const fs::path& leaf_dir) const {
    ensure_root();
    // The outer folder must come first, as mkdir creates one level only. EEXIST is also the answer
    // when a plain file has the name; for the outer level the next mkdir then fails with ENOTDIR.
    for (const fs::path& dir : {leaf_dir.parent_path(), leaf_dir})
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw_os(errno);
}

void ArtifactStore::write_into_place(const fs::path& target, const std::function<int(int fd)>& fill) {
    if (int err = write_through_temp(target, 0600, fill, io_.rename)) throw_os(err);
}

StoredArtifact ArtifactStore::store(std::string_view bytes) {
    StoredArtifact result{content_id(bytes), bytes.size()};
    const fs::path target = path_for(result.id);
    ensure_folders(target.parent_path());
    // A file of the right name but with other bytes, or a link, fails this check and is replaced
    // by the rename below.
    if (holds_content(target, result)) return result;
    write_into_place(target, [&](int fd) { return io_.write_all(fd, bytes); });
    return result;
}

StoredArtifact ArtifactStore::adopt(const fs::path& file, const StoredArtifact& known) {
    // Removes the incoming file on every way out, by return or by exception, until it is disarmed.
    // It is set up before the first call that can throw.
    struct Cleanup {
        const fs::path& file;
        bool armed = true;
        ~Cleanup() {
            if (armed) ::unlink(file.c_str());
        }
    } cleanup{file};

    const fs::path target = path_for(known.id);
    ensure_folders(target.parent_path());
    if (holds_content(target, known)) return known;
    int err = io_.rename(file, target);
    if (err == 0) {
        // The rename has taken the file away from its old name, so there is nothing left to unlink
        // there.
        cleanup.armed = false;
        return known;
    }
    // Only EXDEV leads to the copy; for other errors copying is not tried. The cleanup stays armed
    // through the copy, so the source goes away after a success too.
    if (err != EXDEV) throw_os(err);

    // Another file system: copy into a temporary file beside the target.
    int src = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (src < 0) throw_os(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{src};
    write_into_place(target, [&](int fd) {
        std::vector<char> buf(1 << 20);
        std::uint64_t total = 0;
        for (;;) {
            ssize_t n = ::read(src, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            if (int werr = io_.write_all(fd, {buf.data(), static_cast<std::size_t>(n)})) return werr;
        }
        // The upload changed under us; its bytes no longer match the id.
        return total == known.size ? 0 : EIO;
    });
    return known;
}

}  // namespace tivoro
