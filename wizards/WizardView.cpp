#include "wizards/WizardView.h"

CWizardView::CWizardView() { ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave); }
