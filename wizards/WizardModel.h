// The wizard view's rules without its windows: where the header, the buttons and the
// pages go, and which page is current and what it is told. The view is its frame; tests
// give it a fake one and fake pages.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"
#include "services/WizardMgr.h"

class CObject;
class CView;
class CWizardPage;

// The background of the frame's bands, the header and the buttons, RGB(232, 238, 255).
constexpr COLORREF kWizardFrameColor = 0xFFEEE8;

struct WizardLayout {
    RECT header;
    RECT next;
    RECT back;
    RECT pageArea;
};
// The frame's parts in a client area of cx × cy.
WizardLayout LayOutWizard(int cx, int cy);
// Where a page goes (`rect`) and the size its content is laid out in at least (`content`,
// its natural size): where the rect is smaller, the page scrolls inside it.
struct WizardPagePlace {
    RECT rect;
    SIZE content;
};
// The rect is the whole area when the page fills it; else the page's natural size, widened
// by `scrollBar` for the bar beside a page taller than the area (and heightened for one
// below a page wider than it), cut to the area and centred in the client area (truncating)
// but never left of or above the area.
WizardPagePlace PlaceWizardPage(const RECT& pageArea, int cx, int cy, SIZE natural, bool fillsArea, int scrollBar = 0);
// The four painted bands: left 15, right 15, top 15, bottom 60 pixels.
std::array<RECT, 4> WizardBands(int cx, int cy);

// What the model asks of the window around it.
class IWizardFrame {
public:
    virtual ~IWizardFrame() = default;
    virtual void AddHeaderStep(const std::string& title) = 0;
    virtual void SelectHeaderStep(int index) = 0;
    // Enables the two buttons and gives Next its caption and image (a bitmap id).
    virtual void SetButtons(bool backEnabled, bool nextEnabled, const std::string& nextCaption, int nextImage) = 0;
    virtual bool PageHasWindow(CWizardPage* page) = 0;
    virtual void PlacePage(CWizardPage* page, const WizardPagePlace& place) = 0;
    // The room a page's scroll bar takes.
    virtual int ScrollBarWidth() { return 0; }
    // `activate` also puts a shown page on top and gives it the focus.
    virtual void ShowPage(CWizardPage* page, bool show, bool activate) = 0;
    virtual void InvalidateAll() = 0;
    virtual void CloseFrame() = 0;
};

class CWizardModel : public CWizardMgr {
public:
    static constexpr UINT kNextCaption = 223;  // "Weiter"
    static constexpr UINT kBackCaption = 273;  // "Zurück"
    static constexpr int kNextImage = 287;
    static constexpr int kBackImage = 286;

    explicit CWizardModel(IWizardFrame* frame) : m_pFrame(frame) {}
    // Deletes the pages.
    ~CWizardModel() override;
    CWizardModel(const CWizardModel&) = delete;
    CWizardModel& operator=(const CWizardModel&) = delete;

    // Every page in creation order; the model owns them.
    std::vector<CWizardPage*>& GetPages() { return m_pages; }
    const std::vector<int>& GetSteps() const { return m_steps; }
    CWizardPage* GetCurrentPage() const { return m_pCurrent; }
    // The first page of the list becomes current; false (none current) when there is none.
    bool MakeFirstPageCurrent();
    CWizardPage* FindPage(int pageId) const;

    // CWizardMgr
    void AddStep(int pageId, const std::string& title) override;
    bool SetActivePage(int pageId) override;
    void UpdateButtons() override;
    void Close() override;

    // The frame's events.
    void OnHeaderClick(int index);
    void OnNextClicked();
    void OnBackClicked();
    void ForwardUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    // The window is going away: the current page is no longer active.
    void OnFrameDestroying();
    void LayOutPages(int cx, int cy);

private:
    IWizardFrame* m_pFrame;
    std::vector<CWizardPage*> m_pages;
    CWizardPage* m_pCurrent = nullptr;
    std::vector<int> m_steps;
};
