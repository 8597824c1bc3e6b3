/*
 * Replaces files by filling a temporary one in the same folder and renaming it over the target.
 * replace_file settles the real path and the mode, then write_through_temp creates, fills, flushes
 * and renames; errno values pass up and become text only in replace_file.
 */
#include "lib/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace tivoro {

namespace {

std::string error_text(int err) { return std::generic_category().message(err); }

std::string random_suffix() {
    // One generator per thread, so concurrent writers need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

}  // namespace

int write_fully(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // After a short write the rest is retried: if 4 of 10 bytes were taken, 6 remain from p +
        // 4.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

int write_through_temp(const std::filesystem::path& target, std::optional<unsigned> mode,
                       const std::function<int(int fd)>& fill, const RenameStep& rename) {
    namespace fs = std::filesystem;
    const fs::path dir = target.parent_path();
    fs::path temp;
    int fd = -1;
    // Only a name that already exists is worth another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / ("." + target.filename().string() + ".tmp-" + random_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;

    int err = 0;
    // The umask trims the mode given to open but not fchmod, so the exact bits are set here,
    // before any content is written.
    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) err = errno;
    if (!err) err = fill(fd);
    // Must precede the rename, or a crash could leave the target's name on content that never
    // reached the disk.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) err = rename ? rename(temp, target) : (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno);
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }

    // The rename itself reaches the disk with the folder's entry.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a failure here is not reported.
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

std::optional<std::string> replace_file(const std::filesystem::path& requested, std::string_view bytes,
                                        std::optional<unsigned> mode) {
    return replace_file(requested, [bytes](int fd) { return write_fully(fd, bytes); }, mode);
}

std::optional<std::string> replace_file(const std::filesystem::path& requested, const std::function<int(int fd)>& fill,
                                        std::optional<unsigned> mode) {
    namespace fs = std::filesystem;
    fs::path target = requested;
    std::error_code ec;
    // A rename would replace the link itself, so the file it leads to becomes the target.
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    if (target.filename().empty()) return error_text(EISDIR);

    std::optional<unsigned> keep_mode = mode;
    struct stat old{};
    // The mask drops the file-type bits: 0100644 becomes 0644.
    if (!keep_mode && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) keep_mode = old.st_mode & 07777;

    int err = write_through_temp(target, keep_mode, fill);
    if (err) return error_text(err);
    return std::nullopt;
}

}  // namespace tivoro
