#pragma once
#include <string>

#include "platform/file_dialogs.h"
#include "platform/main_thread.h"

namespace tivoro {

// GtkFileChooserNative (the desktop portal where one runs, else GTK's own
// chooser), shown on the UI thread, modal and transient for the main window.
// The answer comes from the dialog's response signal; nothing waits for it.
class GtkFileDialogs : public FileDialogs {
public:
    explicit GtkFileDialogs(MainThread& main) : main_(main) {}

    void open_file(OpenFileDialog dialog, DialogDone done) override;
    void choose_folder(FolderDialog dialog, DialogDone done) override;
    void save_file(SaveFileDialog dialog, DialogDone done) override;

private:
    MainThread& main_;
};

// The glob a filter entry uses for an extension: any letter case, glob
// characters taken literally ("json" -> "*.[jJ][sS][oO][nN]"); "*" is every file.
std::string extension_pattern(const std::string& extension);

}  // namespace tivoro
