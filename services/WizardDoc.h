// CWizardDoc: the document base of the wizards and of the audio document. It knows
// which pages a wizard has; the wizard view asks for them when its window is made.
#pragma once

#include <vector>

#include "platform/ui/Document.h"

class CWizardMgr;
class CWizardPage;

class CWizardDoc : public CDocument {
public:
    // A wizard document constructs its pages, appends them to `pages` in page order
    // (the view owns them from then on) and registers its steps with
    // CWizardMgr::AddStep. The base creates none and returns false.
    virtual bool CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager);
    // Called by the view once every page's window exists.
    virtual void OnPagesCreated() {}
};
