// The view of the wizard documents (restoration wizard and batch processing).
#pragma once

#include "platform/ui/Document.h"

class CWizardView : public CView {
public:
    CWizardView();

private:
    // A wizard window is never saved.
    void OnUpdateFileSave(CCmdUI* ui) { ui->Enable(false); }
};
