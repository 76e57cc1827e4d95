// Menus from the program's menu resources: menu bars, popups, the recent files.
#include <wx/frame.h>
#include <wx/menu.h>

#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {



// Menu texts name keys in German after the tab; wx reads only its own names there and
// would drop the key from the item (GTK then shows it in the desktop's language).
std::string WithWxKeyNames(const std::string& text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) return text;
    static const std::pair<const char*, const char*> names[] = {
        {"Rück", "Back"}, {"Leertaste", "Space"}, {"Bild Oben", "PgUp"}, {"Bild Unten", "PgDn"},
        {"Pos 1", "Home"}, {"Ende", "End"}, {"Plus", "+"}, {"Minus", "-"}};
    std::string keys = text.substr(tab + 1);
    std::string out;
    std::size_t start = 0;
    while (start <= keys.size()) {
        std::size_t plus = keys.find('+', start + 1);  // "+" alone may be the key itself
        if (plus == std::string::npos) plus = keys.size();
        std::string part = keys.substr(start, plus - start);
        for (const auto& [german, wx] : names)
            if (part == german) part = wx;
        out += part;
        if (plus < keys.size()) out += '+';
        start = plus + 1;
    }
    return text.substr(0, tab + 1) + out;
}

// Whether an item of `menu` that can be chosen has `key` (lower case) as its letter.
bool MenuHasLetter(void* menu, unsigned key) {
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    using Children = List* (*)(void*);
    using FreeList = void (*)(List*);
    using Child = void* (*)(void*);
    using Keyval = unsigned (*)(void*);
    using Flag = int (*)(void*);
    using Lower = unsigned (*)(unsigned);
    static auto children = GtkFunction<Children>("gtk_container_get_children");
    static auto freeList = GtkFunction<FreeList>("g_list_free");
    static auto child = GtkFunction<Child>("gtk_bin_get_child");
    static const GtkType labelType("gtk_label_get_type"), binType("gtk_bin_get_type");
    static auto mnemonic = GtkFunction<Keyval>("gtk_label_get_mnemonic_keyval");
    static auto sensitive = GtkFunction<Flag>("gtk_widget_is_sensitive");
    static auto visible = GtkFunction<Flag>("gtk_widget_get_visible");
    static auto lower = GtkFunction<Lower>("gdk_keyval_to_lower");
    if (!children || !freeList || !child || !labelType || !binType || !mnemonic || !sensitive || !visible || !lower)
        return true;  // GTK decides, as it always did
    bool found = false;
    List* items = children(menu);
    for (List* i = items; i && !found; i = i->next) {
        if (!i->data || !binType.Matches(i->data) || !visible(i->data) || !sensitive(i->data)) continue;
        void* label = child(i->data);
        found = labelType.Matches(label) && lower(mnemonic(label)) == key;
    }
    freeList(items);
    return found;
}

// The menu (not the menu bar) that `menu` hangs from, or null.
void* ParentMenu(void* menu) {
    using Widget = void* (*)(void*);
    static auto attachedTo = GtkFunction<Widget>("gtk_menu_get_attach_widget");
    static auto parent = GtkFunction<Widget>("gtk_widget_get_parent");
    static const GtkType menuType("gtk_menu_get_type");
    if (!attachedTo || !parent) return nullptr;
    void* item = attachedTo(menu);
    void* shell = item ? parent(item) : nullptr;
    return menuType.Matches(shell) ? shell : nullptr;
}

// A letter typed in an open menu chooses that menu's item of the letter, or nothing.
// GTK handed it to the menu bar instead when nothing in the menu was selected (a menu
// opened with the mouse: "b" in Datei opened Bearbeiten rather than choosing Beenden),
// and when no item had the letter. With its first item selected, as after opening it by
// key, the menu takes its letters itself.
int OnMenuKey(void* menu, void* event, void*) {
    using GetValue = int (*)(const void*, unsigned*);
    using ToUnicode = unsigned (*)(unsigned);
    using Lower = unsigned (*)(unsigned);
    using Selected = void* (*)(void*);
    using SelectFirst = void (*)(void*, int);
    static auto keyval = GtkFunction<GetValue>("gdk_event_get_keyval");
    static auto state = GtkFunction<GetValue>("gdk_event_get_state");
    static auto unicode = GtkFunction<ToUnicode>("gdk_keyval_to_unicode");
    static auto lower = GtkFunction<Lower>("gdk_keyval_to_lower");
    static auto selected = GtkFunction<Selected>("gtk_menu_shell_get_selected_item");
    static auto selectFirst = GtkFunction<SelectFirst>("gtk_menu_shell_select_first");
    if (!keyval || !state || !unicode || !lower || !selected || !selectFirst) return 0;
    unsigned key = 0, modifiers = 0;
    if (!keyval(event, &key) || !state(event, &modifiers)) return 0;
    constexpr unsigned kControl = 1u << 2, kAlt = 1u << 3;
    if ((modifiers & (kControl | kAlt)) != 0 || unicode(key) <= ' ') return 0;
    if (!MenuHasLetter(menu, lower(key))) {
        // A submenu shown only because its item is selected (Datei › Neu right after
        // Alt+D) has nothing selected; GTK hands its keys to the menu it hangs from,
        // whose own letter rule then decides.
        if (!selected(menu) && ParentMenu(menu)) return 0;
        return 1;  // taken: nothing happens
    }
    if (!selected(menu)) selectFirst(menu, 1);
    return 0;  // GTK goes on with the key
}

wxMenu* NewMenu() {
    auto* menu = new wxMenu;
    using Connect = unsigned long (*)(void*, const char*, void*, void*, void*, int);
    static auto connect = GtkFunction<Connect>("g_signal_connect_data");
    if (connect && menu->m_menu)
        connect(menu->m_menu, "key-press-event", reinterpret_cast<void*>(&OnMenuKey), nullptr, nullptr, 0);
    return menu;
}

void AppendItems(wxMenu* menu, const std::vector<MenuItem>& items, const std::string& app) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu->AppendSeparator();
            break;
        case MenuItem::Kind::Popup: {
            wxMenu* sub = NewMenu();
            AppendItems(sub, item.items, app);
            menu->AppendSubMenu(sub, ToWxString(ReplaceAppName(item.text, app)));
            break;
        }
        case MenuItem::Kind::Command: {
            // Checkable, so any command's update handler may check it (GTK shows no
            // images in menus, so none are set; the program hides unchecked marks).
            wxMenuItem* mi = menu->Append(ToWxCommandId(item.id), ToWxString(WithWxKeyNames(ReplaceAppName(item.text, app))),
                                          wxEmptyString, wxITEM_CHECK);
            if (item.grayed) mi->Enable(false);
            if (item.checked) mi->Check(true);
            break;
        }
        }
    }
}

void UnbindMenuKeys(wxFrame& frame, wxMenu& menu, void (*remove)(void*, void*)) {
    if (menu.m_accel) remove(frame.GetHandle(), menu.m_accel);
    for (wxMenuItem* item : menu.GetMenuItems())
        if (wxMenu* sub = item->GetSubMenu()) UnbindMenuKeys(frame, *sub, remove);
}

}  // namespace

std::vector<std::string> RecentFileNames() {
    CWinApp* app = AfxGetApp();
    CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    std::vector<std::string> names;
    for (int i = 0; list && i < list->GetCount(); ++i) names.push_back(list->GetDisplayName(i));
    return names;
}

void RefreshRecentFiles(wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems())
        if (wxMenu* sub = item->GetSubMenu()) RefreshRecentFiles(sub);
    CWinApp* app = AfxGetApp();
    CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    int position = -1;
    wxString placeholder;
    const wxMenuItemList& items = menu->GetMenuItems();
    int index = 0;
    for (auto it = items.begin(); it != items.end(); ++index) {
        wxMenuItem* mi = *it++;
        UINT id = FromWxCommandId(mi->GetId());
        if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
            if (position < 0) {
                position = index;
                placeholder = mi->GetItemLabel();
            }
            menu->Destroy(mi);
            --index;
        }
    }
    if (position < 0) return;
    int count = list ? list->GetCount() : 0;
    if (count == 0) {
        wxMenuItem* mi = menu->Insert(static_cast<size_t>(position), ToWxCommandId(ID_FILE_MRU_FILE1), placeholder);
        mi->Enable(false);
        return;
    }
    for (int i = 0; i < count; ++i)
        menu->Insert(static_cast<size_t>(position + i), ToWxCommandId(ID_FILE_MRU_FILE1 + static_cast<UINT>(i)),
                     ToWxString(list->GetDisplayName(i)));
}

// Each menu's key group is taken off the window again; the items keep showing their keys.
void UnbindMenuKeys(wxFrame& frame, wxMenuBar& bar) {
    using Remove = void (*)(void*, void*);
    static auto remove = GtkFunction<Remove>("gtk_window_remove_accel_group");
    if (!remove || !frame.GetHandle()) return;
    for (size_t i = 0; i < bar.GetMenuCount(); ++i) UnbindMenuKeys(frame, *bar.GetMenu(i), remove);
}

void ReplaceMenuItems(wxMenu* menu, const std::vector<MenuItem>& items) {
    while (menu->GetMenuItemCount() > 0) menu->Destroy(menu->FindItemByPosition(0));
    AppendItems(menu, items, AppName());
    RefreshRecentFiles(menu);
}

}  // namespace wxui

using namespace wxui;

wxMenuBar* BuildMenuBar(UINT id) {
    const MenuResource* res = AppResources().FindMenu(id);
    if (!res) return nullptr;
    auto* bar = new wxMenuBar;
    std::string app = AppName();
    for (const MenuItem& popup : res->items) {
        wxMenu* menu = NewMenu();
        AppendItems(menu, popup.items, app);
        bar->Append(menu, ToWxString(ReplaceAppName(popup.text, app)));
    }
    return bar;
}

wxMenu* BuildPopupMenu(const MenuItem& popup) {
    wxMenu* menu = NewMenu();
    AppendItems(menu, popup.items, AppName());
    return menu;
}
