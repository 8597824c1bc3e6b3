/*
 * Shows GTK file choosers and turns each one's response signal into a call of the caller's
 * DialogDone. A request is posted to the UI thread, where show() builds the chooser, runs the
 * request's setup on it, lists it in open_ and returns without waiting; on_response later takes it
 * off the list, collects the paths and answers. remembering() wraps the callback so that an
 * accepted choice sets the start folder of the next dialog. cancel_open() sends the dialogs still
 * listed down the same response path. The GtkFileDialogs object must outlive its open dialogs,
 * which point into it.
 */
#include "platform/linux/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <memory>
#include <system_error>

namespace tivoro {

namespace {

// The application's active window where there is one; otherwise the first visible top-level window
// that is neither a dialog nor transient for another, so a chooser is not parented to a popup or
// another chooser. Null when nothing fits, and the chooser then opens without a parent.
GtkWindow* main_window() {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app))
        if (GtkWindow* w = gtk_application_get_active_window(GTK_APPLICATION(app))) return w;
    GtkWindow* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l && !found; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        if (gtk_widget_get_visible(GTK_WIDGET(w)) && !GTK_IS_DIALOG(w) &&
            gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && !gtk_window_get_transient_for(w))
            found = w;
    }
    g_list_free(tops);
    return found;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        for (const auto& mime : f.mime_types) gtk_file_filter_add_mime_type(filter, mime.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// What one open chooser needs for its answer; allocated in show() and freed by on_response. The
// list it points at belongs to the GtkFileDialogs object.
struct Running {
    DialogDone done;
    std::vector<GtkNativeDialog*>* open;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Running> run(static_cast<Running*>(data));
    std::erase(*run->open, dialog);
    std::vector<std::filesystem::path> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        // File-system names, as bytes: a name that is not UTF-8 still reaches its file.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* l = names; l; l = l->next) {
            paths.emplace_back(static_cast<const char*>(l->data));
            g_free(l->data);
        }
        g_slist_free(names);
    }
    auto done = std::move(run->done);
    // The emission holds its own reference until the handler returns.
    g_object_unref(dialog);
    // Called last, when the dialog has left the list, so the callback may open another one.
    done(std::move(paths));
}

void show(std::vector<GtkNativeDialog*>& open, GtkFileChooserAction action, const std::optional<std::string>& title,
          const char* accept, const std::function<void(GtkFileChooser*)>& setup, DialogDone done) {
    GtkWindow* parent = main_window();
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title ? title->c_str() : nullptr, parent, action, accept, "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    setup(GTK_FILE_CHOOSER(native));
    g_signal_connect(native, "response", G_CALLBACK(on_response), new Running({std::move(done), &open}));
    open.push_back(GTK_NATIVE_DIALOG(native));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

bool is_folder(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

}  // namespace

// A remembered folder may have been deleted since, so the candidates are checked on disk at each
// call; home is returned unchecked.
std::filesystem::path default_dialog_folder(const std::optional<std::filesystem::path>& last,
                                            const std::optional<std::filesystem::path>& downloads,
                                            const std::filesystem::path& home) {
    if (last && is_folder(*last)) return *last;
    if (downloads && is_folder(*downloads) && *downloads != home) return *downloads;
    return home;
}

// The first call reads the desktop's preference before anything is written, and the static keeps
// it. Read later, it would be the value this function set itself, and "system" could not go back
// to the desktop's choice.
void follow_page_theme(const std::string& theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // What the desktop asked for before the page chose, for "system".
    static const gboolean desktop_choice = [settings] {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark;
    }();
    gboolean dark = theme == "dark" ? TRUE : theme == "light" ? FALSE : desktop_choice;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// "sub/dir/report.html" gives the name "report.html" and no folder, and "folder/" gives an empty
// name. "." and ".." are emptied too, as they name folders and not a file.
ProposedSave split_proposed_name(const std::string& proposed) {
    const std::filesystem::path path(proposed);
    ProposedSave out;
    std::filesystem::path name = path.filename();
    if (name == "." || name == "..") name.clear();
    out.name = name.string();
    if (path.is_absolute() && path.has_parent_path() && is_folder(path.parent_path())) out.folder = path.parent_path();
    return out;
}

void GtkFileDialogs::cancel_open() {
    // Answered before the window goes: a chooser left behind keeps the program
    // running, and GTK touches its freed parts once the window is destroyed.
    auto open = open_;
    // Runs over the copy, as each response makes on_response erase its dialog from open_, which
    // would invalidate iterators into it.
    for (GtkNativeDialog* dialog : open) {
        gtk_native_dialog_hide(dialog);
        g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_DELETE_EVENT);
    }
}

std::filesystem::path GtkFileDialogs::start_folder() const {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return default_dialog_folder(last_folder_, downloads ? std::optional<std::filesystem::path>(downloads) : std::nullopt,
                                 g_get_home_dir());
}

DialogDone GtkFileDialogs::remembering(DialogDone done) {
    // The answer comes on the UI thread, where last_folder_ lives.
    return [this, done = std::move(done)](std::vector<std::filesystem::path> paths) {
        // A cancelled dialog gives no paths and leaves the remembered folder alone. A folder
        // dialog stores the parent of its choice: choosing /a/b remembers /a.
        if (!paths.empty() && paths.front().has_parent_path()) last_folder_ = paths.front().parent_path();
        done(std::move(paths));
    };
}

// Goes one code point at a time: a letter with two cases becomes a bracket pair, a glob character
// a bracket of one, and anything else is copied. "p12" gives "*.[pP]12" and "a*b" gives
// "*.[aA][*][bB]".
std::string extension_pattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string out = "*.";
    for (const char* p = ext.c_str(); *p;) {
        gunichar c = g_utf8_get_char_validated(p, -1);
        // An invalid or cut-off UTF-8 sequence: one byte is copied as it is and decoding tries
        // again at the next, so the loop still advances.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(*p++);
            continue;
        }
        const char* next = g_utf8_next_char(p);
        gunichar lo = g_unichar_tolower(c), up = g_unichar_toupper(c);
        if (lo != up || c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            char buf[14];
            out.push_back('[');
            if (lo != up) {
                out.append(buf, g_unichar_to_utf8(lo, buf));
                out.append(buf, g_unichar_to_utf8(up, buf));
            } else {
                out.push_back(static_cast<char>(c));
            }
            out.push_back(']');
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

void GtkFileDialogs::open_file(OpenFileDialog d, DialogDone done) {
    // The request moves into the task, as the caller may have returned before it runs. The setup
    // lambda borrows d, which works because show() calls it before returning.
    main_.post([this, d = std::move(d), done = std::move(done)]() mutable {
        show(open_, GTK_FILE_CHOOSER_ACTION_OPEN, d.title, "_Open",
             [&, this](GtkFileChooser* c) {
                 gtk_file_chooser_set_current_folder(c, (d.folder ? *d.folder : start_folder()).c_str());
                 gtk_file_chooser_set_select_multiple(c, d.multiple);
                 add_filters(c, d.filters);
             },
             remembering(std::move(done)));
    });
}

void GtkFileDialogs::choose_folder(FolderDialog d, DialogDone done) {
    main_.post([this, d = std::move(d), done = std::move(done)]() mutable {
        show(open_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, d.title, "_Select",
             [&, this](GtkFileChooser* c) {
                 gtk_file_chooser_set_current_folder(c, (d.folder ? *d.folder : start_folder()).c_str());
             },
             remembering(std::move(done)));
    });
}

void GtkFileDialogs::save_file(SaveFileDialog d, DialogDone done) {
    main_.post([this, d = std::move(d), done = std::move(done)]() mutable {
        show(open_, GTK_FILE_CHOOSER_ACTION_SAVE, d.title, "_Save",
             [&, this](GtkFileChooser* c) {
                 gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
                 ProposedSave proposed = split_proposed_name(d.proposed_name.value_or(""));
                 // The folder first: setting it afterwards would clear the proposed name.
                 gtk_file_chooser_set_current_folder(c, proposed.folder.value_or(start_folder()).c_str());
                 if (!proposed.name.empty()) gtk_file_chooser_set_current_name(c, proposed.name.c_str());
                 add_filters(c, d.filters);
             },
             remembering(std::move(done)));
    });
}

}  // namespace tivoro
