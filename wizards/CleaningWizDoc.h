// The restoration wizard's document.
#pragma once

#include "wizards/WizardDoc.h"

class CCleaningWizDoc : public CWizardDoc {};
