/*
 * Keeps the CDDB lookup settings in the current user's profile, in a section below the product
 * key, and keeps the proxy password apart in a secret store. An options page edits these settings.
 * The page copies the settings into its members when constructed and puts them into the controls
 * in OnInitDialog. It takes them back in OnKillActive once both ports check out, and writes them
 * in OnOK. The album chooser lists the titles of m_records and the track titles of the chosen one.
 */
#include "cd/FreeDBPage.h"

#include <cstdlib>

#include "cd/CDDBSecret.h"
#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "platform/ui/App.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT IDS_PASSWORD_IN_KEYRING = 3381;
constexpr UINT IDS_PASSWORD_IN_MEMORY = 3382;

std::string CddbSection() { return std::string(kProductKey) + "\\CDDB"; }


}  // namespace

// Each value missing from the profile takes the default given here, such as port 80 and no proxy.
CddbSettings CddbSettings::Read() {
    CddbSettings s;
    CRegistry key;
    key.Open(HKEY_CURRENT_USER, CddbSection(), false);
    s.server = key.GetString("Server", kDefaultServer);
    s.port = int(key.GetDword("PortNumber", 80));
    s.useProxy = int(key.GetDword("UseProxy", 0));
    s.proxyServer = key.GetString("ProxyServer", "");
    s.proxyUser = key.GetString("ProxyUser", "");
    s.proxyPort = int(key.GetDword("ProxyPortNumber", 80));
    // A password still stored in clear is handed to the secret store and then deleted from the
    // profile, so the next Read finds it empty and skips this step.
    const std::string clear = key.GetString("ProxyPassword", "");
    if (!clear.empty()) {
        CddbKeepProxyPassword(s.proxyServer, s.proxyUser, clear);
        key.DeleteValue("ProxyPassword");
    }
    // Read back from the store under proxy server and user, so a password just moved comes in here
    // too.
    s.proxyPassword = CddbProxyPassword(s.proxyServer, s.proxyUser);
    return s;
}

bool CddbSettings::Write() const {
    CRegistry key;
    // Profile values are written only when the section opens; the password below is kept either
    // way.
    if (key.Open(HKEY_CURRENT_USER, CddbSection(), false) == ERROR_SUCCESS) {
        key.SetString("Server", server);
        key.SetDword("PortNumber", DWORD(port));
        key.SetDword("UseProxy", DWORD(useProxy));
        key.SetString("ProxyServer", proxyServer);
        key.SetString("ProxyUser", proxyUser);
        // Emptied on every write so Read never finds a clear password to move again.
        key.SetString("ProxyPassword", "");
        key.SetDword("ProxyPortNumber", DWORD(proxyPort));
    }
    // The result tells only whether the secret store kept the password.
    return CddbKeepProxyPassword(proxyServer, proxyUser, proxyPassword);
}

// ---- the page ------------------------------------------------------------------------

CFreeDBPage::CFreeDBPage() : CPropertyPage(IDD) {
    const CddbSettings s = CddbSettings::Read();
    m_strServer = s.server;
    m_nPort = s.port;
    m_bUseProxy = s.useProxy;
    m_strProxyServer = s.proxyServer;
    m_strProxyUser = s.proxyUser;
    m_strProxyPassword = s.proxyPassword;
    m_nProxyPort = s.proxyPort;
    ON_BN_CLICKED(kUseProxy, OnUseProxy);
    // An edit in any of the six text fields marks the page modified; the check box does so through
    // OnUseProxy.
    for (int id : {kServer, kPort, kProxyServer, kProxyUser, kProxyPassword, kProxyPort})
        AddControl(EN_CHANGE, UINT(id), UINT(id), [this](UINT) { OnChanged(); });
}

bool CFreeDBPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetDlgItemText(kServer, m_strServer);
    SetDlgItemText(kPort, std::to_string(m_nPort));
    CheckDlgButton(kUseProxy, m_bUseProxy ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kProxyServer, m_strProxyServer);
    SetDlgItemText(kProxyUser, m_strProxyUser);
    SetDlgItemText(kProxyPassword, m_strProxyPassword);
    SetDlgItemText(kProxyPort, std::to_string(m_nProxyPort));
    SetDlgItemText(kPasswordNote, LoadResString(CddbSecretStore().Available() ? IDS_PASSWORD_IN_KEYRING : IDS_PASSWORD_IN_MEMORY));
    EnableProxyFields();
    // Cleared after filling the fields, so opening the page alone does not count as a change.
    SetModified(false);
    return true;
}

void CFreeDBPage::EnableProxyFields() {
    // Follows the check box as it is now, not m_bUseProxy, so a click shows at once.
    const bool on = IsDlgButtonChecked(kUseProxy) == BST_CHECKED;
    for (int id : {kProxyServer, kProxyUser, kProxyPassword, kProxyPort})
        if (CWnd* field = GetDlgItem(id)) field->EnableWindow(on);
}

void CFreeDBPage::OnUseProxy() {
    EnableProxyFields();
    SetModified(true);
}

bool CFreeDBPage::OnKillActive() {
    if (!GetSafeHwnd()) return true;
    long ports[2] = {0, 0};
    const int fields[2] = {kPort, kProxyPort};
    // Port first, then proxy port: the first field that is no whole number, or lies outside
    // 0…65535 like 70000, gets its message and the focus, and the page stays.
    for (int i = 0; i < 2; ++i) {
        const int id = fields[i];
        UINT message = 0;
        std::string text;
        const std::optional<long> typed = win::ParseTypedInteger(GetDlgItemText(id));
        ports[i] = typed.value_or(0);
        if (!typed) {
            message = AFX_IDP_PARSE_INT;
            text = LoadResString(AFX_IDP_PARSE_INT);
        } else if (ports[i] < 0 || ports[i] > 65535) {
            message = AFX_IDP_PARSE_INT_RANGE;
            text = FormatPercentArgs(LoadResString(AFX_IDP_PARSE_INT_RANGE), {"0", "65535"});
        }
        if (message) {
            AfxMessageBoxFormatted(message, text, MB_OK | MB_ICONEXCLAMATION);
            if (CWnd* field = GetDlgItem(id)) field->SetFocus();
            return false;
        }
    }
    // Members change only after both ports passed, so a refused page leaves all of them as before.
    m_strServer = GetDlgItemText(kServer);
    m_nPort = int(ports[0]);
    m_bUseProxy = IsDlgButtonChecked(kUseProxy) == BST_CHECKED ? 1 : 0;
    m_strProxyServer = GetDlgItemText(kProxyServer);
    m_strProxyUser = GetDlgItemText(kProxyUser);
    m_strProxyPassword = GetDlgItemText(kProxyPassword);
    m_nProxyPort = int(ports[1]);
    return true;
}

// Writes the members as OnKillActive last took them; the result of Write is not looked at.
void CFreeDBPage::OnOK() {
    CddbSettings s;
    s.server = m_strServer;
    s.port = m_nPort;
    s.useProxy = m_bUseProxy;
    s.proxyServer = m_strProxyServer;
    s.proxyUser = m_strProxyUser;
    s.proxyPassword = m_strProxyPassword;
    s.proxyPort = m_nProxyPort;
    s.Write();
}

// ---- the album chooser -----------------------------------------------------------------

CChooseAlbumDlg::CChooseAlbumDlg(CWnd* parent) : CDialog(IDD, parent) { ON_LBN_SELCHANGE(kAlbums, OnSelChange); }

bool CChooseAlbumDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CWnd* albums = GetDlgItem(kAlbums)) {
        albums->ResetContent();
        for (const CCDDBRecord& record : m_records) albums->AddString(record.title);
        albums->SetCurSel(m_nChosen);
    }
    ShowTracks();
    return true;
}

void CChooseAlbumDlg::OnSelChange() {
    // With no selection (GetCurSel below 0) the earlier choice stays.
    if (CWnd* albums = GetDlgItem(kAlbums); albums && albums->GetCurSel() >= 0) m_nChosen = albums->GetCurSel();
    ShowTracks();
}

void CChooseAlbumDlg::ShowTracks() {
    CWnd* tracks = GetDlgItem(kTracks);
    if (!tracks) return;
    tracks->ResetContent();
    // A choice outside m_records, such as the default 0 with no records, leaves the track list
    // empty.
    if (m_nChosen < 0 || std::size_t(m_nChosen) >= m_records.size()) return;
    for (const std::string& title : m_records[std::size_t(m_nChosen)].trackTitles) tracks->AddString(title);
}
