// Toolbar customisation without its window: the categories of commands the user may
// put on a toolbar, the toolbars with their buttons, the user's own toolbars, and the
// buttons and user toolbars kept in the profile beside the docking layout. Any frame
// that offers `IToolBarCustomizeHost` can be customised: the editor's main frame
// (command 32945) and the cover designer's (command 126).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Frame.h"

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

// What a frame gives the customisation.
class IToolBarCustomizeHost {
public:
    virtual ~IToolBarCustomizeHost() = default;
    virtual CFrameWnd& CustomizedFrame() = 0;
    // The frame's own toolbars, in order.
    virtual std::vector<CToolBar*> BuiltInToolBars() = 0;
    // The toolbars the user made; the customisation adds and removes them.
    virtual std::vector<std::unique_ptr<CToolBar>>& UserToolBars() = 0;
    // The menus whose commands may go on a toolbar: the first one's top-level menus are
    // the first categories; the others are only searched for a command's text.
    virtual std::vector<UINT> CommandMenus() const = 0;
    // Categories after the menus' ones.
    virtual std::vector<CommandCategory> MoreCategories() const { return {}; }
    // A toolbar was given its buttons again (drop-down buttons are the frame's to set).
    virtual void ToolBarButtonsSet(CToolBar&) {}
    // The dialog opened (true) or closed.
    virtual void CustomizingToolBars(bool) {}
};

class CToolBarCustomizer {
public:
    explicit CToolBarCustomizer(IToolBarCustomizeHost& host) : host_(host) {}

    // Each top-level menu of the host's first menu by its text, then the host's own.
    std::vector<CommandCategory> Categories() const;
    // A command's text as a menu shows it, without its key and "&".
    std::string CommandText(UINT command) const;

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
    // The toolbar resource's buttons again, with the frame's drop-downs. User toolbars
    // have no resource: they are left as they are.
    void Reset(CToolBar& bar);
    void Show(CToolBar& bar, bool show);
    bool IsShown(CToolBar& bar) const;
    // A new, empty and shown toolbar of the user's; `name` empty: "Benutzerdefiniert n".
    CToolBar* NewToolBar(const std::string& name);
    // Only the user's own toolbars can be deleted.
    bool Delete(CToolBar& bar);

    IToolBarCustomizeHost& Host() const { return host_; }

private:
    void Save();
    IToolBarCustomizeHost& host_;
};

// At the frame's start, after its toolbars are made and docked: the user toolbars and
// every toolbar's buttons as last kept.
void LoadToolBarCustomization(IToolBarCustomizeHost& host);
// Opens the modeless customisation dialog over the host's frame, or brings the open one
// to the front (on a display; nothing without one).
void ShowCustomizeDialog(IToolBarCustomizeHost& host);
