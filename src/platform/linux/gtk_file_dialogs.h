#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"
#include "platform/main_thread.h"

typedef struct _GtkNativeDialog GtkNativeDialog;

namespace tivoro {

// GtkFileChooserNative (the desktop portal where one runs, else GTK's own
// chooser), shown on the UI thread, modal and transient for the main window.
// The answer comes from the dialog's response signal; nothing waits for it.
// A dialog without a folder of its own opens where the last one chose, else
// in the user's Downloads or home folder, as GTK programs do.
class GtkFileDialogs : public FileDialogs {
public:
    explicit GtkFileDialogs(MainThread& main) : main_(main) {}

    void open_file(OpenFileDialog dialog, DialogDone done) override;
    void choose_folder(FolderDialog dialog, DialogDone done) override;
    void save_file(SaveFileDialog dialog, DialogDone done) override;
    void cancel_open() override;  // UI thread

private:
    std::filesystem::path start_folder() const;
    DialogDone remembering(DialogDone done);

    MainThread& main_;
    // Read and written on the UI thread only.
    std::optional<std::filesystem::path> last_folder_;
    std::vector<GtkNativeDialog*> open_;
};

// The folder a dialog without one of its own opens in: the last folder used
// when it still exists, else Downloads when it exists, else home.
std::filesystem::path default_dialog_folder(const std::optional<std::filesystem::path>& last,
                                            const std::optional<std::filesystem::path>& downloads,
                                            const std::filesystem::path& home);

// Where a save dialog opens and the name it proposes, from the page's proposed
// name: GTK takes only a bare name, and one holding a "/" closed the chooser at
// once as if cancelled. An absolute path opens in its folder when that exists;
// any other folder part is dropped.
struct ProposedSave {
    std::optional<std::filesystem::path> folder;
    std::string name;
};
ProposedSave split_proposed_name(const std::string& proposed);

// GTK's dark-theme preference following the page's theme ("dark", "light",
// or "system" for what the desktop chose). UI thread only.
void follow_page_theme(const std::string& theme);

// The glob a filter entry uses for an extension: any letter case, glob
// characters taken literally ("json" -> "*.[jJ][sS][oO][nN]"); "*" is every file.
std::string extension_pattern(const std::string& extension);

}  // namespace tivoro
