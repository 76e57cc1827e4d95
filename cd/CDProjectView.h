// The CD project's window: the track list under the project's toolbar.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cd/CDProjectDoc.h"
#include "common/engine/Task.h"
#include "common/engine/Wave.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/ListCtrl.h"
#include "platform/win/HandOver.h"

// The track list: rows are reordered by dragging; a finished drag goes to the parent as
// WM_USER (wParam 100, lParam source × 65535 + target). Keys reach the parent as
// WM_KEYDOWN, a double click as F2.
class CTrackList : public CListCtrl {
public:
    CTrackList();
    bool IsDragging() const { return dragging_; }
    int GetDropTarget() const { return dropTarget_; }
    // The drag's steps, also without a display: the row under the mouse (-1: none; the
    // last row touched stays the target), then the release.
    void DragOverRow(int row);
    void EndDrag();

    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;

private:
    bool dragging_ = false;
    int dragSource_ = 0;
    int dropTarget_ = -1;
};

class CCDProjectView : public CView {
public:
    CCDProjectView();
    ~CCDProjectView() override;

    CCDProjectDoc* GetProjectDoc() const { return dynamic_cast<CCDProjectDoc*>(GetDocument()); }
    CTrackList& GetTrackList() { return list_; }
    CToolBar& GetToolBar() { return toolBar_; }
    // "%d von %d Spuren sind markiert" with the selected rows and all rows.
    std::string GetSelectionText() const;

    // The list's texts per track: title, start and end on the disc, and length, each
    // "hh:mm:ss:mmm" at 44100 Hz.
    static std::vector<std::array<std::string, 4>> RowTexts(const std::vector<CCDTrack>& tracks);
    // Where audio dropped at `point` (list client coordinates) goes: the row under it,
    // else -1 (append) below the list's top edge and 0 above it.
    static int DropPosition(int rowUnderPoint, POINT point);

    // Audio handed over by another program: wParam 0 asks (2), wParam 1 brings `wave`
    // (null when the block could not be read: 0). Any other wParam: 0.
    LRESULT OnAudioHandOver(const win::HandOverRequest& request, IEditableWave* wave);
    // Seam for the source window's title (another program's X11 window).
    static void SetWindowNameReader(std::string (*reader)(std::uint32_t window));

    void OnPlay();
    void OnStop();
    bool IsPlaying() const;
    void OnRemoveTracks();
    void OnAddAudioFile();
    void OnDesignCover();
    // The folder of the disc-information file (private to the user, made 0700).
    static std::string DiscInfoFolder(std::string* error = nullptr);

    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnDropFiles(const std::vector<std::string>& paths, POINT point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;

private:
    void OnUpdatePlay(CCmdUI* ui);
    void OnUpdateStop(CCmdUI* ui);
    void OnUpdateRemoveTracks(CCmdUI* ui);
    LRESULT OnTrackMoved(WPARAM wParam, LPARAM lParam);

    CTrackList list_;
    CToolBar toolBar_;
    CComPtr<ICoreTask> player_;
    int handOverCookie_ = 0;
};
