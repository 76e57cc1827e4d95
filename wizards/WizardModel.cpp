/*
 * Computes the frame's fixed geometry and runs the page sequence. The model owns and deletes its
 * pages, keeps one current page, and tells the frame which page to show, which header step to
 * select and how the back and next buttons look. Switches go through SetActivePage, which
 * deactivates the old page before activating the new one; button and header clicks go to the
 * current page or become such a switch.
 */
#include "wizards/WizardModel.h"

#include <algorithm>

#include "platform/ui/Resources.h"
#include "services/WizardPage.h"

WizardLayout LayOutWizard(int cx, int cy) {
    WizardLayout layout{};
    // For an 800×600 frame: header 15,15–785,540, next 685,555–785,585, back 570,555–670,585.
    layout.header = RECT{15, 15, 15 + (cx - 30), 15 + (cy - 75)};
    layout.next = RECT{cx - 115, cy - 45, cx - 115 + 100, cy - 45 + 30};
    layout.back = RECT{cx - 230, cy - 45, cx - 230 + 100, cy - 45 + 30};
    // For the same frame, 27,47–773,528: 12 inside the header and a further 20 below its top.
    layout.pageArea = RECT{15 + 12, 15 + 12 + 20, cx - 15 - 12, cy - 60 - 12};
    return layout;
}

WizardPagePlace PlaceWizardPage(const RECT& area, int cx, int cy, SIZE natural, bool fillsArea, int scrollBar) {
    if (fillsArea) return {area, natural};
    // A bar taking from a page cut the other way would cut it this way too.
    SIZE shown = natural;
    // A 500×900 page in a 400-high area gets the bar's width added to its width.
    if (natural.cy > area.Height()) shown.cx += scrollBar;
    if (natural.cx > area.Width()) shown.cy += scrollBar;
    const int width = std::min<int>(shown.cx, area.Width());
    const int height = std::min<int>(shown.cy, area.Height());
    // Centred in the whole frame, not in the area, but never left of or above the area, and
    // clipped to the area's size.
    const int x = std::max<int>((cx - shown.cx) / 2, area.left);
    const int y = std::max<int>((cy - shown.cy) / 2, area.top);
    return {RECT{x, y, x + width, y + height}, natural};
}

std::array<RECT, 4> WizardBands(int cx, int cy) {
    // Left, right, top and bottom margin strips, matching LayOutWizard's margins of 15 and 60.
    return {RECT{0, 0, 15, cy}, RECT{cx - 15, 0, cx, cy}, RECT{0, 0, cx, 15}, RECT{0, cy - 60, cx, cy}};
}

CWizardModel::~CWizardModel() {
    for (CWizardPage* page : m_pages) delete page;
}

bool CWizardModel::MakeFirstPageCurrent() {
    m_pCurrent = m_pages.empty() ? nullptr : m_pages.front();
    return m_pCurrent != nullptr;
}

CWizardPage* CWizardModel::FindPage(int pageId) const {
    for (CWizardPage* page : m_pages)
        if (page->GetPageID() == pageId) return page;
    return nullptr;
}

void CWizardModel::AddStep(int pageId, const std::string& title) {
    m_pFrame->AddHeaderStep(title);
    m_steps.push_back(pageId);
}

bool CWizardModel::SetActivePage(int pageId) {
    // Runs before the lookup, so an unknown id still deactivates the current page, which then
    // stays current.
    if (m_pCurrent) m_pCurrent->OnKillActive();
    CWizardPage* page = FindPage(pageId);
    if (!page) return false;
    if (m_pCurrent) m_pFrame->ShowPage(m_pCurrent, false, false);
    m_pCurrent = page;
    page->OnSetActive();
    m_pFrame->InvalidateAll();
    // The page may have moved on by itself in OnSetActive.
    if (m_pCurrent != page) return true;
    m_pFrame->ShowPage(page, true, true);
    UpdateButtons();
    const auto step = std::find(m_steps.begin(), m_steps.end(), m_pCurrent->GetPageID());
    if (step != m_steps.end()) m_pFrame->SelectHeaderStep(int(step - m_steps.begin()));
    page->OnShown();
    return true;
}

void CWizardModel::UpdateButtons() {
    if (!m_pCurrent) return;
    std::string caption;
    int image = 0;
    // When the page gives no caption of its own, the default text and image are used.
    if (!m_pCurrent->GetNextCaption(&caption, &image)) {
        caption = LoadResString(kNextCaption);
        image = kNextImage;
    }
    m_pFrame->SetButtons(m_pCurrent->m_bBackEnabled, m_pCurrent->m_bNextEnabled, caption, image);
}

void CWizardModel::Close() { m_pFrame->CloseFrame(); }

void CWizardModel::OnHeaderClick(int index) {
    if (index < 0 || index >= int(m_steps.size())) return;
    CWizardPage* page = FindPage(m_steps[std::size_t(index)]);
    if (!page) return;
    // A step that cannot be jumped to re-activates the current page instead.
    if (page->CanJumpTo())
        SetActivePage(page->GetPageID());
    else if (m_pCurrent)
        SetActivePage(m_pCurrent->GetPageID());
}

void CWizardModel::OnNextClicked() {
    if (m_pCurrent) m_pCurrent->OnNext();
}

void CWizardModel::OnBackClicked() {
    if (m_pCurrent) m_pCurrent->OnBack();
}

void CWizardModel::ForwardUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    for (CWizardPage* page : m_pages) page->OnUpdate(sender, hint, hintObject);
}

void CWizardModel::OnFrameDestroying() {
    if (m_pCurrent) m_pCurrent->OnKillActive();
}

void CWizardModel::LayOutPages(int cx, int cy) {
    const RECT area = LayOutWizard(cx, cy).pageArea;
    for (CWizardPage* page : m_pages) {
        // Every page is hidden first; pages without a window are not placed, and only the current
        // one is shown again.
        m_pFrame->ShowPage(page, false, false);
        if (!m_pFrame->PageHasWindow(page)) continue;
        m_pFrame->PlacePage(page, PlaceWizardPage(area, cx, cy, page->GetNaturalSize(), page->FillsPageArea(),
                                                  m_pFrame->ScrollBarWidth()));
        if (page == m_pCurrent) m_pFrame->ShowPage(page, true, false);
    }
}
