#pragma once
// Pieces of a desktop for tests that need the real thing: a virtual X display
// (Xvfb) and a private D-Bus session with an unlocked gnome-keyring.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "peer_process.h"

extern char** environ;

namespace tivoro::testing {

/** Exit code and standard output of a shell command line. */
inline std::pair<int, std::string> run_shell(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return {-1, ""};
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = ::pclose(f);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

/**
 * Starts `argv` (looked up on PATH) with the write end of a pipe as its
 * descriptor `report_fd`, and reads the first line the child writes there.
 * Standard input is `stdin_fd` (or /dev/null when negative), standard error
 * is discarded. Answers the child's pid, or -1 when it did not start.
 */
inline pid_t spawn_reporting_line(const std::vector<std::string>& argv, char** envp, int report_fd, int stdin_fd,
                                  std::string& line, int timeout_ms = 15000) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, report[1], report_fd);
    if (report_fd != 2) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    ::close(report[1]);
    if (rc != 0) {
        ::close(report[0]);
        return -1;
    }
    line.clear();
    pollfd p{report[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, timeout_ms) > 0 && ::read(report[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(report[0]);
    return pid;
}

/** An Xvfb display of its own; `name` is ":N" once started. */
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;

    bool start() {
        std::string number;
        pid = spawn_reporting_line({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                   environ, 3, -1, number, 10000);
        if (pid <= 0 || number.empty()) return false;
        name = ":" + number;
        return true;
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

/**
 * A private D-Bus session with an unlocked gnome-keyring, in a HOME and XDG
 * folders of its own. dbus-run-session lives as long as our pipe into its
 * `cat` stays open.
 */
struct KeyringSession {
    pid_t pid = -1;
    int keep_alive = -1;
    std::filesystem::path home;
    std::string address;

    bool start(std::string& why) {
        namespace fs = std::filesystem;
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
            if (!program_on_path(tool)) {
                why = std::string(tool) + " is not installed";
                return false;
            }
        home = fs::temp_directory_path() / ("tivoro-keyring-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);

        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            for (const char* drop : {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "HOME=", "XDG_RUNTIME_DIR=",
                                     "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
                if (kv.rfind(drop, 0) == 0) kv.clear();
            if (!kv.empty()) env_text.push_back(kv);
        }
        env_text.push_back("HOME=" + home.string());
        env_text.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
        env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env_text.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        std::vector<char*> envp;
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);

        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            why = "pipe failed";
            return false;
        }
        const char* script =
            "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1; "
            "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null";
        std::string line;
        pid = spawn_reporting_line({"dbus-run-session", "--", "sh", "-c", script}, envp.data(), 1, in[0], line);
        ::close(in[0]);
        keep_alive = in[1];
        if (pid <= 0) {
            why = "dbus-run-session did not start";
            return false;
        }
        if (line.rfind("unix:", 0) != 0) {
            why = "no session bus came up";
            return false;
        }
        address = line;
        return true;
    }

    void stop() {
        if (keep_alive >= 0) ::close(keep_alive);
        keep_alive = -1;
        if (pid > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50000);
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, &status, 0);
            }
        }
        pid = -1;
        if (!home.empty()) std::filesystem::remove_all(home);
    }
};

}  // namespace tivoro::testing
