#include "platform/linux/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <memory>

namespace tivoro {

namespace {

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

struct Running {
    DialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Running> run(static_cast<Running*>(data));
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
    done(std::move(paths));
}

void show(GtkFileChooserAction action, const std::optional<std::string>& title, const char* accept,
          const std::function<void(GtkFileChooser*)>& setup, DialogDone done) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title ? title->c_str() : nullptr, main_window(), action, accept, "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    setup(GTK_FILE_CHOOSER(native));
    g_signal_connect(native, "response", G_CALLBACK(on_response), new Running{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

std::string extension_pattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string out = "*.";
    for (const char* p = ext.c_str(); *p;) {
        gunichar c = g_utf8_get_char_validated(p, -1);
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
    main_.post([d = std::move(d), done = std::move(done)]() mutable {
        show(GTK_FILE_CHOOSER_ACTION_OPEN, d.title, "_Open",
             [&](GtkFileChooser* c) {
                 if (d.folder) gtk_file_chooser_set_current_folder(c, d.folder->c_str());
                 gtk_file_chooser_set_select_multiple(c, d.multiple);
                 add_filters(c, d.filters);
             },
             std::move(done));
    });
}

void GtkFileDialogs::choose_folder(FolderDialog d, DialogDone done) {
    main_.post([d = std::move(d), done = std::move(done)]() mutable {
        show(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, d.title, "_Select",
             [&](GtkFileChooser* c) {
                 if (d.folder) gtk_file_chooser_set_current_folder(c, d.folder->c_str());
             },
             std::move(done));
    });
}

void GtkFileDialogs::save_file(SaveFileDialog d, DialogDone done) {
    main_.post([d = std::move(d), done = std::move(done)]() mutable {
        show(GTK_FILE_CHOOSER_ACTION_SAVE, d.title, "_Save",
             [&](GtkFileChooser* c) {
                 gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
                 if (d.proposed_name) gtk_file_chooser_set_current_name(c, d.proposed_name->c_str());
                 add_filters(c, d.filters);
             },
             std::move(done));
    });
}

}  // namespace tivoro
