/*
 * Runs the git commands end to end: tests send a command name and JSON arguments through a
 * Dispatcher and compare the answer with literal JSON or error text. Rig holds what a test needs,
 * a scratch folder, a worker pool, a fake URL opener and the dispatcher, and its call, ok and git
 * helpers build on one another. Answers fail at two levels: a call can be refused with plain text,
 * or succeed and carry JSON whose own "ok" is false. Commands start real programs and touch real
 * files, so several tests change PATH, HOME or the current folder of the whole process and put
 * them back before they end.
 */
#include "commands/git/git_commands.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/git/process.h"
#include "fakes.h"
#include "ipc/dispatcher.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

// Member order matters. The dispatcher is built from the pool's executor, and GitDeps holds
// references to main and urls, so these three are declared before the dispatcher and destroyed
// after it.
struct Rig {
    fs::path dir;
    InlineMainThread main;
    FakeUrlOpener urls;
    boost::asio::thread_pool pool;
    Dispatcher dispatcher{pool.get_executor()};
    // The test's name keeps folders of one process apart, and the process id does the same for
    // test runs going on at once. The thread count is a parameter because some tests need a pool
    // small enough to be blocked.
    explicit Rig(const std::string& name, int threads = 4)
        : dir(fs::temp_directory_path() / ("tivoro-git-" + name + "-" + std::to_string(::getpid()))), pool(threads) {
        // A folder left by an earlier process with the same id would upset tests that list or
        // compare the whole folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        dispatcher.add(git_commands({main, urls}));
    }
    ~Rig() {
        // Work still on the pool may use the scratch folder and the other members, so it has to
        // finish before the folder is deleted and the members are destroyed.
        pool.join();
        fs::remove_all(dir);
    }
    // Gives the raw outcome, refused calls included. A name the dispatcher doesn't know makes
    // dispatch return false, and that becomes a failed Answer here without asking for a reply.
    Answer call(const std::string& name, json args = json::object()) {
        AwaitedReply r;
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, "not found"};
        return r.get();
    }
    // For calls expected to be accepted. This checks the outer level only: an answer such as
    // {"ok":false,"error":...} still passes and is returned for the test to inspect. After a
    // refused call the result is a null json, so a lookup like v["data"]["success"] gives null and
    // the comparison fails.
    json ok(const std::string& name, json args = json::object()) {
        auto a = call(name, std::move(args));
        EXPECT_TRUE(a.ok) << name << ": " << a.text;
        return a.ok ? json::parse(a.text) : json();
    }
    // Sends an options object even when it is empty, because git_execute refuses a call without
    // that key, as ArgumentErrors shows.
    json git(std::vector<std::string> args, json options = json::object()) {
        return ok("git_execute", {{"args", args}, {"options", options}});
    }
};

// Reads to the end of the stream without asking for the size, which works for /proc files too,
// whose reported size is zero. A file that can't be opened gives an empty string, and callers that
// poll or scan rely on that.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Accepts connections and never answers: a remote that makes git wait.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        // Close-on-exec keeps the git processes started by the test from inheriting the listening
        // socket.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the address leaves the port at 0, which asks the kernel to pick a free one, so
        // parallel runs don't collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        // After bind the kernel's choice of port has to be read back. No accept call is needed:
        // the kernel completes handshakes for the listen queue, so a client connects, sends its
        // request and then waits.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// Live processes whose command line holds `marker`.
int processes_with(const std::string& marker) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        auto name = e.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // A process that ends between the listing and this read gives an empty string and isn't
        // counted. The same holds for a zombie, whose cmdline is empty.
        std::string cmdline = read_bytes(e.path() / "cmdline");
        // Arguments are separated by NUL bytes here. With spaces in their place, a marker such as
        // "sleep 31.25" matches across two arguments.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(marker) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace

TEST(GitExecute, RunsTheInstalledGit) {
    Rig rig("run");
    auto v = rig.git({"--version"});
    EXPECT_EQ(v["ok"], true);
    EXPECT_EQ(v["data"]["success"], true);
    EXPECT_EQ(v["data"]["exit_code"], 0);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // version number open.
    EXPECT_EQ(v["data"]["stdout"].get<std::string>().rfind("git version ", 0), 0u) << v;

    auto repo = rig.dir / "fresh";
    fs::create_directories(repo);
    auto init = rig.git({"init"}, {{"workingDir", repo.string()}});
    EXPECT_EQ(init["data"]["success"], true) << init;
    EXPECT_TRUE(fs::is_directory(repo / ".git"));

    auto clean = rig.ok("git_status", {{"workingDir", repo.string()}});
    // Comparing the whole object also fixes which fields exist: an extra or missing key would fail
    // as well.
    EXPECT_EQ(clean["data"], json({{"exit_code", 0}, {"stderr", ""}, {"stdout", ""}, {"success", true}}));
    fs::create_directories(repo / "a" / "b");
    std::ofstream(repo / "a" / "b" / "new.json") << "{}";
    auto changed = rig.ok("git_status", {{"workingDir", repo.string()}, {"gitPath", "git"}});
    EXPECT_EQ(changed["data"]["stdout"], "?? a/b/new.json") << "untracked folders are listed file by file";
}

TEST(GitExecute, NonZeroExitsAreAnsweredAsRuns) {
    Rig rig("nonrepo");
    // The scratch folder lies in the system's temporary folder, which must not itself be inside a
    // repository, or git would find that one and exit with 0.
    auto s = rig.ok("git_status", {{"workingDir", rig.dir.string()}});
    EXPECT_EQ(s["ok"], true);
    EXPECT_EQ(s["data"]["success"], false);
    EXPECT_EQ(s["data"]["exit_code"], 128);
    EXPECT_NE(s["data"]["stderr"].get<std::string>().find("not a git repository"), std::string::npos) << s;

    // Output is trimmed and invalid UTF-8 replaced.
    auto odd = rig.git({"-c", "alias.odd=!printf '  \\377hi\\n\\n' && printf ' err \\n' >&2 && exit 3", "odd"});
    // The shell's printf turns \377 into the byte 0xFF, which is not valid in UTF-8. Standard
    // output is therefore two spaces, 0xFF, "hi" and two line breaks; trimming and replacing leave
    // U+FFFD, the bytes EF BF BD, followed by "hi". The alias's exit code 3 comes through git
    // unchanged.
    EXPECT_EQ(odd["data"], json({{"exit_code", 3}, {"stderr", "err"}, {"stdout", "\xEF\xBF\xBDhi"}, {"success", false}}));
}

TEST(GitExecute, GitNeverWaitsForAPasswordAndSpeaksEnglish) {
    Rig rig("env");
    ::setenv("LANGUAGE", "de", 1);
    // An alias starting with "!" is run by a shell, so env prints what git's children receive. The
    // cat ends only at end of input: with an inherited terminal it would wait, and stdin-done
    // would not be printed. LANGUAGE is set in our own process first because GNU gettext can
    // prefer it to LC_ALL, so it has to be absent from the child.
    auto env = rig.git({"-c", "alias.showenv=!env; cat; echo stdin-done", "showenv"});
    ::unsetenv("LANGUAGE");
    auto out = env["data"]["stdout"].get<std::string>();
    EXPECT_NE(out.find("GIT_TERMINAL_PROMPT=0"), std::string::npos);
    EXPECT_NE(out.find("LC_ALL=C.UTF-8"), std::string::npos);
    EXPECT_EQ(out.find("LANGUAGE="), std::string::npos);
    EXPECT_NE(out.find("stdin-done"), std::string::npos) << "standard input is empty, not inherited";
    // In a session of its own: no terminal to ask on.
    auto tty = rig.git({"-c", "alias.tty=!(exec 3</dev/tty) 2>/dev/null && echo has-tty || echo no-tty", "tty"});
    // Opening /dev/tty works only for a process with a controlling terminal. The alias tries it in
    // a subshell, because a failed redirection on exec may end the shell that runs it.
    EXPECT_EQ(tty["data"]["stdout"], "no-tty");
}

TEST(GitExecute, TheWorkingDirIsTheRepositoryWhateverOurEnvironmentSays) {
    Rig rig("localenv");
    auto chosen = rig.dir / "chosen", other = rig.dir / "other";
    for (const auto& r : {chosen, other}) {
        fs::create_directories(r);
        rig.git({"init", "-q"}, {{"workingDir", r.string()}});
    }
    // Git prints resolved paths, so the expected values must be resolved too in case the temporary
    // folder is reached through a link.
    chosen = fs::canonical(chosen);
    other = fs::canonical(other);
    // One variable that can redirect git, a value pointing into the other repository, a query that
    // makes git print the location concerned, and the answer that belongs to the chosen
    // repository.
    struct Case {
        const char* var;
        std::string value;
        std::vector<std::string> args;
        std::string expected;
    };
    // Relative answers such as ".git/index" are what git prints when run at the top of its own
    // repository. If GIT_INDEX_FILE got through, the answer would be the index path inside the
    // other repository instead.
    std::vector<Case> cases = {
        {"GIT_DIR", (other / ".git").string(), {"rev-parse", "--absolute-git-dir"}, (chosen / ".git").string()},
        {"GIT_WORK_TREE", other.string(), {"rev-parse", "--show-toplevel"}, chosen.string()},
        {"GIT_INDEX_FILE", (other / ".git" / "index").string(), {"rev-parse", "--git-path", "index"}, ".git/index"},
        {"GIT_OBJECT_DIRECTORY", (other / ".git" / "objects").string(), {"rev-parse", "--git-path", "objects"},
         ".git/objects"},
        {"GIT_COMMON_DIR", (other / ".git").string(), {"rev-parse", "--git-common-dir"}, ".git"},
    };
    for (const auto& c : cases) {
        // As when the app is started from inside another git run.
        ::setenv(c.var, c.value.c_str(), 1);
        // The helper returns only once the answer is there, so the variable is set for the whole
        // run and removed before the next case. Each case thus tests one variable alone.
        auto r = rig.git(c.args, {{"workingDir", chosen.string()}});
        ::unsetenv(c.var);
        EXPECT_EQ(r["data"]["stdout"], c.expected) << c.var << ": " << r;
    }
}

TEST(GitExecute, ATimeOutKillsAndReapsTheRun) {
    Rig rig("timeout");
    SilentServer server;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/never.git";
    // The URL holds the port the kernel picked, which also makes it a distinctive marker for
    // finding this run's processes.
    auto a = rig.git({"ls-remote", "--", url}, {{"timeout", 1000}});
    EXPECT_EQ(a, json({{"error", "Git command timed out"}, {"ok", false}}));
    // The answer may arrive a moment before the last process is gone, so the count is polled up to
    // 40 times at 50 ms, about two seconds, before it is judged.
    int left = processes_with(url);
    for (int i = 0; i < 40 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = processes_with(url);
    }
    EXPECT_EQ(left, 0) << "git and its helpers are gone";

    // The odd duration is a marker unlikely to occur in other command lines. It appears in those
    // of git, the shell and sleep alike, so a survivor at any level is counted, and a sleep left
    // running would outlast the two seconds of polling.
    auto shell = rig.git({"-c", "alias.slow=!sleep 31.25", "slow"}, {{"timeout", 1}});
    EXPECT_EQ(shell["error"], "Git command timed out");
    int sleepers = processes_with("sleep 31.25");
    for (int i = 0; i < 40 && sleepers > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sleepers = processes_with("sleep 31.25");
    }
    EXPECT_EQ(sleepers, 0);
}

TEST(GitExecute, StartFailures) {
    Rig rig("start");
    // Three causes share one error text: a missing program given by path, a name not on PATH, and
    // a working folder that doesn't exist.
    EXPECT_EQ(rig.git({"--version"}, {{"gitPath", (rig.dir / "no-such-git").string()}}),
              json({{"error", "No such file or directory"}, {"ok", false}}));
    EXPECT_EQ(rig.git({"--version"}, {{"gitPath", "no-such-git-anywhere"}}),
              json({{"error", "No such file or directory"}, {"ok", false}}));
    EXPECT_EQ(rig.git({"status"}, {{"workingDir", (rig.dir / "missing").string()}}),
              json({{"error", "No such file or directory"}, {"ok", false}}));
    // A newly written file has no execute permission, so it is found but can't be started, which
    // gives a different error from a missing one.
    std::ofstream(rig.dir / "not-exec") << "#!/bin/sh\n";
    EXPECT_EQ(rig.git({"--version"}, {{"gitPath", (rig.dir / "not-exec").string()}})["error"], "Permission denied");

    EXPECT_EQ(rig.ok("git_check_available")["data"], true);
    EXPECT_EQ(rig.ok("git_check_available", {{"gitPath", "git"}})["data"], true);
    EXPECT_EQ(rig.ok("git_check_available", {{"gitPath", "no-such-git-anywhere"}})["data"], false);
    // The program "false" starts normally and exits with 1, which separates "can be started" from
    // "is available".
    EXPECT_EQ(rig.ok("git_check_available", {{"gitPath", "false"}})["data"], false) << "must exit with 0";
    // With git on PATH the bare name is answered, not its full path; the next test covers the
    // other case.
    EXPECT_EQ(rig.ok("git_detect_path"), json({{"data", "git"}, {"ok", true}}));
}

TEST(GitExecute, DetectionFallsBackToTheUsualPlaces) {
    if (!fs::exists("/usr/bin/git")) GTEST_SKIP() << "git is not in /usr/bin";
    Rig rig("detect");
    // Copied into a string before PATH changes, because setenv may invalidate the pointer that
    // getenv returned.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(rig.dir / "empty-bin");
    ::setenv("PATH", (rig.dir / "empty-bin").c_str(), 1);
    // The three answers are collected while PATH names an empty folder, and they are compared only
    // after it has been restored.
    auto detected = rig.ok("git_detect_path");
    auto plain = rig.ok("git_check_available");
    auto absolute = rig.ok("git_check_available", {{"gitPath", "/usr/bin/git"}});
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(detected, json({{"data", "/usr/bin/git"}, {"ok", true}})) << "not on PATH: the usual place answers";
    // The availability check goes by PATH for a bare name and doesn't use the fallback, so it says
    // false even though detection found a git.
    EXPECT_EQ(plain["data"], false);
    EXPECT_EQ(absolute["data"], true);
}

TEST(GitExecute, ArgumentErrors) {
    Rig rig("args");
    struct Case {
        json args;
        std::string error;
    };
    // A fault inside options is reported under the outer key `options`, not under the field's own
    // name. The number cases differ in wording: -1 is an integer out of range and so an invalid
    // value, while "5" and 1.5 are invalid types.
    std::vector<Case> cases = {
        {{{"args", {"status"}}},
         "invalid args `options` for command `git_execute`: command git_execute missing required key options"},
        {{{"args", "status"}, {"options", json::object()}},
         "invalid args `args` for command `git_execute`: invalid type: string `status`, expected a sequence"},
        {{{"args", {"status"}}, {"options", {{"timeout", "5"}}}},
         "invalid args `options` for command `git_execute`: invalid type: string `5`, expected u64"},
        {{{"args", {"status"}}, {"options", {{"timeout", -1}}}},
         "invalid args `options` for command `git_execute`: invalid value: integer `-1`, expected u64"},
        {{{"args", {"status"}}, {"options", {{"timeout", 1.5}}}},
         "invalid args `options` for command `git_execute`: invalid type: floating point `1.5`, expected u64"},
        {{{"args", {"status"}}, {"options", {{"workingDir", 3}}}},
         "invalid args `options` for command `git_execute`: invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) {
        // Uses call, not ok, because these are refused at the outer level and the text is a plain
        // message instead of JSON.
        auto a = rig.call("git_execute", c.args);
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.text, c.error);
    }
}

TEST(GitExecute, RunsAreWaitedOnOffThePool) {
    // With a single worker, one blocking wait would hold up every other call.
    Rig rig("offpool", 1);
    AwaitedReply slow;
    rig.dispatcher.dispatch("git_execute",
                            {{"args", {"-c", "alias.nap=!sleep 2", "nap"}}, {"options", {{"timeout", 10000}}}},
                            slow.reply);
    // The one pool thread is free while git sleeps.
    EXPECT_EQ(rig.call("git_dir_exists", {{"dirPath", rig.dir.string()}}).text, R"({"data":true,"ok":true})");
    // The folder check has been answered while the nap is still running. Had git held the only
    // thread, that answer would have come after the two seconds and this future would already be
    // ready.
    EXPECT_EQ(slow.future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(json::parse(slow.get().text)["data"]["success"], true);
}

TEST(GitFiles, WriteReadListAndRemove) {
    Rig rig("files");
    // Neither "deep" nor "er" exists yet, so the first write also has to create the parent
    // folders.
    auto file = rig.dir / "deep" / "er" / "collection.json";
    EXPECT_EQ(rig.ok("git_write_file", {{"filePath", file.string()}, {"content", "{\"name\":\"ä\"}"}}),
              json({{"ok", true}}));
    EXPECT_EQ(read_bytes(file), "{\"name\":\"ä\"}");
    // The new content is shorter than the old, so reading back exactly "{}" shows that the file
    // was replaced and not overwritten in place.
    rig.ok("git_write_file", {{"filePath", file.string()}, {"content", "{}"}});
    EXPECT_EQ(rig.ok("git_read_file", {{"filePath", file.string()}}), json({{"data", "{}"}, {"ok", true}}));

    EXPECT_EQ(rig.ok("git_read_file", {{"filePath", (rig.dir / "missing").string()}}),
              json({{"error", "No such file or directory"}, {"ok", false}}));
    // The byte 0xE9 opens a three-byte sequence in UTF-8 and nothing follows it, so the text is
    // invalid. Reading refuses it, unlike git's output, where such bytes are replaced.
    std::ofstream(rig.dir / "latin1.txt", std::ios::binary) << "caf\xe9";
    EXPECT_EQ(rig.ok("git_read_file", {{"filePath", (rig.dir / "latin1.txt").string()}}),
              json({{"error", "stream did not contain valid UTF-8"}, {"ok", false}}));
    EXPECT_EQ(rig.ok("git_read_file", {{"filePath", rig.dir.string()}}),
              json({{"error", "Is a directory"}, {"ok", false}}));

    EXPECT_EQ(rig.ok("git_dir_exists", {{"dirPath", file.string()}})["data"], true) << "a file counts";
    EXPECT_EQ(rig.ok("git_dir_exists", {{"dirPath", (rig.dir / "nope").string()}})["data"], false);

    EXPECT_EQ(rig.ok("git_create_dir", {{"dirPath", (rig.dir / "x" / "y").string()}}), json({{"ok", true}}));
    // Creating a folder that already exists counts as success, so callers needn't check first.
    EXPECT_EQ(rig.ok("git_create_dir", {{"dirPath", (rig.dir / "x" / "y").string()}}), json({{"ok", true}}));
    // Creating and writing report failure at the outer level, hence call; reading, listing and
    // removing answer with "ok":false inside the JSON.
    auto blocked = rig.call("git_create_dir", {{"dirPath", (file / "sub").string()}});
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.text, "Not a directory");
    auto wblocked = rig.call("git_write_file", {{"filePath", (file / "sub" / "f").string()}, {"content", ""}});
    EXPECT_FALSE(wblocked.ok);
    EXPECT_EQ(wblocked.text, "Not a directory");

    std::ofstream(rig.dir / std::string("bad\xff.json")) << "";
    auto listed = rig.ok("git_list_dir", {{"dirPath", rig.dir.string()}});
    auto names = listed["data"].get<std::vector<std::string>>();
    // Directory order is unspecified, so the names are sorted before comparing. The listing holds
    // bare names from one level only: "er" inside "deep" doesn't appear.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep", "latin1.txt", "x"})) << "names that are not UTF-8 are skipped";
    EXPECT_EQ(rig.ok("git_list_dir", {{"dirPath", (rig.dir / "nope").string()}}),
              json({{"error", "No such file or directory"}, {"ok", false}}));

    EXPECT_EQ(rig.ok("git_remove_dir", {{"dirPath", (rig.dir / "deep").string()}}), json({{"ok", true}}));
    EXPECT_FALSE(fs::exists(rig.dir / "deep"));
    EXPECT_EQ(rig.ok("git_remove_dir", {{"dirPath", (rig.dir / "deep").string()}}),
              json({{"error", "No such file or directory"}, {"ok", false}}));
    EXPECT_EQ(rig.ok("git_remove_dir", {{"dirPath", (rig.dir / "latin1.txt").string()}}),
              json({{"error", "Not a directory"}, {"ok", false}}));
    fs::create_directories(rig.dir / "kept");
    std::ofstream(rig.dir / "kept" / "f") << "f";
    fs::create_directory_symlink(rig.dir / "kept", rig.dir / "link");
    EXPECT_EQ(rig.ok("git_remove_dir", {{"dirPath", (rig.dir / "link").string()}}), json({{"ok", true}}));
    EXPECT_TRUE(fs::exists(rig.dir / "kept" / "f")) << "a link goes, not what it points at";
}

TEST(GitFiles, ATildeNamesTheHomeFolder) {
    Rig rig("home");
    // HOME is pointed at the scratch folder so that "~" resolves there and the user's real home
    // stays untouched.
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", rig.dir.c_str(), 1);
    rig.ok("git_write_file", {{"filePath", "~/repo/a.json"}, {"content", "{}"}});
    EXPECT_EQ(read_bytes(rig.dir / "repo" / "a.json"), "{}");
    EXPECT_EQ(rig.ok("git_dir_exists", {{"dirPath", "~/repo"}})["data"], true);
    // A bare "~" works like "~/...", and finding only "repo" confirms that the earlier write
    // landed in this folder.
    EXPECT_EQ(rig.ok("git_list_dir", {{"dirPath", "~"}})["data"], json::array({"repo"}));
    auto top = rig.git({"rev-parse", "--show-toplevel"}, {{"workingDir", "~"}});
    EXPECT_FALSE(fs::exists(fs::current_path() / "~")) << "never a folder named ~";
    EXPECT_EQ(rig.ok("git_dir_exists", {{"dirPath", "~other/x"}})["data"], false) << "only the user's own home";
    ::setenv("HOME", saved.c_str(), 1);
}

TEST(GitFiles, RemovingALinkedFolderNeverEmptiesWhatItPointsAt) {
    Rig rig("rmlink");
    auto kept = rig.dir / "kept";
    struct Case {
        std::string path;  // under rig.dir
        json answer;
        bool link_gone;
    };
    // Expected for paths whose last part is "." or "..", with trailing slashes ignored: "link/./"
    // is refused just as "link/." is.
    json refused = {{"error", "Invalid argument"}, {"ok", false}};
    // A trailing slash normally makes the system follow a link to its target. Here "link/" and
    // "link//" must still mean the link itself, so the link goes and the folder behind it stays.
    std::vector<Case> cases = {
        {"link/", {{"ok", true}}, true},
        {"link//", {{"ok", true}}, true},
        {"link/.", refused, false},
        {"link/./", refused, false},
        {"kept/sub/..", refused, false},
        {"link/sub/..", refused, false},
    };
    for (const auto& c : cases) {
        // Every round starts from the same state, since an accepted case removes the link.
        // remove_all on a link deletes only the link, so "kept" survives this line.
        fs::remove_all(rig.dir / "link");
        fs::create_directories(kept / "sub");
        std::ofstream(kept / "f") << "f";
        fs::create_directory_symlink(kept, rig.dir / "link");
        // Joined as plain text so that the trailing slashes and dots reach the command exactly as
        // written.
        EXPECT_EQ(rig.ok("git_remove_dir", {{"dirPath", (rig.dir.string() + "/" + c.path)}}), c.answer) << c.path;
        EXPECT_TRUE(fs::exists(kept / "f")) << c.path;
        EXPECT_TRUE(fs::exists(kept / "sub")) << c.path;
        // symlink_status looks at the entry itself; status would follow the link and report on
        // "kept".
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(rig.dir / "link")), !c.link_gone) << c.path;
    }
}

TEST(GitFiles, DeleteStaysInsideTheRepository) {
    Rig rig("delete");
    auto repo = rig.dir / "repo";
    fs::create_directories(repo / "collections");
    // The name begins with "repo", so comparing paths as plain text would wrongly place this
    // folder inside the repository.
    fs::create_directories(rig.dir / "repo-x");
    std::ofstream(repo / "collections" / "a.json") << "a";
    std::ofstream(repo / "collections" / "b.json") << "b";
    std::ofstream(rig.dir / "repo-x" / "c.json") << "c";
    std::ofstream(rig.dir / "outside.json") << "o";
    // Two links that lead out are treated differently: as the last part of the path a link is
    // itself what gets deleted, while a linked folder on the way is resolved and its target
    // decides.
    fs::create_symlink(rig.dir / "outside.json", repo / "collections" / "link.json");
    fs::create_directory_symlink(rig.dir / "repo-x", repo / "escape");

    auto del = [&](const fs::path& file, const fs::path& root) {
        return rig.ok("git_delete_file", {{"filePath", file.string()}, {"repoPath", root.string()}});
    };
    json outside = {{"error", "File path is outside the repository directory"}, {"ok", false}};
    EXPECT_EQ(del(rig.dir / "repo-x" / "c.json", repo), outside);
    EXPECT_EQ(del(repo / ".." / "outside.json", repo), outside);
    EXPECT_EQ(del(repo / "escape" / "c.json", repo), outside) << "a linked folder that leads out";
    EXPECT_TRUE(fs::exists(rig.dir / "repo-x" / "c.json"));
    EXPECT_TRUE(fs::exists(rig.dir / "outside.json"));

    EXPECT_EQ(del(repo / "collections" / "a.json", repo), json({{"ok", true}}));
    EXPECT_FALSE(fs::exists(repo / "collections" / "a.json"));
    // Both paths are spelled in a roundabout way, and both still resolve to a file inside the
    // repository, so the deletion is allowed.
    EXPECT_EQ(del(repo / "collections" / ".." / "collections" / "b.json", rig.dir / "." / "repo"), json({{"ok", true}}));
    EXPECT_EQ(del(repo / "collections" / "link.json", repo), json({{"ok", true}}));
    EXPECT_FALSE(fs::is_symlink(repo / "collections" / "link.json"));
    EXPECT_TRUE(fs::exists(rig.dir / "outside.json")) << "the link is removed, never followed";

    EXPECT_EQ(del(repo / "collections" / "gone.json", repo),
              json({{"error", "Invalid file path: No such file or directory"}, {"ok", false}}));
    // Neither the file nor the repository exists here, and the answer names the repository, so
    // that complaint takes precedence.
    EXPECT_EQ(del(repo / "a.json", rig.dir / "no-repo"),
              json({{"error", "Invalid repo path: No such file or directory"}, {"ok", false}}));
}

TEST(GitEditors, OpenFoldersWithoutAShell) {
    Rig rig("editors");
    // The space in the name makes the percent-encoding visible in the URI handed to the opener.
    auto folder = rig.dir / "my repo";
    fs::create_directories(folder);
    EXPECT_EQ(rig.ok("git_open_in_editor", {{"dirPath", folder.string()}}), json({{"data", "shell"}, {"ok", true}}));
    ASSERT_EQ(rig.urls.opened.size(), 1u);
    EXPECT_EQ(rig.urls.opened[0], file_uri(folder));
    EXPECT_NE(rig.urls.opened[0].find("my%20repo"), std::string::npos);
    // Makes the fake refuse, and its message must reach the caller unchanged as an outer failure.
    rig.urls.fail = "No application is registered as handling this file";
    auto failed = rig.call("git_open_in_editor", {{"dirPath", folder.string()}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "No application is registered as handling this file");

    // The code editor's launcher, found on PATH.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH will hold this folder alone. While it is empty the launcher can't be found, and an
    // editor installed on the machine can't be started by mistake.
    auto bin = rig.dir / "bin";
    fs::create_directories(bin);
    ::setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(rig.ok("git_detect_vscode"), json({{"data", false}, {"ok", true}}));
    EXPECT_EQ(rig.ok("git_open_in_vscode", {{"dirPath", folder.string()}}),
              json({{"error", "code CLI not found"}, {"ok", false}}));
    auto log = rig.dir / "code-args";
    {
        // The inner block closes the file before it is run: its text must be on disk, and a
        // program still open for writing may be refused by the system.
        std::ofstream script(bin / "code");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
    }
    fs::permissions(bin / "code", fs::perms::owner_all);
    EXPECT_EQ(rig.ok("git_detect_vscode"), json({{"data", true}, {"ok", true}}));
    fs::create_directories(rig.dir / "cwd");
    auto here = fs::current_path();
    // The current folder changes so that the relative path "-n" names a real folder that looks
    // like an option.
    fs::current_path(rig.dir / "cwd");
    fs::create_directories(rig.dir / "cwd" / "-n");
    EXPECT_EQ(rig.ok("git_open_in_vscode", {{"dirPath", "-n"}}), json({{"ok", true}}));
    fs::current_path(here);
    ::setenv("PATH", old_path.c_str(), 1);
    std::string lines;
    // The answer may come before the launcher has written its log, so the file is polled up to 100
    // times at 20 ms, about two seconds. A missing log reads as empty and simply means another
    // round.
    for (int i = 0; i < 100; ++i) {
        lines = read_bytes(log);
        if (lines.find("-n\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The first line comes from detecting the editor, the second from opening the folder, which
    // passes an absolute path. Exact equality also shows that nothing else ran the launcher.
    EXPECT_EQ(lines, "--version\n" + (rig.dir / "cwd" / "-n").string() + "\n") << "a folder is never an option";
}

TEST(GitEditors, FileUris) {
    // The letter ü is two bytes in UTF-8, C3 BC, and each is encoded separately. Left as they are,
    // "#" and "?" would start a fragment or a query, while slashes stay because they separate the
    // parts.
    EXPECT_EQ(file_uri("/srv/a b/ü#?.json"), "file:///srv/a%20b/%C3%BC%23%3F.json");
    // "x/.." cancels out and "." is dropped, so the URI holds the plain path.
    EXPECT_EQ(file_uri("/srv/x/../y/./z"), "file:///srv/y/z");
}

TEST(Process, FindOnPath) {
    EXPECT_TRUE(find_on_path("git"));
    EXPECT_FALSE(find_on_path("no-such-program-anywhere"));
    EXPECT_FALSE(find_on_path("/usr/bin/git")) << "paths are not looked up";
}

// A C string ends at its first NUL: each of these would act on another name
// than the one given. Refused, and the folder is left as it was.
TEST(GitFiles, TextsWithANulNeverReachTheFileSystem) {
    Rig rig("nul");
    const std::string d = rig.dir.string();
    fs::create_directories(rig.dir / "keep");
    std::ofstream(rig.dir / "note.txt") << "kept";
    // A sorted list of every path below the scratch folder. It compares names, not contents, so it
    // reveals entries that were created, removed or renamed.
    auto tree = [&] {
        std::vector<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(rig.dir)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = tree();
    // The length must be given: built from the literal alone, the string would stop at the NUL and
    // be empty.
    const std::string nul("\0", 1);
    // The key is the argument the error must name. For a field inside options that is `options`,
    // and for an element of the list it is `args`.
    struct Row {
        const char* cmd;
        json args;
        const char* key;
    };
    // Many texts are cut so that the part before the NUL names something real: "/keep" followed by
    // NUL and "-backup" would remove "keep" if it reached a C function.
    const Row rows[] = {
        {"git_remove_dir", {{"dirPath", d + "/keep" + nul + "-backup"}}, "dirPath"},
        {"git_create_dir", {{"dirPath", d + "/new" + nul + "x"}}, "dirPath"},
        {"git_write_file", {{"filePath", d + "/note.txt" + nul + ".sh"}, {"content", "x"}}, "filePath"},
        {"git_read_file", {{"filePath", d + "/note.txt" + nul + ".sh"}}, "filePath"},
        {"git_delete_file", {{"filePath", d + "/note.txt" + nul + "x"}, {"repoPath", d}}, "filePath"},
        {"git_delete_file", {{"filePath", d + "/note.txt"}, {"repoPath", d + nul + "x"}}, "repoPath"},
        {"git_list_dir", {{"dirPath", d + nul + "x"}}, "dirPath"},
        {"git_dir_exists", {{"dirPath", d + nul + "x"}}, "dirPath"},
        {"git_status", {{"workingDir", d + nul + "x"}}, "workingDir"},
        {"git_check_available", {{"gitPath", "git" + nul + "x"}}, "gitPath"},
        {"git_execute", {{"args", {"rm" + nul + "x"}}, {"options", {{"workingDir", d}}}}, "args"},
        {"git_execute", {{"args", {"status"}}, {"options", {{"workingDir", d + "/keep" + nul + "x"}}}}, "options"},
        {"git_execute", {{"args", {"status"}}, {"options", {{"gitPath", "git" + nul}}}}, "options"},
        {"git_open_in_editor", {{"dirPath", d + nul + "x"}}, "dirPath"},
        {"git_open_in_vscode", {{"dirPath", d + nul + "x"}}, "dirPath"},
    };
    for (const auto& row : rows) {
        auto a = rig.call(row.cmd, row.args);
        EXPECT_FALSE(a.ok) << row.cmd << " " << a.text;
        EXPECT_EQ(a.text, std::string("invalid args `") + row.key + "` for command `" + row.cmd +
                              "`: invalid value: a string holding a NUL character, expected a string without NUL");
    }
    EXPECT_EQ(tree(), before);
    // The folder comparison can't show whether the desktop was asked to open something, so the
    // fake opener is checked separately.
    EXPECT_TRUE(rig.urls.opened.empty());
}

// Opening a FIFO for reading waits for a writer; enough of them would hold
// every worker. Each is answered at once, and other calls go on meanwhile.
TEST(GitFiles, ReadingAnythingButARegularFileIsRefusedAtOnce) {
    Rig rig("fifo", 2);
    const auto fifo = rig.dir / "pipe";
    // Fatal on failure, because without the FIFO the rows below would test a missing file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(rig.dir / "plain.txt") << "plain";
    struct Row {
        fs::path path;
        std::string error;
    };
    // Each path is a different trap: the FIFO would block on opening, /dev/zero has no end to read
    // to, and a folder keeps its own, more exact error.
    const Row rows[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {rig.dir, "Is a directory"},
        {rig.dir / "missing", "No such file or directory"},
    };
    // Each round reads the FIFO once, so three rounds against two threads would run out of workers
    // if a refused read left one stuck.
    for (int round = 0; round < 3; ++round)  // more reads than threads
        for (const auto& row : rows)
            EXPECT_EQ(rig.ok("git_read_file", {{"filePath", row.path.string()}}),
                      json({{"ok", false}, {"error", row.error}}))
                << row.path;
    // An ordinary file still reads normally afterwards, so the pool is working and the refusal
    // isn't too broad.
    EXPECT_EQ(rig.ok("git_read_file", {{"filePath", (rig.dir / "plain.txt").string()}}),
              json({{"ok", true}, {"data", "plain"}}));
}
