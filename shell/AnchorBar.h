// CAnchorBar: the docking pane that lists the anchors of the active document, one pane
// for the markers and one for the regions (sampler loops among them). A click moves the
// view to the entry, Delete removes the selected entries and F2 (or a slow second click)
// renames one, each as one undo step; keys and the wheel go on to the view's display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Anchors.h"
#include "platform/ui/Frame.h"
#include "platform/ui/ListCtrl.h"
#include "services/ViewLink.h"

class CTimeString;
class CWaveView;

class CAnchorBar : public CDockablePane, public CViewLink {
public:
    // The kind is set before the window is made.
    void SetMarkerPane(bool markers) { markers_ = markers; }

    void SetActiveView(CView* view) override;
    void OnActiveDocumentChanged() override;

    int OnCreate() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;
    bool PreTranslateMessage(MSG* msg) override;

    CListCtrl& GetList() { return list_; }
    // What each row stands for: the anchor's key in the engine's list and its position.
    struct Record {
        LONGLONG key = 0;
        LONGLONG position = 0;
    };
    // Shows the active document's anchors: all of them when the document or the time
    // format changed, else only the rows of anchors changed since the last time.
    void Refill();

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    void OnClick();
    bool OnListKeyDown(UINT key);
    bool OnEndLabelEdit(int item, const std::string& text);
    CComPtr<IAnchorList> AnchorList() const;
    CWaveView* WaveView() const;
    // Anchors change only when the wave may: no task runs, no window of the document plays.
    bool MayEdit() const;
    // The anchor behind row `item`; a stale key refills the pane and gives null.
    CComPtr<IBaseAnchor> AnchorAt(int item);
    bool InitTimeString(CTimeString& setup) const;
    void Bracket(UINT descriptionId, bool begin);

    CListCtrl list_;
    bool markers_ = true;
    CView* view_ = nullptr;
    // The texts of one row: name, then the time columns.
    struct Row {
        std::vector<std::string> texts;
        LONGLONG position = 0;
    };
    // False when the anchor is gone or belongs to the other pane.
    bool RowOf(IAnchorList* anchors, LONGLONG key, CTimeString& time, Row* row) const;
    void ShowRow(int item, const Row& row);
    void Update(IAnchorList* anchors, LONGLONG key, CTimeString& time);

    std::vector<Record> records_;  // one per row, in row order; item data: the key
    // What the rows show: the list, its state then, and the time format used.
    CComPtr<IAnchorList> shown_;
    CComPtr<IUnknown> shownMark_;
    std::vector<std::int64_t> format_;
};
