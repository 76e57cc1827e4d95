// The start dialog on the headless host with the real news control, fed by a loopback
// server the news address points at: the recent-file links, the shortened dialog, the
// build the news hears, the channel menu, what a chosen news item does (only web
// addresses leave the program, only "Update" downloads), and what follows a download.
#include "StartTestSupport.h"

#include "platform/controls/NewsControls.h"
#include "shell/StartDialog.h"
#include "shell/UpdateDlg.h"

namespace starttest {
namespace startdialogtest {
namespace {

using testcommon::LoopbackServer;

class StartDialog : public StartTest {
protected:
    NewsFeedControl* News(CStartDialog& d) { return static_cast<NewsFeedControl*>(d.GetNewsControl()); }
    // Until the news area is shown (the feed loaded and its event handled).
    bool WaitForNews(CStartDialog& d) {
        // Each step runs the host's pending work so the event posted by the feed's worker thread
        // is handled on this thread.
        return WaitUntil([&] { return !d.IsShortened(); }, [&] { host.RunPending(); });
    }
    // The dialog over `recent`, its opener recording, `user` working it.
    int Run(CStartDialog& d, const std::function<void(CStartDialog&)>& user) {
        // The opener replaces whatever would hand targets to the desktop: it records each target
        // and reports success, so tests can compare `opened` with what should have left the
        // program.
        d.opener = [this](const std::string& target) {
            opened.push_back(target);
            return true;
        };
        // The loopback servers speak plain http, so the update dialog is allowed both protocols
        // and writes into this test's own temp folder, which Downloaded() searches.
        d.prepareUpdate = [this](CUpdateDlg& update) {
            update.SetProtocols(net::Protocols::HttpAndHttps);
            update.SetTempRoot(dir);
        };
        return d.RunModalWindowAs([&](CDialog&) {
            d.SendMessage(WM_SHOWWINDOW, 1, 0);  // as the windowing layer shows it
            user(d);
        });
    }
    std::vector<std::string> opened;
};

TEST_F(StartDialog, TwoRecentFilesGiveTwoNamedLinksAndTheFirstEndsWithItsCommand) {
    // A StartCheck of 0 keeps the news from loading, so only the recent-file part of the dialog is
    // under test.
    SetProfile("Updates", "StartCheck", 0);
    CRecentFileList recent(8);
    recent.Add("/music/a<b & c.wav");
    recent.Add("/music/take.wav");
    CStartDialog d(&recent);
    const int result = Run(d, [&](CStartDialog& dlg) {
        // The file added last comes first, and slots without a file give links with an empty
        // target; the first path keeps its `<` and `&` unchanged.
        const std::vector<std::string> expected = {"/music/take.wav", "/music/a<b & c.wav", "", ""};
        for (int n = 0; n < 4; ++n) {
            CWnd* item = dlg.GetDlgItem(IDC_START_RECENT_FIRST + n);
            CComQIPtr<ILinkTextCtrl> link(item ? item->GetControlUnknown() : nullptr);
            ASSERT_TRUE(link);
            EXPECT_EQ(static_cast<LinkTextControl*>(link.p)->Parts().link, expected[std::size_t(n)]) << n;
        }
        // An empty link cannot be chosen.
        static_cast<LinkTextControl*>(CComQIPtr<ILinkTextCtrl>(dlg.GetDlgItem(1292)->GetControlUnknown()).p)->Click();
        // Clicking a filled link ends the modal run, so the result checked below comes from that
        // link rather than from OK or Cancel.
        static_cast<LinkTextControl*>(CComQIPtr<ILinkTextCtrl>(dlg.GetDlgItem(1290)->GetControlUnknown()).p)->Click();
    });
    EXPECT_EQ(result, 57616);
}

TEST_F(StartDialog, WithoutUpdateChecksTheDialogStaysShortAndNothingIsLoaded) {
    // The server would answer with a valid two-channel feed, so a connection count of zero shows
    // the dialog never asked for it.
    LoopbackServer server(Reply(TwoChannelFeed(9)), TwoChannelFeed(9));
    PointNewsAt(server.Url("/de_sonavelle6_ferrow.xml"));
    SetProfile("Updates", "StartCheck", 0);
    CStartDialog d(nullptr);
    Run(d, [&](CStartDialog& dlg) {
        EXPECT_EQ(dlg.GetNewsControl(), nullptr);
        EXPECT_TRUE(dlg.IsShortened());
        const RECT now = dlg.GetWindowRect();
        RECT heading = dlg.GetDlgItem(1283)->GetWindowRect();
        dlg.ScreenToClient(heading);
        // The shortened window is cut exactly at the top of the news heading, in client
        // coordinates.
        EXPECT_EQ(dlg.GetClientRect().bottom, heading.top) << "the client area ends where the news heading begins";
        EXPECT_LT(now.Height(), dlg.GetFullRect().Height());
        host.RunPending();
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(server.Connections(), 0);
}

// "Sofort aufnehmen" opens a new recording first; with no document open the record
// command (which needs a wave view) is disabled, the new recording is not.
TEST_F(StartDialog, RecordNowFollowsTheNewRecordingCommand) {
    SetProfile("Updates", "StartCheck", 0);
    app.AddCommand(ID_FILE_NEW_RECORDING, ID_FILE_NEW_RECORDING, [](UINT) {});
    CStartDialog d(nullptr);
    Run(d, [&](CStartDialog& dlg) {
        EXPECT_TRUE(dlg.GetDlgItem(1279)->IsWindowEnabled()) << "Neue Aufnahme";
        EXPECT_TRUE(dlg.GetDlgItem(1158)->IsWindowEnabled()) << "Sofort aufnehmen";
        EXPECT_FALSE(dlg.GetDlgItem(1281)->IsWindowEnabled()) << "a command nobody handles";
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
}

TEST_F(StartDialog, TheNewsHearsTheLargerOfTheIgnoredAndTheOwnBuild) {
    LoopbackServer server(Reply("<feed/>"), "<feed/>");
    PointNewsAt(server.Url());
    const LONG own = LONG(GetProductBuildNumber());
    // One ignored build below the program's own and one above it, so each side of the max is taken
    // once.
    for (int ignored : {int(own) - 1, int(own) + 500}) {
        SCOPED_TRACE(ignored);
        SetProfile("Updates", "IgnoreBuilds", ignored);
        CStartDialog d(nullptr);
        Run(d, [&](CStartDialog& dlg) {
            ASSERT_NE(News(dlg), nullptr);
            EXPECT_EQ(News(dlg)->Model().CurrentBuild(), std::max<LONG>(own, ignored));
            dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
        });
    }
}

TEST_F(StartDialog, ALoadedFeedShowsTheNewsAndItsChannelMenu) {
    LoopbackServer server(Reply(TwoChannelFeed(9)), TwoChannelFeed(9));
    PointNewsAt(server.Url("/de_sonavelle6_ferrow.xml"));
    CStartDialog d(nullptr);
    Run(d, [&](CStartDialog& dlg) {
        EXPECT_TRUE(dlg.IsShortened());
        // The dialog starts shortened and grows to its full height only once the loaded feed's
        // event has been handled.
        ASSERT_TRUE(WaitForNews(dlg));
        EXPECT_EQ(dlg.GetWindowRect().Height(), dlg.GetFullRect().Height());
        const MenuItem& menu = dlg.GetChannelMenu();
        ASSERT_EQ(menu.items.size(), 2u);
        EXPECT_EQ(menu.items[0].text, "Neuigkeiten");
        // Channel ids start at 1000 in feed order, so 1001, chosen below, is the second channel.
        EXPECT_EQ(menu.items[0].id, 1000u);
        EXPECT_EQ(menu.items[1].text, "Angebote");
        EXPECT_TRUE(menu.items[0].checked);
        EXPECT_FALSE(menu.items[1].checked);

        // The scripted host answers the next popup with this id, as if the user picked "Angebote"
        // from the "Mehr..." menu.
        host.SetNextPopupChoice(1001);
        dlg.SendMessage(WM_COMMAND, IDC_START_MORE, 0);
        EXPECT_EQ(host.LastPopupTexts(), (std::vector<std::string>{"Neuigkeiten", "Angebote"}));
        EXPECT_FALSE(dlg.GetChannelMenu().items[0].checked);
        EXPECT_TRUE(dlg.GetChannelMenu().items[1].checked);
        EXPECT_EQ(News(dlg)->Model().Current(), 1);
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    // The feed is fetched from exactly the path the news string was pointed at.
    EXPECT_NE(server.Request().find("GET /de_sonavelle6_ferrow.xml"), std::string::npos);
}

// A feed of one channel whose items are the rows of a table.
struct Row {
    const char* kind;
    const char* target;
    bool opened;
};
// Every item claims build 60000, and its kind and target are placed into the attributes as given.
std::string FeedOf(const std::vector<Row>& rows) {
    std::string feed = "<feed><channel name=\"Alles\">";
    for (const Row& r : rows)
        feed += std::string("<item kind=\"") + r.kind + "\" build=\"60000\" target=\"" + r.target + "\">x</item>";
    return feed + "</channel></feed>";
}

TEST_F(StartDialog, OnlyWebAddressesOfNewsLeaveTheProgramAndOnlyUpdatesDownload) {
    // Only absolute http or https addresses with no space and no leading option-like text reach
    // the opener; the lowercase "update" kind counts as an ordinary item, so its address is opened
    // and no download starts.
    const std::vector<Row> rows = {
        {"News", "http://example.org/n", true},        {"News", "https://example.org/s", true},
        {"update", "https://example.org/lower", true}, {"Offer", "file:///etc/passwd", false},
        {"News", "javascript:alert(1)", false},        {"News", "relative/path.html", false},
        {"News", "https://example.org/a b", false},    {"News", "-e https://example.org", false},
    };
    LoopbackServer server(Reply(FeedOf(rows)), FeedOf(rows));
    PointNewsAt(server.Url());
    CStartDialog d(nullptr);
    const int result = Run(d, [&](CStartDialog& dlg) {
        ASSERT_TRUE(WaitForNews(dlg));
        for (int i = 0; i < int(rows.size()); ++i) {
            SCOPED_TRACE(rows[std::size_t(i)].target);
            // Cleared per row so each expectation sees only what choosing that one row opened.
            opened.clear();
            News(dlg)->ChooseRow(i);
            EXPECT_EQ(opened, rows[std::size_t(i)].opened ? std::vector<std::string>{rows[std::size_t(i)].target}
                                                           : std::vector<std::string>{});
        }
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, IDCANCEL) << "news links leave the dialog open";
    // A modal prompt would be the update dialog, so its absence shows no row started a download.
    for (const auto& q : prompt.Asked()) EXPECT_NE(q.kind, ScriptedPrompt::Kind::Modal) << "no download was started";
}

class StartUpdate : public StartDialog {
protected:
    // A feed offering one update, served from `updates`, chosen in the dialog.
    int ChooseUpdate(LoopbackServer& updates) {
        // The row's opened flag is unused here; choosing this "Update" item starts the download
        // path instead of the opener.
        feed = FeedOf({{"Update", updates.Url("/pool/sonavelle_6.1.deb").c_str(), false}});
        // Kept as a member so the feed server outlives ChooseUpdate until the fixture ends.
        feedServer = std::make_unique<LoopbackServer>(Reply(feed), feed);
        PointNewsAt(feedServer->Url());
        CStartDialog d(nullptr);
        return Run(d, [&](CStartDialog& dlg) {
            ASSERT_TRUE(WaitForNews(dlg));
            News(dlg)->ChooseRow(0);
        });
    }
    // The update dialog as the user works it: "Herunterladen", then ticks until it ends.
    void DownloadWhenAsked() {
        // The next modal dialog the prompt meets is scripted: "Herunterladen" is pressed and the
        // dialog's timer is ticked until its worker has stopped.
        prompt.OperateModal([this](CDialog& d) {
            auto& update = dynamic_cast<CUpdateDlg&>(d);
            update.SendMessage(WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(WaitUntil([&] { return !update.IsRunning(); }, [&] { host.AdvanceTime(CUpdateDlg::kTimerMs); }));
        });
    }
    std::string Downloaded() const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.path().filename() == "sonavelle_6.1.deb") return e.path().string();
        return {};
    }
    std::string feed;
    std::unique_ptr<LoopbackServer> feedServer;
};

constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(StartUpdate, CancellingTheDownloadStillEndsTheDialog) {
    LoopbackServer updates(Reply("abc"), "abc");
    // The update dialog is answered with Cancel, yet the start dialog still ends with IDOK and
    // nothing is opened.
    prompt.AnswerModal(IDCANCEL);
    EXPECT_EQ(ChooseUpdate(updates), IDOK);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].id, IDD_UPDATE);
    EXPECT_TRUE(opened.empty());
}

TEST_F(StartUpdate, NoLeavesTheFileWhereItIsAndOpensNothing) {
    LoopbackServer updates(Reply("abc"), "abc");
    DownloadWhenAsked();
    prompt.AnswerMessage(IDNO);
    EXPECT_EQ(ChooseUpdate(updates), IDOK);
    EXPECT_TRUE(opened.empty());
    const std::string file = Downloaded();
    ASSERT_FALSE(file.empty());
    // After the download the user is asked once with the file's checksum, and answering No brings
    // a second notice that the file was kept.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_UPDATE_CHECKSUM, IDS_UPDATE_KEPT}));
    // Asked()[0] is the update dialog itself, so the checksum question is at index 1 and the kept
    // notice at index 2.
    const std::string question = prompt.Asked()[1].text;
    EXPECT_NE(question.find("sonavelle_6.1.deb"), std::string::npos) << question;
    // The three-byte body "abc" is reported as its size in the question.
    EXPECT_NE(question.find("(3 Bytes)"), std::string::npos) << question;
    // The digest the checksum question must quote for the served body.
    EXPECT_NE(question.find(kAbcSha256), std::string::npos) << question;
    EXPECT_NE(prompt.Asked()[2].text.find(file), std::string::npos) << "says where it is";
    EXPECT_FALSE(host.QuitRequested());
}

TEST_F(StartUpdate, YesHandsTheFileAloneToTheOpenerAndEndsTheProgram) {
    LoopbackServer updates(Reply("abc"), "abc");
    DownloadWhenAsked();
    prompt.AnswerMessage(IDYES);
    EXPECT_EQ(ChooseUpdate(updates), IDOK);
    const std::string file = Downloaded();
    ASSERT_FALSE(file.empty());
    // Answering Yes gives the opener the downloaded file and nothing else.
    EXPECT_EQ(opened, std::vector<std::string>{file});
    // The quit request is only seen after the pending work has run.
    host.RunPending();
    EXPECT_TRUE(host.QuitRequested());
}

}  // namespace
}  // namespace startdialogtest
}  // namespace starttest
