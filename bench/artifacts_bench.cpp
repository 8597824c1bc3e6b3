// Upload and read back a large body through the artifact commands, in 2 MiB
// chunks as the page does, beside `sha256sum` plus `cp` of the same bytes.
//   artifacts_bench [MiB=100] [folder=$TMPDIR]
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "commands/artifacts/artifact_commands.h"
#include "commands/artifacts/codec.h"
#include "ipc/dispatcher.h"

using namespace tivoro;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// On success text holds the command's JSON answer; otherwise it holds the error to print.
struct Answer {
    bool ok;
    std::string text;
};

// Makes an asynchronous command blocking: the reply fulfils a promise and the caller waits on its
// future. The callback shares ownership of the promise, so it stays valid however long the reply
// is held. A command must reply exactly once: without a reply this waits forever, and a second
// set_value would throw.
Answer call(Dispatcher& d, const std::string& name, json args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    Reply reply([p](bool ok, const std::string& text) { p->set_value({ok, text}); });
    // Return before the wait, as no command would ever fulfil the promise.
    if (!d.dispatch(name, std::move(args), reply)) return {false, "no command " + name};
    return f.get();
}

// For steps the run can't go on without: a failure ends the process. The parse here counts towards
// the upload time, whereas the timed read loop uses call and keeps the raw text.
json must(Dispatcher& d, const std::string& name, json args) {
    auto a = call(d, name, std::move(args));
    if (!a.ok) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), a.text.c_str());
        std::exit(1);
    }
    return json::parse(a.text);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    // With the default of 100, total is 104857600 bytes and makes 50 chunks of 2097152.
    const std::size_t total = mib << 20, chunk = 2 << 20;
    fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    std::string pattern = (parent / "tivoro-artifacts-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Taken only now, because mkdtemp replaces the X's inside pattern with the real folder name.
    const fs::path base = pattern;
    fs::create_directories(base / "tmp");

    std::string bytes(total, '\0');
    // A fixed seed gives the same bytes, and so the same content id, on every start. Whole MiB
    // divide by 8, so the loop leaves no tail unfilled.
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i + 8 <= total; i += 8) {
        auto v = gen();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    const fs::path src = base / "source.bin";
    // The temporary stream closes at the end of this statement, so the file is flushed before the
    // baseline reads it.
    std::ofstream(src, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string expected_id = ArtifactStore::content_id(bytes);

    // Baseline: hash the file and copy it, as a shell would.
    const std::string baseline_cmd = "sha256sum '" + src.string() + "' > /dev/null && cp '" + src.string() + "' '" +
                                     (base / "copy.bin").string() + "'";
    double baseline = 1e9;
    for (int run = 0; run < 3; ++run) {
        // Each run then creates the copy anew instead of overwriting the last one.
        fs::remove(base / "copy.bin");
        auto t = Clock::now();
        if (std::system(baseline_cmd.c_str()) != 0) {
            std::fprintf(stderr, "baseline command failed\n");
            return 1;
        }
        baseline = std::min(baseline, seconds_since(t));
    }

    AppState state;
    boost::asio::thread_pool pool(4);
    Dispatcher d(pool.get_executor());
    d.add(artifact_commands({state, pool.get_executor(), AppPaths{base / "data", base / "tmp"}}));

    // The up, down and processor figures all come from the run with the smallest up + down.
    // best_released is a minimum of its own and may come from another run.
    double best = 1e9, best_up = 0, best_down = 0, best_down_cpu = 0, best_released = 1e9;
    for (int run = 0; run < 3; ++run) {
        // The page's side of the work (encoding the chunks) is not measured.
        std::vector<std::string> chunks;
        // substr cuts the last piece short when total is no multiple of chunk: 3 MiB gives 2 MiB
        // and 1 MiB.
        for (std::size_t at = 0; at < total; at += chunk)
            chunks.push_back(base64::encode(std::string_view(bytes).substr(at, chunk)));

        auto t = Clock::now();
        auto token = must(d, "artifact_create", {{"opts", json::object()}})["token"].get<std::string>();
        // Each write is answered before the next is sent, so the chunks arrive in order. They are
        // moved out, which is why every run encodes them again.
        for (auto& c : chunks) must(d, "artifact_write_chunk", {{"token", token}, {"chunk", std::move(c)}});
        auto id = must(d, "artifact_finish", {{"token", token}, {"opts", json::object()}})["artifactId"];
        double up = seconds_since(t);

        auto t2 = Clock::now();
        // Counts processor time across the whole process, so work done on the pool threads is
        // included.
        const std::clock_t cpu2 = std::clock();
        std::vector<std::string> answers;
        for (std::uint64_t start = 0;;) {
            auto a = call(d, "artifact_read_slice",
                          {{"opts", {{"artifactId", id}, {"start", start}, {"end", start + chunk}, {"encoding", "base64"}}}});
            if (!a.ok) {
                std::fprintf(stderr, "read failed: %s\n", a.text.c_str());
                return 1;
            }
            answers.push_back(std::move(a.text));
            start += chunk;
            // Tested after the read, so at least one slice is asked for. For 3 MiB the starts are
            // 0 and 2 MiB, and the second range ends past the body.
            if (start >= total) break;
        }
        double down = seconds_since(t2);
        double down_cpu = double(std::clock() - cpu2) / CLOCKS_PER_SEC;

        // Check what came back, outside the clock.
        if (id != expected_id) {
            std::fprintf(stderr, "wrong id\n");
            return 1;
        }
        std::string back;
        // Each slice was encoded separately and must be decoded separately: 2097152 leaves 2 when
        // divided by 3, so the joined base64 text would not be one valid encoding.
        for (const auto& a : answers) back += base64::decode(json::parse(a)["data"].get<std::string>());
        if (back != bytes) {
            std::fprintf(stderr, "read back differs\n");
            return 1;
        }
        // The program hands each answer on and frees it; keeping them all (as
        // above, for the check) makes every answer land in fresh pages.
        auto t3 = Clock::now();
        for (std::uint64_t start = 0; start < total; start += chunk) {
            auto a = call(d, "artifact_read_slice",
                          {{"opts", {{"artifactId", id}, {"start", start}, {"end", start + chunk}, {"encoding", "base64"}}}});
            if (!a.ok) return 1;
        }
        best_released = std::min(best_released, seconds_since(t3));
        // Every run uploads the same content under the same id, so it is deleted to let the next
        // run store it afresh.
        must(d, "artifact_delete", {{"ids", {id}}});
        if (up + down < best) {
            best = up + down;
            best_up = up;
            best_down = down;
            best_down_cpu = down_cpu;
        }
    }
    // Lets outstanding pool work finish before the folder it may use is removed.
    pool.join();

    std::printf("artifacts: %zu MiB in 2 MiB chunks\n", mib);
    // Rounds up, so 3 MiB is reported as 2 chunks.
    std::printf("  upload (create, %zu chunks, finish): %.3f s\n", (total + chunk - 1) / chunk, best_up);
    std::printf("  read back (base64 slices):          %.3f s\n", best_down);
    // Under load the wall clock wanders; processor time (all threads) does less.
    std::printf("  read back, processor time:          %.3f s\n", best_down_cpu);
    std::printf("  read back, answers released:        %.3f s\n", best_released);
    std::printf("  total:                              %.3f s\n", best);
    std::printf("  sha256sum + cp:                     %.3f s\n", baseline);
    // The goal is only printed; missing it does not change the exit code.
    std::printf("  ratio: %.2fx (goal <= 1.5x)\n", best / baseline);
    std::error_code ec;
    // With the error code overload, a failed clean-up does not throw after the results are out.
    fs::remove_all(base, ec);
    return 0;
}
