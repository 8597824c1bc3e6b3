#pragma once
#include <string>
#include <vector>

#include "ipc/events.h"
#include "platform/window.h"

namespace tivoro {

enum class MenuItemKind { Item, Separator, Predefined };

struct MenuItemDef {
    MenuItemKind kind;
    std::string label;        // for Predefined: "undo", "redo", "cut", "copy", "paste", "select-all"
    std::string id;
    std::string accelerator;  // "CmdOrCtrl+T"; shown beside the label, never bound natively
};

struct SubmenuDef {
    std::string label;
    std::vector<MenuItemDef> items;
};

const std::vector<SubmenuDef>& app_menu();

// The menu event handler: emits "menu:" events or acts on the window. Never fails.
void handle_menu_click(const std::string& id, MainWindow& window, EventSink& events);

}  // namespace tivoro
