// The splash window of start-up (template 104, modeless, closed by its timer) and the
// about box (template 399, modal, closed by its button): the program's picture, its
// version and a link to the maker's web site. CPictureWnd draws one of the program's
// bitmaps in a dialog.
#pragma once

#include <string>

#include "platform/controls/link/HyperLink.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Bitmap.h"

constexpr UINT IDD_SPLASH = 104;
constexpr UINT IDD_ABOUTBOX = 399;
constexpr UINT_PTR kSplashTimer = 100;
constexpr UINT kSplashMs = 1500;
constexpr UINT IDS_NEWS_FEED = 290;
constexpr UINT IDS_MAKER_ADDRESS = 64201;
constexpr UINT IDS_NOTICE = 64202;

// A child window showing bitmap `id`, stretched to its size.
class CPictureWnd : public CWnd {
public:
    bool Create(UINT bitmapId, const RECT& rect, CWnd* parent);
    const CAlphaBitmap& Bitmap() const { return bitmap_; }
    void OnPaint(CDC* dc) override;
    bool OnEraseBkgnd(CDC*) override { return true; }
    bool Painted() const { return painted_; }

private:
    CAlphaBitmap bitmap_;
    bool painted_ = false;
};

// "Version 6.0 (build 123)" from a version "major.minor.build…".
std::string VersionLine(const std::string& version);

class CSplashScreen : public CBaseDialog {
public:
    explicit CSplashScreen(UINT templateId = IDD_ABOUTBOX, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    // The splash window goes when closed; the about box ends as usual.
    void OnCancel() override;
    // Shows the splash window and returns once it is painted on the screen: what the
    // program does next (building the main window) keeps the loop busy for a while.
    void ShowPainted();

    CHyperLink m_link;
    CPictureWnd m_picture, m_logo;

private:
    void OnCloseButton(const ControlEvent&) { EndDialog(IDOK); }
};
