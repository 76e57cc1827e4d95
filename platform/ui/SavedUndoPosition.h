// Where in a document's undo history its content is the one last saved, so that undo and
// redo leave the document clean again exactly there.
#pragma once

#include <cstddef>

class CSavedUndoPosition {
public:
    // The flag was set from outside the history: clean at `undoCount` steps, or modified
    // by a change no undo takes back.
    void Set(bool modified, std::size_t undoCount) { saved_ = modified ? kNone : undoCount; }
    // A new step goes onto `undoCount` steps and empties the redo list, which may hold the
    // saved content's step.
    void NewStep(std::size_t undoCount) {
        if (saved_ != kNone && saved_ > undoCount) saved_ = kNone;
    }
    bool IsModifiedAt(std::size_t undoCount) const { return undoCount != saved_; }

private:
    static constexpr std::size_t kNone = std::size_t(-1);
    std::size_t saved_ = 0;
};
