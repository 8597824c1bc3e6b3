#pragma once
// Putting a verified package in place of the running program, and starting it again.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/main_thread.h"
#include "platform/window.h"

namespace tivoro::updater {

struct InstallTarget {
    enum class Kind { AppImage, Executable } kind;
    std::filesystem::path path;  // the file that is replaced and started again
};
using Located = std::variant<InstallTarget, std::string>;

class Installer {
public:
    virtual ~Installer() = default;
    // The installed program, or why this copy cannot update itself.
    virtual Located locate() = 0;
    virtual std::optional<std::string> install(const std::vector<unsigned char>& package, const InstallTarget& target) = 0;
    // Ends this process and starts `target`; does not come back in the real program.
    virtual void restart(const InstallTarget& target) = 0;
};

// What kind of installation `exe` is; `appimage` is the APPIMAGE variable of the
// AppImage runtime, when set. Copies under the system's own folders belong to
// the package manager.
Located classify_program(const std::filesystem::path& exe, const char* appimage);

// Writes `bytes` beside `target` and renames it over `target` (mode 0755).
std::optional<std::string> replace_file_atomically(const std::filesystem::path& target,
                                                   const std::vector<unsigned char>& bytes);

class LinuxInstaller : public Installer {
public:
    LinuxInstaller(MainThread& main, MainWindow& window) : main_(main), window_(window) {}
    Located locate() override;
    std::optional<std::string> install(const std::vector<unsigned char>& package, const InstallTarget& target) override;
    void restart(const InstallTarget& target) override;

private:
    MainThread& main_;
    MainWindow& window_;
};

}  // namespace tivoro::updater
