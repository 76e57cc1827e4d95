// The disc's CD-Text (dialog 407): ten fields, the genre from the fixed CD-Text list.
#pragma once

#include <array>
#include <string>

#include "cd/CDProjectFile.h"
#include "platform/ui/Dialog.h"

class CCDPropertiesDlg : public CDialog {
public:
    static constexpr int kGenreList = 1124;
    // The CD-Text genre codes' names, in code order.
    static const std::array<const char*, 29>& GenreNames();
    // The first name that begins with `genre`, case-insensitive; 0 ("Not used") when none.
    static int GenreIndex(const std::string& genre);

    // OK writes every field of `text`; Cancel leaves it alone.
    explicit CCDPropertiesDlg(CCDTextInfo* text);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CCDTextInfo* text_;
};
