// The session view with the real display and track header (headless): the layout they
// ask for, the mixer's events coming back through the display, clips copied and pasted,
// Esc, and a take on the null input that ends when the display stops playing.
#include "SessionViewSupport.h"

#include "platform/controls/MultitrackCtrl.h"

namespace sessionviewcontrolstest {
namespace {

using namespace sessionview;
using namespace mtview;
using Clips = std::vector<std::pair<LONGLONG, LONGLONG>>;

class SessionViewControlsTest : public SessionViewTest {
protected:
    void SetUp() override {
        SessionViewTest::SetUp();
        // The real classes in place of the stand-ins, for this test only (SetUp puts the
        // stand-ins back before every test).
        RegisterMultitrackControls();
    }
};

TEST_F(SessionViewControlsTest, TheViewWorksWithTheRealDisplay) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    IMultitrackCtrl* display = view->GetDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(DisplayOf(doc), nullptr);  // not the stand-in
    ASSERT_NE(view->GetTrackHeader(), nullptr);

    // The display sits right of the header and below the ruler it asks for.
    LONG header = 0, ruler = 0;
    CComQIPtr<IMultitrackCtrlLayout>(display)->GetLayout(0, &header, &ruler);
    const RECT placed = view->GetDisplayWindow().GetWindowRect(), whole = view->GetWindowRect();
    EXPECT_EQ(placed.left - whole.left, header);
    EXPECT_EQ(placed.top - whole.top, ruler);

    // An imported file and "Alles anzeigen".
    LONGLONG length = 0;
    ASSERT_EQ(doc->ImportFileAsClip(WavFile("eins.wav", 1000), 0, 0, &length), S_OK);
    ASSERT_TRUE(WaitForSources(doc));
    Run(view, ID_VIEW_ALL);
    EXPECT_EQ(view->GetViewRange().m_start, 0);
    EXPECT_EQ(view->GetViewRange().m_end, 1000);
    LONGLONG start = -1, end = -1;
    view->GetTimeRuler()->GetViewStart(&start);
    view->GetTimeRuler()->GetViewEnd(&end);
    EXPECT_EQ(start, 0);  // through the display's event 2
    EXPECT_EQ(end, 1000);

    // Select, copy, paste behind it; Esc clears the selection.
    Run(view, ID_SELECT_ALL);
    LONG selected = 0;
    display->GetSelectedClipCount(&selected);
    EXPECT_EQ(selected, 1);
    Run(view, ID_EDIT_COPY);
    display->SetCursor(2000);
    Run(view, ID_EDIT_PASTE);
    EXPECT_EQ(ClipsOf(doc, 0), (Clips{{0, 1000}, {2000, 3000}}));
    Run(view, ID_SELECT_ALL);
    MSG esc{};
    esc.message = WM_KEYDOWN;
    esc.wParam = VK_ESCAPE;
    EXPECT_TRUE(view->PreTranslateMessage(&esc));
    display->GetSelectedClipCount(&selected);
    EXPECT_EQ(selected, 0);
}

TEST_F(SessionViewControlsTest, ATakeEndsWhenTheDisplayStops) {
    const CLSID input = CLSID_NullInputDriver;
    app->WriteProfileBinary("Recording Device", "DriverCLSID", reinterpret_cast<const BYTE*>(&input), sizeof input);
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    Run(view, ID_RECORD);
    ASSERT_TRUE(view->IsRecording());
    VARIANT_BOOL playing = VARIANT_FALSE;
    view->GetDisplay()->IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_TRUE);
    const std::string wav = view->GetRecordingPath();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (std::filesystem::file_size(wav, ec) < 44 + 4410 * 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The display raises 301 when it stops, which ends the take.
    view->GetDisplay()->Stop();
    EXPECT_FALSE(view->IsRecording());
    const Clips clips = ClipsOf(doc, 0);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_GT(clips[0].second, clips[0].first);
    EXPECT_TRUE(viewHost.messages.empty());
}

}  // namespace
}  // namespace sessionviewcontrolstest
