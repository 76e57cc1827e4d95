// The view of the wizard documents (restoration wizard and batch processing): a step
// header over the frame, one page at a time inside it, and Back and Next below. The
// rules live in CWizardModel; the view gives them windows.
#pragma once

#include "platform/com/Com.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Document.h"
#include "platform/ui/UiHost.h"
#include "wizards/WizardModel.h"

struct IButtonCtrl;
struct IStepListCtrl;
struct ControlEvent;

class CWizardView : public CView, public CWizardModel, private IWizardFrame {
public:
    static constexpr int kHeaderId = 100;
    static constexpr int kNextId = 101;
    static constexpr int kBackId = 102;

    CWizardView();
    ~CWizardView() override;

    IStepListCtrl* GetHeader() const { return m_pHeader; }
    IButtonCtrl* GetNextButton() const { return m_pNext; }
    IButtonCtrl* GetBackButton() const { return m_pBack; }
    CWnd& GetNextWindow() { return m_wndNext; }
    CWnd& GetBackWindow() { return m_wndBack; }

    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    bool OnEraseBkgnd(CDC* dc) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

private:
    // IWizardFrame
    void AddHeaderStep(const std::string& title) override;
    void SelectHeaderStep(int index) override;
    void SetButtons(bool backEnabled, bool nextEnabled, const std::string& nextCaption, int nextImage) override;
    bool PageHasWindow(CWizardPage* page) override;
    void PlacePage(CWizardPage* page, const WizardPagePlace& place) override;
    int ScrollBarWidth() override { return GetUiHost().ScrollBarWidth(); }
    void ShowPage(CWizardPage* page, bool show, bool activate) override;
    void InvalidateAll() override { Invalidate(true); }
    void CloseFrame() override;

    void CreateButton(CAXControl& window, CComPtr<IButtonCtrl>& button, int id, UINT caption, UINT image);
    void OnHeaderEvent(const ControlEvent& event);
    // A wizard window is never saved.
    void OnUpdateFileSave(CCmdUI* ui) { ui->Enable(false); }

    CAXControl m_wndHeader;
    CAXControl m_wndBack;
    CAXControl m_wndNext;
    CComPtr<IStepListCtrl> m_pHeader;
    CComPtr<IButtonCtrl> m_pBack;
    CComPtr<IButtonCtrl> m_pNext;
    CAlphaBitmap m_band;
};
