/*
 * Feeds the undo and redo drop-downs of the standard toolbar. ResetToolBar attaches drop-downs to
 * whichever of those buttons the bar holds. The undo and redo ones call OpenUndoDropDown, which
 * has PrepareUndoDropDown fill a model from the active document before the popup is shown. The
 * shared gCustomizing flag, set through SetCustomizingToolBars, suppresses the lists while
 * toolbars are being customised.
 */
#include "shell/UndoDropDown.h"

#include <algorithm>

#include "editor/AudioDoc.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/Resources.h"
#include "shell/MainFrame.h"

// The window of a drop-down, made by the wx layer (UndoDropDownView.cpp); without a
// display nothing is shown.
void ShowUndoPopup(CMainFrame& frame, const CUndoListModel& model, POINT screen);

namespace {
bool gCustomizing = false;
}  // namespace

bool IsCustomizingToolBars() { return gCustomizing; }
void SetCustomizingToolBars(bool on) { gCustomizing = on; }

// Only audio and multitrack documents give steps; a null or other document gives an empty list.
std::vector<std::string> UndoListOf(CDocument* doc, bool redo) {
    std::vector<std::string> steps;
    if (auto* audio = dynamic_cast<CAudioDoc*>(doc))
        redo ? audio->GetRedoDescriptions(steps) : audio->GetUndoDescriptions(steps);
    else if (auto* session = dynamic_cast<CMultitrackDoc*>(doc))
        redo ? session->GetRedoDescriptions(steps) : session->GetUndoDescriptions(steps);
    // The lists run oldest first; the drop-down shows the next step at the top.
    std::reverse(steps.begin(), steps.end());
    return steps;
}

bool PrepareUndoDropDown(CMainFrame& frame, UINT command, CUndoListModel& model) {
    if (IsCustomizingToolBars()) return false;
    // The button follows its command: no list while undo or redo cannot run.
    CCmdUI ui(command);
    // The frame's command routing decides whether undo or redo is enabled, and a disabled command
    // opens no list.
    frame.UpdateCommandUI(ui);
    if (!ui.m_enabled) return false;
    const bool redo = command == ID_EDIT_REDO;
    model.Fill(UndoListOf(frame.GetActiveDocument(), redo), redo);
    return true;
}

void OpenUndoDropDown(CMainFrame& frame, UINT command, POINT screen) {
    CUndoListModel model;
    if (PrepareUndoDropDown(frame, command, model)) ShowUndoPopup(frame, model, screen);
}

void ResetToolBar(CMainFrame& frame, CToolBar& bar) {
    // Every toolbar except the standard one is left unchanged.
    if (bar.GetResourceId() != IDR_STANDARD_TOOLBAR) return;
    const std::vector<UINT>& buttons = bar.GetButtons();
    auto has = [&](UINT id) { return std::find(buttons.begin(), buttons.end(), id) != buttons.end(); };
    const MenuResource* main = AppResources().FindMenu(IDR_STANDARD_TOOLBAR);
    const MenuResource* channels = AppResources().FindMenu(IDR_CHANNELS_MENU);
    auto firstPopup = [](const std::vector<MenuItem>& items) -> const MenuItem* {
        for (const MenuItem& item : items)
            if (item.kind == MenuItem::Kind::Popup) return &item;
        return nullptr;
    };
    // The menu's first top-level item is taken, and its first popup becomes the drop-down of the
    // new-file button.
    const MenuItem* file = main && !main->items.empty() ? &main->items.front() : nullptr;
    if (const MenuItem* newMenu = file ? firstPopup(file->items) : nullptr; newMenu && has(ID_FILE_NEW_MENU_BUTTON))
        bar.SetDropDownMenu(ID_FILE_NEW_MENU_BUTTON, *newMenu);
    for (UINT command : {ID_EDIT_UNDO, ID_EDIT_REDO})
        if (has(command))
            bar.SetDropDown(command, [&frame, command](POINT screen) { OpenUndoDropDown(frame, command, screen); });
    // The first popup of the channels menu becomes the drop-down of the select-all-channels
    // button, when the bar has that button.
    if (const MenuItem* list = channels ? firstPopup(channels->items) : nullptr; list && has(ID_SELECT_ALL_CHANNELS))
        bar.SetDropDownMenu(ID_SELECT_ALL_CHANNELS, *list);
}
