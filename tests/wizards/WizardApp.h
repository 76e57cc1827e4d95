// A headless application with the framework's main frame and one wizard template
// (documents from `makeDocument`, shown in a CWizardView inside a plain MDI child).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "wizards/WizardView.h"

namespace wizardtest {

// Call through ASSERT_NO_FATAL_FAILURE.
inline void StartWizardApp(std::unique_ptr<CWinApp>& app, CDocTemplate*& wizardTemplate, UINT templateId,
                           std::function<CDocument*()> makeDocument) {
    app = std::make_unique<CWinApp>("Sonavelle");
    app->m_pszProfileName = "Sonavelle Ferrow Edition 6";
    app->SetRegistryKey("Brimwick");
    auto wizard = std::make_unique<CMultiDocTemplate>(
        templateId, std::move(makeDocument), [] { return static_cast<CFrameWnd*>(new CMDIChildWnd); },
        [] { return static_cast<CView*>(new CWizardView); });
    wizardTemplate = wizard.get();
    app->AddDocTemplate(std::move(wizard));
    auto* main = new CMDIFrameWnd;
    ASSERT_TRUE(main->LoadFrame(128));
    main->ShowWindow(SW_SHOW);
    app->m_pMainWnd = main;
}

inline void EndWizardApp(std::unique_ptr<CWinApp>& app) {
    if (app && app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    app.reset();
}

}  // namespace wizardtest
