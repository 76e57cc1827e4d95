// The print set-up: the toolkit's page set-up dialog, modal through the prompt seam.
#pragma once

#include "platform/ui/Dialog.h"

// The printer's page as the print set-up chose it, in the printer settings' terms.
struct PageSetup {
    bool landscape = false;
    // The paper upright, in tenths of a millimetre (A4 until the user chooses).
    int paperWidth = 2100;
    int paperLength = 2970;
    bool operator==(const PageSetup&) const = default;
};

class CPageSetupDialog : public CDialog {
public:
    explicit CPageSetupDialog(const PageSetup& setup, CWnd* parent = nullptr) : CDialog(0, parent), m_setup(setup) {}
    // The toolkit's dialog in place of a layout of ours (PageSetupDialogWx.cpp).
    int RunModalWindow() override;
    // What the dialog starts with; after IDOK, what the user chose.
    PageSetup m_setup;
};
