/*
 * Takes a body piece by piece into a temporary file in the store's root while hashing it, then
 * hands the finished file to ArtifactStore::adopt under its content id. The order is open, any
 * number of appends, then commit or discard. fd_ and temp_ hold the state: fd_ is -1 when no file
 * is open, and an empty temp_ means there is nothing to remove.
 */
#include "commands/artifacts/artifact_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>

#include "lib/atomic_write.h"

namespace tivoro {
namespace fs = std::filesystem;

namespace {

std::string random_name() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s(kIncomingPrefix);
    auto v = gen();
    // Sixteen digits use up the 64-bit value four bits at a time, lowest first.
    for (int i = 0; i < 16; ++i, v >>= 4) s += kHex[v & 15];
    return s;
}

}  // namespace

ArtifactWriter::ArtifactWriter(fs::path root) : store_(std::move(root)) {}

ArtifactWriter::~ArtifactWriter() { discard(); }

int ArtifactWriter::open() {
    try {
        store_.ensure_root();
    } catch (const std::exception&) {
        return errno ? errno : EIO;
    }
    // Only a name already taken is worth another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp_ = store_.root() / random_name();
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) return 0;
        if (errno != EEXIST) break;
    }
    int err = errno;
    // After EEXIST this path names a file that this writer did not create, and discard would
    // unlink it.
    temp_.clear();
    return err;
}

int ArtifactWriter::append(std::string_view bytes) {
    if (fd_ < 0) return EBADF;
    hash_.update(bytes);
    int err = write_fully(fd_, bytes);
    if (err) {
        // Closes the file too, so a later append or commit meets EBADF instead of continuing a
        // body with a gap.
        discard();
        return err;
    }
    size_ += bytes.size();
    return 0;
}

int ArtifactWriter::read_back(std::string& out, std::size_t n) const {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r < 0 ? errno : EIO;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

StoredArtifact ArtifactWriter::commit() {
    if (fd_ < 0) throw std::runtime_error(os_error_text(EBADF));
    // hex() ends the digest, so a writer can commit only once.
    StoredArtifact known{hash_.hex(), size_};
    const fs::path target = store_.path_for(known.id);
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == known.size) {
        // The same content is there already: nothing is written twice.
        discard();
        return known;
    }
    // On disk before it takes its name: a crash must not leave a short file under a content id.
    int err = ::fdatasync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    if (err) {
        discard();
        throw std::runtime_error(os_error_text(err));
    }
    // Ownership of the file passes to adopt here. With temp_ empty, the destructor's discard
    // leaves that path alone.
    fs::path temp = std::move(temp_);
    temp_.clear();
    return store_.adopt(temp, known);  // removes `temp` on failure too
}

// May be called repeatedly, since both members are reset to their empty state.
void ArtifactWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace tivoro
