// The cover designer's about box: its picture, the program's version and the link to
// the maker's web site.
#pragma once

#include "platform/controls/link/HyperLink.h"
#include "platform/ui/Dialog.h"

namespace cover {

class CSplashScreen : public CDialog {
public:
    explicit CSplashScreen(CWnd* parent = nullptr);
    bool OnInitDialog() override;

private:
    CHyperLink m_link;
};

}  // namespace cover
