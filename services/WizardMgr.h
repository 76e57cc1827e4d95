// CWizardMgr: what a wizard page may ask of the window that hosts it (the wizard view,
// the record dialog).
#pragma once

#include <string>

class CWizardMgr {
public:
    virtual ~CWizardMgr() = default;
    // Adds a step to the step header; `pageId` is the page the step opens.
    virtual void AddStep(int pageId, const std::string& title) = 0;
    // False when no page has that id.
    virtual bool SetActivePage(int pageId) = 0;
    // Enables Back and Next from the current page's flags.
    virtual void UpdateButtons() = 0;
    virtual void Close() = 0;
};
