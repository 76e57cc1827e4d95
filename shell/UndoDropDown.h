// The standard toolbar's drop-downs: the undo and redo lists (CUndoListModel in a
// popup below the button), the "Neu" and channel menus, and the toolbar reset that
// puts them on the bar whenever toolbar 128 is made or reset.
#pragma once

#include <string>
#include <vector>

#include "editor/UndoBar.h"
#include "editor/WaveViewIds.h"
#include "platform/ui/Frame.h"

class CDocument;
class CMainFrame;

constexpr UINT IDR_CHANNELS_MENU = 263;
constexpr UINT IDR_STANDARD_TOOLBAR = 128;
constexpr UINT ID_FILE_NEW_MENU_BUTTON = 1000;

// The steps of `doc` that undo (or redo) would go, most recent first: an audio
// document's or a session's; none for any other document.
std::vector<std::string> UndoListOf(CDocument* doc, bool redo);

// Fills `model` for the drop-down of button `command` (57643 or 57644) from the frame's
// active document. False, and no drop-down, while the toolbars are customised or while
// the command is disabled.
bool PrepareUndoDropDown(CMainFrame& frame, UINT command, CUndoListModel& model);
// Prepares and shows the drop-down below `screen`; a release on an item sends the
// command to the frame with the step count set.
void OpenUndoDropDown(CMainFrame& frame, UINT command, POINT screen);

// The drop-downs of the standard toolbar (resource 128): 1000 the submenu "Neu" of the
// first menu of menu 128, 57643 and 57644 the undo and redo lists, 512 the first submenu
// of menu 263. Other toolbars are left as they are.
void ResetToolBar(CMainFrame& frame, CToolBar& bar);

// While the customisation dialog is open the toolbars are being customised.
bool IsCustomizingToolBars();
void SetCustomizingToolBars(bool on);
