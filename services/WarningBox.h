// A notice the user can silence: "Diesen Hinweis nicht mehr zeigen" is remembered per
// notice under the profile section "Warnings".
#pragma once

#include <string>

#include "platform/ui/BaseDialog.h"

// The profile section of every silenced notice.
inline constexpr const char* kWarnings = "Warnings";

constexpr UINT IDD_WARNINGBOX = 106;
constexpr int IDC_DONT_SHOW_AGAIN = 513;
constexpr int IDC_NOTICE_TEXT = 514;

class CWarningBox : public CBaseDialog {
public:
    // Reads whether the user silenced the notice `key`.
    CWarningBox(const std::string& text, const std::string& key, CWnd* parent = nullptr);
    // Writes the choice back, whether or not the box was shown.
    ~CWarningBox() override;

    // Callers run the box only when this is true.
    bool ShouldShow() const { return m_bDontShow == 0; }
    bool OnInitDialog() override;
    void OnOK() override;

    int m_bDontShow = 0;  // check box 513
    std::string m_strText;
    std::string m_strKey;
};
