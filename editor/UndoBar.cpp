/*
 * Keeps the undo and redo step count in one atomic, and drives a drop-down's list. Fill loads the
 * names and clears the selection. Hover selects a prefix of the list and builds the status text.
 * Release writes the selected count into the step count and returns the undo or redo command.
 */
#include "editor/UndoBar.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "editor/AudioDocHost.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/Resources.h"

namespace {
// Atomic, so reading and writing the count from different threads is not torn.
std::atomic<int> gStepCount{1};
}  // namespace

int CUndoBar::GetStepCount() { return gStepCount.load(); }
void CUndoBar::SetStepCount(int steps) { gStepCount.store(steps); }
void CUndoBar::ResetStepCount() { gStepCount.store(1); }

void CUndoListModel::Fill(std::vector<std::string> names, bool redo) {
    names_ = std::move(names);
    selected_.assign(names_.size(), false);
    redo_ = redo;
    status_.clear();
}

UINT CUndoListModel::Command() const { return redo_ ? ID_EDIT_REDO : ID_EDIT_UNDO; }

void CUndoListModel::Hover(int item) {
    if (item < 0 || item >= static_cast<int>(names_.size())) return;
    // Hovering item 2 of five selects items 0 to 2, and the plural status text then shows 3.
    for (int i = 0; i < static_cast<int>(selected_.size()); ++i) selected_[i] = i <= item;
    if (item == 0)
        status_ = LoadResString(redo_ ? IDS_REDO_STEP_STATUS : IDS_UNDO_STEP_STATUS);
    else
        status_ = FormatText(LoadResString(redo_ ? IDS_REDO_STEPS_STATUS : IDS_UNDO_STEPS_STATUS), {std::to_string(item + 1)});
}

UINT CUndoListModel::Release(int item) {
    if (item < 0 || item >= static_cast<int>(names_.size())) return 0;
    // The steps down to the item released on, whatever the last hover was.
    Hover(item);
    CUndoBar::SetStepCount(SelectedCount());
    return Command();
}

bool CUndoListModel::IsSelected(int item) const {
    return item >= 0 && item < static_cast<int>(selected_.size()) && selected_[item];
}

int CUndoListModel::SelectedCount() const {
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}
