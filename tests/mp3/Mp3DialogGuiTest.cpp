// The encoder settings dialog on screen (Xvfb when there is no display): opened by the
// filter's ShowSettings, driven with the real widgets, and photographed.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include "mp3bridge/LameSettings.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/WxTestSupport.h"
#include "tests/mp3/Mp3TestSupport.h"

namespace {

using encodrel::CLameSettings;

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("mp3_gui_tests");

// Converts to UTF-8 so titles and values compare with the UTF-8 literals in the test.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Returns the shown dialog with the exact settings title, or nullptr while it is not yet open, so
// PumpUntil can poll it.
wxDialog* OpenSettingsDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && Utf8(d->GetTitle()) == "Einstellungen des Lame-Encoders")
            return d;
    return nullptr;
}

// Gives nullptr when the id is missing or the window is not the expected widget type; the test
// asserts all results together.
template <class Widget>
Widget* Item(wxWindow* dialog, int id) {
    return dynamic_cast<Widget*>(dialog->FindWindow(id));
}

// Events are pumped first so the dialog is painted before it is saved as a PNG in the build
// directory.
void Screenshot(wxWindow* dialog, const std::string& name) {
    PumpEvents(150);
    const std::string path = std::string(SONAVELLE_BUILD_DIR) + "/" + name + ".png";
    EXPECT_TRUE(SaveWindowScreenshot(dialog, path)) << path;
}

// SetValue and SetSelection raise no events, so the command event the widget would send is built
// with its id and handed to its own handler, then pending events are pumped.
void Send(wxWindow* control, wxEventType type) {
    wxCommandEvent e(type, control->GetId());
    e.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(e);
    PumpEvents(50);
}

// CallAfter queues the driver so it runs inside the modal loop started by ShowSettings; pressing
// OK ends that loop and lets ShowSettings return.
TEST(Mp3DialogGui, ShowsTheRecordAndStoresTheChoiceOnOk) {
    // Resets the registry so the dialog shows its defaults and the stored values are read from a
    // clean state.
    RegResetForTesting();
    CComPtr<IExportFilter> filter = mp3test::NewExport();
    ASSERT_TRUE(filter);
    bool seen = false;
    wxTheApp->CallAfter([&] {
        wxDialog* dialog = nullptr;
        testcommon::PumpUntil([&] { return (dialog = OpenSettingsDialog()) != nullptr; });
        ASSERT_TRUE(dialog);
        seen = true;
        auto* rate = Item<wxComboBox>(dialog, CLameSettings::kBitrate);
        auto* minRate = Item<wxComboBox>(dialog, CLameSettings::kMinBitrate);
        auto* maxRate = Item<wxComboBox>(dialog, CLameSettings::kMaxBitrate);
        auto* mode = Item<wxComboBox>(dialog, CLameSettings::kMode);
        auto* constant = Item<wxRadioButton>(dialog, CLameSettings::kConstant);
        auto* variable = Item<wxRadioButton>(dialog, CLameSettings::kVariable);
        auto* quality = Item<wxSlider>(dialog, CLameSettings::kQuality);
        ASSERT_TRUE(rate && minRate && maxRate && mode && constant && variable && quality);
        // The defaults: 128 constant, 256 at most, stereo, quality 5 (shown as 4).
        EXPECT_EQ(Utf8(rate->GetValue()), "128 kbits / Sek.");
        EXPECT_EQ(Utf8(minRate->GetValue()), "128 kbits / Sek.");
        EXPECT_EQ(Utf8(maxRate->GetValue()), "256 kbits / Sek.");
        EXPECT_EQ(Utf8(mode->GetValue()), "Stereo");
        EXPECT_TRUE(constant->GetValue());
        EXPECT_FALSE(variable->GetValue());
        EXPECT_TRUE(rate->IsEnabled());
        EXPECT_FALSE(minRate->IsEnabled());
        EXPECT_FALSE(maxRate->IsEnabled());
        EXPECT_FALSE(quality->IsEnabled());
        EXPECT_EQ(quality->GetMin(), 0);
        EXPECT_EQ(quality->GetMax(), 9);
        EXPECT_EQ(quality->GetValue(), 4);
        Screenshot(dialog, "mp3-settings-dialog");

        // Choosing variable disables the single rate and enables the minimum, maximum and quality
        // controls.
        variable->SetValue(true);
        Send(variable, wxEVT_RADIOBUTTON);
        EXPECT_FALSE(constant->GetValue());
        EXPECT_FALSE(rate->IsEnabled());
        EXPECT_TRUE(minRate->IsEnabled());
        EXPECT_TRUE(maxRate->IsEnabled());
        EXPECT_TRUE(quality->IsEnabled());
        minRate->SetSelection(4);  // 64
        Send(minRate, wxEVT_COMBOBOX);
        // No event is sent for the slider; its value is read when OK is pressed.
        quality->SetValue(9);  // "Maximale Qualität"
        Screenshot(dialog, "mp3-settings-dialog-vbr");
        Send(dialog->FindWindow(wxID_OK), wxEVT_BUTTON);
    });
    EXPECT_EQ(filter->ShowSettings(CComBSTR("mp3"), nullptr), S_OK);
    EXPECT_TRUE(seen);
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, true), 0);
    // 99 is returned for an absent value; the minimum rate from the combo is stored as Bitrate,
    // and the slider's right end, 9, is stored as quality 0.
    EXPECT_EQ(key.GetDword("VariableBitrate", 99), 1u);
    EXPECT_EQ(key.GetDword("Bitrate", 99), 64u);
    EXPECT_EQ(key.GetDword("MaxBitrate", 99), 256u);
    EXPECT_EQ(key.GetDword("StereoMode", 99), 0u);
    EXPECT_EQ(key.GetDword("VBRQuality", 99), 0u) << "LAME's best quality at the right end";
}

}  // namespace
