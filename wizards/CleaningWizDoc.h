// The restoration wizard's document: audio that the wizard's pages import, clean,
// split into tracks and export.
#pragma once

#include "editor/AudioDoc.h"

class CCleaningWizDoc : public CAudioDoc {};
