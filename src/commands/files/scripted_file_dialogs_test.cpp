/*
 * Scripts a row of file dialogs through a JSON queue file and checks both the answers and the log.
 * Seven dialogs are asked for against six entries, each dialog using up the front entry, so the
 * last one meets an empty queue. The log must hold one JSON line for each dialog, including those
 * that gave no path.
 */
#include "platform/scripted_file_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace tivoro;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ScriptedFileDialogs, AnswersFromTheQueueAndLogsEachDialog) {
    auto dir = fs::temp_directory_path() / ("tivoro-scripted-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto queue = dir / "queue.json";
    auto log = dir / "log.jsonl";
    // pathBase64 carries a name that JSON text cannot hold: it decodes to "/tmp/caf", the single
    // byte E9 and ".txt".
    std::ofstream(queue) << json::array({{{"path", "/tmp/a.json"}},
                                         {{"cancel", true}},
                                         {{"pathBase64", "L3RtcC9jYWbpLnR4dA=="}},
                                         {{"expect", "folder"}, {"path", "/srv"}},
                                         {{"paths", {"/a", "/b"}}},
                                         {{"close", true}}})
                                .dump();
    ScriptedFileDialogs dialogs(queue, log);
    // Filled by the callbacks and read without waiting, so the test relies on each dialog
    // answering before its call returns.
    std::vector<std::vector<fs::path>> answers;
    auto ask = [&](auto&& show) {
        show([&answers](std::vector<fs::path> p) { answers.push_back(std::move(p)); });
    };
    ask([&](DialogDone d) { dialogs.save_file({std::nullopt, "a.json", {{"JSON", {"json"}, {}}}}, d); });
    ask([&](DialogDone d) { dialogs.open_file({"Import Environment", std::nullopt, {}, false}, d); });
    ask([&](DialogDone d) { dialogs.save_file({}, d); });
    ask([&](DialogDone d) { dialogs.open_file({}, d); });  // the entry expected a folder dialog
    ask([&](DialogDone d) { dialogs.open_file({std::nullopt, std::nullopt, {}, true}, d); });
    ask([&](DialogDone d) { dialogs.choose_folder({}, d); });
    ask([&](DialogDone d) { dialogs.choose_folder({}, d); });  // empty queue

    ASSERT_EQ(answers.size(), 6u) << "seven dialogs; the closing entry drops its answer";
    EXPECT_EQ(answers[0], std::vector<fs::path>{"/tmp/a.json"});
    EXPECT_TRUE(answers[1].empty());
    EXPECT_EQ(answers[2], std::vector<fs::path>{std::string("/tmp/caf\xe9.txt")});
    // An entry meant for another kind of dialog is used up and answered as a cancel, so the path
    // "/srv" is not handed out.
    EXPECT_TRUE(answers[3].empty());
    EXPECT_EQ(answers[4], (std::vector<fs::path>{"/a", "/b"}));
    // This is the seventh dialog's answer; the sixth took the closing entry and never called back.
    EXPECT_TRUE(answers[5].empty());
    EXPECT_EQ(read_text(queue), "[]");

    std::stringstream lines(read_text(log));
    std::vector<json> logged;
    for (std::string line; std::getline(lines, line);) logged.push_back(json::parse(line));
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_EQ(logged[0]["kind"], "save");
    EXPECT_EQ(logged[0]["proposedName"], "a.json");
    EXPECT_EQ(logged[0]["filters"], json::parse(R"([{"extensions":["json"],"name":"JSON"}])"));
    EXPECT_EQ(logged[1]["title"], "Import Environment");
    EXPECT_EQ(logged[3]["kind"], "open");
    // An empty queue is logged with a null answer, though the caller sees an empty list as after a
    // cancel.
    EXPECT_EQ(logged[6]["answer"], nullptr);
    fs::remove_all(dir);
}
