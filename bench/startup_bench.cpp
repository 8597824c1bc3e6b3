// Start-up benchmark: the program beside a bare GTK + WebKitGTK window
// (bare_window), measured alike in the same run. For each launch: the time from
// exec to the first IPC answer and to the first view after the skeleton (the
// application shell) being painted, from the marks the probe of
// platform/linux/startup_probe.h writes with TIVORO_BENCH=1; and the PSS summed
// over the process and its descendants once idle. Beside it, without a goal, the
// private pages (USS): PSS shares each library page among every process on the
// machine that maps it, so it moves with whatever else runs; the private pages
// are the processes' own.
//
// Needs a display and a session bus: run it through bench/startup.sh.
// Usage: startup_bench [--runs N] [--idle-ms MS] [--tivoro PATH] [--bare PATH] [--kept-profile 1]
// With --kept-profile 1 each program keeps its folders from launch to launch: the warm-up
// launch makes the profile and every measured launch is a later start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

long long now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

struct Sample {
    double first_ipc_ms = 0;
    double drawn_ms = 0;
    double pss_mib = 0;
    double uss_mib = 0;
    int processes = 0;
};

// Every live process whose parent chain reaches root, root included.
std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (state != 'Z') children.emplace(ppid, static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [lo, hi] = children.equal_range(tree[i]);
        for (auto it = lo; it != hi; ++it) tree.push_back(it->second);
    }
    return tree;
}

struct Memory {
    long long pss_kib = 0;
    long long private_kib = 0;
};

Memory memory_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    Memory m;
    while (in >> key) {
        long long value = 0;
        if (key == "Pss:" || key == "Private_Clean:" || key == "Private_Dirty:") {
            in >> value;
            (key == "Pss:" ? m.pss_kib : m.private_kib) += value;
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return m;
}

class Launch {
public:
    // Without a folder given, a fresh one removed afterwards.
    explicit Launch(const std::string& binary, const fs::path& kept = {}) : binary_(binary), owned_(kept.empty()) {
        if (!owned_) {
            root_ = kept;
            return;
        }
        char tmpl[] = "/tmp/tivoro-bench-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
    }
    ~Launch() {
        stop();
        std::error_code ec;
        if (owned_) fs::remove_all(root_, ec);
    }

    // Starts the binary with fresh folders; returns the exec time.
    long long start() {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const char* dir : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env["HOME"] = root_ / "home";
        env["XDG_CONFIG_HOME"] = root_ / "config";
        env["XDG_DATA_HOME"] = root_ / "data";
        env["XDG_CACHE_HOME"] = root_ / "cache";
        env["XDG_STATE_HOME"] = root_ / "state";
        env["XDG_RUNTIME_DIR"] = root_ / "runtime";
        env["TIVORO_BENCH"] = "1";
        env["NO_AT_BRIDGE"] = "1";
        std::vector<std::string> flat;
        for (auto& [k, v] : env) flat.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : flat) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string argv0 = binary_;
        char* argv[] = {argv0.data(), nullptr};

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        long long t0 = now_us();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(fds[1], STDERR_FILENO);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            execve(argv0.c_str(), argv, envp.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        return t0;
    }

    // Reads stderr until `mark` was seen or the deadline passed.
    std::optional<long long> wait_mark(const std::string& mark, long long deadline_us) {
        for (;;) {
            if (auto it = marks_.find(mark); it != marks_.end()) return it->second;
            long long left = (deadline_us - now_us()) / 1000;
            if (left <= 0 || !pump(static_cast<int>(left))) return std::nullopt;
        }
    }

    // Keeps draining stderr for `ms`, so the program never blocks on a full pipe.
    void idle(int ms) {
        long long until = now_us() + ms * 1000LL;
        while (now_us() < until) {
            if (!pump(static_cast<int>((until - now_us()) / 1000) + 1)) std::this_thread::sleep_until(
                std::chrono::steady_clock::now() + std::chrono::microseconds(until - now_us()));
        }
    }

    pid_t pid() const { return pid_; }

    void stop() {
        if (pid_ <= 0) return;
        const pid_t group = pid_;
        kill(-group, SIGTERM);
        bool reaped = false;
        for (int i = 0; i < 40 && !reaped; ++i) {
            reaped = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(-group, SIGKILL);  // the web processes may outlive the main one
        if (!reaped) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

private:
    // One poll and read; false once the program closed its stderr.
    bool pump(int timeout_ms) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r <= 0) return r == 0;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
            std::istringstream line(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
            std::string tag, mark;
            long long at = 0;
            if (line >> tag >> mark >> at && tag == "tivoro-bench") marks_.emplace(mark, at);
        }
        return true;
    }

    std::string binary_;
    bool owned_;
    fs::path root_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::map<std::string, long long> marks_;
};

std::optional<Sample> measure(const std::string& binary, int idle_ms, const fs::path& kept) {
    Launch launch(binary, kept);
    long long t0 = launch.start();
    long long deadline = t0 + 30'000'000;
    auto ipc = launch.wait_mark("first-ipc", deadline);
    auto drawn = launch.wait_mark("shell-drawn", deadline);
    if (!ipc || !drawn) {
        std::fprintf(stderr, "%s: no %s mark within 30 s\n", binary.c_str(), !ipc ? "first-ipc" : "shell-drawn");
        return std::nullopt;
    }
    launch.idle(idle_ms);
    Sample s;
    s.first_ipc_ms = static_cast<double>(*ipc - t0) / 1000.0;
    s.drawn_ms = static_cast<double>(*drawn - t0) / 1000.0;
    Memory sum;
    for (pid_t p : process_tree(launch.pid())) {
        Memory m = memory_of(p);
        sum.pss_kib += m.pss_kib;
        sum.private_kib += m.private_kib;
        ++s.processes;
    }
    s.pss_mib = static_cast<double>(sum.pss_kib) / 1024.0;
    s.uss_mib = static_cast<double>(sum.private_kib) / 1024.0;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    std::string tivoro = here / "tivoro", bare = here / "bare_window";
    int runs = 5, idle_ms = 3000;
    bool kept_profile = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--idle-ms") idle_ms = std::max(0, std::atoi(argv[i + 1]));
        else if (a == "--tivoro") tivoro = argv[i + 1];
        else if (a == "--bare") bare = argv[i + 1];
        else if (a == "--kept-profile") kept_profile = std::atoi(argv[i + 1]) != 0;
    }
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "needs a display and a session bus: run bench/startup.sh\n");
        return 2;
    }
    for (const auto& b : {tivoro, bare}) {
        if (access(b.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "not executable: %s\n", b.c_str());
            return 2;
        }
    }

    // Kept profiles: one folder set per program for the whole run.
    std::vector<fs::path> profiles;
    if (kept_profile) {
        for (int i = 0; i < 2; ++i) {
            char tmpl[] = "/tmp/tivoro-bench-kept-XXXXXX";
            if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
            profiles.emplace_back(tmpl);
        }
    }
    struct RemoveProfiles {
        std::vector<fs::path>& dirs;
        ~RemoveProfiles() {
            std::error_code ec;
            for (const auto& d : dirs) fs::remove_all(d, ec);
        }
    } remove_profiles{profiles};
    const fs::path bare_profile = kept_profile ? profiles[0] : fs::path{};
    const fs::path ours_profile = kept_profile ? profiles[1] : fs::path{};

    // One warm-up pair fills the page cache (and makes the kept profiles); then the two alternate.
    std::vector<Sample> ours, base;
    for (int i = 0; i <= runs; ++i) {
        auto b = measure(bare, idle_ms, bare_profile);
        auto t = measure(tivoro, idle_ms, ours_profile);
        if (!b || !t) return 1;
        if (i == 0) continue;
        base.push_back(*b);
        ours.push_back(*t);
        std::printf("run %d: tivoro %.1f / %.1f ms, %.1f MiB (private %.1f) in %d processes; "
                    "bare %.1f / %.1f ms, %.1f MiB (private %.1f) in %d processes\n",
                    i, t->first_ipc_ms, t->drawn_ms, t->pss_mib, t->uss_mib, t->processes, b->first_ipc_ms,
                    b->drawn_ms, b->pss_mib, b->uss_mib, b->processes);
    }

    auto col = [](const std::vector<Sample>& v, double Sample::*f) {
        std::vector<double> out;
        for (const auto& s : v) out.push_back(s.*f);
        return median(out);
    };
    // A goal of 0: shown, not judged.
    struct Row { const char* what; double Sample::*field; const char* unit; double goal; };
    const Row rows[] = {
        {"exec to first IPC answer", &Sample::first_ipc_ms, "ms", 1.25},
        {"exec to shell drawn", &Sample::drawn_ms, "ms", 1.25},
        {"PSS at idle, all processes", &Sample::pss_mib, "MiB", 1.15},
        {"private pages at idle (USS)", &Sample::uss_mib, "MiB", 0},
    };
    std::printf("\nmedian of %d runs, %s, idle = %d ms after the shell was drawn\n", runs,
                kept_profile ? "profile kept from the warm-up launch" : "fresh HOME each", idle_ms);
    std::printf("%-28s %10s %10s %7s %7s\n", "", "tivoro", "bare", "ratio", "goal");
    bool met = true;
    for (const auto& r : rows) {
        double t = col(ours, r.field), b = col(base, r.field);
        double ratio = b > 0 ? t / b : 0;
        if (r.goal <= 0) {
            std::printf("%-28s %7.1f %-3s%7.1f %-3s%6.2fx %7s\n", r.what, t, r.unit, b, r.unit, ratio, "-");
            continue;
        }
        bool ok = ratio <= r.goal;
        met = met && ok;
        std::printf("%-28s %7.1f %-3s%7.1f %-3s%6.2fx %5.2fx%s\n", r.what, t, r.unit, b, r.unit, ratio, r.goal,
                    ok ? "" : "  (over)");
    }
    std::printf("%s\n", met ? "all within goal" : "some over goal");
    return 0;
}
