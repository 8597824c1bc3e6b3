#pragma once
// A dialog provider for automated runs: answers come from a queue file instead
// of a person. The program uses it when TIVORO_SCRIPTED_DIALOGS names the queue.
//
// The queue is a JSON array; each dialog takes (and removes) its first entry:
//   {"path": "/abs/name"}         choose that path
//   {"paths": ["/a", "/b"]}       choose several (file inputs that allow it)
//   {"pathBase64": "..."}         a path given as raw bytes (names that are not UTF-8)
//   {"cancel": true}              the user cancelled
//   {"close": true}               the dialog ends without an answer
// An entry may name the dialog it expects with "expect": "open", "folder" or "save";
// a different dialog gets a cancel. An empty or missing queue cancels.
// When `log` is given, every dialog is appended to it as one JSON line.
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/file_dialogs.h"

namespace tivoro {

class ScriptedFileDialogs : public FileDialogs {
public:
    explicit ScriptedFileDialogs(std::filesystem::path queue, std::optional<std::filesystem::path> log = {});

    void open_file(OpenFileDialog dialog, DialogDone done) override;
    void choose_folder(FolderDialog dialog, DialogDone done) override;
    void save_file(SaveFileDialog dialog, DialogDone done) override;

private:
    struct Request;
    void answer(const Request& request, DialogDone done);
    std::filesystem::path queue_;
    std::optional<std::filesystem::path> log_;
    std::mutex mutex_;
};

}  // namespace tivoro
