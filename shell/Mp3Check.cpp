/*
 * Decides whether to offer the professional MP3 codec, performs its registration, and backs the
 * dialog that offers it. ShouldOfferMp3CodecRegistration reads the same profile setting that the
 * dialog's OnOK writes, so ticking "don't show again" silences the next check. OnOK calls
 * RegisterMp3Codec only for the first radio choice. RegisterMp3Codec writes the Drivers32 value
 * when the key opens, and otherwise either hands the registration program to the installed hook or
 * spawns it hidden and elevated.
 */
#include "shell/Mp3Check.h"

#include <filesystem>

#include "common/Registry.h"
#include "platform/ui/App.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "services/WarningBox.h"

namespace {

constexpr const char* kMp3Association = "Mp3Association";

// A function-local static; it stays empty until SetElevatedStart stores a function in it.
ElevatedStart& StartHook() {
    static ElevatedStart hook;
    return hook;
}

// A value of 1 means the offer was silenced; without an application object the setting reads as 0,
// so the offer stays active.
int Mp3AssociationSetting() {
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(kWarnings, kMp3Association, 0)) : 0;
}

}  // namespace

std::string GetCodecFolder() { return win::GetInstallPrefix() + "/lib/codecs"; }

std::string GetCodecRegistrationProgram() { return win::GetProgramFolder() + "/elevard"; }

void SetElevatedStart(ElevatedStart start) { StartHook() = std::move(start); }

bool ShouldOfferMp3CodecRegistration() {
    if (Mp3AssociationSetting() == 1) return false;
    // The value is lower-cased before the search, so an entry such as "L3CodecP.acm" also counts
    // as already registered.
    const std::string current = win::ToLowerAscii(RegReadString(HKEY_LOCAL_MACHINE, kCodecDriversKey, kMp3CodecValue));
    if (current.find(kProMp3CodecFile) != std::string::npos) return false;
    // The error_code overload returns false for a missing or unreadable folder instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(GetCodecFolder() + "/" + kProMp3CodecFile, ec);
}

void RegisterMp3Codec() {
    CRegistry key;
    if (key.Open(HKEY_LOCAL_MACHINE, kCodecDriversKey, false) == ERROR_SUCCESS) {
        key.SetString(kMp3CodecValue, kProMp3CodecFile);
        return;
    }
    const std::string program = GetCodecRegistrationProgram();
    const std::vector<std::string> args = {"-mp3reg"};
    // An empty std::function tests false, so the default spawn runs unless a hook was set.
    if (StartHook()) {
        StartHook()(program, args);
        return;
    }
    win::SpawnOptions options;
    options.hidden = true;
    options.elevate = true;
    win::Spawn(program, args, options);
}

CMp3CheckDialog::CMp3CheckDialog(CWnd* parent) : CBaseDialog(IDD_MP3CHECK, parent) {
    // The check box starts from the stored setting.
    m_bDontShow = Mp3AssociationSetting();
}

bool CMp3CheckDialog::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    CheckDlgButton(IDC_USE_PRO_CODEC, m_nChoice == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_KEEP_SYSTEM_CODEC, m_nChoice == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_DONT_SHOW_AGAIN, m_bDontShow ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CMp3CheckDialog::OnOK() {
    // Without a window, the member values set by the caller are used as they stand.
    if (GetSafeHwnd()) {
        // If neither radio button is checked, m_nChoice keeps its previous value.
        if (IsDlgButtonChecked(IDC_USE_PRO_CODEC) == BST_CHECKED)
            m_nChoice = 0;
        else if (IsDlgButtonChecked(IDC_KEEP_SYSTEM_CODEC) == BST_CHECKED)
            m_nChoice = 1;
        m_bDontShow = IsDlgButtonChecked(IDC_DONT_SHOW_AGAIN) == BST_CHECKED ? 1 : 0;
    }
    if (m_nChoice == 0) RegisterMp3Codec();
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kWarnings, kMp3Association, m_bDontShow);
    CBaseDialog::OnOK();
}
