/*
 * Starts child processes with posix_spawn and, when asked, collects their output until they exit
 * or run out of time. run_process and start_detached both go through spawn, which sets up
 * descriptors, signal state, environment and session and hands back a pid or an error text.
 * run_process then loops over poll, drain and waitpid on the calling thread; run_process_async
 * puts that loop on a detached thread, while start_detached leaves only a reaping thread behind. A
 * pid from spawn must not be used once it has been reaped, since the system may give the number to
 * another process.
 */
#include "commands/git/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace tivoro {

namespace {

std::string error_text(int err) { return std::generic_category().message(err); }

// Owns one descriptor. A move leaves -1 in the source, so a single owner closes it, and reset
// skips negative values, so the -1 of a failed pidfd_open can be held like any other.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd = std::exchange(o.fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Names in `changes` are dropped from the inherited list first and appended afterwards, so a
// changed name does not appear twice. With A=1 and B=2 inherited, changes of A to "3" and B to no
// value give just A=3. Inherited entries without "=" pass through.
std::vector<std::string> child_environment(const ProcessLaunch& launch) {
    std::map<std::string, std::optional<std::string>> changes(launch.env.begin(), launch.env.end());
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos && changes.count(kv.substr(0, eq))) continue;
        out.push_back(std::move(kv));
    }
    for (const auto& [k, v] : changes)
        if (v) out.push_back(k + "=" + *v);
    return out;
}

struct Spawned {
    pid_t pid = -1;
    Fd out, err;
    std::string error;
};

Spawned spawn(const ProcessLaunch& launch, bool capture) {
    Spawned s;
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec, so a child started at the same time by another thread
    // does not hold our pipes open.
    if (capture && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
        s.error = error_text(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return s;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        // The copies made by dup2 do not carry close-on-exec, so 1 and 2 survive the exec while
        // the original pipe ends close by themselves.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (launch.cwd) posix_spawn_file_actions_addchdir_np(&fa, launch.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An exec keeps the blocked mask and ignored signals of the parent; without this reset the
    // child could start deaf to SIGTERM or SIGPIPE.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // SETSID also makes the child the leader of a new process group whose id equals its pid. The
    // kill(-pid) in run_process depends on that.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_text;
    argv_text.push_back(launch.program);
    argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argv_text, so the list must be complete before this
    // loop and stay untouched until the spawn call returns. The same holds for env_text.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = child_environment(launch);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc;
    if (launch.program.empty()) rc = ENOENT;
    else if (launch.program.find('/') == std::string::npos)
        rc = ::posix_spawnp(&s.pid, launch.program.c_str(), &fa, &attr, argv.data(), envp.data());
    else
        rc = ::posix_spawn(&s.pid, launch.program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent must give up its write ends, or the read ends would not report end of file after
    // the child has gone.
    if (capture) {
        ::close(out[1]);
        ::close(err[1]);
        s.out = Fd(out[0]);
        s.err = Fd(err[0]);
    }
    // posix_spawn returns the error number instead of setting errno, and pid is put back to -1
    // because callers test that for failure.
    if (rc != 0) {
        s.pid = -1;
        s.error = error_text(rc);
    }
    return s;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

// Reads what is there; false at end of file or on an error.
bool drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

ProcessResult run_process(const ProcessLaunch& launch) {
    using clock = std::chrono::steady_clock;
    ProcessResult r;
    auto s = spawn(launch, true);
    if (s.pid < 0) {
        r.status = ProcessResult::Status::FailedToStart;
        r.error = s.error;
        return r;
    }
    auto deadline = launch.timeout ? std::optional(clock::now() + *launch.timeout) : std::nullopt;
    for (int fd : {s.out.fd, s.err.fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A pidfd turns readable when the process ends, so poll can sleep on the exit and the output
    // together.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0)));

    bool out_open = true, err_open = true, exited = false;
    int status = 0;
    while (!exited) {
        int wait_ms = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()).count();
            if (left <= 0) break;
            // The cap keeps a very long limit within poll's int; the loop simply computes the rest
            // again on its next round.
            wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        // Without a pidfd the exit is noticed by looking now and then.
        if (pidfd.fd < 0) wait_ms = wait_ms < 0 ? 20 : std::min(wait_ms, 20);
        pollfd fds[3];
        nfds_t n = 0;
        if (out_open) fds[n++] = {s.out.fd, POLLIN, 0};
        if (err_open) fds[n++] = {s.err.fd, POLLIN, 0};
        if (pidfd.fd >= 0) fds[n++] = {pidfd.fd, POLLIN, 0};
        int rc = ::poll(fds, n, wait_ms);
        if (rc < 0 && errno != EINTR) break;
        // A stream that has ended leaves the poll set; its hang-up would otherwise wake poll at
        // once on each round and spin the loop.
        if (out_open) out_open = drain(s.out.fd, r.out);
        if (err_open) err_open = drain(s.err.fd, r.err);
        pid_t w;
        do w = ::waitpid(s.pid, &status, WNOHANG);
        while (w < 0 && errno == EINTR);
        if (w == s.pid) exited = true;
    }
    if (!exited) {
        // Past the limit: the child and everything it started go, and the child is reaped.
        ::kill(-s.pid, SIGKILL);
        ::kill(s.pid, SIGKILL);
        while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.status = ProcessResult::Status::TimedOut;
        return r;
    }
    // Output still in the pipes; a grandchild holding them open is not waited for.
    if (out_open) drain(s.out.fd, r.out);
    if (err_open) drain(s.err.fd, r.err);
    r.status = ProcessResult::Status::Exited;
    r.exit_code = exit_code_of(status);
    return r;
}

void run_process_async(ProcessLaunch launch, std::function<void(ProcessResult)> done) {
    try {
        // `done` is copied rather than moved because the catch block still has to call it when no
        // thread can be made; that call then happens on the caller's thread.
        std::thread([launch = std::move(launch), done]() mutable { done(run_process(launch)); }).detach();
    } catch (const std::system_error& e) {
        ProcessResult r;
        r.error = e.what();
        done(std::move(r));
    }
}

// The time limit in `launch` is not read here: the child runs as long as it likes.
std::optional<std::string> start_detached(const ProcessLaunch& launch) {
    auto s = spawn(launch, false);
    if (s.pid < 0) return s.error;
    pid_t pid = s.pid;
    try {
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Nobody reaps it: a zombie until we exit, still better than failing the start.
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(const std::string& program) {
    if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current folder. The regular-file test is needed
        // because folders usually pass the X_OK check too.
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace tivoro
