/*
 * Runs a program as a child process and collects its standard output as lines. The constructor
 * forks the child with its output on a pipe, and a reader thread splits what arrives into lines_
 * until end of file. The test thread waits on the condition variable for a matching line. The
 * mutex guards lines_ and eof_, while pid_ belongs to the thread that owns the object.
 */
#pragma once
// A loopback peer run as a child process (a Node script, minisign, ...) whose
// standard output the test reads line by line.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tivoro::testing {

// Tries each folder in PATH in turn. Empty entries are skipped: "/a::/b" gives "/a", "" and "/b",
// and only the first and last are tried.
inline bool program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    std::size_t start = 0;
    while (start <= p.size()) {
        auto end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Where the Node peers live, and whether their packages are installed.
inline std::filesystem::path peers_dir() { return std::filesystem::path(TIVORO_SOURCE_DIR) / "tests" / "peers"; }
inline bool node_peers_ready() {
    // Takes one installed package as the sign that the packages of the peers are there.
    return program_on_path("node") && std::filesystem::exists(peers_dir() / "node_modules" / "graphql-ws");
}

class PeerProcess {
public:
    // If the pipe or the fork fails, pid_ stays at -1 and started() is false. A program that can't
    // be executed still counts as started, but exits with 127.
    explicit PeerProcess(std::vector<std::string> argv) {
        int out[2];
        // Close-on-exec keeps the pipe ends out of other programs. A stray copy of the write end
        // would keep the reader from seeing end of file.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // Read before the fork, so the child can tell whether its parent has already gone.
        pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies or times out must not leave its peers behind.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after prctl; this check catches one
            // that died before.
            if (::getppid() != parent) ::_exit(127);
            ::dup2(out[1], 1);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        // Started last, when all members exist, since the thread uses the mutex and the list at
        // once.
        reader_ = std::thread([this] { read_loop(); });
    }
    ~PeerProcess() {
        // The order matters: ending the child lets the reader reach end of file, the join waits
        // for it, and only then may fd_ be closed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    // The reader thread holds `this`, so the object must stay where it is.
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The first line (from the start) that satisfies `pred`, waiting up to `timeout`.
    std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& pred,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Lines are never removed, so an index is enough to test each one once per call. `pred`
        // runs with the mutex held and must not call lines().
        std::size_t seen = 0;
        while (true) {
            for (; seen < lines_.size(); ++seen)
                if (pred(lines_[seen])) return lines_[seen];
            if (eof_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
                // Lines may have arrived just as the wait timed out, so the rest is looked at once
                // more.
                for (; seen < lines_.size(); ++seen)
                    if (pred(lines_[seen])) return lines_[seen];
                return std::nullopt;
            }
        }
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return {lines_.begin(), lines_.end()};
    }
    // Waits for the process to end by itself; its exit status.
    int wait_exit() {
        int status = 0;
        // Once the child is reaped its pid may be reused, so it is forgotten here and the
        // destructor sends no signal. started() is false from then on.
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        // After the join, lines() holds the complete output.
        if (reader_.joinable()) reader_.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void read_loop() {
        std::string partial;
        char buf[4096];
        while (true) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // One read can hold several lines or part of one: "ab\ncd" stores "ab" and keeps "cd"
            // for the next read.
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
                cv_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        // Output that ends without a newline still counts as a last line.
        if (!partial.empty()) lines_.push_back(partial);
        eof_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    bool eof_ = false;
};

}  // namespace tivoro::testing
