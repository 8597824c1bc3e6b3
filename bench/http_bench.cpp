// Per-request cost of send_request (in-process, through the dispatcher, without
// the page) beside a plain libcurl easy loop and the curl program, against the
// same loopback peer in the same run; then 200 requests in flight at once.
//
//   http_bench [rounds] [filter]      filter: run only the parts whose name holds it ("=name": that part)
//
// Both sides open a fresh connection and make a full TLS handshake per request,
// as send_request does.
//
// A dispatched command answers on another thread than the one that asked, and
// the dispatcher starts it on a third: each hand-over is a thread wake-up,
// which on a loaded virtual machine costs as much as a good part of a loopback
// request. The "libcurl dispatched alike" line gives libcurl the same shape.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/artifacts/artifact_store.h"
#include "commands/http/http_commands.h"
#include "lib/atomic_write.h"
#include "commands/http/tls_setup.h"
#include "ipc/dispatcher.h"
#include "peers/http_peers.h"

extern char** environ;

namespace {

using namespace tivoro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Host {
    AppState state;
    fs::path app_data;
    boost::asio::thread_pool pool{4};
    Dispatcher dispatcher{pool.get_executor()};

    // The same commands once more, for calling the body without the dispatcher's hop to the pool.
    CommandTable direct;

    Host() {
        char tmpl[] = "/tmp/tivoro-http-bench-XXXXXX";
        app_data = ::mkdtemp(tmpl);
        dispatcher.add(http_commands({state, pool.get_executor(), {app_data, fs::temp_directory_path()}}));
        direct = http_commands({state, pool.get_executor(), {app_data, fs::temp_directory_path()}});
    }
    ~Host() {
        pool.join();
        std::error_code ec;
        fs::remove_all(app_data, ec);
    }

    std::future<std::pair<bool, std::string>> start(const json& payload) {
        auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = promise->get_future();
        dispatcher.dispatch("send_request", {{"payload", payload}},
                            Reply([promise](bool ok, const std::string& text) { promise->set_value({ok, text}); }));
        return future;
    }
    // The answer waited for on a flag: a promise's set_value makes a system
    // call even when the answer comes on the asking thread, as it mostly does
    // here, and that would be the harness's cost, not the body's.
    void send_direct(const json& payload) {
        struct Answer {
            std::atomic<bool> done{false};
            std::pair<bool, std::string> value;
        };
        auto answer = std::make_shared<Answer>();
        CommandCall call{Args("send_request", {{"payload", payload}}), Reply([answer](bool ok, const std::string& text) {
                             answer->value = {ok, text};
                             answer->done.store(true, std::memory_order_release);
                             answer->done.notify_one();
                         })};
        direct.front().body(call);
        while (!answer->done.load(std::memory_order_acquire)) answer->done.wait(false, std::memory_order_acquire);
        check(answer->value);
    }
    void send(const json& payload) { check(start(payload).get()); }
    static void check(const std::pair<bool, std::string>& answer) {
        const auto& [ok, text] = answer;
        if (!ok || text.rfind("{\"body\"", 0) != 0 || text.find("\"ok\":true") == std::string::npos) {
            std::fprintf(stderr, "send_request failed: %.300s\n", text.c_str());
            std::exit(1);
        }
    }
};

size_t collect(char* p, size_t size, size_t n, void* s) {
    static_cast<std::string*>(s)->append(p, size * n);
    return size * n;
}

// libcurl alone: one easy handle, a fresh connection per request, the body into memory.
struct RawCurl {
    CURL* e = curl_easy_init();
    std::string body;
    explicit RawCurl(const std::string& url, const std::string& ca, bool verify = true) {
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // Like send_request, every request makes a full handshake.
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
        if (!verify) {
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        }
    }
    ~RawCurl() { curl_easy_cleanup(e); }
    void run() {
        body.clear();
        CURLcode rc = curl_easy_perform(e);
        if (rc != CURLE_OK) {
            std::fprintf(stderr, "libcurl failed: %s\n", curl_easy_strerror(rc));
            std::exit(1);
        }
    }
};

// libcurl writing the body to a file and hashing it as it comes, what storing
// a large body as an artifact amounts to.
struct CurlToFile {
    CURL* e = curl_easy_init();
    fs::path file;
    int fd = -1;
    Sha256* hash = nullptr;
    CurlToFile(const std::string& url, fs::path to) : file(std::move(to)) {
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlToFile::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
    }
    ~CurlToFile() {
        curl_easy_cleanup(e);
        ::unlink(file.c_str());
    }
    static size_t on_body(char* p, size_t size, size_t n, void* self) {
        auto* me = static_cast<CurlToFile*>(self);
        me->hash->update({p, size * n});
        return write_fully(me->fd, {p, size * n}) == 0 ? size * n : 0;
    }
    void run() {
        Sha256 h;
        hash = &h;
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        CURLcode rc = curl_easy_perform(e);
        ::close(fd);
        if (rc != CURLE_OK || h.hex().empty()) {
            std::fprintf(stderr, "libcurl failed: %s\n", curl_easy_strerror(rc));
            std::exit(1);
        }
    }
};

struct Cost {
    double wall_us, cpu_us;  // per request; cpu is this process's, all threads
};

double cpu_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

template <typename F>
Cost cost_per(int n, F&& f) {
    auto t0 = Clock::now();
    double c0 = cpu_now_us();
    for (int i = 0; i < n; ++i) f();
    return {std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n, (cpu_now_us() - c0) / n};
}

template <typename F>
double micros_per(int n, F&& f) {
    return cost_per(n, std::forward<F>(f)).wall_us;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Alternates the two sides request by request, so that drift of the machine
// and bursts of other load on it hit both alike. A round's figure for a side is
// the median of its requests (a burst that stalls a few requests of one side
// does not move it); the ratio of the rounds' means is printed beside it.
// Wall time is what a user waits; CPU time (of this process, a mean) is what
// the request costs, and is far less disturbed by other load on the machine.
void compare(const char* name, int rounds, int per_round, const std::function<void()>& ours_side,
             const std::function<void()>& raw_side, double goal) {
    // TIVORO_BENCH_ONLY=ours leaves libcurl out, for profiling our side alone;
    // =libcurl leaves send_request out, for a profile of libcurl's side to set beside it.
    static const std::string only = std::getenv("TIVORO_BENCH_ONLY") ? std::getenv("TIVORO_BENCH_ONLY") : "";
    std::function<void()> raw = only == "ours" ? std::function<void()>([] {}) : raw_side;
    std::function<void()> ours = only == "libcurl" ? std::function<void()>([] {}) : ours_side;
    for (int i = 0; i < std::max(3, per_round / 10); ++i) {
        ours();
        raw();
    }
    std::vector<double> wa, wb, ca, cb, wall_ratio, cpu_ratio, mean_ratio;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> ow, oc, rw, rc;
        for (int i = 0; i < per_round; ++i) {
            Cost x = cost_per(1, ours), y = cost_per(1, raw);
            ow.push_back(x.wall_us);
            oc.push_back(x.cpu_us);
            rw.push_back(y.wall_us);
            rc.push_back(y.cpu_us);
        }
        wa.push_back(median(ow));
        wb.push_back(median(rw));
        ca.push_back(mean(oc));
        cb.push_back(mean(rc));
        wall_ratio.push_back(wa.back() / wb.back());
        cpu_ratio.push_back(ca.back() / cb.back());
        mean_ratio.push_back(mean(ow) / mean(rw));
    }
    double q = median(wall_ratio);
    std::printf("%-48s wall: send_request %9.1f us  libcurl %9.1f us  ratio %.2f (goal <= %.1f) %s  (of means %.2f)\n",
                name, median(wa), median(wb), q, goal, q <= goal ? "ok" : "OVER", median(mean_ratio));
    std::printf("%-48s cpu:  send_request %9.1f us  libcurl %9.1f us  ratio %.2f\n", "", median(ca), median(cb),
                median(cpu_ratio));
}

double curl_cli_micros(const std::string& url, const std::string& ca, int n) {
    std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null", url};
    if (!ca.empty()) {
        args.push_back("--cacert");
        args.push_back(ca);
    }
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    return micros_per(n, [&] {
        pid_t pid;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
        int status = 0;
        waitpid(pid, &status, 0);
    });
}

std::uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::string filter = argc > 2 ? argv[2] : "";
    // "=name" runs that part alone.
    auto wanted = [&](const std::string& name) {
        if (!filter.empty() && filter[0] == '=') return name == filter.substr(1);
        return filter.empty() || name.find(filter) != std::string::npos;
    };
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto& peers = testing::HttpPeers::shared();
    Host host;
    const std::string ca = peers.cert("caCert");
    json trust = json::array({{{"id", "cert_ca"}, {"domain", ""}, {"caPath", ca}, {"enabled", true}}});
    auto payload = [&](const std::string& url, bool tls) {
        json p = {{"method", "GET"}, {"url", url}, {"headers", json::object()}};
        if (tls) p["clientCertificates"] = trust;
        return p;
    };

    std::printf("per request, median of %d rounds, sides alternated request by request (fresh connection each time)\n", rounds);
    for (auto [name, server, tls, verify] : {std::tuple{"1 KiB GET http", "http", false, true},
                                             std::tuple{"1 KiB GET https (h1)", "https", true, true},
                                             std::tuple{"1 KiB GET https (h1, no verify)", "https", true, false},
                                             std::tuple{"1 KiB GET https (h2)", "h2", true, true}}) {
        const auto variants = {"", ", libcurl dispatched alike", ", body called directly",
                               ", body called directly, libcurl with the same TLS set-up"};
        if (std::none_of(variants.begin(), variants.end(), [&](const char* v) { return wanted(name + std::string(v)); }))
            continue;
        std::string url = peers.url(server, "/bytes?n=1024&type=application/json");
        RawCurl raw(url, tls && verify ? ca : "", verify);
        json p = payload(url, tls && verify);
        if (!verify) p["sslVerificationEnabled"] = false;
        if (wanted(name)) compare(name, rounds, tls ? 150 : 400, [&] { host.send(p); }, [&] { raw.run(); }, 1.1);
        // The same exchange with the IPC's shape held fixed: libcurl alone, run on
        // the worker pool and answered through a future as a dispatched command
        // is. What remains of the ratio is the engine's own cost.
        std::string shaped = std::string(name) + ", libcurl dispatched alike";
        if (verify && wanted(shaped))
            compare(shaped.c_str(), rounds, tls ? 150 : 400, [&] { host.send(p); },
                    [&] {
                        std::promise<void> done;
                        boost::asio::post(host.pool, [&] {
                            raw.run();
                            done.set_value();
                        });
                        done.get_future().get();
                    },
                    1.1);
        std::string direct = std::string(name) + ", body called directly";
        if (verify && wanted(direct))
            compare(direct.c_str(), rounds, tls ? 150 : 400, [&] { host.send_direct(p); }, [&] { raw.run(); }, 1.1);
        // send_request checks the peer against the system's roots and the extra
        // CA together, which the plain loop above does not: it trusts the one CA.
        // Here libcurl gets the same checks, through the same context set-up.
        std::string same_tls = direct + ", libcurl with the same TLS set-up";
        if (tls && verify && wanted(same_tls)) {
            http::ClientCertificate entry;
            entry.id = "cert_ca";
            entry.ca_path = ca;
            entry.enabled = true;
            http::TlsSetup setup = http::build_tls_setup({entry}, std::string("127.0.0.1"));
            http::TlsContextConfig config{&setup, true, true};
            RawCurl alike(url, "");
            // As send_request: a store of the bundle alone is kept across connections.
            curl_easy_setopt(alike.e, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(alike.e, CURLOPT_SSL_CTX_FUNCTION, &http::install_tls_setup);
            curl_easy_setopt(alike.e, CURLOPT_SSL_CTX_DATA, &config);
            compare(same_tls.c_str(), rounds, 150, [&] { host.send_direct(p); }, [&] { alike.run(); }, 1.1);
        }
    }
    if (wanted("50 MiB")) {
        std::string url = peers.url("http", "/bytes?n=52428800");
        CurlToFile raw(url, host.app_data / "libcurl-body");
        json p = payload(url, false);
        compare("50 MiB GET http (artifact; libcurl to a file, SHA-256)", rounds, 3, [&] { host.send(p); },
                [&] { raw.run(); }, 1.1);
    }
    // The whole engine's peak memory over one 4 GiB download, with the peak
    // reset first (what the program held before it is not counted).
    if (wanted("4 GiB")) {
        std::ofstream("/proc/self/clear_refs") << "5";
        std::uint64_t before = status_kib("VmRSS:");
        auto t0 = Clock::now();
        host.send(payload(peers.url("http", "/stream?n=4294967296"), false));
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::uint64_t peak = status_kib("VmHWM:");
        std::printf("4 GiB GET http (artifact): %.1f s, peak RSS %.1f MiB (%.1f MiB before; goal < 100 MiB) %s\n", s,
                    peak / 1024.0, before / 1024.0, peak < 100 * 1024 ? "ok" : "OVER");
    }

    if (wanted("curl program")) {
        std::string url = peers.url("http", "/bytes?n=1024&type=application/json");
        std::printf("%-28s curl program %10.1f us per request (process start included)\n", "1 KiB GET http",
                    curl_cli_micros(url, "", 100));
        url = peers.url("https", "/bytes?n=1024&type=application/json");
        std::printf("%-28s curl program %10.1f us per request (process start included)\n", "1 KiB GET https (h1)",
                    curl_cli_micros(url, ca, 100));
    }

    // 200 at once, each answered after 500 ms: together they take about as long as one.
    for (const char* server : {"http", "h2"}) {
        if (!wanted(std::string("200 in flight ") + server)) continue;
        std::vector<std::future<std::pair<bool, std::string>>> all;
        json p = payload(peers.url(server, "/slow-head?ms=500"), std::string(server) != "http");
        auto t0 = Clock::now();
        for (int i = 0; i < 200; ++i) all.push_back(host.start(p));
        int ok = 0;
        for (auto& f : all) ok += f.get().second.find("\"ok\":true") != std::string::npos;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("200 in flight (%-5s) 500 ms each: %d/200 ok in %.0f ms (serialised would be 100000 ms)\n", server, ok, ms);
    }
    return 0;
}
