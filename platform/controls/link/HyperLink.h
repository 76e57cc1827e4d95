// CHyperLink: a static text of a dialog turned into a link. It shows its text in link
// colours, underlines it under the mouse, shows the hand cursor and the target as a
// tooltip, and opens the target in the desktop's browser when clicked. Only web
// addresses are opened; failures are reported in a message box.
#pragma once

#include <functional>
#include <string>

#include "common/HyperLinkLogic.h"
#include "platform/ui/Wnd.h"

class CHyperLink : public CWnd {
public:
    // Underline modes.
    static constexpr int kUnderlineHover = -1, kUnderlineNever = 0, kUnderlineAlways = 1;
    static constexpr UINT_PTR kHoverTimer = 100;
    static constexpr UINT kHoverPeriodMs = 100;

    CHyperLink();

    // Takes the place of the static text `id` of `dialog`: the link gets its id, text,
    // place and alignment, and the static goes. The URL, when empty, becomes the text;
    // an empty text becomes the URL. False when the dialog has no such item.
    bool SubclassDlgItem(int id, CWnd* dialog);

    void SetURL(const std::string& url);
    const std::string& GetURL() const { return url_; }
    void SetColours(COLORREF link, COLORREF visited, COLORREF hover);
    void SetBackgroundColour(COLORREF colour);
    COLORREF GetBackgroundColour() const { return background_; }
    void SetUnderline(int mode);
    void SetAutoSize(bool fit) { fit_ = fit; }
    bool IsOver() const { return over_; }
    bool IsVisited() const { return visited_; }
    bool IsUnderlined() const;
    // The colour the text has now.
    COLORREF TextColour() const;

    // What a click does: open the URL; visited on success, else a beep and the error box.
    void Click();
    // Opens `url` with the desktop's browser; a result above 32 is success, otherwise
    // one of the codes of hyperlink::ErrorText. Anything but an http(s) address is
    // refused with `*refused` set.
    static int OpenURL(const std::string& url, bool* refused = nullptr);
    static constexpr const char* kOnlyWebAddresses = "Only web addresses (http, https) are opened.";

    // Where the mouse pointer is, in screen coordinates (the hover timer asks it).
    // Tests put their own in; by default the windowing layer's pointer.
    void SetCursorSource(std::function<POINT()> source) { cursor_ = std::move(source); }
    // A system colour of the windowing layer (COLOR_BTNFACE, COLOR_HIGHLIGHT).
    static COLORREF SystemColour(int index);
    static constexpr int kColorHighlight = 13, kColorBtnFace = 15;

    bool DestroyWindow() override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint(CDC* dc) override;
    bool OnEraseBkgnd(CDC* dc) override;

private:
    // The window's rectangle fitted to its text (when fitting is on and it has a window).
    void FitWindow();
    void UpdateLook();
    POINT CursorPos() const;

    hyperlink::Colours colours_;
    COLORREF background_;
    bool over_ = false;
    bool visited_ = false;
    int underline_ = kUnderlineHover;
    bool fit_ = true;
    std::string url_;
    hyperlink::HAlign align_ = hyperlink::HAlign::Left;
    bool centerImage_ = false;
    std::function<POINT()> cursor_;
};
