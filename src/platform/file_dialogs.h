#pragma once
// Native file dialogs. Every call returns at once; the dialog answers later
// through `done`, exactly once, on any thread. A dialog that cannot be shown
// drops `done` without calling it, so a caller's guard can tell.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tivoro {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" is every file
    std::vector<std::string> mime_types;  // for the web view's own file input
};

struct OpenFileDialog {
    std::optional<std::string> title;
    std::optional<std::filesystem::path> folder;  // where the dialog opens
    std::vector<FileFilter> filters;
    bool multiple = false;
};

struct FolderDialog {
    std::optional<std::string> title;
    std::optional<std::filesystem::path> folder;
};

struct SaveFileDialog {
    std::optional<std::string> title;
    std::optional<std::string> proposed_name;  // shown in the name field, never used as a folder
    std::vector<FileFilter> filters;
};

// The chosen paths as the file system gives them; none when the user cancelled.
using DialogDone = std::function<void(std::vector<std::filesystem::path>)>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual void open_file(OpenFileDialog dialog, DialogDone done) = 0;
    virtual void choose_folder(FolderDialog dialog, DialogDone done) = 0;
    virtual void save_file(SaveFileDialog dialog, DialogDone done) = 0;
    // Ends every dialog still open as cancelled: the window they belong to is going.
    virtual void cancel_open() {}
};

}  // namespace tivoro
