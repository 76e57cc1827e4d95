/*
 * Base page factory: appends no page, registers no step and returns false.
 */
#include "services/WizardDoc.h"

bool CWizardDoc::CreatePages(std::vector<CWizardPage*>*, CWizardMgr*) { return false; }
