/*
 * Finds the program file that can be replaced, swaps in a new one and starts it. locate hands the
 * running program's path and the APPIMAGE variable to classify_program, whose InstallTarget then
 * goes to install and restart. Locate before installing: once a bare executable is replaced, Linux
 * marks its /proc/self/exe link as deleted. install checks the package's first bytes and leaves
 * the writing to replace_file_atomically.
 */
#include "commands/updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tivoro::updater {
namespace {

const char* kSystemManaged =
    "This copy of Tivoro was installed by the system package manager; update it with the package manager.";

// Each dir passed in ends with a slash, so "/usr/" does not match a path such as "/usrdata/tool".
bool starts_with_dir(const std::string& path, const std::string& dir) { return path.rfind(dir, 0) == 0; }

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool is_elf(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

}  // namespace

Located classify_program(const std::filesystem::path& exe, const char* appimage) {
    namespace fs = std::filesystem;
    // Inside an AppImage, exe lies in the mounted image, so the variable names the file to
    // replace. A relative path or one that is not a regular file falls through to exe.
    if (appimage && *appimage) {
        fs::path image(appimage);
        std::error_code ec;
        if (image.is_absolute() && fs::is_regular_file(image, ec)) {
            // The folder must be writable, not the file, because the update is a new file renamed
            // into place.
            if (::access(image.parent_path().c_str(), W_OK) != 0)
                return "Tivoro cannot update itself: " + image.parent_path().string() + " is not writable.";
            return InstallTarget{InstallTarget::Kind::AppImage, image};
        }
    }
    std::string p = exe.string();
    // Tested before write access, so even root is sent to the package manager; "/usr/" also covers
    // "/usr/local/".
    for (const char* dir : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/snap/", "/app/", "/nix/store/"})
        if (starts_with_dir(p, dir)) return std::string(kSystemManaged);
    if (p.empty() || !exe.is_absolute()) return std::string("Tivoro cannot find its own program file.");
    if (::access(exe.parent_path().c_str(), W_OK) != 0)
        return "Tivoro cannot update itself: " + exe.parent_path().string() + " is not writable.";
    return InstallTarget{InstallTarget::Kind::Executable, exe};
}

std::optional<std::string> replace_file_atomically(const std::filesystem::path& target,
                                                   const std::vector<unsigned char>& bytes) {
    // The temporary file shares the target's folder because rename cannot cross file systems.
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno_text("cannot write beside " + target.string());
    auto fail = [&](const std::string& what) {
        // The text is built first, as close and unlink may overwrite errno.
        std::string text = errno_text(what);
        ::close(fd);
        ::unlink(name.data());
        return text;
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write the update");
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        done += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file with mode 0600, which could not be executed.
    if (::fchmod(fd, 0755) != 0) return fail("cannot make the update executable");
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail("cannot write the update");
    ::close(fd);
    if (::rename(name.data(), target.c_str()) != 0) {
        std::string text = errno_text("cannot replace " + target.string());
        ::unlink(name.data());
        return text;
    }
    return std::nullopt;
}

Located LinuxInstaller::locate() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string("Tivoro cannot find its own program file.");
    return classify_program(exe, std::getenv("APPIMAGE"));
}

std::optional<std::string> LinuxInstaller::install(const std::vector<unsigned char>& package,
                                                   const InstallTarget& target) {
    // Both kinds are one self-contained program file: an AppImage, or the bare executable.
    if (!is_elf(package)) return std::string("The update package does not fit this installation.");
    return replace_file_atomically(target.path, package);
}

void LinuxInstaller::restart(const InstallTarget& target) {
    // A child waits for this process to end (its pipe closes) and then starts the new
    // program, so the old window has flushed and gone before the new one opens.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::_Exit(0);
    // Everything execv needs is built before fork: in a program with threads, the child should not
    // allocate memory, since another thread may have held the heap lock.
    std::string path = target.path.string();
    std::vector<char> arg0(path.begin(), path.end());
    arg0.push_back('\0');
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        char byte;
        ssize_t r;
        do {
            // Nothing is ever written to the pipe, so read returns 0 once the parent's end closes.
            r = ::read(fds[0], &byte, 1);
        } while (r < 0 && errno == EINTR);
        ::setsid();
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(fds[0]);
    // fds[1] stays open until this process ends.
    MainWindow& window = window_;
    main_.post([&window] { (void)window.close(); });
    // If closing the window has not ended the process after five seconds, _Exit does, without
    // running destructors; the kernel then closes the pipe and releases the child.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(0);
    }).detach();
}

}  // namespace tivoro::updater
