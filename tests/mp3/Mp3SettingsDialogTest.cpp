// The encoder settings dialog, headless: its initial state from the record, what OK
// and Cancel write, and the settings key written through the filter's ShowSettings.
#include "mp3bridge/LameSettings.h"
#include "tests/common/HeadlessUiTest.h"
#include "tests/mp3/Mp3TestSupport.h"

namespace {

using encodrel::CLameSettings;
using encodrel::LameConfig;

// Value-initialised, so all fields except the five settings are zero and a memcmp against the
// dialog's result compares only these five.
LameConfig Record(std::uint32_t bitrate, std::uint32_t maxBitrate, std::uint32_t vbr, std::uint32_t mode,
                  std::uint32_t quality) {
    LameConfig c{};
    c.bitrate = bitrate;
    c.maxBitrate = maxBitrate;
    c.vbr = vbr;
    c.mode = mode;
    c.vbrQuality = quality;
    return c;
}

// Gives the selected text, or "(keine)" when the control is missing or nothing is selected. Cases
// use this for a stored rate or mode that has no list entry.
std::string Shown(CDialog& d, int id) {
    CWnd* list = d.GetDlgItem(id);
    return list && list->GetCurSel() >= 0 ? list->GetLBText(list->GetCurSel()) : std::string("(keine)");
}

// Selects the entry whose text matches exactly; if several match the last one wins, and no match
// leaves the selection unchanged.
void Choose(CDialog& d, int id, const std::string& text) {
    CWnd* list = d.GetDlgItem(id);
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (list->GetLBText(i) == text) list->SetCurSel(i);
}

// A missing control also counts as disabled.
bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id) && d.GetDlgItem(id)->IsWindowEnabled(); }

class Mp3SettingsDialog : public HeadlessUiTest {};

// Each case checks the initial state inside the modal callback, then runs the user's actions and
// presses the button. After the dialog returns, the record is compared byte for byte, so only OK
// may change it.
TEST_F(Mp3SettingsDialog, StartsFromTheRecordAndWritesItOnOkOnly) {
    struct Case {
        const char* name;
        LameConfig record;
        // Shown at the start: 204, 206, 209, 205, the trackbar, variable mode.
        std::string rate, minRate, maxRate, mode;
        int position;
        std::function<void(CDialog&)> user;
        int button;
        LameConfig expected;
    };
    // The stored bitrate is shown in both the bitrate and minimum lists, so 100 shows "(keine)" in
    // both and OK keeps 100. In variable mode the bitrate field takes the minimum list's choice,
    // so the 192 chosen earlier is lost and 64 is stored. The trackbar runs opposite to quality
    // (position = 9 - quality), so 5 shows 4, 0 shows 9, and position 0 stores 9.
    const Case cases[] = {
        {"stored 128/256 constant", Record(128, 256, 0, 0, 5), "128 kbits / Sek.", "128 kbits / Sek.",
         "256 kbits / Sek.", "Stereo", 4, nullptr, IDOK, Record(128, 256, 0, 0, 5)},
        {"rate 100 is not listed and OK keeps it", Record(100, 256, 0, 1, 5), "(keine)", "(keine)", "256 kbits / Sek.",
         "Joint stereo", 4, nullptr, IDOK, Record(100, 256, 0, 1, 5)},
        {"variable mode stores the minimum of 206", Record(128, 256, 0, 2, 5), "128 kbits / Sek.", "128 kbits / Sek.",
         "256 kbits / Sek.", "Dual channel", 4,
         [](CDialog& d) {
             Choose(d, CLameSettings::kBitrate, "192 kbits / Sek.");
             d.CheckDlgButton(CLameSettings::kVariable, BST_CHECKED);
             // Checking the button alone is not what the test relies on; the WM_COMMAND with the
             // control's id makes the dialog switch modes, as the next test shows.
             d.SendMessage(WM_COMMAND, CLameSettings::kVariable, 0);
             Choose(d, CLameSettings::kMinBitrate, "64 kbits / Sek.");
             Choose(d, CLameSettings::kMaxBitrate, "320 kbits / Sek.");
         },
         IDOK, Record(64, 320, 1, 2, 5)},
        {"mono is kept when no mode is chosen", Record(320, 32, 1, 3, 0), "320 kbits / Sek.", "320 kbits / Sek.",
         "32 kbits / Sek.", "(keine)", 9, nullptr, IDOK, Record(320, 32, 1, 3, 0)},
        {"right end of the trackbar is the best quality", Record(128, 256, 1, 0, 5), "128 kbits / Sek.",
         "128 kbits / Sek.", "256 kbits / Sek.", "Stereo", 4,
         [](CDialog& d) { d.GetDlgItem(CLameSettings::kQuality)->SetPos(9); }, IDOK, Record(128, 256, 1, 0, 0)},
        {"left end is the smallest file", Record(128, 256, 1, 0, 5), "128 kbits / Sek.", "128 kbits / Sek.",
         "256 kbits / Sek.", "Stereo", 4, [](CDialog& d) { d.GetDlgItem(CLameSettings::kQuality)->SetPos(0); }, IDOK,
         Record(128, 256, 1, 0, 9)},
        {"back to constant rate", Record(96, 256, 1, 0, 5), "96 kbits / Sek.", "96 kbits / Sek.", "256 kbits / Sek.",
         "Stereo", 4,
         [](CDialog& d) {
             Choose(d, CLameSettings::kMinBitrate, "32 kbits / Sek.");
             d.CheckDlgButton(CLameSettings::kConstant, BST_CHECKED);
             d.SendMessage(WM_COMMAND, CLameSettings::kConstant, 0);
             Choose(d, CLameSettings::kMode, "Joint stereo");
         },
         IDOK, Record(96, 256, 0, 1, 5)},
        {"Cancel changes nothing", Record(128, 256, 0, 0, 5), "128 kbits / Sek.", "128 kbits / Sek.",
         "256 kbits / Sek.", "Stereo", 4,
         [](CDialog& d) {
             Choose(d, CLameSettings::kBitrate, "32 kbits / Sek.");
             d.GetDlgItem(CLameSettings::kQuality)->SetPos(0);
         },
         IDCANCEL, Record(128, 256, 0, 0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LameConfig record = c.record;
        CLameSettings dialog(&record, nullptr);
        const int result = dialog.RunModalWindowAs([&](CDialog& d) {
            EXPECT_EQ(d.GetWindowText(), "Einstellungen des Lame-Encoders");
            // Each rate list holds 14 entries ending with 320. The mode list holds only three, so
            // a stored mode of 3 has no entry and shows "(keine)".
            EXPECT_EQ(d.GetDlgItem(CLameSettings::kBitrate)->GetCount(), 14);
            EXPECT_EQ(d.GetDlgItem(CLameSettings::kMaxBitrate)->GetLBText(13), "320 kbits / Sek.");
            EXPECT_EQ(d.GetDlgItem(CLameSettings::kMode)->GetCount(), 3);
            EXPECT_EQ(Shown(d, CLameSettings::kBitrate), c.rate);
            EXPECT_EQ(Shown(d, CLameSettings::kMinBitrate), c.minRate);
            EXPECT_EQ(Shown(d, CLameSettings::kMaxBitrate), c.maxRate);
            EXPECT_EQ(Shown(d, CLameSettings::kMode), c.mode);
            EXPECT_EQ(d.GetDlgItem(CLameSettings::kQuality)->GetPos(), c.position);
            // Constant mode enables only the bitrate list; variable mode enables the minimum,
            // maximum and quality controls instead.
            const bool variable = c.record.vbr != 0;
            EXPECT_EQ(d.IsDlgButtonChecked(CLameSettings::kConstant), variable ? BST_UNCHECKED : BST_CHECKED);
            EXPECT_EQ(d.IsDlgButtonChecked(CLameSettings::kVariable), variable ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_EQ(Enabled(d, CLameSettings::kBitrate), !variable);
            for (int id : {CLameSettings::kMinBitrate, CLameSettings::kMaxBitrate, CLameSettings::kQuality})
                EXPECT_EQ(Enabled(d, id), variable) << id;
            if (c.user) c.user(d);
            // Sending the button's id as WM_COMMAND ends the modal run, and that id becomes its
            // return value.
            d.SendMessage(WM_COMMAND, c.button, 0);
        });
        EXPECT_EQ(result, c.button);
        // On failure the five settings are printed, since memcmp alone cannot say which field
        // differs.
        EXPECT_EQ(std::memcmp(&record, &c.expected, sizeof record), 0)
            << record.bitrate << " " << record.maxBitrate << " " << record.vbr << " " << record.mode << " "
            << record.vbrQuality;
    }
}

TEST_F(Mp3SettingsDialog, SwitchingModesEnablesTheirControls) {
    LameConfig record = Record(128, 256, 0, 0, 5);
    CLameSettings dialog(&record, nullptr);
    dialog.RunModalWindowAs([&](CDialog& d) {
        // The command alone, without CheckDlgButton, switches the radio pair and the enabled
        // controls.
        d.SendMessage(WM_COMMAND, CLameSettings::kVariable, 0);
        EXPECT_EQ(d.IsDlgButtonChecked(CLameSettings::kConstant), BST_UNCHECKED);
        EXPECT_FALSE(Enabled(d, CLameSettings::kBitrate));
        for (int id : {CLameSettings::kMinBitrate, CLameSettings::kMaxBitrate, CLameSettings::kQuality})
            EXPECT_TRUE(Enabled(d, id)) << id;
        d.SendMessage(WM_COMMAND, CLameSettings::kConstant, 0);
        EXPECT_EQ(d.IsDlgButtonChecked(CLameSettings::kVariable), BST_UNCHECKED);
        EXPECT_TRUE(Enabled(d, CLameSettings::kBitrate));
        for (int id : {CLameSettings::kMinBitrate, CLameSettings::kMaxBitrate, CLameSettings::kQuality})
            EXPECT_FALSE(Enabled(d, id)) << id;
    });
}

// SplitList splits at ';' and keeps a last entry that has no trailing ';'; an empty string gives
// no entries. RateOf reads the leading decimal number and gives 0 when the text does not start
// with one.
TEST(Mp3SettingsLists, SplitKeepsAShortLastEntryAndRatesReadTheLeadingNumber) {
    using V = std::vector<std::string>;
    EXPECT_EQ(CLameSettings::SplitList("Stereo;Joint stereo;Dual channel"), (V{"Stereo", "Joint stereo", "Dual channel"}));
    EXPECT_EQ(CLameSettings::SplitList("a;b;c"), (V{"a", "b", "c"}));
    EXPECT_EQ(CLameSettings::SplitList("x"), V{"x"});
    EXPECT_EQ(CLameSettings::SplitList(""), V{});
    EXPECT_EQ(CLameSettings::RateOf("128 kbits / Sek."), 128u);
    EXPECT_EQ(CLameSettings::RateOf(""), 0u);
    EXPECT_EQ(CLameSettings::RateOf("kbits"), 0u);
}

// ShowSettings stores the five values, as four-byte values, only when the user says OK.
TEST_F(Mp3SettingsDialog, ShowSettingsWritesTheSettingsKeyOnOk) {
    CComPtr<IExportFilter> filter = mp3test::NewExport();
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, true), 0);
    const char* names[] = {"Bitrate", "VariableBitrate", "MaxBitrate", "StereoMode", "VBRQuality"};

    // AnswerModal installs the handler for the next modal dialog that ShowSettings opens; the
    // handler runs it headless and hands back its result. Here the 224 chosen is thrown away by
    // Cancel.
    prompt.AnswerModal([](CDialog& d) {
        return d.RunModalWindowAs([](CDialog& s) {
            Choose(s, CLameSettings::kBitrate, "224 kbits / Sek.");
            s.SendMessage(WM_COMMAND, IDCANCEL, 0);
        });
    });
    EXPECT_EQ(filter->ShowSettings(CComBSTR("mp3"), nullptr), S_OK);
    for (const char* name : names) EXPECT_FALSE(key.ValueExists(name)) << name;

    prompt.AnswerModal([](CDialog& d) {
        return d.RunModalWindowAs([](CDialog& s) {
            s.CheckDlgButton(CLameSettings::kVariable, BST_CHECKED);
            s.SendMessage(WM_COMMAND, CLameSettings::kVariable, 0);
            Choose(s, CLameSettings::kMinBitrate, "48 kbits / Sek.");
            Choose(s, CLameSettings::kMode, "Joint stereo");
            s.GetDlgItem(CLameSettings::kQuality)->SetPos(7);
            s.SendMessage(WM_COMMAND, IDOK, 0);
        });
    });
    EXPECT_EQ(filter->ShowSettings(CComBSTR("mp3"), nullptr), S_OK);
    // Variable mode stores the minimum 48 as the bitrate, and the maximum stays 256. Joint stereo
    // is mode 1, and trackbar position 7 stores quality 9 - 7 = 2.
    const DWORD expected[] = {48, 1, 256, 1, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(key.GetValueType(names[i]), REG_DWORD) << names[i];
        EXPECT_EQ(key.GetDword(names[i], 999), expected[i]) << names[i];
    }
    // The next dialog of the same object starts from what was chosen.
    prompt.AnswerModal([](CDialog& d) {
        return d.RunModalWindowAs([](CDialog& s) {
            EXPECT_EQ(Shown(s, CLameSettings::kMinBitrate), "48 kbits / Sek.");
            EXPECT_EQ(s.GetDlgItem(CLameSettings::kQuality)->GetPos(), 7);
        });
    });
    // The result is not checked; only the expectations inside the dialog callback matter here.
    filter->ShowSettings(CComBSTR("mp3"), nullptr);
}

}  // namespace
