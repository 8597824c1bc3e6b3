/*
 * Runs the file commands through a real Dispatcher, with queued dialog answers in place of a user
 * and a temporary folder as the disk. A test queues an answer with choose, cancel or vanish, then
 * calls a command; the answer must be there first, because the command takes it as soon as it
 * opens its dialog. Replies are compared as exact JSON text, followed by the bytes on disk or the
 * list of dialogs shown. That list is how a test proves that bad input was refused before the user
 * was asked. The last test calls decode_base64 directly.
 */
#include "commands/files/file_commands.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <sstream>

#include "fakes.h"
#include "ipc/dispatcher.h"
#include "service_fakes.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

struct Rig {
    fs::path dir;
    QueuedFileDialogs dialogs;
    // The order of these members matters: the dispatcher is built from the pool's executor, and
    // the commands it holds keep a reference to dialogs. Members go in reverse order, so the
    // dispatcher is gone before either of them.
    boost::asio::thread_pool pool{4};
    Dispatcher dispatcher{pool.get_executor()};
    // The test's name and the process id form the folder name, so test processes running side by
    // side do not share a folder.
    explicit Rig(const std::string& name, std::function<int(const std::string&)> open_stored_body = {})
        : dir(fs::temp_directory_path() / ("tivoro-files-" + name + "-" + std::to_string(::getpid()))) {
        // Tables of cases build a Rig with the same name again and again; each must start from an
        // empty folder, or the checks for absent files and entry counts would see old ones.
        fs::remove_all(dir);
        fs::create_directories(dir);
        dispatcher.add(file_commands({dialogs, pool.get_executor(), std::move(open_stored_body)}));
    }
    ~Rig() {
        // Joining first lets work still on the pool finish, so no command writes into the folder
        // while it is being removed.
        pool.join();
        fs::remove_all(dir);
    }
    void choose(const fs::path& p) { dialogs.answers.push_back(std::vector<fs::path>{p}); }
    // An empty list means the user cancelled, while std::nullopt in vanish means the dialog ended
    // with no answer at all. The commands reply differently to the two.
    void cancel() { dialogs.answers.push_back(std::vector<fs::path>{}); }
    void vanish() { dialogs.answers.push_back(std::nullopt); }
    Answer call(const std::string& name, json args) {
        AwaitedReply r;
        // For a name that was never added nobody would settle the reply, so this returns at once
        // instead of waiting in get.
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, "not found"};
        return r.get();
    }
    Answer save(json options) { return call("save_file", {{"options", std::move(options)}}); }
};

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string,
// just as an empty file does.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The keys stand in alphabetical order, as nlohmann json dumps them, which is what lets the tests
// compare whole replies as strings.
std::string saved(const fs::path& p) { return json({{"filePath", p.string()}, {"success", true}}).dump(); }

}  // namespace

// Either flag set to true turns decoding on, and with neither set the text is written as it
// stands. Thus "aGk=" is saved as the two bytes "hi" or as its own four characters. Content that
// is absent or null saves an empty file.
TEST(SaveFile, ChoosesTheBytesToWrite) {
    struct Case {
        json options;
        std::string bytes;
    };
    // The last row needs the explicit length 4: its bytes start with a zero, and a string made
    // from the bare literal would end there.
    std::vector<Case> cases = {
        {{{"content", "aGk="}, {"isBase64", true}}, "hi"},
        {{{"content", "aGk="}}, "aGk="},
        {{{"content", "aGk="}, {"binary", true}}, "hi"},
        {{{"content", "aGk="}, {"binary", true}, {"isBase64", true}}, "hi"},
        {{{"content", "aGk="}, {"binary", false}, {"isBase64", false}}, "aGk="},
        {{{"content", ""}, {"binary", true}}, ""},
        {{{"content", ""}, {"isBase64", true}}, ""},
        {{{"content", nullptr}}, ""},
        {json::object(), ""},
        {{{"content", "päivää\n"}}, "päivää\n"},
        {{{"content", "AAEC/w=="}, {"isBase64", true}}, std::string("\x00\x01\x02\xff", 4)},
    };
    for (const auto& c : cases) {
        Rig rig("bytes");
        auto target = rig.dir / "out.bin";
        rig.choose(target);
        EXPECT_EQ(rig.save(c.options).text, saved(target)) << c.options;
        EXPECT_EQ(read_bytes(target), c.bytes) << c.options;
    }
}

// The content is decoded before the dialog opens, so the user is not asked for a place that cannot
// be used. The samples lack padding, hold a space, leave stray bits or use foreign characters. In
// "aGl=" the "l" is 37, binary 100101, and its two unused low bits are 01 where canonical text has
// 00.
TEST(SaveFile, ContentThatIsNotBase64FailsWithoutADialog) {
    for (json options : {json{{"content", "aGk"}, {"isBase64", true}},
                         json{{"content", "a Gk="}, {"isBase64", true}},
                         json{{"content", "aGl="}, {"isBase64", true}},
                         json{{"content", "not base64!"}, {"binary", true}}}) {
        Rig rig("badb64");
        // A choice is queued although none should be needed: if a dialog did open, it would get an
        // answer and the file would appear, which the checks below would catch.
        rig.choose(rig.dir / "out.bin");
        EXPECT_EQ(rig.save(options).text, R"({"error":"Invalid base64 content","filePath":null,"success":false})")
            << options;
        EXPECT_TRUE(rig.dialogs.shown().empty());
        EXPECT_FALSE(fs::exists(rig.dir / "out.bin"));
    }
}

TEST(SaveFile, ReplacesAnOldFileWhole) {
    Rig rig("replace");
    auto target = rig.dir / "report.html";
    // The stream is a temporary, closed at the end of the statement, so the old content is on disk
    // before the command runs.
    std::ofstream(target) << "a much longer old content than the new one";
    ::chmod(target.c_str(), 0640);
    rig.choose(target);
    EXPECT_EQ(rig.save({{"content", "new"}}).text, saved(target));
    // The new text is far shorter than the old, so an overwrite without truncation would leave the
    // old tail behind.
    EXPECT_EQ(read_bytes(target), "new");
    struct stat st{};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
    // The folder holds the target and nothing else, so a count of 1 shows that whatever file was
    // written on the way is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir), fs::directory_iterator()), 1) << "no temporary left";

    // A link is written through, not replaced by a file.
    auto real = rig.dir / "real.txt";
    std::ofstream(real) << "old";
    fs::create_symlink(real, rig.dir / "link.txt");
    // The dialog answers with the link's path; the new bytes must land in real.txt while link.txt
    // stays a link.
    rig.choose(rig.dir / "link.txt");
    rig.save({{"content", "through"}});
    EXPECT_TRUE(fs::is_symlink(rig.dir / "link.txt"));
    EXPECT_EQ(read_bytes(real), "through");
}

TEST(SaveFile, AFailedWriteKeepsTheOldFile) {
    Rig rig("failed");
    auto target = rig.dir / "keep.json";
    std::ofstream(target) << "original";
    // A file-size limit makes the write itself fail part way.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal would
    // end the test process.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    rig.choose(target);
    // 8192 bytes against a limit of 1024: the file can be opened and begun, but not completed. The
    // limit holds for the whole process, so it is put back before anything else is checked.
    auto a = rig.save({{"content", std::string(8192, 'x')}});
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Once a place was chosen, the error reply names it in filePath; errors found before the
    // dialog carry null there.
    EXPECT_EQ(a.text, json({{"error", "File too large"}, {"filePath", target.string()}, {"success", false}}).dump());
    EXPECT_EQ(read_bytes(target), "original");
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(SaveFile, WriteFailuresAnswerTheSystemText) {
    Rig rig("writefail");
    std::ofstream(rig.dir / "plain") << "x";
    struct Case {
        fs::path target;
        std::string error;
    };
    // A regular file used as a folder, a folder that does not exist and a folder as the target
    // itself. The second shows that save_file does not create missing folders.
    for (const auto& c : {Case{rig.dir / "plain" / "under.txt", "Not a directory"},
                          Case{rig.dir / "missing" / "under.txt", "No such file or directory"},
                          Case{rig.dir, "Is a directory"}}) {
        rig.choose(c.target);
        EXPECT_EQ(rig.save({{"content", "x"}}).text,
                  json({{"error", c.error}, {"filePath", c.target.string()}, {"success", false}}).dump());
    }
}

TEST(SaveFile, NamesThatAreNotUtf8ReachTheRightFile) {
    Rig rig("latin1");
    // The byte E9 followed by "." is not valid UTF-8, though it is a legal file name on Linux.
    fs::path target = rig.dir / std::string("caf\xe9.txt");
    rig.choose(target);
    auto a = json::parse(rig.save({{"content", "bytes"}}).text);
    EXPECT_EQ(a["success"], true);
    // The reply shows U+FFFD, the bytes EF BF BD, in place of E9. The last check makes sure this
    // shown name was not used to create a file.
    EXPECT_EQ(a["filePath"], (rig.dir / "caf\xEF\xBF\xBD.txt").string());
    EXPECT_EQ(read_bytes(target), "bytes");
    EXPECT_FALSE(fs::exists(rig.dir / "caf\xEF\xBF\xBD.txt"));
}

// A stored body is copied from the store into the chosen file, never held whole.
TEST(SaveFile, AStoredBodyIsCopiedFromTheStore) {
    // The body lies outside the Rig's folder, since each Rig empties its own and several are built
    // here.
    const fs::path stored_file = fs::temp_directory_path() / ("tivoro-files-body-" + std::to_string(::getpid()));
    // 3 * 1048576 + 17 is 3145745 bytes, so copying in pieces of a power of two ends with a short
    // piece. The pattern repeats every 251 bytes, which divides no such piece, so a piece skipped
    // or written twice would show.
    std::string body(3 * (1 << 20) + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(stored_file, std::ios::binary) << body;
    // The store's own checks of the id are its tests'; here only their outcome.
    auto open = [&](const std::string& id) {
        if (id != "known") throw std::runtime_error("Invalid artifact id");
        // Each call opens a new descriptor and hands it to the command; the test does not close
        // it.
        return ::open(stored_file.c_str(), O_RDONLY | O_CLOEXEC);
    };
    struct Case {
        std::string name;
        json options;
        std::string answer;  // empty: the body is saved
    };
    std::vector<Case> cases = {
        {"stored", {{"artifactId", "known"}}, ""},
        {"refused id", {{"artifactId", "../../etc/passwd"}},
         R"({"error":"Invalid artifact id","filePath":null,"success":false})"},
    };
    for (const auto& c : cases) {
        Rig rig("stored", open);
        auto target = rig.dir / "body.bin";
        // Only the case that should succeed queues a choice, as a refused id must be answered
        // before a dialog opens.
        if (c.answer.empty()) rig.choose(target);
        auto a = rig.save(c.options);
        if (c.answer.empty()) {
            EXPECT_EQ(a.text, saved(target)) << c.name;
            // Compared with == inside EXPECT_TRUE so that a mismatch does not print two bodies of
            // three megabytes.
            EXPECT_TRUE(read_bytes(target) == body) << c.name;
        } else {
            EXPECT_EQ(a.text, c.answer) << c.name;
            EXPECT_TRUE(rig.dialogs.shown().empty()) << c.name;
        }
    }
    {
        Rig rig("stored-none");
        EXPECT_EQ(rig.save({{"artifactId", "known"}}).text,
                  R"({"error":"Stored bodies are not available","filePath":null,"success":false})");
    }
    {
        // Giving both sources at once is refused, as it would be unclear which one to write.
        Rig rig("stored-both", open);
        EXPECT_FALSE(rig.save({{"artifactId", "known"}, {"content", "x"}}).ok);
        EXPECT_TRUE(rig.dialogs.shown().empty());
    }
    fs::remove(stored_file);
}

TEST(FileDialogsCommands, CancelAnswersNullPaths) {
    Rig rig("cancel");
    rig.cancel();
    // A cancelled save has no error key, which is how the page can tell it from a failed one.
    EXPECT_EQ(rig.save({{"content", "x"}}).text, R"({"filePath":null,"success":false})");
    rig.cancel();
    EXPECT_EQ(rig.call("select_file", json::object()).text, R"({"canceled":true,"filePath":null})");
    rig.cancel();
    EXPECT_EQ(rig.call("select_folder", json::object()).text, R"({"canceled":true,"folderPath":null})");
    rig.choose("/home/someone/cert.pem");
    // For select_file a null options counts as none, whereas save_file refuses it.
    EXPECT_EQ(rig.call("select_file", {{"options", nullptr}}).text,
              R"({"canceled":false,"filePath":"/home/someone/cert.pem"})");
    rig.choose("/srv/repo");
    // select_folder takes its title directly from the arguments, not from within options.
    EXPECT_EQ(rig.call("select_folder", {{"title", "Choose local git folder"}}).text,
              R"({"canceled":false,"folderPath":"/srv/repo"})");
}

// The dialog goes away without calling back, yet the page must not wait for ever: the reply
// settles as a failure in all three commands.
TEST(FileDialogsCommands, ADialogThatEndsUnansweredClosesTheChannel) {
    Rig rig("vanish");
    for (auto [cmd, args] : std::vector<std::pair<std::string, json>>{
             {"save_file", {{"options", json::object()}}},
             {"select_file", json::object()},
             {"select_folder", json::object()}}) {
        rig.vanish();
        auto a = rig.call(cmd, args);
        EXPECT_FALSE(a.ok) << cmd;
        EXPECT_EQ(a.text, "channel closed") << cmd;
    }
}

TEST(FileDialogsCommands, OptionsReachTheDialog) {
    Rig rig("options");
    json filters = json::array({{{"name", "Certificates"}, {"extensions", {"pem", "crt"}}},
                                {{"name", "All Files"}, {"extensions", {"*"}}}});
    // Each call needs an answer of its own in the queue; cancelling is enough, since only what the
    // dialog was asked to show is checked.
    rig.cancel();
    rig.call("select_file", {{"options",
                              {{"title", "Select CA bundle file"}, {"defaultPath", "/etc/ssl"}, {"filters", filters},
                               {"unknown", 1}}}});
    rig.cancel();
    rig.call("select_file", json::object());
    rig.cancel();
    rig.call("select_folder", {{"title", "Choose local git folder"}, {"defaultPath", "/srv"}});
    rig.cancel();
    rig.save({{"defaultPath", "/home/u/exports/api.environment.json"},
              {"filters", json::array({{{"name", "JSON"}, {"extensions", {"json"}}}})}});

    auto shown = rig.dialogs.shown();
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].kind, "open");
    EXPECT_EQ(shown[0].title, "Select CA bundle file");
    EXPECT_EQ(shown[0].folder, fs::path("/etc/ssl"));
    ASSERT_EQ(shown[0].filters.size(), 2u);
    EXPECT_EQ(shown[0].filters[0].name, "Certificates");
    EXPECT_EQ(shown[0].filters[0].extensions, (std::vector<std::string>{"pem", "crt"}));
    EXPECT_EQ(shown[0].filters[1].extensions, (std::vector<std::string>{"*"}));

    EXPECT_FALSE(shown[1].title);
    EXPECT_FALSE(shown[1].folder);
    EXPECT_TRUE(shown[1].filters.empty());

    EXPECT_EQ(shown[2].kind, "folder");
    EXPECT_EQ(shown[2].title, "Choose local git folder");
    EXPECT_EQ(shown[2].folder, fs::path("/srv"));

    EXPECT_EQ(shown[3].kind, "save");
    EXPECT_FALSE(shown[3].title);
    EXPECT_FALSE(shown[3].folder) << "the proposed name is never a starting folder";
    // save_file passes the whole defaultPath on as the proposed name, while the other two commands
    // use it as the starting folder.
    EXPECT_EQ(shown[3].proposed_name, "/home/u/exports/api.environment.json");
    ASSERT_EQ(shown[3].filters.size(), 1u);
    EXPECT_EQ(shown[3].filters[0].name, "JSON");
}

// No answer is queued, and one Rig serves the whole table because no case may get as far as a
// dialog. Values are not converted: "yes" is no boolean and 5 is no string. A missing options and
// a null one give the same text.
TEST(FileDialogsCommands, BadArgumentsOpenNoDialog) {
    Rig rig("badargs");
    struct Case {
        std::string cmd;
        json args;
        std::string error;
    };
    std::vector<Case> cases = {
        {"save_file", json::object(),
         "invalid args `options` for command `save_file`: command save_file missing required key options"},
        {"save_file", {{"options", nullptr}},
         "invalid args `options` for command `save_file`: command save_file missing required key options"},
        {"save_file", {{"options", "x"}},
         "invalid args `options` for command `save_file`: invalid type: string `x`, expected a map"},
        {"save_file", {{"options", {{"binary", "yes"}}}},
         "invalid args `options` for command `save_file`: invalid type: string `yes`, expected a boolean"},
        {"save_file", {{"options", {{"content", 5}}}},
         "invalid args `options` for command `save_file`: invalid type: integer `5`, expected a string"},
        {"save_file", {{"options", {{"filters", {{{"name", "JSON"}}}}}}},
         "invalid args `options` for command `save_file`: missing field `extensions`"},
        {"select_file", {{"options", {{"filters", "json"}}}},
         "invalid args `options` for command `select_file`: invalid type: string `json`, expected a sequence"},
        {"select_file", {{"options", {{"filters", {{{"name", "J"}, {"extensions", {1}}}}}}}},
         "invalid args `options` for command `select_file`: invalid type: integer `1`, expected a string"},
        {"select_folder", {{"title", true}},
         "invalid args `title` for command `select_folder`: invalid type: boolean `true`, expected a string"},
    };
    for (const auto& c : cases) {
        auto a = rig.call(c.cmd, c.args);
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.text, c.error);
    }
    EXPECT_TRUE(rig.dialogs.shown().empty());
}

TEST(Base64, StrictStandardDecoding) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // "+/8=" is 62, 63, 60, which gives the bytes FB FF; "-_8=" is the same value in the URL
    // alphabet and is refused. "aG==" fails on stray bits, "aGk=aGk=" on padding before the end,
    // and "aGk=\n" because a line break is not skipped.
    std::vector<Case> cases = {
        {"", ""},           {"aGk=", "hi"},      {"aGVsbG8=", "hello"}, {"aGVsbG8h", "hello!"},
        {"+/8=", "\xfb\xff"}, {"aGk", std::nullopt}, {"aGk==", std::nullopt}, {"aG==", std::nullopt},
        {"aGl=", std::nullopt}, {"a=Gk", std::nullopt}, {"aGk=aGk=", std::nullopt}, {"-_8=", std::nullopt},
        {"aGk=\n", std::nullopt}, {"====", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_base64(c.in), c.out) << c.in;
}
