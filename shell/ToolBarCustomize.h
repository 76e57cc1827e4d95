// Toolbar customisation (command 32945) without its window: the categories of commands
// the user may put on a toolbar, the toolbars with their buttons, the user's own
// toolbars, and the buttons and user toolbars kept in the profile beside the docking
// layout.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Frame.h"

class CMainFrame;

constexpr UINT IDS_CUSTOMIZE_TITLE = 21890;
constexpr UINT IDS_CUSTOMIZE_COMMANDS = 21891;
constexpr UINT IDS_CUSTOMIZE_TOOLBARS = 21892;
constexpr UINT IDS_CUSTOMIZE_CATEGORIES = 21893;
constexpr UINT IDS_CUSTOMIZE_ADD = 21894;
constexpr UINT IDS_CUSTOMIZE_RESET = 21895;
constexpr UINT IDS_CUSTOMIZE_NEW = 21896;
constexpr UINT IDS_CUSTOMIZE_DELETE = 21897;
constexpr UINT IDS_CUSTOMIZE_REMOVE = 21898;
constexpr UINT IDS_CUSTOMIZE_CLOSE = 21899;
constexpr UINT IDS_CUSTOMIZE_TOOLBAR = 21900;
constexpr UINT IDS_CUSTOMIZE_TOOLBAR_NAME = 21901;
constexpr UINT IDS_CUSTOMIZE_USER_TOOLBAR = 21902;
constexpr UINT IDS_CUSTOMIZE_BUTTONS = 21903;

// User toolbars get window ids from here on.
constexpr int IDW_FIRST_USER_BAR = 59448;

struct CommandCategory {
    std::string name;
    std::vector<UINT> commands;
};

class CToolBarCustomizer {
public:
    explicit CToolBarCustomizer(CMainFrame& frame) : frame_(frame) {}

    // Each top-level menu of menu 128 by its text, then "Standard" with the buttons of
    // toolbar 128 and "Transport" with those of toolbar 214.
    static std::vector<CommandCategory> Categories();
    // A command's text as a menu shows it, without its key and "&".
    static std::string CommandText(UINT command);

    struct ToolBarRow {
        CToolBar* bar;
        std::string name;
        bool userDefined;
    };
    // Every toolbar of the frame: the built-in ones in order, then the user's.
    std::vector<ToolBarRow> ToolBars() const;

    // Puts `command` on `bar` before button `position` (-1: at the end).
    void AddCommand(CToolBar& bar, UINT command, int position = -1);
    // Takes button `index` off its toolbar.
    void RemoveButton(CToolBar& bar, int index);
    // The toolbar resource's buttons again, then the drop-downs of the toolbar reset.
    // User toolbars have no resource: they are left as they are.
    void Reset(CToolBar& bar);
    void Show(CToolBar& bar, bool show);
    bool IsShown(CToolBar& bar) const;
    // A new, empty and shown toolbar of the user's; `name` empty: "Benutzerdefiniert n".
    CToolBar* NewToolBar(const std::string& name);
    // Only the user's own toolbars can be deleted.
    bool Delete(CToolBar& bar);

private:
    void Save();
    CMainFrame& frame_;
};

// At the frame's start: the user toolbars and every toolbar's buttons as last kept.
void LoadToolBarCustomization(CMainFrame& frame);
// Opens the modeless customisation dialog (on a display; nothing without one).
void ShowCustomizeDialog(CMainFrame& frame);
