// CWizardPage: one page of a wizard, a borderless dialog identified by its template
// number. Pages decide their own navigation: they set their Back and Next flags, ask
// the manager to update the buttons, and activate the next page themselves. A page larger
// than the host's page area keeps its natural size and scrolls inside the area.
#pragma once

#include <map>
#include <string>

#include "platform/ui/AnchorLogic.h"
#include "platform/ui/BaseDialog.h"

class CView;
class CObject;
class CWizardDoc;
class CWizardMgr;

class CWizardPage : public CBaseDialog, public CAnchorLogic {
public:
    // The page's background, RGB(36, 93, 157).
    static constexpr COLORREF kBackgroundColor = 0x9D5D24;

    // The window is made by the host, not here.
    CWizardPage(UINT templateId, CWizardDoc* document, CWizardMgr* manager);

    // The dialog template number, which is also the page's id.
    virtual int GetPageID() = 0;
    // True: the host gives the page its whole page area instead of its natural size.
    virtual bool FillsPageArea() { return false; }
    virtual std::string GetStepText() { return {}; }
    // The page window's text.
    virtual std::string GetTitle() { return GetWindowText(); }
    // Whether a click on the step header may open this page.
    virtual bool CanJumpTo() { return true; }
    // True supplies the Next button's caption and the bitmap resource of its image.
    virtual bool GetNextCaption(std::string* caption, int* imageId) { return false; }
    virtual void OnSetActive() {}
    // After OnSetActive, once the page is shown: what may ask the user goes here, over
    // the page rather than over an empty wizard.
    virtual void OnShown() {}
    virtual void OnKillActive() {}
    virtual void OnBack() {}
    virtual void OnNext() {}
    // The view's OnUpdate, passed on.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {}

    // Derived pages call this first in their own OnInitDialog.
    bool OnInitDialog() override;
    // Enter (unless the focused control wants it) and Escape never end a page.
    bool PreTranslateMessage(MSG* msg) override;
    void OnSize(UINT type, int cx, int cy) override;

    // The control `id` gets the bold heading font.
    void SetHeading(int id);
    // Where the placeholder `id` of the layout lies (page client coordinates); the
    // placeholder goes, for a control the page makes itself.
    RECT TakePlaceholder(int id);
    // Puts `control`, made in place of placeholder `id`, where the placeholder stood in the
    // Tab order (made after the layout, it would come last).
    void TakePlaceholderTabPlace(CWnd& control, int id);

    // Set the flag, then let the manager update the buttons.
    void EnableNext(bool enable);
    void EnableBack(bool enable);

    // The client size the template gives the page, recorded when its window is made.
    SIZE GetNaturalSize() const { return m_naturalSize; }
    void SetNaturalSize(SIZE size) { m_naturalSize = size; }

    CWizardMgr* m_pManager;
    COLORREF m_backgroundColor = kBackgroundColor;
    CWizardDoc* m_pDocument;
    bool m_bBackEnabled = false;
    bool m_bNextEnabled = false;

private:
    SIZE m_naturalSize{};
    std::map<int, CWnd*> m_beforePlaceholder;  // the window before each placeholder taken
};
