// The dialogs' host on wx: the colour dialog, fontconfig's families through wx's font
// enumerator, list views and the edit caret.
#pragma once

#include "cover/CoverDialogs.h"

class wxListCtrl;

namespace cover {

// Report columns of the given widths, each at least as wide as its heading.
void SetReportColumns(wxListCtrl& list, const std::vector<std::pair<std::string, int>>& columns);

class WxCoverDialogHost : public ICoverDialogHost {
public:
    bool ChooseColour(CWnd* parent, COLORREF& colour) override;
    std::vector<std::string> FontFamilies() override;
    void ReplaceSelection(CWnd* edit, const std::string& text) override;
    void ShowColour(CWnd* button, COLORREF colour) override;
    void SetListColumns(CWnd* list, const std::vector<std::pair<std::string, int>>& columns) override;
    void SetListRows(CWnd* list, const std::vector<std::vector<std::string>>& rows) override;
    void SetListImages(CWnd* list, UINT bitmap, int size, COLORREF mask) override;
    int GetListMark(CWnd* list) override;
    void SetListMark(CWnd* list, int mark) override;
};

}  // namespace cover
