/*
 * Builds the table of git commands: running git, small file operations, and opening a folder on
 * the desktop or in an editor. A git run gets its environment from git_spec and is started without
 * waiting; its callback turns the result into the reply. The file operations run to their end
 * inside sync_command, where create_dir and write_file throw their reason and the other helpers
 * return it in an object with ok set to false. Folder and file paths from the page pass through
 * home_path before use.
 */
#include "commands/git/git_commands.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "commands/git/process.h"
#include "lib/atomic_write.h"
#include "lib/regular_file.h"
#include "lib/utf8.h"

namespace tivoro {

namespace fs = std::filesystem;

namespace {

// Used by run_git when the page names no timeout, as in git_status. The version checks do not go
// through run_git and keep the default of ProcessLaunch.
constexpr std::chrono::milliseconds kDefaultTimeout{60000};

// An unset field means the page gave none: run_git then uses "git", leaves the working folder
// alone and applies kDefaultTimeout.
struct GitOptions {
    std::optional<std::string> working_dir;
    std::optional<std::string> git_path;
    std::optional<std::chrono::milliseconds> timeout;
};

// "~" and "~/…" name the user's home folder, as in a shell: folders the user
// types (and the default "~/.tivoro-data") must never create a folder named "~".
std::string home_path(std::string p) {
    // Only a leading "~" that stands alone or before "/" counts, so "~bob/x" and "a/~/b" come back
    // unchanged.
    if (p != "~" && p.rfind("~/", 0) != 0) return p;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; otherwise "~/x" would turn into "/x" at the root of the disk.
    std::string base = home && *home ? home : "";
    if (base.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) base = pw->pw_dir;
    }
    // With no home known the path keeps its "~", because dropping it would also point at the root.
    if (base.empty()) return p;
    // Cuts the "~" and keeps the slash: with the home /home/u, "~/x" becomes "/home/u/x" and "~"
    // becomes "/home/u".
    return base + p.substr(1);
}

std::string path_arg(const Args& a, const char* key) { return home_path(a.os_text(key)); }

GitOptions read_options(const Args& a) {
    json o = a.record("options");
    GitOptions g;
    // A key that is absent and one that is null both read as unset; any type but a string is
    // refused.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) a.fail("options", invalid_type_reason(*it, "a string"));
        return a.no_nul("options", it->get_ref<const std::string&>());
    };
    g.working_dir = text("workingDir");
    if (g.working_dir) g.working_dir = home_path(*g.working_dir);
    // Unlike workingDir, gitPath is taken as given, with no "~" put in place.
    g.git_path = text("gitPath");
    if (auto it = o.find("timeout"); it != o.end() && !it->is_null()) {
        if (!it->is_number_integer()) a.fail("options", invalid_type_reason(*it, "u64"));
        // nlohmann json keeps signed and unsigned integers apart, so the sign is looked at only
        // for signed ones. -5 is refused here, before the conversion below could wrap it into a
        // huge number; 1.5 already failed the integer check.
        if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0)
            a.fail("options", "invalid value: integer `" + it->dump() + "`, expected u64");
        auto ms = it->get<std::uint64_t>();
        // Beyond any wait that matters; keeps the clock arithmetic in range.
        g.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(ms, 1ull << 40));
    }
    return g;
}

// Git as the page needs it: no prompt that waits for a password, and the
// English messages the page looks for in its output. Variables that point git at
// another repository, work tree, index or object store (set when we are started
// from inside a git run) are dropped, so the working folder is the repository.
ProcessLaunch git_spec(const std::string& program, std::vector<std::string> args) {
    ProcessLaunch s;
    s.program = program;
    s.args = std::move(args);
    // std::nullopt removes a variable instead of setting it. LANGUAGE has to go because gettext
    // may prefer it to LC_ALL, which would bring translated messages back.
    s.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", std::nullopt}};
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE",
                          "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_PREFIX",
                          "GIT_SHALLOW_FILE", "GIT_GRAFT_FILE"})
        s.env.emplace_back(v, std::nullopt);
    return s;
}

// ok tells whether git ran to its end, not whether it succeeded. An exit code of 128 still gives
// ok true, with success false and the output, so the page can read git's own message; only a
// timeout or a failed start gives ok false.
json run_result(const ProcessResult& r) {
    switch (r.status) {
        case ProcessResult::Status::TimedOut: return {{"ok", false}, {"error", "Git command timed out"}};
        case ProcessResult::Status::FailedToStart: return {{"ok", false}, {"error", r.error}};
        case ProcessResult::Status::Exited: break;
    }
    return {{"ok", true},
            {"data",
             {{"success", r.exit_code == 0},
              {"stdout", clean_output(r.out)},
              {"stderr", clean_output(r.err)},
              {"exit_code", r.exit_code}}}};
}

// Returns before git has ended. What is needed from o is copied into the launch and the callback
// holds its own copy of reply, so the caller's options may go out of scope.
void run_git(Reply reply, const GitOptions& o, std::vector<std::string> args) {
    auto launch = git_spec(o.git_path.value_or("git"), std::move(args));
    if (o.working_dir) launch.cwd = *o.working_dir;
    launch.timeout = o.timeout.value_or(kDefaultTimeout);
    run_process_async(std::move(launch), [reply](ProcessResult r) { reply.resolve(run_result(r)); });
}

// The status comes first, since an exit code says something only about a process that exited.
bool exits_cleanly(const ProcessResult& r) { return r.status == ProcessResult::Status::Exited && r.exit_code == 0; }

std::string errno_text(int err) { return std::generic_category().message(err); }

json failure(const std::string& text) { return {{"ok", false}, {"error", text}}; }

// ---- file commands ----

bool dir_exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

json create_dir(const std::string& p) {
    std::error_code ec;
    // A folder that already exists is no error, and missing parents are made too.
    fs::create_directories(p, ec);
    if (ec) throw std::runtime_error(ec.message());
    return {{"ok", true}};
}

json write_file(const std::string& p, const std::string& content) {
    fs::path path(p);
    std::error_code ec;
    // A bare name such as "a.txt" has an empty parent, and asking to create an empty path would
    // fail.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw std::runtime_error(ec.message());
    }
    if (auto err = replace_file(path, content)) throw std::runtime_error(*err);
    return {{"ok", true}};
}

json read_file(const std::string& p) {
    auto read = read_regular_file(p);
    // The result holds either the bytes, at index 0, or the reason the read failed, at index 1.
    if (read.index() == 1) return failure(std::get<1>(read));
    std::string& bytes = std::get<0>(read);
    // The reply is JSON text, which cannot carry bytes that are not UTF-8, so such a file is
    // refused whole.
    if (!is_valid_utf8(bytes)) return failure("stream did not contain valid UTF-8");
    return {{"ok", true}, {"data", std::move(bytes)}};
}

json remove_dir(const std::string& given) {
    // A trailing "/" or a last "." or ".." makes the folder's own name look through
    // a link, and the link's target would be emptied; like rm, "." and ".." are refused.
    std::string p = given;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (auto name = fs::path(p).filename(); name == "." || name == "..") return failure(errno_text(EINVAL));
    std::error_code ec;
    // Looks at the entry itself and not through it, so a link whose target is gone is still found
    // and can be removed.
    auto st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) return failure(errno_text(ENOENT));
    if (fs::is_symlink(st)) {
        // A link to a folder goes itself; what it points at stays.
        fs::remove(p, ec);
    } else if (!fs::is_directory(st)) {
        return failure(errno_text(ENOTDIR));
    } else {
        // Links inside the folder are removed as links; remove_all does not descend into what they
        // point at.
        fs::remove_all(p, ec);
    }
    if (ec) return failure(ec.message());
    return {{"ok", true}};
}

json list_dir(const std::string& p) {
    std::error_code ec;
    fs::directory_iterator it(p, ec);
    if (ec) return failure(ec.message());
    json names = json::array();
    // The names come in the order the system gives them, not sorted. An error part way ends the
    // list, and the names read so far are answered.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().native();
        // A name that is not UTF-8 is left out, as it could not be put into the reply.
        if (is_valid_utf8(name)) names.push_back(name);
    }
    return {{"ok", true}, {"data", names}};
}

json delete_file(const std::string& file, const std::string& repo) {
    std::error_code ec;
    // Resolves links and "..", so that both sides of the comparison below are in real form. The
    // repository must exist for this to work.
    fs::path root = fs::canonical(repo, ec);
    if (ec) return failure("Invalid repo path: " + ec.message());

    // The folder holding the entry is resolved (links and "..") and the entry's
    // own name kept, so a link is removed itself and never followed out of the repository.
    fs::path given(file);
    fs::path target;
    auto name = given.filename();
    // These names do not stand for an entry of their own, so the whole path is resolved instead.
    if (name.empty() || name == "." || name == "..") {
        target = fs::canonical(given, ec);
    } else {
        // A bare name is looked up in the process's working folder, not in the repository.
        fs::path parent = given.has_parent_path() ? given.parent_path() : fs::path(".");
        target = fs::canonical(parent, ec);
        if (!ec) {
            target /= name;
            auto st = fs::symlink_status(target, ec);
            // symlink_status sees a broken link as present, so it can still be deleted; only a
            // missing entry ends here.
            if (!ec && !fs::exists(st)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        }
    }
    if (ec) return failure("Invalid file path: " + ec.message());

    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t) return failure("File path is outside the repository directory");

    // unlink does not remove folders, so a path that names the repository itself passes the loop
    // above but fails here.
    if (::unlink(target.c_str()) != 0) return failure(errno_text(errno));
    return {{"ok", true}};
}

}  // namespace

// Makes the bytes valid UTF-8 first, so they can go into a JSON reply, then trims both ends: "\n
// ok \n" becomes "ok", and nothing but blanks becomes an empty string.
std::string clean_output(const std::string& bytes) {
    std::string s = utf8_lossy(bytes);
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = s.size();
    while (b < e && ws(s[b])) ++b;
    while (e > b && ws(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string file_uri(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) abs = path;
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    const std::string text = abs.lexically_normal().native();
    // The bytes must be unsigned: as a signed char, C3 would be negative and the shift would index
    // before the start of hex.
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Commands that wait for a process or another thread take the CommandCall and copy its reply into
// their callback, because the handler returns first. The rest are wrapped in sync_command and just
// return their answer.
CommandTable git_commands(GitDeps deps) {
    CommandTable t;

    t.push_back({"git_execute", [](CommandCall& call) {
                     auto args = call.args.os_text_list("args");
                     auto options = read_options(call.args);
                     run_git(call.reply, options, std::move(args));
                 }});

    t.push_back({"git_status", [](CommandCall& call) {
                     GitOptions o;
                     o.working_dir = path_arg(call.args, "workingDir");
                     o.git_path = call.args.opt_os_text("gitPath");
                     // --porcelain keeps the format stable for parsing, and -uall lists each
                     // untracked file instead of only its folder.
                     run_git(call.reply, o, {"status", "--porcelain", "-uall"});
                 }});

    t.push_back({"git_check_available", [](CommandCall& call) {
                     auto program = call.args.opt_os_text("gitPath").value_or("git");
                     auto reply = call.reply;
                     run_process_async(git_spec(program, {"--version"}), [reply](ProcessResult r) {
                         // A git that is missing or fails is a normal answer here, with data false
                         // and ok still true.
                         reply.resolve({{"ok", true}, {"data", exits_cleanly(r)}});
                     });
                 }});

    t.push_back({"git_detect_path", [](CommandCall& call) {
                     auto reply = call.reply;
                     // Tried in order on the run's own thread.
                     std::thread([reply] {
                         // run_process blocks until the candidate has ended, hence the separate
                         // thread, which owns its copy of reply. The answer is the candidate as
                         // written, so a hit on the first one gives "git" and not its full path.
                         for (const char* candidate : {"git", "/usr/bin/git", "/usr/local/bin/git"}) {
                             if (exits_cleanly(run_process(git_spec(candidate, {"--version"})))) {
                                 reply.resolve({{"ok", true}, {"data", candidate}});
                                 return;
                             }
                         }
                         reply.resolve({{"ok", true}, {"data", nullptr}});
                     }).detach();
                 }});

    t.push_back({"git_dir_exists", sync_command([](const Args& a) -> json {
                     return {{"ok", true}, {"data", dir_exists(path_arg(a, "dirPath"))}};
                 })});
    t.push_back({"git_create_dir", sync_command([](const Args& a) { return create_dir(path_arg(a, "dirPath")); })});
    t.push_back({"git_write_file", sync_command([](const Args& a) {
                     auto path = path_arg(a, "filePath");
                     return write_file(path, a.text("content"));
                 })});
    t.push_back({"git_read_file", sync_command([](const Args& a) { return read_file(path_arg(a, "filePath")); })});
    t.push_back({"git_remove_dir", sync_command([](const Args& a) { return remove_dir(path_arg(a, "dirPath")); })});
    t.push_back({"git_delete_file", sync_command([](const Args& a) {
                     // Read into a local first because C++ leaves the order of function arguments
                     // open; when both paths are bad, the error is then always about filePath.
                     auto file = path_arg(a, "filePath");
                     return delete_file(file, path_arg(a, "repoPath"));
                 })});
    t.push_back({"git_list_dir", sync_command([](const Args& a) { return list_dir(path_arg(a, "dirPath")); })});

    t.push_back({"git_open_in_editor", [deps](CommandCall& call) {
                     auto uri = file_uri(path_arg(call.args, "dirPath"));
                     auto reply = call.reply;
                     // The path is checked before posting, so a bad argument fails at once; the
                     // opening itself and its reply happen on deps.main.
                     deps.main.post([deps, reply, uri] {
                         if (auto err = deps.urls.open(uri)) reply.reject(*err);
                         else reply.resolve({{"ok", true}, {"data", "shell"}});
                     });
                 }});

    t.push_back({"git_open_in_vscode", sync_command([](const Args& a) -> json {
                     auto dir = path_arg(a, "dirPath");
                     auto code = find_on_path("code");
                     if (!code) return failure("code CLI not found");
                     ProcessLaunch s;
                     s.program = code->string();
                     // An absolute path is never read as one of the editor's options.
                     std::error_code ec;
                     fs::path abs = fs::absolute(dir, ec);
                     // A relative "-x" becomes something like "/work/-x". If the working folder
                     // cannot be found, the path is passed as given.
                     s.args = {(ec ? fs::path(dir) : abs).string()};
                     // start_detached gives a value only when the start failed. Success means the
                     // editor was started; its exit is not awaited.
                     if (start_detached(s)) return failure("code CLI not found");
                     return {{"ok", true}};
                 })});

    t.push_back({"git_detect_vscode", [](CommandCall& call) {
                     auto code = find_on_path("code");
                     // Without "code" on the path there is nothing to run, so the answer is given
                     // right away; otherwise the version run must also exit with 0.
                     if (!code) {
                         call.reply.resolve({{"ok", true}, {"data", false}});
                         return;
                     }
                     ProcessLaunch s;
                     s.program = code->string();
                     s.args = {"--version"};
                     auto reply = call.reply;
                     run_process_async(std::move(s), [reply](ProcessResult r) {
                         reply.resolve({{"ok", true}, {"data", exits_cleanly(r)}});
                     });
                 }});
    return t;
}

}  // namespace tivoro
