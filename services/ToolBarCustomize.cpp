/*
 * Reads command categories and texts from the host's menu resources, edits toolbars' button lists,
 * creates and deletes the user's toolbars, and keeps all of it in the application profile. Every
 * button or toolbar change ends in Save, which rewrites every toolbar's entry and the list of user
 * toolbar ids. LoadToolBarCustomization reverses this at start. Button lists travel as
 * comma-separated command ids, written by Join and read by Split.
 */
#include "services/ToolBarCustomize.h"

#include <algorithm>
#include <charconv>

#include "platform/ui/App.h"
#include "platform/ui/Resources.h"

namespace {

// Drops each '&' that marks a mnemonic and keeps one of a doubled pair: "&Datei" gives "Datei",
// and "A&&B" gives "A&B" because the second '&', followed by 'B', is dropped; a trailing '&'
// stays.
std::string WithoutAmpersands(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') continue;
        out += text[i];
    }
    return out;
}

// Descends into popups depth first and keeps only command items with a non-zero id, each id once,
// so a command under two submenus stays at its first place.
void CollectCommands(const std::vector<MenuItem>& items, std::vector<UINT>& out) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Popup)
            CollectCommands(item.items, out);
        else if (item.kind == MenuItem::Kind::Command && item.id != 0 &&
                 std::find(out.begin(), out.end(), item.id) == out.end())
            out.push_back(item.id);
    }
}

// The application's registry base, or "Settings" when there is no application or the base is
// empty.
std::string Section() {
    CWinApp* app = AfxGetApp();
    return app && !app->m_strRegistryBase.empty() ? app->m_strRegistryBase : std::string("Settings");
}

std::string Join(const std::vector<UINT>& ids) {
    std::string out;
    for (UINT id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

// Numbers separated by commas; anything else gives nothing.
std::optional<std::vector<UINT>> Split(const std::string& text) {
    std::vector<UINT> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || value > 0xFFFF) return std::nullopt;
        out.push_back(value);
        p = next;
        // Each number must be followed by a comma or the end: "1,2" gives {1, 2}, while "1,,2" and
        // "1;2" give nothing; "1," still gives {1}, and an empty text gives an empty list rather
        // than nothing.
        if (p < end && *p++ != ',') return std::nullopt;
    }
    return out;
}

std::string BarEntry(int id) { return "ToolBar" + std::to_string(id); }
std::string NameEntry(int id) { return "UserToolBar" + std::to_string(id); }

// On a failed Create the toolbar is freed with its unique_ptr and null returned; otherwise the
// host's list takes ownership and the pointer refers to the element held there.
CToolBar* MakeUserToolBar(IToolBarCustomizeHost& host, int id, const std::string& name) {
    CFrameWnd& frame = host.CustomizedFrame();
    auto bar = std::make_unique<CToolBar>();
    if (!bar->Create(&frame, id, 0, name)) return nullptr;
    bar->SetWindowText(name);
    frame.DockPane(bar.get());
    host.UserToolBars().push_back(std::move(bar));
    return host.UserToolBars().back().get();
}

}  // namespace

std::vector<CommandCategory> CToolBarCustomizer::Categories() const {
    std::vector<CommandCategory> out;
    const std::vector<UINT> menus = host_.CommandMenus();
    // With no command menus, or a first menu the resources lack, only the host's extra categories
    // come back.
    if (const MenuResource* menu = menus.empty() ? nullptr : AppResources().FindMenu(menus.front()))
        for (const MenuItem& top : menu->items) {
            CommandCategory c{WithoutAmpersands(top.text), {}};
            CollectCommands(top.items, c.commands);
            out.push_back(std::move(c));
        }
    for (CommandCategory& c : host_.MoreCategories()) out.push_back(std::move(c));
    return out;
}

std::string CToolBarCustomizer::CommandText(UINT command) const {
    for (UINT menuId : host_.CommandMenus())
        if (const MenuResource* menu = AppResources().FindMenu(menuId))
            if (const MenuItem* item = menu->FindCommand(command)) {
                // Text after a tab is the shortcut: "&Open\tCtrl+O" becomes "&Open" here and
                // "Open" once the ampersands go.
                std::string text = item->text.substr(0, item->text.find('\t'));
                CWinApp* app = AfxGetApp();
                return ReplaceAppName(WithoutAmpersands(text), app ? app->m_pszAppName : std::string());
            }
    // Toolbar-only commands: the tooltip of the command's string.
    std::string text = LoadResString(command);
    // Only the part after the first newline is kept; a string without one is used whole, and an
    // empty one leaves the command's number as its text.
    if (auto nl = text.find('\n'); nl != std::string::npos) text = text.substr(nl + 1);
    return text.empty() ? std::to_string(command) : text;
}

std::vector<CToolBarCustomizer::ToolBarRow> CToolBarCustomizer::ToolBars() const {
    std::vector<ToolBarRow> out;
    for (CToolBar* bar : host_.BuiltInToolBars()) out.push_back({bar, bar->GetWindowText(), false});
    for (const auto& bar : host_.UserToolBars()) out.push_back({bar.get(), bar->GetWindowText(), true});
    return out;
}

void CToolBarCustomizer::AddCommand(CToolBar& bar, UINT command, int position) {
    std::vector<UINT> buttons = bar.GetButtons();
    if (command == 0) return;
    // Any index outside 0 to the button count appends: with 3 buttons, -1 or 7 both become 3.
    if (position < 0 || position > int(buttons.size())) position = int(buttons.size());
    buttons.insert(buttons.begin() + position, command);
    bar.SetButtons(buttons);
    host_.ToolBarButtonsSet(bar);
    Save();
}

void CToolBarCustomizer::RemoveButton(CToolBar& bar, int index) {
    std::vector<UINT> buttons = bar.GetButtons();
    // `index` counts every button, separators included; an index out of range changes and saves
    // nothing.
    if (index < 0 || index >= int(buttons.size())) return;
    buttons.erase(buttons.begin() + index);
    bar.SetButtons(buttons);
    Save();
}

void CToolBarCustomizer::Reset(CToolBar& bar) {
    const ToolbarResource* res = bar.GetResourceId() ? AppResources().FindToolbar(bar.GetResourceId()) : nullptr;
    if (!res) return;
    bar.SetButtons(res->buttons);
    host_.ToolBarButtonsSet(bar);
    Save();
}

void CToolBarCustomizer::Show(CToolBar& bar, bool show) { host_.CustomizedFrame().ShowPane(&bar, show); }

bool CToolBarCustomizer::IsShown(CToolBar& bar) const { return host_.CustomizedFrame().IsPaneVisible(&bar); }

CToolBar* CToolBarCustomizer::NewToolBar(const std::string& name) {
    // One past the highest user toolbar id, never below IDW_FIRST_USER_BAR: with bars 59448 and
    // 59450 the new one gets 59451, so freed ids in between are not reused.
    int id = IDW_FIRST_USER_BAR;
    for (const auto& bar : host_.UserToolBars()) id = std::max(id, bar->GetDlgCtrlID() + 1);
    std::string text = name;
    if (text.empty()) {
        text = LoadResString(IDS_CUSTOMIZE_USER_TOOLBAR);
        // The default name's number counts from the first user id: id 59449 gives 2, put in place
        // of "%d" or appended after a space.
        const std::string number = std::to_string(id - IDW_FIRST_USER_BAR + 1);
        if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, number);
        else text += " " + number;
    }
    CToolBar* bar = MakeUserToolBar(host_, id, text);
    if (bar) {
        host_.CustomizedFrame().ShowPane(bar, true);
        host_.CustomizedFrame().RecalcLayout();
        Save();
    }
    return bar;
}

bool CToolBarCustomizer::Delete(CToolBar& bar) {
    auto& bars = host_.UserToolBars();
    auto it = std::find_if(bars.begin(), bars.end(), [&](const auto& b) { return b.get() == &bar; });
    if (it == bars.end()) return false;
    // The owner is moved out and the element erased before the window is destroyed; the object
    // itself is freed when `gone` leaves scope, after layout and Save.
    std::unique_ptr<CToolBar> gone = std::move(*it);
    bars.erase(it);
    gone->DestroyWindow();
    host_.CustomizedFrame().RecalcLayout();
    Save();
    return true;
}

void CToolBarCustomizer::Save() {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    const std::string section = Section();
    for (const ToolBarRow& row : ToolBars()) {
        const std::vector<UINT>& buttons = row.bar->GetButtons();
        const ToolbarResource* res =
            row.bar->GetResourceId() ? AppResources().FindToolbar(row.bar->GetResourceId()) : nullptr;
        // A built-in toolbar as its resource has it keeps no entry.
        app->WriteProfileString(section, BarEntry(row.bar->GetDlgCtrlID()),
                                res && res->buttons == buttons ? std::string() : Join(buttons));
        if (row.userDefined) app->WriteProfileString(section, NameEntry(row.bar->GetDlgCtrlID()), row.name);
    }
    std::vector<UINT> users;
    for (const auto& bar : host_.UserToolBars()) users.push_back(UINT(bar->GetDlgCtrlID()));
    app->WriteProfileString(section, "UserToolBars", Join(users));
}

// User toolbars are made first so that the second pass, over ToolBars(), restores their buttons
// along with the built-in ones.
void LoadToolBarCustomization(IToolBarCustomizeHost& host) {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    const std::string section = Section();
    // An unreadable list makes no user toolbars; ids outside the 100 starting at
    // IDW_FIRST_USER_BAR are skipped.
    if (auto users = Split(app->GetProfileString(section, "UserToolBars")))
        for (UINT id : *users)
            if (id >= UINT(IDW_FIRST_USER_BAR) && id < UINT(IDW_FIRST_USER_BAR) + 100)
                MakeUserToolBar(host, int(id), app->GetProfileString(section, NameEntry(int(id))));
    CToolBarCustomizer customizer(host);
    for (const CToolBarCustomizer::ToolBarRow& row : customizer.ToolBars()) {
        const std::string kept = app->GetProfileString(section, BarEntry(row.bar->GetDlgCtrlID()));
        // An empty entry leaves the bar as created, which is how Save marks a built-in toolbar
        // equal to its resource; an unreadable entry is ignored as well.
        if (kept.empty()) continue;
        if (auto buttons = Split(kept)) {
            row.bar->SetButtons(*buttons);
            host.ToolBarButtonsSet(*row.bar);
        }
    }
}
