// The CDDB page of the options sheet (534), its settings (profile section "CDDB"), and
// the album chooser (356) shown when a lookup finds several entries.
#pragma once

#include <string>
#include <vector>

#include "cd/CDDBParse.h"
#include "platform/ui/Dialog.h"

// The seven settings; the password comes from the secret store, never the profile.
struct CddbSettings {
    std::string server;
    int port = 80;
    int useProxy = 0;
    std::string proxyServer;
    std::string proxyUser;
    std::string proxyPassword;
    int proxyPort = 80;

    static constexpr const char* kDefaultServer = "gnudb.gnudb.org";
    // Reads them with their defaults; a password found in the profile in clear is moved
    // into the secret store and removed there.
    static CddbSettings Read();
    // Writes them in the page's order, "ProxyPassword" always empty; false when the
    // password is kept only until the program ends.
    bool Write() const;
};

class CFreeDBPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 534;
    enum {
        kServer = 1267, kPort = 1251, kUseProxy = 1266, kProxyServer = 1252, kProxyUser = 1253, kProxyPassword = 1254,
        kProxyPort = 1255, kPasswordNote = 1268
    };

    CFreeDBPage();
    bool OnInitDialog() override;
    // Refuses a port that is no whole number from 0 to 65535.
    bool OnKillActive() override;
    void OnOK() override;

    std::string m_strServer;
    int m_nPort;
    int m_bUseProxy;
    std::string m_strProxyServer;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    int m_nProxyPort;

private:
    void OnUseProxy();
    void EnableProxyFields();
    void OnChanged() { SetModified(true); }
};

class CChooseAlbumDlg : public CDialog {
public:
    static constexpr UINT IDD = 356;
    enum { kAlbums = 1139, kTracks = 1008 };

    explicit CChooseAlbumDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;

    std::vector<CCDDBRecord> m_records;  // in match order
    int m_nChosen = 0;

private:
    void OnSelChange();
    void ShowTracks();
};
