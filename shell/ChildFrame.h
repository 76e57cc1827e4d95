// CChildFrame: the window of every document (wave, multitrack, CD project, the analysis
// views, the wizards). It holds the status bar at its bottom (none for a wizard) with
// the panes of its kind of view, and shows a running task's name, progress and
// remaining time in place of the wave view's panes while the document runs a task.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/WaveView.h"
#include "platform/ui/Frame.h"

class IAudioTask;

class CChildStatusBar : public CStatusBar {};

class CChildFrame : public CMDIChildWnd, public ITaskPaneFrame {
public:
    CChildFrame();

    int OnCreate() override;
    void OnUpdateFrameTitle(bool addToTitle) override;
    SIZE GetMinTrackSize() const override;

    // ITaskPaneFrame (the wave view calls these).
    void ShowTaskPanes() override;
    void ShowViewPanes() override;

    // Null for a wizard window.
    CChildStatusBar* GetStatusBar() { return hasStatusBar_ ? &m_wndStatusBar : nullptr; }
    bool ShowsTaskPanes() const { return taskPanes_; }

    // Monotonic milliseconds; tests put a clock of their own in (null: the steady clock).
    static void SetClock(std::function<std::uint64_t()> clock);

private:
    enum class ViewKind { Other, Wave, Multitrack, CDProject, Analysis, Wizard };
    ViewKind KindOf(CView* view) const;
    CView* FirstView() const;
    void SetPanes(const std::vector<UINT>& ids, UINT stretched);
    static std::uint64_t Now();

    void OnUpdateSelection(CCmdUI* ui);
    void OnUpdateView(CCmdUI* ui);
    void OnUpdateCursor(CCmdUI* ui);
    void OnUpdateProperties(CCmdUI* ui);
    void OnUpdateTracks(CCmdUI* ui);
    void OnUpdateSignature(CCmdUI* ui);
    void OnUpdateTempo(CCmdUI* ui);
    void OnUpdateTaskName(CCmdUI* ui);
    void OnUpdatePercent(CCmdUI* ui);
    void OnUpdateRemaining(CCmdUI* ui);
    IAudioTask* RunningTask() const;

    CChildStatusBar m_wndStatusBar;
    bool hasStatusBar_ = false;
    bool taskPanes_ = false;
    std::uint64_t taskStart_ = 0;       // when the task was first looked at
    double startProgress_ = -1.0;       // its progress then (-1: not looked at yet)
    std::uint64_t lastRemaining_ = 0;   // when the remaining time was last computed
    bool remainingDue_ = true;          // the first estimate after a switch comes at once
    int lastBarPercent_ = -1;
};
