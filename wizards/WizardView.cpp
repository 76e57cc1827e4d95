/*
 * Gives CWizardModel's rules real windows: the view hands itself to the model as its IWizardFrame,
 * so the model's header, button and page calls land on the step-list control, the two button
 * controls and the page windows here. OnCreate builds the controls, has the document fill the
 * model's page list, creates the page windows, lays them out and shows the current page. OnSize
 * and OnDraw recompute LayOutWizard from the client size on every call. Control clicks and
 * document updates are forwarded to the model's handlers.
 */
#include "wizards/WizardView.h"

#include <algorithm>

#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/FrameControls.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "services/WizardDoc.h"
#include "services/WizardPage.h"

// The model's constructor only stores the frame pointer, so no frame call reaches the view while
// it is still being built.
CWizardView::CWizardView()
    : CWizardModel(this), m_wndHeader(CLSID_StepListCtrl), m_wndBack(CLSID_ButtonCtrl), m_wndNext(CLSID_ButtonCtrl) {
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave);
    ON_EVENT(kHeaderId, DISPID_STEP_EVENT_CLICK, OnHeaderEvent);
    AddEventSink(kNextId, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) { OnNextClicked(); });
    AddEventSink(kBackId, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) { OnBackClicked(); });
    // A 1×1 bitmap of the frame colour; each Draw below stretches its one pixel over a band.
    DibImage pixel;
    pixel.header.biWidth = 1;
    pixel.header.biHeight = 1;
    pixel.header.biBitCount = 24;
    // Pixels are stored blue, green, red; the fourth byte pads the 3-byte row to the 4 bytes a BMP
    // row needs.
    pixel.bits = {GetBValue(kWizardFrameColor), GetGValue(kWizardFrameColor), GetRValue(kWizardFrameColor), 0};
    const std::vector<BYTE> file = WriteBmpFile(pixel);
    m_band.LoadBmpFile(file.data(), file.size());
}

// The pages' windows are children of the view and went with it; the model deletes the objects.
CWizardView::~CWizardView() = default;

void CWizardView::CreateButton(CAXControl& window, CComPtr<IButtonCtrl>& button, int id, UINT caption, UINT image) {
    // If creation fails, `button` stays null and the styling below is skipped.
    if (window.Create(std::string(), WS_VISIBLE | WS_CHILD, RECT{}, this, id))
        button = CComQIPtr<IButtonCtrl>(window.GetControlUnknown());
    if (!button) return;
    button->SetCaption(CComBSTR(LoadResString(caption)));
    button->SetImagePosition(0);
    button->SetBackColor(kWizardFrameColor);
    button->SetFrameStyle(0);
    SetImageButtonBitmap(*this, id, image);
}

int CWizardView::OnCreate() {
    if (CView::OnCreate() == -1) return -1;
    if (m_wndHeader.Create(std::string(), WS_VISIBLE | WS_CHILD, RECT{}, this, kHeaderId))
        m_pHeader = CComQIPtr<IStepListCtrl>(m_wndHeader.GetControlUnknown());
    if (m_pHeader) {
        m_pHeader->SetBackColor(kWizardFrameColor);
        m_pHeader->SetImage(nullptr);
    }
    CreateButton(m_wndNext, m_pNext, kNextId, kNextCaption, kNextImage);
    CreateButton(m_wndBack, m_pBack, kBackId, kBackCaption, kBackImage);

    // A document of another type gives no pages, and OnPagesCreated is not called.
    auto* doc = dynamic_cast<CWizardDoc*>(GetDocument());
    if (doc) doc->CreatePages(&GetPages(), this);
    // A document without pages gets an empty wizard window.
    MakeFirstPageCurrent();
    // Each page's child-window id is its page id; the windows must exist before LayOutPages and
    // ShowPage, which act only on pages with a window.
    for (CWizardPage* page : GetPages()) page->CreateAsChild(UINT(page->GetPageID()), this);
    if (doc) doc->OnPagesCreated();
    const RECT client = GetClientRect();
    LayOutPages(client.Width(), client.Height());
    // With no current page, ShowPage returns at once.
    ShowPage(GetCurrentPage(), true, true);
    return 0;
}

void CWizardView::OnDestroy() {
    // Runs while the page windows still exist, before the base class tears the view down.
    OnFrameDestroying();
    CView::OnDestroy();
}

void CWizardView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    const WizardLayout layout = LayOutWizard(cx, cy);
    // The header keeps to the band above the page area: the windowing layer draws
    // siblings that overlap unreliably, and pages vanished under it.
    RECT header = layout.header;
    header.bottom = std::min(header.bottom, layout.pageArea.top);
    // The guards cover sizing before OnCreate has made the controls.
    if (m_wndHeader.GetSafeHwnd()) m_wndHeader.MoveWindow(header, false);
    if (m_wndNext.GetSafeHwnd()) m_wndNext.MoveWindow(layout.next, false);
    if (m_wndBack.GetSafeHwnd()) m_wndBack.MoveWindow(layout.back, false);
    LayOutPages(cx, cy);
}

void CWizardView::OnDraw(CDC* dc) {
    // The bands, and what the header would cover beneath the pages.
    const RECT client = GetClientRect();
    const WizardLayout layout = LayOutWizard(client.Width(), client.Height());
    // The strip the shortened header leaves uncovered: header bottom 80 and page top 60 give rows
    // 60 to 80; when the header ends above the page area, the strip is empty.
    const RECT underHeader{layout.header.left, std::min(layout.header.bottom, layout.pageArea.top), layout.header.right,
                           layout.header.bottom};
    for (const RECT& band : WizardBands(client.Width(), client.Height()))
        if (!band.IsEmpty()) m_band.Draw(dc, band.left, band.top, band.right, band.bottom, 0, 0, 1, 1);
    if (!underHeader.IsEmpty())
        m_band.Draw(dc, underHeader.left, underHeader.top, underHeader.right, underHeader.bottom, 0, 0, 1, 1);
}

bool CWizardView::OnEraseBkgnd(CDC* dc) {
    // Painting the bands here and returning true means the default erase is skipped.
    OnDraw(dc);
    return true;
}

void CWizardView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    ForwardUpdate(sender, hint, hintObject);
}

void CWizardView::AddHeaderStep(const std::string& title) {
    if (m_pHeader) m_pHeader->AddStep(CComBSTR(title));
}

void CWizardView::SelectHeaderStep(int index) {
    if (m_pHeader) m_pHeader->SetCurrentStep(index);
}

void CWizardView::SetButtons(bool backEnabled, bool nextEnabled, const std::string& nextCaption, int nextImage) {
    if (m_wndNext.GetSafeHwnd()) {
        m_wndNext.EnableWindow(nextEnabled);
        // Repaints so the enabled state shows at once.
        m_wndNext.Invalidate(true);
    }
    if (m_wndBack.GetSafeHwnd()) {
        m_wndBack.EnableWindow(backEnabled);
        m_wndBack.Invalidate(true);
    }
    if (m_pNext) m_pNext->SetCaption(CComBSTR(nextCaption));
    // The image is set even when the Next control has no interface.
    SetImageButtonBitmap(*this, kNextId, UINT(nextImage));
}

bool CWizardView::PageHasWindow(CWizardPage* page) { return page && page->GetSafeHwnd(); }

void CWizardView::PlacePage(CWizardPage* page, const WizardPagePlace& place) {
    page->SetContentSize(place.content);
    page->MoveWindow(place.rect, false);
}

void CWizardView::ShowPage(CWizardPage* page, bool show, bool activate) {
    if (!page || !page->GetSafeHwnd()) return;
    page->ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (show && activate) page->SetFocus();
}

void CWizardView::CloseFrame() {
    // Posting queues the close, so the frame closes only after the current handler returns.
    if (CFrameWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
}

// The event's first argument is taken as the step index.
void CWizardView::OnHeaderEvent(const ControlEvent& event) { OnHeaderClick(int(event.Long(0))); }
