// The program's resources: string table, menus, accelerators, toolbars, dialog
// layouts and bitmaps, kept as small text and image files under one root folder
// (see resources/README.md for the formats):
//
//   <root>/strings/*.tsv     id<TAB>text
//   <root>/menus/*.menu      MENU and ACCELERATORS blocks
//   <root>/toolbars/*.tb     TOOLBAR blocks
//   <root>/dialogs/*.dlg     DIALOG blocks
//   <root>/bitmaps/<id>.bmp or <id>.png
//
// Every file of a folder is read, so each area of the program keeps its own files.
// An id defined twice, or a line that does not parse, is an error naming file and line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/ComTypes.h"
#include "platform/ui/CommandIds.h"
#include "platform/win/WinTypes.h"

constexpr const char* kAppNamePlaceholder = "§APPNAME§";

// Every occurrence of "§APPNAME§" replaced by `appName`.
std::string ReplaceAppName(std::string_view text, std::string_view appName);
// "%1" … "%9" replaced by the arguments (AfxFormatStrings); "%%" stays as it is.
std::string FormatPercentArgs(std::string_view text, const std::vector<std::string>& args);

struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    UINT id = 0;
    std::string text;  // "&Datei", "Aufnahme...\tStrg+N"
    bool checked = false;
    bool grayed = false;
    std::vector<MenuItem> items;  // Popup
};

struct MenuResource {
    UINT id = 0;
    std::vector<MenuItem> items;  // the bar's popups
    // The first item (depth first) of command `command`, or null.
    const MenuItem* FindCommand(UINT command) const;
};

// One key binding: modifiers and a virtual-key code.
struct Accelerator {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    UINT key = 0;  // VK_* or an upper-case letter / digit
    UINT command = 0;
};

struct AcceleratorTable {
    UINT id = 0;
    std::vector<Accelerator> keys;
};

// "Ctrl+Shift+N", "F11", "Shift+B", "Delete", or a key as menu texts name it ("Strg+Leertaste",
// "Pos 1", "+") → an accelerator (command left 0).
std::optional<Accelerator> ParseAcceleratorKey(std::string_view text);

struct ToolbarResource {
    UINT id = 0;
    SIZE buttonSize{16, 15};
    UINT largeBitmap = 0;        // bitmap of the large images, 0 when none
    std::vector<UINT> buttons;   // ID_SEPARATOR (0) for a separator
    // Index of a command's image in the strip (separators have none), or -1.
    int ImageIndex(UINT command) const;
};

struct DialogItem {
    std::string kind;  // LTEXT, CTEXT, RTEXT, PUSHBUTTON, DEFPUSHBUTTON, EDITTEXT, CHECKBOX,
                       // RADIOBUTTON, COMBOBOX, LISTBOX, LISTVIEW, TREEVIEW, GROUPBOX, PROGRESS,
                       // SLIDER, FRAME, PANEL (holds children), CONTROL (hosted control)
    int id = IDC_STATIC;
    RECT rect{};  // dialog units, relative to the parent item or dialog
    std::vector<std::string> styles;
    std::string text;         // caption; for CONTROL the class (name or "{CLSID}")
    std::vector<std::pair<std::string, std::string>> properties;  // CONTROL: persisted properties
    std::vector<std::string> listItems;                           // COMBOBOX, LISTBOX: initial entries
    std::vector<DialogItem> children;                             // PANEL
    bool HasStyle(std::string_view style) const;
};

struct DialogTemplate {
    UINT id = 0;
    SIZE size{};  // dialog units
    std::vector<std::string> styles;  // CHILD, POPUP, CAPTION, SYSMENU, RESIZE …
    std::string caption;
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    std::vector<DialogItem> items;
    bool HasStyle(std::string_view style) const;
    // The item of child id `id` anywhere in the layout, or null.
    const DialogItem* FindItem(int id) const;
};

class ResourceSet {
public:
    // Reads every resource file under `root`. False with messages naming file and line
    // when files do not parse; what a broken file held before its error, and every
    // other file, are read all the same.
    bool LoadDirectory(const std::string& root, std::string* error);

    // The parsers, one per file kind; `source` names the text in error messages.
    bool ParseStrings(std::string_view text, const std::string& source, std::string* error);
    bool ParseMenus(std::string_view text, const std::string& source, std::string* error);
    bool ParseToolbars(std::string_view text, const std::string& source, std::string* error);
    bool ParseDialogs(std::string_view text, const std::string& source, std::string* error);

    // The string of `id`, "" when there is none (as LoadString leaves the text empty).
    std::string LoadString(UINT id) const;
    const MenuResource* FindMenu(UINT id) const;
    const AcceleratorTable* FindAccelerators(UINT id) const;
    const ToolbarResource* FindToolbar(UINT id) const;
    const DialogTemplate* FindDialog(UINT id) const;
    // Path of bitmap `id` (.bmp preferred, then .png), "" when there is none.
    std::string BitmapPath(UINT id) const;

    const std::string& Root() const { return root_; }
    const std::map<UINT, std::string>& Strings() const { return strings_; }
    const std::map<UINT, ToolbarResource>& Toolbars() const { return toolbars_; }
    const std::map<UINT, DialogTemplate>& Dialogs() const { return dialogs_; }

private:
    std::string root_;
    std::map<UINT, std::string> strings_;
    std::map<UINT, std::string> stringSources_;
    std::map<UINT, MenuResource> menus_;
    std::map<UINT, AcceleratorTable> accelerators_;
    std::map<UINT, ToolbarResource> toolbars_;
    std::map<UINT, DialogTemplate> dialogs_;
};

// Where the program's resources are: $SONAVELLE_RESOURCE_DIR, else
// <prefix>/share/sonavelle/resources when it exists, else the source tree's
// resources/ folder this build was made from.
std::string FindResourceRoot();

// The program's resource set, read from FindResourceRoot() on first use. A program
// with a resource tree of its own calls LoadAppResources first.
const ResourceSet& AppResources();
bool LoadAppResources(const std::string& root, std::string* error);
// The program's string `id` ("" when missing), with no placeholder replaced.
std::string LoadResString(UINT id);
