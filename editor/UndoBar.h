// The undo and redo drop-downs of the standard toolbar without their window: the step
// count they hand to the views, and the list's hover, release and status text.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

constexpr UINT IDS_UNDO_STEPS_STATUS = 268;  // "%d Aktionen widerrufen"
constexpr UINT IDS_REDO_STEPS_STATUS = 269;  // "%d Aktionen erneut ausführen"
constexpr UINT IDS_UNDO_STEP_STATUS = 64268;   // "1 Aktion widerrufen"
constexpr UINT IDS_REDO_STEP_STATUS = 64269;   // "1 Aktion erneut ausführen"

// How many steps the next undo or redo goes: one process-wide count, 1 at start. A
// drop-down sets it just before it sends its command; the view that runs the command
// reads it and sets it back to 1.
class CUndoBar {
public:
    static int GetStepCount();
    static void SetStepCount(int steps);
    static void ResetStepCount();
};

// The list of one drop-down: step names most recent first, a multiple selection that
// always runs from the top to the item under the mouse, and the status line below.
class CUndoListModel {
public:
    // `names` in display order; `redo` chooses the command and the status text.
    void Fill(std::vector<std::string> names, bool redo);
    const std::vector<std::string>& Names() const { return names_; }
    bool IsRedo() const { return redo_; }
    UINT Command() const;

    // The mouse over item `item` (-1: over no item): items 0..item selected, the rest
    // not, and the status text counts them. Outside every item nothing changes.
    void Hover(int item);
    // A button press never toggles an item (the list shows a range, not a choice).
    void ButtonDown(int) {}
    // The button released over item `item` (-1: over none). On an item the step count
    // becomes the number selected and the command to send is returned; elsewhere 0.
    UINT Release(int item);

    bool IsSelected(int item) const;
    int SelectedCount() const;
    const std::string& StatusText() const { return status_; }

private:
    std::vector<std::string> names_;
    std::vector<bool> selected_;
    bool redo_ = false;
    std::string status_;
};
