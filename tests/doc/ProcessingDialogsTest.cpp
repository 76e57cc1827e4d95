// The processing dialogs on the headless host: what they show and store, the option
// items and faders they read, and the user's format presets in the registry.
#include <signal.h>
#include <sys/resource.h>

#include <cmath>

#include "DocTestSupport.h"
#include "common/PresetFailure.h"
#include "common/engine/ProductKey.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/FrameControls.h"
#include "editor/ProcessingDialogs.h"
#include "processing/ProcessingIds.h"

namespace {

using namespace doctest;

// Fixture for the headless dialog tests: control classes are registered, and helpers read
// settings, reach hosted controls, fire their events and list registry presets and box items.
class ProcessingDialogTest : public DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        // Runs after DocTest::SetUp, so the standard control classes exist before any dialog
        // creates its items.
        RegisterStandardControls();
    }
    // The default 12345 marks a setting that was never written; the conversion test expects it for
    // NewFormatDlg.
    int Setting(const char* section, const char* entry, int missing = 12345) {
        return int(app->GetProfileInt(section, entry, missing));
    }
    template <class Interface>
    static CComQIPtr<Interface> Control(CDialog& dialog, int id) {
        // A missing item or a control without the interface gives an empty CComQIPtr.
        CWnd* item = dialog.GetDlgItem(id);
        return CComQIPtr<Interface>(item ? item->GetControlUnknown() : nullptr);
    }
    // Calls OnControlEvent directly, as a hosted control firing an event would; args carry values
    // such as a fader's new position.
    static void FireEvent(CDialog& dialog, int id, DISPID dispid, std::vector<CComVariant> args = {}) {
        ControlEvent e;
        e.childId = id;
        e.dispid = dispid;
        e.args = std::move(args);
        dialog.OnControlEvent(e);
    }
    std::vector<std::string> PresetNames() {
        CRegistry key;
        std::vector<std::string> names;
        // Returns an empty list when the presets key cannot be opened.
        if (key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + CSampleFormatDlg::kPresetsKey, true) == ERROR_SUCCESS)
            key.EnumValueNames(names);
        return names;
    }
    static std::vector<std::string> Items(CDialog& dialog, int id) {
        std::vector<std::string> items;
        CWnd* box = dialog.GetDlgItem(id);
        // Empty when the dialog has no item with that id.
        for (int i = 0; box && i < box->GetCount(); ++i) items.push_back(box->GetLBText(i));
        return items;
    }
};

TEST_F(ProcessingDialogTest, NormalizeShowsItsSettingsAndStoresThemOnOk) {
    // Seeded before Create because the dialog takes its starting values from these entries when it
    // is created.
    app->WriteProfileInt("LastSettings", "Normalize", -30);
    app->WriteProfileInt("LastSettings", "NormalizeRMS", 1);
    CNormalizeDlg dialog;
    ASSERT_TRUE(dialog.Create(CNormalizeDlg::IDD));
    LONG value = 0;
    Control<IFaderCtrl>(dialog, CNormalizeDlg::kFader)->GetValue(&value);
    EXPECT_EQ(value, -30);
    VARIANT_BOOL rms = VARIANT_FALSE, peak = VARIANT_TRUE;
    Control<ILinkButtonCtrl>(dialog, CNormalizeDlg::kByRms)->GetSelected(&rms);
    Control<ILinkButtonCtrl>(dialog, CNormalizeDlg::kByPeak)->GetSelected(&peak);
    EXPECT_EQ(rms, VARIANT_TRUE);
    EXPECT_EQ(peak, VARIANT_FALSE);
    LONG minimum = 0;
    Control<IFaderCtrl>(dialog, CNormalizeDlg::kFader)->GetMinimum(&minimum);
    // The fader runs in tenths of a dB, so -601 is -60.1 dB.
    EXPECT_EQ(minimum, -601);
    BSTR caption = nullptr;
    Control<IPanelCtrl>(dialog, CNormalizeDlg::kPanel)->GetCaption(&caption);
    EXPECT_EQ(BstrToUtf8(caption), "Normalisieren");
    SysFreeString(caption);

    FireEvent(dialog, CNormalizeDlg::kByPeak, DISPID_LINK_EVENT_CLICK);
    // A fader value of -601 tenths is -60.1 dB, and 10^(-60.1/20) is 10^-3.005, the level checked
    // below.
    FireEvent(dialog, CNormalizeDlg::kFader, DISPID_FADER_EVENT_CHANGED, {CComVariant(LONG(-601))});
    EXPECT_EQ(dialog.m_nRMS, 0);
    EXPECT_NEAR(dialog.m_fLevel, std::pow(10.0, -3.005), 1e-9);
    // OK stores the fader's tenths (-601), not the level, and the RMS flag 0 left by the peak
    // click.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.GetModalResult(), IDOK);
    EXPECT_EQ(Setting("LastSettings", "Normalize"), -601);
    EXPECT_EQ(Setting("LastSettings", "NormalizeRMS"), 0);
    dialog.DestroyWindow();
}

TEST_F(ProcessingDialogTest, InsertSilenceStoresHundredthsWhateverEndsIt) {
    // Each case gives the typed length, the button that ends the dialog and the stored hundredths:
    // "2.345" rounds to 235, "0.004" to 0, and "0,5" takes the comma as a decimal point for 50.
    // With Cancel, the starting "10" (1000) is stored instead of the typed 7.
    const struct {
        const char* typed;
        int button;
        int stored;
    } cases[] = {{"2.345", IDOK, 235}, {"7", IDCANCEL, 1000}, {"0.004", IDOK, 0}, {"0,5", IDOK, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clearing the section makes every case start from the default "10".
        app->DeleteProfileValue("InsertSilence", nullptr);
        {
            CInsertSilenceDlg dialog;
            ASSERT_TRUE(dialog.Create(CInsertSilenceDlg::IDD));
            EXPECT_EQ(dialog.GetDlgItemText(CInsertSilenceDlg::kLength), "10");
            dialog.SetDlgItemText(CInsertSilenceDlg::kLength, c.typed);
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(c.button, 0));
            EXPECT_EQ(dialog.GetModalResult(), c.button);
            dialog.DestroyWindow();
        }
        EXPECT_EQ(Setting("InsertSilence", "Length"), c.stored);
    }
}

TEST_F(ProcessingDialogTest, MixPasteTurnsFaderValuesIntoLevels) {
    // -481 tenths is the floor and gives exactly 0; 0 tenths gives 1; -60 tenths (-6 dB) gives
    // 10^-0.3 ≈ 0.501187.
    EXPECT_EQ(FaderTenthsToLevel(-481), 0.0f);
    EXPECT_EQ(FaderTenthsToLevel(0), 1.0f);
    EXPECT_NEAR(FaderTenthsToLevel(-60), 0.501187, 1e-6);

    CMixPasteDlg dialog;
    ASSERT_TRUE(dialog.Create(CMixPasteDlg::IDD));
    auto steps = Control<IStepListCtrl>(dialog, CMixPasteDlg::kSteps);
    ASSERT_TRUE(steps);
    LONG count = 0, current = -1;
    OLE_COLOR back = 0;
    steps->GetStepCount(&count);
    steps->GetCurrentStep(&current);
    steps->GetBackColor(&back);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(back, kOleButtonFace);
    Control<IFaderCtrl>(dialog, CMixPasteDlg::kClipFader)->SetValue(-481);
    Control<IFaderCtrl>(dialog, CMixPasteDlg::kSelectionFader)->SetValue(-60);
    // Minimum unchecked and maximum checked gives length rule 1.
    dialog.CheckDlgButton(CMixPasteDlg::kMinimum, BST_UNCHECKED);
    dialog.CheckDlgButton(CMixPasteDlg::kMaximum, BST_CHECKED);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.m_fClipLevel, 0.0f);
    EXPECT_NEAR(dialog.m_fSelectionLevel, 0.501187f, 1e-6);
    EXPECT_EQ(dialog.m_nLengthRule, 1);
    dialog.DestroyWindow();
}

TEST_F(ProcessingDialogTest, UserPresetsAreAddedAskedAboutAndRemovedByName) {
    CSampleFormatDlg dialog;
    ASSERT_TRUE(dialog.Create(CSampleFormatDlg::IDD));
    EXPECT_EQ(Items(dialog, CSampleFormatDlg::kChannels), (std::vector<std::string>{"Mono", "Stereo"}));
    EXPECT_EQ(dialog.GetDlgItem(CSampleFormatDlg::kPresets)->GetCurSel(), 0);

    // Queues an answer that types the name into CAddPresetDlg and presses OK, plus an optional
    // answer for the overwrite question, and then presses the add button.
    auto add = [&](const std::string& name, int answer = 0) {
        prompt.AnswerModal([name](CDialog& d) {
            static_cast<CAddPresetDlg&>(d).m_strName = name;
            return IDOK;
        });
        if (answer) prompt.AnswerMessage(answer);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CSampleFormatDlg::kAddPreset, 0));
    };
    dialog.SetDlgItemText(CSampleFormatDlg::kRate, "22050");
    add("Test");
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + CSampleFormatDlg::kPresetsKey, true), ERROR_SUCCESS);
    std::uint8_t value[8] = {};
    // The stored name gets the "[Benutzer] " prefix in front of what was typed.
    ASSERT_EQ(key.GetBinary("[Benutzer] Test", value, 8), ERROR_SUCCESS);
    const std::uint8_t expected[8] = {0x22, 0x56, 0, 0, 16, 0, 2, 0};
    EXPECT_TRUE(std::equal(value, value + 8, expected));

    // Again: asked, and No keeps the stored value.
    dialog.SetDlgItemText(CSampleFormatDlg::kRate, "8000");
    // The second "Test" asks IDS_PRESET_EXISTS, and answering No keeps the first bytes although
    // the rate now reads 8000.
    add("Test", IDNO);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_PRESET_EXISTS});
    key.GetBinary("[Benutzer] Test", value, 8);
    EXPECT_TRUE(std::equal(value, value + 8, expected));

    // Removing "[Benutzer] a" must leave "[Benutzer] ab": removal matches the whole name, not a
    // prefix.
    add("ab");
    add("a");
    prompt.AnswerModal([](CDialog& d) {
        static_cast<CRemovePresetDlg&>(d).m_strChosen = "[Benutzer] a";
        return IDOK;
    });
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CSampleFormatDlg::kRemovePreset, 0));
    const auto items = Items(dialog, CSampleFormatDlg::kPresets);
    // User entries follow the seven built-in ones in the order they were added.
    EXPECT_EQ(std::vector<std::string>(items.begin() + 7, items.end()),
              (std::vector<std::string>{"[Benutzer] Test", "[Benutzer] ab"}));
    auto names = PresetNames();
    // Sorted because the registry's order of value names is not relied on.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"[Benutzer] Test", "[Benutzer] ab"}));

    // A preset the hive cannot take (a full disk, here a file size limit) is named as not
    // stored, and not listed as if it were.
    prompt.Clear();
    // The file size limit drops to 100 bytes so the hive write fails. SIGXFSZ is ignored so the
    // over-limit write returns an error instead of ending the process, and both are restored right
    // after the add.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    add("voll");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_PRESET_NOT_SAVED});
    // The list is unchanged, so "voll" was not shown as stored.
    EXPECT_EQ(Items(dialog, CSampleFormatDlg::kPresets), items);
    RegResetForTesting();
    EXPECT_EQ(PresetNames().size(), 2u);

    // Nothing chosen removes nothing.
    prompt.AnswerModal(IDOK);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CSampleFormatDlg::kRemovePreset, 0));
    EXPECT_EQ(PresetNames().size(), 2u);
    dialog.DestroyWindow();
}

TEST_F(ProcessingDialogTest, PresetsSetTheFormatAndTheRateIsChecked) {
    CSampleFormatDlg dialog;
    ASSERT_TRUE(dialog.Create(CSampleFormatDlg::IDD));
    // Entry 5 sets 48000 Hz, 24 bits and 2 channels and raises IDS_SURROUND_NOT_AVAILABLE once.
    dialog.GetDlgItem(CSampleFormatDlg::kPresets)->SetCurSel(5);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CSampleFormatDlg::kPresets, CBN_SELCHANGE));
    EXPECT_EQ(dialog.m_nSampleRate, 48000);
    EXPECT_EQ(dialog.m_nResolution, 24);
    EXPECT_EQ(dialog.m_nChannels, 2);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_SURROUND_NOT_AVAILABLE});
    EXPECT_EQ(dialog.GetDlgItemText(CSampleFormatDlg::kRate), "48000");

    // Zero, 600000 and text that is not a number are all refused, so OK does not end the dialog;
    // 512000 is accepted below.
    for (const char* rate : {"0", "600000", "abc"}) {
        SCOPED_TRACE(rate);
        dialog.SetDlgItemText(CSampleFormatDlg::kRate, rate);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        EXPECT_NE(dialog.GetModalResult(), IDOK);
    }
    dialog.SetDlgItemText(CSampleFormatDlg::kRate, "512000");
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.GetModalResult(), IDOK);
    // A new-file format stores its rate under NewFormatDlg.
    EXPECT_EQ(Setting("NewFormatDlg", "SampleRate"), 512000);
    dialog.DestroyWindow();
}

TEST_F(ProcessingDialogTest, ConversionStoresItsOwnSettingsWithTheDitherMode) {
    CConvertFormatDlg dialog;
    ASSERT_TRUE(dialog.Create(CConvertFormatDlg::IDD));
    // The dither box starts at index 2.
    EXPECT_EQ(dialog.GetDlgItem(CConvertFormatDlg::kDither)->GetCurSel(), 2);
    dialog.SetDlgItemText(CSampleFormatDlg::kRate, "48000");
    // Index 0 is "Mono", stored as 1 channel.
    dialog.GetDlgItem(CSampleFormatDlg::kChannels)->SetCurSel(0);
    dialog.GetDlgItem(CConvertFormatDlg::kDither)->SetCurSel(1);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.GetModalResult(), IDOK);
    EXPECT_EQ(Setting("ConvertFormatDlg", "SampleRate"), 48000);
    EXPECT_EQ(Setting("ConvertFormatDlg", "Channels"), 1);
    EXPECT_EQ(Setting("ConvertFormatDlg", "DitherMode"), 1);
    // Still the 12345 sentinel: the conversion dialog writes only under its own section.
    EXPECT_EQ(Setting("NewFormatDlg", "SampleRate"), 12345);
    dialog.DestroyWindow();
}

}  // namespace
