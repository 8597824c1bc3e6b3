// The real GTK file chooser, driven with xdotool on a virtual display of its own.
#include "platform/linux/gtk_file_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_session.h"
#include "platform/linux/glib_main_thread.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

// Runs one xdotool command through the shell and gives its exit code; out, when given, receives
// the output. Arguments with spaces or shell characters must come quoted, as in the calls below.
int xdotool(const std::string& args, std::string* out = nullptr) {
    auto [rc, text] = run_shell("xdotool " + args);
    if (out) *out = text;
    return rc;
}

// Types `typed` into the window titled `title`, then Return.
void answer_dialog(const std::string& title, const std::string& typed) {
    std::string id;
    // Polls for about ten seconds (100 tries, 100 ms apart), as the dialog belongs to another
    // thread and may not be on the screen yet.
    for (int i = 0; i < 100 && id.empty(); ++i) {
        xdotool("search --onlyvisible --name '^" + title + "$'", &id);
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A search can list several window ids, one per line; the first is used.
    id = id.substr(0, id.find('\n'));
    if (id.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool("windowfocus --sync " + id);
    // Selects the proposed name, so the typed text replaces it; otherwise the path would be added
    // to "proposed.json".
    xdotool("key --window " + id + " ctrl+a");
    // Slow enough that a loaded machine takes each key before the next.
    xdotool("type --delay 40 '" + typed + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool("key Return");
}

// What the inspector timer saw of the save chooser. A true seen also tells that the timer has
// removed itself.
struct DialogFacts {
    bool seen = false, modal = false, transient_for_main = false;
};

}  // namespace

// Matched the way the chooser matches: GtkFileFilter against the display name.
bool filter_lets_through(const std::string& extension, const char* name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // A new GtkFileFilter has a floating reference; sinking it makes it ours, so the unref below
    // frees it.
    g_object_ref_sink(filter);
    gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    GtkFileFilterInfo info{};
    // Only the display name is marked as filled in; a pattern rule needs nothing else.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    bool yes = gtk_file_filter_filter(filter, &info);
    g_object_unref(filter);
    return yes;
}

// Checks the pattern text first and then what GTK makes of it, so a pattern that reads well but
// matches wrongly is caught too.
TEST(GtkFileDialogs, ExtensionPatternsMatchAnyCase) {
    EXPECT_EQ(extension_pattern("json"), "*.[jJ][sS][oO][nN]");
    EXPECT_EQ(extension_pattern("*"), "*");
    EXPECT_EQ(extension_pattern("p12"), "*.[pP]12");
    EXPECT_EQ(extension_pattern("a*b"), "*.[aA][*][bB]") << "glob characters are literal";
    struct Case {
        const char* ext;
        const char* name;
        bool through;
    };
    // The refusals count as much as the matches: "a.jsonx" has a longer extension, "json" has no
    // dot, and "x.aXb" would pass if the star in "a*b" were a wildcard.
    for (const auto& c : {Case{"json", "a.json", true}, Case{"json", "b.JSON", true}, Case{"json", "c.Json", true},
                          Case{"json", "d.tar.json", true}, Case{"json", "a.jsonx", false},
                          Case{"json", "json", false}, Case{"json", "a.txt", false}, Case{"pem", "KEY.PEM", true},
                          Case{"*", "anything", true}, Case{"ä", "x.Ä", true}, Case{"a*b", "x.aXb", false},
                          Case{"a*b", "x.A*B", true}})
        EXPECT_EQ(filter_lets_through(c.ext, c.name), c.through) << c.ext << " " << c.name;
}

// Relies on the temporary folder existing: one row expects it back as the folder, and the next
// names a missing folder under it and expects none.
TEST(GtkFileDialogs, AProposedNameKeepsOnlyItsNameAndAnExistingAbsoluteFolder) {
    const auto tmp = std::filesystem::temp_directory_path();
    struct Row {
        std::string proposed;
        std::optional<std::filesystem::path> folder;
        std::string name;
    };
    const Row rows[] = {
        {"export.json", std::nullopt, "export.json"},
        {"", std::nullopt, ""},
        {"../../etc/passwd", std::nullopt, "passwd"},
        {"sub/dir/report.html", std::nullopt, "report.html"},
        {(tmp / "saved.txt").string(), tmp, "saved.txt"},
        {(tmp / "no-such-folder-here" / "a.txt").string(), std::nullopt, "a.txt"},
        {"folder/", std::nullopt, ""},
        {"..", std::nullopt, ""},
        {"\u00fc name \U0001F600.txt", std::nullopt, "\u00fc name \U0001F600.txt"},
    };
    for (const auto& row : rows) {
        const ProposedSave got = split_proposed_name(row.proposed);
        EXPECT_EQ(got.folder, row.folder) << row.proposed;
        EXPECT_EQ(got.name, row.name) << row.proposed;
    }
}

TEST(GtkFileDialogs, DialogsStartInTheLastFolderElseDownloadsElseHome) {
    // The process id keeps parallel runs apart; the remove_all clears what an aborted run with the
    // same id left behind.
    auto root = fs::temp_directory_path() / ("tivoro-dialog-folders-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home" / "Downloads");
    fs::create_directories(root / "last");
    const auto home = root / "home", downloads = home / "Downloads", last = root / "last";
    struct Case {
        std::optional<fs::path> last, downloads;
        fs::path expected;
    };
    // A last folder that exists wins; with none, or one that is gone, Downloads is taken, and a
    // missing Downloads gives home. In the last case the remembered path does not exist and no
    // Downloads is given, so home is left.
    for (const auto& c : {Case{last, downloads, last}, Case{std::nullopt, downloads, downloads},
                          Case{root / "gone", downloads, downloads}, Case{std::nullopt, root / "no-downloads", home},
                          Case{std::nullopt, std::nullopt, home}, Case{std::nullopt, home, home},
                          Case{home / "Downloads" / "x.txt", std::nullopt, home}})
        EXPECT_EQ(default_dialog_folder(c.last, c.downloads, home), c.expected)
            << (c.last ? c.last->string() : "-") << " " << (c.downloads ? c.downloads->string() : "-");
    fs::remove_all(root);
}

// Runs three dialogs in turn over one window: save, open, and a folder dialog cancelled with
// Escape. The GTK loop runs on the test thread while a helper thread sends the keys, since the
// chooser cannot react while its own thread waits for xdotool. Where the tools or the display are
// missing, the test is skipped and does not fail.
TEST(GtkFileDialogs, ARealSaveDialogAnswersTheTypedPath) {
    if (!program_on_path("Xvfb") || !program_on_path("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "no virtual display";
    ::setenv("DISPLAY", display.name.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // No session bus: GTK would autolaunch one bound to this display, and the
    // bus connection ends the process (SIGTERM) when it goes away with the display.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tivoro-no-bus", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // The environment must be complete before this call, in which GTK chooses its backend and
    // connects to the display.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    auto dir = fs::temp_directory_path() / ("tivoro-gtk-dialog-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "existing.JSON") << "{}";

    GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main), "tivoro-main");
    gtk_widget_show_all(main);

    // Built on this thread, which GlibMainThread takes as the main one, so the requests below run
    // at once and each dialog is asked for before the loop starts.
    GlibMainThread ui;
    GtkFileDialogs dialogs(ui);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::vector<fs::path> answer;
    bool answered = false;
    DialogFacts facts;

    auto run_until_answered = [&] {
        answered = false;
        // After 30 seconds the loop ends with answered still false, so a dialog that never answers
        // fails the test and does not hang it.
        guint guard = g_timeout_add_seconds(30, [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        }, loop);
        g_main_loop_run(loop);
        g_source_remove(guard);
    };
    // Looks, until it is shown, whether the chooser is modal and belongs to the
    // main window. A loaded machine may take its time to show it.
    auto inspect_until_seen = [&] {
        // Looks every 20 ms and removes itself once a chooser is seen. The pair it works on is
        // freed by the destroy notify, whichever way the source ends.
        return g_timeout_add_full(G_PRIORITY_DEFAULT, 20, [](gpointer data) -> gboolean {
            auto* f = static_cast<std::pair<DialogFacts*, GtkWidget*>*>(data);
            GList* tops = gtk_window_list_toplevels();
            // With the portal off, the native chooser is GTK's own dialog in this process, so it
            // is found among the top-level windows.
            for (GList* l = tops; l; l = l->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                    f->first->seen = true;
                    f->first->modal = gtk_window_get_modal(GTK_WINDOW(l->data));
                    f->first->transient_for_main = gtk_window_get_transient_for(GTK_WINDOW(l->data)) == GTK_WINDOW(f->second);
                }
            g_list_free(tops);
            return f->first->seen ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        }, new std::pair<DialogFacts*, GtkWidget*>(&facts, main), [](gpointer data) {
            delete static_cast<std::pair<DialogFacts*, GtkWidget*>*>(data);
        });
    };
    auto done = [&](std::vector<fs::path> paths) {
        answer = std::move(paths);
        answered = true;
        g_main_loop_quit(loop);
    };

    // Save: a path typed into the name field, then Return.
    auto target = dir / "typed-name.json";
    dialogs.save_file({"Tivoro Save Test", "proposed.json", {{"JSON", {"json"}, {}}}}, done);
    guint inspector = inspect_until_seen();
    // The typed text is an absolute path, so the answer does not depend on the folder the chooser
    // opened in.
    std::thread typist([&] { answer_dialog("Tivoro Save Test", target.string()); });
    run_until_answered();
    typist.join();
    // The timer is still there only if it never saw the chooser; a source that removed itself must
    // not be removed again.
    if (!facts.seen) g_source_remove(inspector);
    ASSERT_TRUE(answered) << "the save dialog never answered";
    EXPECT_EQ(answer, std::vector<fs::path>{target});
    EXPECT_TRUE(facts.seen);
    EXPECT_TRUE(facts.modal);
    EXPECT_TRUE(facts.transient_for_main);

    // Open: the filter lets an upper-case extension through; the typed path is chosen.
    dialogs.open_file({"Tivoro Open Test", dir, {{"JSON", {"json"}, {}}}, false}, done);
    std::thread opener([&] { answer_dialog("Tivoro Open Test", (dir / "existing.JSON").string()); });
    run_until_answered();
    opener.join();
    ASSERT_TRUE(answered) << "the open dialog never answered";
    EXPECT_EQ(answer, std::vector<fs::path>{dir / "existing.JSON"});

    // Escape cancels.
    dialogs.choose_folder({"Tivoro Folder Test", dir}, done);
    std::thread closer([&] {
        std::string id;
        for (int i = 0; i < 100 && id.empty(); ++i) {
            xdotool("search --onlyvisible --name '^Tivoro Folder Test$'", &id);
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdotool("windowfocus --sync " + id.substr(0, id.find('\n')));
        xdotool("key Escape");
    });
    run_until_answered();
    closer.join();
    ASSERT_TRUE(answered);
    // A cancel still answers: the callback runs with an empty list.
    EXPECT_TRUE(answer.empty());

    gtk_widget_destroy(main);
    g_main_loop_unref(loop);
    // Before the display goes, so no later main-loop turn meets a dead connection.
    gdk_display_close(gdk_display_get_default());
    fs::remove_all(dir);
}
