// The session dialogs on screen (Xvfb): new session, session properties, track name, clip
// properties, and the track properties for a track and for the master with the panner
// and the colour grid. Screenshots are left in the build folder to be looked at.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>

#include <wx/image.h>
#include <wx/textctrl.h>

#include "SessionTestSupport.h"
#include "multitrack/TrackPropertiesDlg.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/common/WxTestSupport.h"

namespace sessionguitest {

::testing::Environment* const gEnvironment =
    testcommon::AddWxTestEnvironment("multitrack_gui_tests", [] { AfxEnableControlContainer(); });

// Creates the dialog from its template only when it has no window yet, so a test can call this
// again on an open dialog to get a fresh picture. It then shows the dialog, saves the shot as
// multitrack-<name>.png in the build folder and returns the image.
wxImage Shoot(CDialog& dialog, UINT templateId, const std::string& name) {
    if (!dialog.GetSafeHwnd()) EXPECT_TRUE(dialog.Create(templateId));
    dialog.ShowWindow(SW_SHOW);
    return testcommon::ShootWindow(WxWindowOf(&dialog), std::string(SONAVELLE_BUILD_DIR) + "/multitrack-" + name + ".png");
}

// Pixels near a colour.
int Count(const wxImage& image, COLORREF c) {
    // A pixel counts only when each of its three channels is within 5 of the colour. For RGB(220,
    // 60, 40), the pixel (224, 57, 40) counts and (226, 60, 40) does not.
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (std::abs(image.GetRed(x, y) - int(GetRValue(c))) < 6 && std::abs(image.GetGreen(x, y) - int(GetGValue(c))) < 6 &&
                std::abs(image.GetBlue(x, y) - int(GetBValue(c))) < 6)
                ++n;
    return n;
}

// The new-session dialog starts with OK disabled while the name is empty, and one typed character
// enables the underlying wx button. The screenshot is retaken until the button is also drawn as
// enabled.
TEST(SessionDialogsOnScreen, NewSessionEnablesOkAfterOneCharacter) {
    CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
    dialog.m_strFolder = "/tmp";
    ASSERT_TRUE(dialog.Create(mtids::IDD_NEW_SESSION));
    EXPECT_FALSE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
    Shoot(dialog, mtids::IDD_NEW_SESSION, "537-empty");
    // The name is set through the item text, and the enabled state is then polled rather than read
    // once, because the change reaches the wx button through the event loop that PumpUntil runs.
    dialog.SetDlgItemText(CSessionSettingsDlg::kName, "S");
    wxWindow* ok = WxWindowOf(dialog.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return ok->IsEnabled(); }));
    // GTK fades a button in: the picture shows it enabled once its label is dark.
    const wxRect label(ok->GetPosition() + wxPoint(ok->GetSize().x / 3, ok->GetSize().y / 3),
                       wxSize(ok->GetSize().x / 3, ok->GetSize().y / 3));
    // Looks only at the middle third of the button, where the label sits. The box is clipped to
    // the image. A pixel whose channel sum is below 270 (a mean under 90 per channel) counts as
    // dark label text.
    auto darkLabel = [&](const wxImage& image) {
        for (int y = label.y; y < label.GetBottom() && y < image.GetHeight(); ++y)
            for (int x = label.x; x < label.GetRight() && x < image.GetWidth(); ++x)
                if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 90) return true;
        return false;
    };
    wxImage image;
    // Every attempt saves a new screenshot under the same name, so the file left behind shows the
    // last, settled state.
    EXPECT_TRUE(testcommon::PumpUntil([&] {
        image = Shoot(dialog, mtids::IDD_NEW_SESSION, "537-named");
        return image.IsOk() && darkLabel(image);
    }));
    dialog.DestroyWindow();
}

// The session properties dialog, filled with a name, folder and six channels, followed by the
// track name and clip properties dialogs.
TEST(SessionDialogsOnScreen, PropertiesNameTrackAndClip) {
    CSessionSettingsDlg properties(mtids::IDD_SESSION_PROPERTIES);
    properties.m_strName = "Sitzung";
    properties.m_strFolder = "/home/musik";
    properties.m_nChannels = 6;
    EXPECT_TRUE(Shoot(properties, mtids::IDD_SESSION_PROPERTIES, "379").IsOk());
    EXPECT_EQ(properties.GetDlgItemText(CSessionSettingsDlg::kName), "Sitzung");
    EXPECT_TRUE(properties.GetDlgItem(IDOK)->IsWindowEnabled());
    // Checks both the dialog-item view of OK and the wx window behind it, since either could
    // disagree with the other.
    EXPECT_TRUE(WxWindowOf(properties.GetDlgItem(IDOK))->IsEnabled());
    wxWindow* name = WxWindowOf(properties.GetDlgItem(CSessionSettingsDlg::kName));
    ASSERT_NE(name, nullptr);
    auto* edit = dynamic_cast<wxTextCtrl*>(name);
    ASSERT_NE(edit, nullptr);
    // In the properties the name is shown but cannot be typed into.
    EXPECT_FALSE(edit->IsEditable());
    // The fields the properties show but do not apply look like the dialog, not like the
    // tempo field beside them that takes typing.
    const wxImage shot = Shoot(properties, mtids::IDD_SESSION_PROPERTIES, "379-fields");
    // Field positions are taken relative to the dialog's screen position, so they become
    // coordinates in the dialog's screenshot.
    const wxPoint origin = WxWindowOf(&properties)->GetScreenPosition();
    auto colourAt = [&](const wxPoint& p) {
        return std::array<int, 3>{shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y)};
    };
    // Samples 6 pixels left of the field's right edge, at half its height.
    auto inside = [&](int id) {  // right of any text in the field
        wxWindow* field = WxWindowOf(properties.GetDlgItem(id));
        const wxPoint at = field->GetScreenPosition() - origin;
        return colourAt({at.x + field->GetSize().x - 6, at.y + field->GetSize().y / 2});
    };
    // Two colours match when every channel differs by less than 8.
    auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) < 8 && std::abs(a[1] - b[1]) < 8 && std::abs(a[2] - b[2]) < 8;
    };
    wxWindow* rateField = WxWindowOf(properties.GetDlgItem(CSessionSettingsDlg::kRate));
    const wxPoint rateAt = rateField->GetScreenPosition() - origin;
    // The dialog face colour is sampled 3 pixels left of the rate field, outside it, at half its
    // height.
    const std::array<int, 3> face = colourAt({rateAt.x - 3, rateAt.y + rateField->GetSize().y / 2});
    for (int id : {CSessionSettingsDlg::kName, CSessionSettingsDlg::kFolder, CSessionSettingsDlg::kRate})
        EXPECT_TRUE(near(inside(id), face)) << id;
    EXPECT_FALSE(near(inside(CSessionSettingsDlg::kTempo), face));
    // Nor does the name show a caret when it has the focus (it did: white with a caret,
    // it looked like a field to type in); the tempo field does.
    struct Rgba {
        double red, green, blue, alpha;
    };
    using StyleOf = void* (*)(void*);
    using StateOf = int (*)(void*);
    using Get = void (*)(void*, int, const char*, ...);
    using Free = void (*)(Rgba*);
    // The GTK and GDK calls are looked up by name in the running process and kept in statics, so
    // the lookup happens once. Rgba lays out four doubles, matching GdkRGBA.
    static auto styleOf = reinterpret_cast<StyleOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_style_context"));
    static auto stateOf = reinterpret_cast<StateOf>(dlsym(RTLD_DEFAULT, "gtk_style_context_get_state"));
    static auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_style_context_get"));
    static auto freeRgba = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "gdk_rgba_free"));
    ASSERT_TRUE(styleOf && stateOf && get && freeRgba);
    // Gives the field the focus and waits until it has it, so the style context reports the
    // focused state. It then reads caret-color for that state, returns -1 when no colour came
    // back, and frees the returned colour.
    auto caretAlpha = [&](int id) {
        wxWindow* field = WxWindowOf(properties.GetDlgItem(id));
        field->SetFocus();
        testcommon::PumpUntil([&] { return wxWindow::FindFocus() == field; });
        void* style = styleOf(field->GetHandle());
        Rgba* caret = nullptr;
        get(style, stateOf(style), "caret-color", &caret, nullptr);
        const double alpha = caret ? caret->alpha : -1.0;
        if (caret) freeRgba(caret);
        return alpha;
    };
    // A caret alpha of exactly 0 means the name draws an invisible caret. The tempo field's caret
    // must stay visible.
    EXPECT_EQ(caretAlpha(CSessionSettingsDlg::kName), 0.0);
    EXPECT_GT(caretAlpha(CSessionSettingsDlg::kTempo), 0.0);
    properties.DestroyWindow();

    CRenameTrackDlg rename;
    rename.m_strName = "Gesang";
    // Shoot creates the rename dialog from its template, because it has no window yet.
    EXPECT_TRUE(Shoot(rename, mtids::IDD_RENAME_TRACK, "358").IsOk());
    rename.DestroyWindow();

    CClipPropertiesDlg clip;
    clip.m_strTitle = "Take 3";
    clip.m_strPath = "/home/musik/Sitzung/Take 3.wav";
    EXPECT_TRUE(Shoot(clip, mtids::IDD_CLIP_PROPERTIES, "409").IsOk());
    clip.DestroyWindow();
}

// Shown, the properties give the focus to the first field that takes typing or a choice:
// the read-only name took it (and was drawn white as a focused field to type in).
TEST(SessionDialogsOnScreen, ThePropertiesOpenWithTheFocusPastTheReadOnlyFields) {
    // The name and folder are set, but the fields are not, so the test can see where the focus
    // lands when the dialog is first shown.
    CSessionSettingsDlg properties(mtids::IDD_SESSION_PROPERTIES);
    properties.m_strName = "Sitzung";
    properties.m_strFolder = "/home/musik";
    ASSERT_TRUE(properties.Create(mtids::IDD_SESSION_PROPERTIES));
    properties.ShowWindow(SW_SHOW);
    wxWindow* dialog = WxWindowOf(&properties);
    wxWindow* bits = WxWindowOf(properties.GetDlgItem(CSessionSettingsDlg::kBits));
    ASSERT_TRUE(dialog && bits);
    // The focus may sit in a window inside the bits control, so the focused window and each of its
    // parents are compared with it.
    auto inBits = [&] {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == bits) return true;
        return false;
    };
    // On failure, the message names the id of the window that holds the focus, or 0 when none
    // does.
    EXPECT_TRUE(testcommon::PumpUntil([&] { return dialog->IsShownOnScreen() && inBits(); }))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);
    Shoot(properties, mtids::IDD_SESSION_PROPERTIES, "379-focus");
    properties.DestroyWindow();
}

TEST(SessionDialogsOnScreen, TrackPropertiesShowPannerAndColourGrid) {
    dochar::RegisterEngine();
    CComPtr<IMixer> mixer;
    ASSERT_EQ(mixer.CoCreateInstance(CLSID_Mixer), S_OK);
    // The master gets 44100 Hz, 2 channels, 16 bits and colour 120. The single track gets colour
    // 60 and a pan value, so the panner has a point to draw.
    const sessionvalues::RenderFormat format{44100, 2, 16};
    CComQIPtr<IKeyedValues> master(mixer);
    master->SetValue(kRenderFormatKey, &format, sizeof format);
    sessionvalues::SetName(master, "Master");
    sessionvalues::SetShort(master, kColourKey, 120);
    CComPtr<ITrack> track;
    ASSERT_EQ(track.CoCreateInstance(CLSID_Track), S_OK);
    mixer->InsertTrack(0, track);
    CComQIPtr<IKeyedValues> values(track);
    sessionvalues::SetName(values, "Gesang");
    sessionvalues::SetShort(values, kColourKey, 60);
    const sessionvalues::Panning pan{0.5f, 0.0f, -1};
    values->SetValue(kPanningKey, &pan, sizeof pan);

    CTrackPropertiesDlg dialog;
    // The dialog is created before the mixer and track are handed to it.
    ASSERT_TRUE(dialog.Create(CTrackPropertiesDlg::IDD));
    dialog.SetMixer(mixer);
    dialog.SetTrack(values);
    const wxImage image = Shoot(dialog, CTrackPropertiesDlg::IDD, "365-track");
    ASSERT_TRUE(image.IsOk());
    // Every swatch of the grid is on screen.
    for (COLORREF swatch : CTrackPropertiesDlg::Palette()) EXPECT_GT(Count(image, swatch), 20) << std::hex << swatch;
    EXPECT_GT(Count(image, RGB(220, 60, 40)), 20) << "the panner's point";

    // The master switches to six channels before it is shown, and the title must change to the
    // master's wording.
    const sessionvalues::RenderFormat six{44100, 6, 16};
    master->SetValue(kRenderFormatKey, &six, sizeof six);
    dialog.SetTrack(master);
    EXPECT_EQ(dialog.GetWindowText(), "Eigenschaften der Master-Spur");
    EXPECT_TRUE(Shoot(dialog, CTrackPropertiesDlg::IDD, "365-master").IsOk());
    dialog.DestroyWindow();
}

}  // namespace sessionguitest
