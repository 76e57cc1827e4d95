// CZoomBar: the main frame's toolbar with the waveform display's vertical
// magnification, a label and an editable combo box (layout 401, combo box 1098).
//
// The main frame creates it (Create with the frame, IDD_ZOOM_BAR, its style and bar
// id). The active wave view reads the percentage from it when the user picks or types
// one, and writes its display's percentage into it when it becomes active.
#pragma once

#include <string>

#include "platform/ui/BaseDialog.h"

class CZoomBar : public CDialogToolBar {
public:
    static constexpr UINT IDD = 401;
    static constexpr int kComboId = 1098;

    CZoomBar();
    ~CZoomBar() override;

    // Keys reach the combo box's edit field as typed: the bar takes none of them for
    // itself and lets them go on to the focused field.
    bool PreTranslateMessage(MSG* msg) override;

    // The percentage shown: the leading number of the combo box's text, at least 1;
    // 100 when the bar has no combo box.
    int GetVerticalZoom() const;
    // Shows `percent` ("250%"); nothing changes when the box shows exactly that already.
    void SetVerticalZoom(int percent);

    // The zoom bar of the program's main window, or null when it has none.
    static CZoomBar* FindMainZoomBar();

private:
    CWnd* Combo() const;
};
