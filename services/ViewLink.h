// A pane that follows the active view (the regions, markers and effect-chain panes).
#pragma once

class CView;

class CViewLink {
public:
    virtual ~CViewLink() = default;
    // The active view changed; null when no view is active.
    virtual void SetActiveView(CView* view) = 0;
    // What the pane shows of the active document changed.
    virtual void OnActiveDocumentChanged() = 0;
};
