// The news control and the link text without a window: a feed loaded from a loopback
// server fires its event on the user-interface thread; broken feeds fire nothing; the
// channel calls; a chosen row fires the item; plain http only to the own machine; the
// link markup.
#include "StartTestSupport.h"

#include "platform/controls/NewsControls.h"
#include "shell/StartDialog.h"

namespace starttest {
namespace newscontroltest {
namespace {

using testcommon::LoopbackServer;

// The control hosted as the start dialog's layout places it, its events recorded.
class NewsControl : public StartTest {
protected:
    // Sinks for both news events are registered before anything loads, so every event the control
    // fires lands in events in order; the raw control pointer is used only until TearDown destroys
    // the dialog.
    void SetUp() override {
        StartTest::SetUp();
        ASSERT_TRUE(dialog.Create(IDD_START));
        for (DISPID id : {DISPID_NEWS_EVENT_LINK, DISPID_NEWS_EVENT_LOADED})
            dialog.AddEventSink(IDC_START_NEWS, id, [this](const ControlEvent& e) { events.push_back(e); });
        CWnd* item = dialog.GetDlgItem(IDC_START_NEWS);
        CComQIPtr<INewsFeedCtrl> news(item ? item->GetControlUnknown() : nullptr);
        ASSERT_TRUE(news);
        control = static_cast<NewsFeedControl*>(news.p);
    }
    void TearDown() override {
        dialog.DestroyWindow();
        StartTest::TearDown();
    }
    // Loads `url` and runs the posted work until the worker has ended.
    void LoadAndWait(const std::string& url) {
        CComBSTR address(url);
        ASSERT_EQ(control->Load(address), S_OK);
        control->WaitForLoad();
        // Events are posted to the interface thread, so they arrive only when the host runs its
        // pending work after the worker has finished.
        host.RunPending();
    }
    CDialog dialog{IDD_START};
    NewsFeedControl* control = nullptr;
    std::vector<ControlEvent> events;
};

TEST_F(NewsControl, ALoadedFeedFiresItsChannelCountOnTheInterfaceThread) {
    // The same feed text serves as reply and body; it has two channels, and the loaded event
    // carries that count as a 16-bit integer.
    LoopbackServer server(Reply(TwoChannelFeed(7)), TwoChannelFeed(7));
    CComBSTR address(server.Url("/de_sonavelle6_ferrow.xml"));
    ASSERT_EQ(control->Load(address), S_OK);
    control->WaitForLoad();
    EXPECT_TRUE(events.empty()) << "nothing fires on the worker";
    host.RunPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dispid, DISPID_NEWS_EVENT_LOADED);
    EXPECT_EQ(events[0].args[0].vt, VT_I2);
    EXPECT_EQ(events[0].Long(0), 2);

    // Channels are numbered from zero: with two channels index 1 is the last valid one, and index
    // 2 is rejected by both the name getter and SelectChannel.
    LONG count = 0, current = -1;
    EXPECT_EQ(control->GetChannelCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(control->GetCurrentChannel(&current), S_OK);
    EXPECT_EQ(current, 0);
    BSTR name = nullptr;
    ASSERT_EQ(control->GetChannelName(1, &name), S_OK);
    EXPECT_EQ(BstrToUtf8(name), "Angebote");
    // The returned BSTR belongs to the caller, hence SysFreeString.
    SysFreeString(name);
    EXPECT_EQ(control->GetChannelName(2, &name), E_INVALIDARG);
    EXPECT_EQ(control->SelectChannel(2), E_INVALIDARG);
    EXPECT_EQ(control->SelectChannel(1), S_OK);
    EXPECT_EQ(control->GetCurrentChannel(&current), S_OK);
    EXPECT_EQ(current, 1);
}

TEST_F(NewsControl, AFeedThatDoesNotLoadFiresNothing) {
    // big holds news::kMaxFeedBytes spaces plus the surrounding markup, so it exceeds the limit by
    // the markup's length although it is otherwise a well-formed feed.
    const std::string big = "<feed><channel name=\"x\">" + std::string(news::kMaxFeedBytes, ' ') + "</channel></feed>";
    struct Case {
        const char* what;
        std::string head, body;
    };
    const Case cases[] = {
        {"malformed", Reply("<feed><channel>"), "<feed><channel>"},
        {"not a feed", Reply("<html/>"), "<html/>"},
        {"over 1 MiB", Reply(big), big},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", ""},
    };
    // Each case gets its own server and load; because events is never cleared here, an event fired
    // by one case would also fail every case after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.head, c.body);
        LoadAndWait(server.Url("/feed.xml"));
        EXPECT_TRUE(events.empty());
    }
    // Nobody listening there.
    LoadAndWait("http://127.0.0.1:1/feed.xml");
    EXPECT_TRUE(events.empty());
}

TEST_F(NewsControl, PlainHttpIsFetchedOnlyFromTheOwnMachine) {
    struct Case {
        const char* address;
        bool plain;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/feed.xml", true}, {"http://localhost/feed.xml", true},
        {"http://[::1]:80/f", true},              {"HTTP://LOCALHOST:1/f", true},
        {"http://127.0.0.1.example.org/f", false}, {"http://localhost.example.org/f", false},
        {"http://example.org/feed.xml", false},   {"https://127.0.0.1/feed.xml", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NewsFeedControl::AllowsPlainHttp(c.address), c.plain) << c.address;
}

TEST_F(NewsControl, AChosenRowFiresItsItemAndOldUpdatesAreNotShown) {
    LoopbackServer server(Reply(TwoChannelFeed(7)), TwoChannelFeed(7));
    // Build 6 sees both items while build 7 hides the update of build 7; events is cleared so each
    // round counts from its own loaded event.
    for (LONG build : {6, 7}) {
        SCOPED_TRACE(build);
        events.clear();
        control->SetCurrentBuild(build);
        LoadAndWait(server.Url());
        ASSERT_EQ(events.size(), 1u);
        const auto visible = control->Model().Visible();
        ASSERT_EQ(visible.size(), build < 7 ? 2u : 1u) << "an update of build 7 shows only below build 7";
        // Rows are 18 pixels high; a click below the last row chooses nothing.
        const int rows = int(visible.size());
        // With 2 rows of 18 pixels a click at y = 38 is below the last row and fires nothing,
        // while y = 21 falls in row 2; with 1 row the same holds for y = 20 and y = 3.
        control->WindowMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, rows * NewsFeedModel::kRowHeight + 2), nullptr);
        EXPECT_EQ(events.size(), 1u);
        control->WindowMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, (rows - 1) * NewsFeedModel::kRowHeight + 3), nullptr);
        ASSERT_EQ(events.size(), 2u);
        const ControlEvent& chosen = events[1];
        EXPECT_EQ(chosen.dispid, DISPID_NEWS_EVENT_LINK);
        EXPECT_EQ(chosen.String(0), visible.back().target);
        EXPECT_EQ(chosen.String(1), visible.back().kind);
        EXPECT_EQ(chosen.Long(2), visible.back().build);
    }
}

TEST(LinkMarkup, TheLinkIsTheTextBetweenTheTagsTakenLiterally) {
    struct Case {
        const char* markup;
        const char* before;
        const char* link;
        const char* after;
    };
    const Case cases[] = {
        {"<a>take.wav</a>", "", "take.wav", ""},
        {"<a></a>", "", "", ""},
        {"<a>a<b & c.wav</a>", "", "a<b & c.wav", ""},
        {"<a>x</a>y</a>", "", "x</a>y", ""},
        {"Datei <a>x.wav</a> zuletzt", "Datei ", "x.wav", " zuletzt"},
        {"no link", "no link", "", ""},
    };
    // The cases show the split at the first <a> and the last </a>, with everything between them
    // kept as it is, and text without a tag landing wholly in before.
    for (const Case& c : cases) {
        const LinkTextParts parts = ParseLinkMarkup(c.markup);
        EXPECT_EQ(parts.before, c.before) << c.markup;
        EXPECT_EQ(parts.link, c.link) << c.markup;
        EXPECT_EQ(parts.after, c.after) << c.markup;
    }
}

}  // namespace
}  // namespace newscontroltest
}  // namespace starttest
