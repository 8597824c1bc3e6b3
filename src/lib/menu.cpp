/*
 * Defines the application menu as a table and turns the id of a clicked item into an action.
 * handle_menu_click either emits a "menu:" event or acts on the window itself. Only the id strings
 * tie the two functions together, so an item added to the table does nothing until its id is
 * handled there too.
 */
#include "lib/menu.h"

#include <set>

#include "commands/window/window_commands.h"

namespace tivoro {

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. Separators and Predefined rows have an empty id, which handle_menu_click ignores like
// any other id it does not know.
const std::vector<SubmenuDef>& app_menu() {
    using K = MenuItemKind;
    static const std::vector<SubmenuDef> menu = {
        {"Tivoro",
         {{K::Item, "About Tivoro", "about", ""},
          {K::Item, "Check for Updates…", "check-for-updates", ""},
          {K::Separator, "", "", ""},
          {K::Item, "Settings", "settings", "CmdOrCtrl+,"}}},
        {"File",
         {{K::Item, "New Request", "new-request", "CmdOrCtrl+T"},
          {K::Item, "New Collection", "new-collection", "CmdOrCtrl+Shift+N"},
          {K::Separator, "", "", ""},
          {K::Item, "Import…", "import", "CmdOrCtrl+O"},
          {K::Separator, "", "", ""},
          {K::Item, "Close Window", "close-window", "CmdOrCtrl+Shift+W"},
          {K::Item, "Close Tab", "close-tab", "CmdOrCtrl+W"}}},
        {"Edit",
         {{K::Predefined, "undo", "", ""},
          {K::Predefined, "redo", "", ""},
          {K::Separator, "", "", ""},
          {K::Predefined, "cut", "", ""},
          {K::Predefined, "copy", "", ""},
          {K::Predefined, "paste", "", ""},
          {K::Separator, "", "", ""},
          {K::Predefined, "select-all", "", ""}}},
        {"View",
         {{K::Item, "Toggle Full Screen", "toggle-fullscreen", "Ctrl+CmdOrCtrl+F"},
          {K::Item, "Zoom In", "zoom-in", "CmdOrCtrl+="},
          {K::Item, "Reset Zoom", "reset-zoom", "CmdOrCtrl+0"},
          {K::Item, "Zoom Out", "zoom-out", "CmdOrCtrl+-"},
          {K::Separator, "", "", ""},
          {K::Item, "Toggle Left Sidebar", "toggle-sidebar", "CmdOrCtrl+B"},
          {K::Item, "Toggle Console", "toggle-console", "CmdOrCtrl+Shift+C"}}},
        {"Help",
         {{K::Item, "Documentation", "docs", ""}, {K::Item, "Release Notes", "release-notes", ""}}},
    };
    return menu;
}

void handle_menu_click(const std::string& id, MainWindow& window, EventSink& events) {
    // These ids become event names unchanged: "zoom-in" is sent as "menu:zoom-in". "settings" is
    // left out because its event has a different name, "menu:open-settings".
    static const std::set<std::string> forwarded = {
        "about",    "check-for-updates", "new-request", "new-collection", "import",
        "close-tab", "zoom-in",          "reset-zoom",  "zoom-out",       "toggle-sidebar",
        "toggle-console", "docs",        "release-notes"};
    if (id == "settings") {
        emit_event(events, "menu:open-settings");
    } else if (forwarded.count(id)) {
        emit_event(events, "menu:" + id);
    } else if (id == "close-window") {
        // Nothing is closed when the window is already gone. The result of close is dropped, as
        // this handler has no way to return it.
        if (window.exists()) (void)window.close();
    } else if (id == "toggle-fullscreen") {
        toggle_fullscreen_now(window);
    }
}

}  // namespace tivoro
