// The batch-processing wizard's document. A batch job lives only as long as its
// window: it is never saved or loaded.
#pragma once

#include "wizards/WizardDoc.h"

class CBatchWizDoc : public CWizardDoc {};
