#include "lib/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tivoro {

namespace {
std::string errno_text(int err) { return std::generic_category().message(err); }
}  // namespace

std::variant<int, std::string> open_regular_file(const std::string& path) {
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting for one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno_text(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return errno_text(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder keeps the text a read of it has always given.
        return S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string(kNotARegularFile);
    }
    // Regular files ignore the flag; reads stay the plain blocking kind anyway.
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::variant<std::string, std::string> read_regular_file(const std::string& path) {
    auto opened = open_regular_file(path);
    if (auto* why = std::get_if<std::string>(&opened)) return std::variant<std::string, std::string>(std::in_place_index<1>, *why);
    int fd = std::get<int>(opened);
    std::string out;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return std::variant<std::string, std::string>(std::in_place_index<1>, errno_text(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(out));
}

}  // namespace tivoro
