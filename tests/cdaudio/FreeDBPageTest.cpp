// The CDDB options page and the album chooser on the headless host: the settings with
// their defaults, the proxy fields following the check box, the password kept in the
// Secret Service (a fake here) and never in the hive file, and the move of a clear one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cd/FreeDBPage.h"
#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "platform/win/Registry.h"
#include "tests/cdaudio/CdReadUiSupport.h"
#include "tests/common/Files.h"

namespace freedbpagetest {
namespace {

using namespace cdaudiotest;

// Reads the whole current-user hive file as text, so a test can search it for a password; a find
// result of npos means the string is in no key or value of the file.
std::string HiveText() { return testcommon::ReadWholeFile(RegHivePath(Hive::CurrentUser)); }

// Writes one string value straight into the CDDB key under the product key, without going through
// CddbSettings, so a test can plant a value the way an older profile might hold it.
void WriteProfile(const std::string& name, const std::string& value) {
    CRegistry key;
    key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\CDDB", false);
    key.SetString(name, value);
}

class FreeDBPageTest : public CdReadUiTest {};

// A fresh page shows the default server and port 80 for both ports, with the proxy unchecked, its
// four fields disabled and the page unmodified; checking the box and sending its command enables
// the fields and marks the page modified.
TEST_F(FreeDBPageTest, DefaultsAndTheProxyFieldsFollowTheCheckBox) {
    CFreeDBPage page;
    ASSERT_TRUE(page.Create(CFreeDBPage::IDD));
    EXPECT_EQ(page.GetDlgItemText(CFreeDBPage::kServer), CddbSettings::kDefaultServer);
    EXPECT_EQ(page.GetDlgItemText(CFreeDBPage::kPort), "80");
    EXPECT_EQ(page.GetDlgItemText(CFreeDBPage::kProxyPort), "80");
    EXPECT_EQ(page.IsDlgButtonChecked(CFreeDBPage::kUseProxy), BST_UNCHECKED);
    const int proxyFields[] = {CFreeDBPage::kProxyServer, CFreeDBPage::kProxyUser, CFreeDBPage::kProxyPassword,
                               CFreeDBPage::kProxyPort};
    // Streaming the id names the failing control in the message.
    for (int id : proxyFields) EXPECT_FALSE(page.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_FALSE(page.IsModified());
    page.CheckDlgButton(CFreeDBPage::kUseProxy, BST_CHECKED);
    // CheckDlgButton only changes the check state, and the page's handler runs only on this
    // command; a wParam of the bare id equals MAKEWPARAM(id, BN_CLICKED), because BN_CLICKED is 0.
    page.SendMessage(WM_COMMAND, CFreeDBPage::kUseProxy, 0);
    for (int id : proxyFields) EXPECT_TRUE(page.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_TRUE(page.IsModified());
    page.DestroyWindow();
}

TEST_F(FreeDBPageTest, ThePasswordGoesToTheSecretStoreAndNeverIntoTheHive) {
    {
        // The page lives in its own scope and is destroyed before the checks, so the values read
        // below come from the stored settings and not from the live window.
        CFreeDBPage page;
        ASSERT_TRUE(page.Create(CFreeDBPage::IDD));
        page.SetDlgItemText(CFreeDBPage::kServer, "cddb.example");
        page.SetDlgItemText(CFreeDBPage::kPort, "8880");
        page.CheckDlgButton(CFreeDBPage::kUseProxy, BST_CHECKED);
        page.SetDlgItemText(CFreeDBPage::kProxyServer, "proxy.example");
        page.SetDlgItemText(CFreeDBPage::kProxyUser, "anna");
        page.SetDlgItemText(CFreeDBPage::kProxyPassword, "geheim-123");
        page.SetDlgItemText(CFreeDBPage::kProxyPort, "3128");
        // OnKillActive must accept the fields before OnOK; the checks below expect the values to
        // be stored after that OnOK call.
        ASSERT_TRUE(page.OnKillActive());
        page.OnOK();
        page.DestroyWindow();
    }
    // The store keys the password by the pair of proxy server and user.
    EXPECT_EQ((secrets.secrets[{"proxy.example", "anna"}]), "geheim-123");
    EXPECT_EQ(HiveText().find("geheim-123"), std::string::npos);
    // Read returns the hive fields together with the password fetched from the store.
    const CddbSettings read = CddbSettings::Read();
    EXPECT_EQ(read.server, "cddb.example");
    EXPECT_EQ(read.port, 8880);
    EXPECT_EQ(read.useProxy, 1);
    EXPECT_EQ(read.proxyServer, "proxy.example");
    EXPECT_EQ(read.proxyUser, "anna");
    EXPECT_EQ(read.proxyPassword, "geheim-123");
    EXPECT_EQ(read.proxyPort, 3128);
    // The page shows it again (as bullets on screen).
    CFreeDBPage again;
    // This page is never created, yet its member already holds the password, so the stored
    // settings are loaded at construction.
    EXPECT_EQ(again.m_strProxyPassword, "geheim-123");
}

TEST_F(FreeDBPageTest, AClearPasswordInTheProfileMovesIntoTheStore) {
    WriteProfile("ProxyServer", "proxy.example");
    WriteProfile("ProxyUser", "anna");
    WriteProfile("ProxyPassword", "alt-geheim");
    // This Read moves the clear password into the store and off the hive; the checks on the next
    // two lines depend on it having run first.
    EXPECT_EQ(CddbSettings::Read().proxyPassword, "alt-geheim");
    EXPECT_EQ((secrets.secrets[{"proxy.example", "anna"}]), "alt-geheim");
    EXPECT_EQ(HiveText().find("alt-geheim"), std::string::npos);
}

TEST_F(FreeDBPageTest, WithoutASecretServiceThePasswordLastsOnlyThisRun) {
    secrets.available = false;
    CddbSettings s;
    s.proxyServer = "proxy.example";
    s.proxyUser = "anna";
    s.proxyPassword = "nur-jetzt";
    // Write reports false because the store is unavailable, but the password is still returned by
    // Read within this run and is never written to the hive.
    EXPECT_FALSE(s.Write());
    EXPECT_EQ(CddbSettings::Read().proxyPassword, "nur-jetzt");
    EXPECT_EQ(HiveText().find("nur-jetzt"), std::string::npos);
    CFreeDBPage page;
    ASSERT_TRUE(page.Create(CFreeDBPage::IDD));
    EXPECT_EQ(page.GetDlgItemText(CFreeDBPage::kPasswordNote),
              "Kein Schlüsselbund erreichbar: das Passwort gilt nur, bis das Programm beendet wird.");
    page.DestroyWindow();
}

TEST_F(FreeDBPageTest, APortOutsideTheRangeKeepsThePage) {
    for (const char* typed : {"65536", "-1", "achtzig", ""}) {
        CFreeDBPage page;
        ASSERT_TRUE(page.Create(CFreeDBPage::IDD));
        page.SetDlgItemText(CFreeDBPage::kProxyPort, typed);
        // A value above 65535, a negative number, text and an empty field are each refused, which
        // keeps the user on the page.
        EXPECT_FALSE(page.OnKillActive()) << typed;
        page.DestroyWindow();
    }
    // Each refusal shows one message, so the four inputs give four recorded message ids; a new
    // page per input keeps one refusal per page.
    EXPECT_EQ(prompt.MessageIds().size(), 4u);
}

TEST_F(FreeDBPageTest, TheChooserShowsTheTracksOfTheChosenEntry) {
    CChooseAlbumDlg chooser;
    CCDDBRecord a, b;
    // Both entries have the same title, so only the track list shows which index is chosen.
    a.title = b.title = "Same";
    a.trackTitles = {"a1", "a2"};
    b.trackTitles = {"b1"};
    chooser.m_records = {a, b};
    ASSERT_TRUE(chooser.Create(CChooseAlbumDlg::IDD));
    CWnd* albums = chooser.GetDlgItem(CChooseAlbumDlg::kAlbums);
    CWnd* tracks = chooser.GetDlgItem(CChooseAlbumDlg::kTracks);
    EXPECT_EQ(albums->GetCount(), 2);
    EXPECT_EQ(albums->GetLBText(1), "Same");
    EXPECT_EQ(tracks->GetCount(), 2);
    EXPECT_EQ(chooser.m_nChosen, 0);
    albums->SetCurSel(1);
    // SetCurSel sends no notification, so the test sends LBN_SELCHANGE itself; the handler then
    // updates m_nChosen and refills the track list.
    chooser.SendMessage(WM_COMMAND, MAKEWPARAM(CChooseAlbumDlg::kAlbums, LBN_SELCHANGE), 0);
    EXPECT_EQ(chooser.m_nChosen, 1);
    ASSERT_EQ(tracks->GetCount(), 1);
    EXPECT_EQ(tracks->GetLBText(0), "b1");
    chooser.DestroyWindow();
}

}  // namespace
}  // namespace freedbpagetest
