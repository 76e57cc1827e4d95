// The document dialogs on the headless host: what they show, what they store, and the
// fields they refuse; their layouts and texts in the resource tree.
#include <algorithm>

#include "DocTestSupport.h"
#include "editor/AudioDocIds.h"
#include "editor/DocumentDialogs.h"
#include "platform/ui/Resources.h"
#include "services/FilterRegistry.h"

namespace {

using namespace doctest;

using DialogTest = DocTest;

// Reads an integer from the "Track Splitting" profile section; the default 12345 lets a test tell
// a value never stored from any stored one.
int Setting(CWinApp& app, const char* entry, int missing = 12345) {
    return int(app.GetProfileInt("Track Splitting", entry, missing));
}

// Times are stored in hundredths of a second and the threshold in tenths of a decibel, rounded to
// the nearest: "2.345" s becomes 235, "1e1" s becomes 1000, "-40.06" dB becomes -401, and the
// spaces around " 0.5 " are accepted.
TEST_F(DialogTest, TrackSplittingShowsAndStoresItsSettings) {
    struct Case {
        const char* pause;
        const char* track;
        const char* threshold;
        int storedPause, storedTrack, storedThreshold;
    };
    const Case cases[] = {
        {"2", "30", "-40", 200, 3000, -400},
        {"2.345", "30", "-40.06", 235, 3000, -401},
        {" 0.5 ", "1e1", "-3", 50, 1000, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pause);
        // false builds the ordinary dialog; the wizard form built with true hides the target
        // choices.
        CTrackSplittingDlg dialog(false);
        ASSERT_TRUE(dialog.Create(CTrackSplittingDlg::IDD));
        // Without settings: 2 s, 30 s, −40 dB.
        EXPECT_EQ(dialog.GetDlgItemText(CTrackSplittingDlg::kMinPause), "2");
        EXPECT_EQ(dialog.GetDlgItemText(CTrackSplittingDlg::kMinTrack), "30");
        EXPECT_EQ(dialog.GetDlgItemText(CTrackSplittingDlg::kThreshold), "-40");
        EXPECT_EQ(dialog.IsDlgButtonChecked(CTrackSplittingDlg::kRegions), BST_CHECKED);
        EXPECT_EQ(dialog.IsDlgButtonChecked(CTrackSplittingDlg::kNewWindows), BST_UNCHECKED);
        dialog.SetDlgItemText(CTrackSplittingDlg::kMinPause, c.pause);
        dialog.SetDlgItemText(CTrackSplittingDlg::kMinTrack, c.track);
        dialog.SetDlgItemText(CTrackSplittingDlg::kThreshold, c.threshold);
        dialog.CheckDlgButton(CTrackSplittingDlg::kRegions, BST_UNCHECKED);
        dialog.CheckDlgButton(CTrackSplittingDlg::kNewWindows, BST_CHECKED);
        // Sending IDOK as a command runs the dialog's OK handling, which checks every field before
        // anything is stored.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        EXPECT_EQ(dialog.GetModalResult(), IDOK);
        EXPECT_EQ(Setting(*app, "MinimumPauseLength"), c.storedPause);
        EXPECT_EQ(Setting(*app, "MinimumTrackLength"), c.storedTrack);
        EXPECT_EQ(Setting(*app, "Threshold"), c.storedThreshold);
        EXPECT_EQ(Setting(*app, "CreateNewWindows"), 1);
        dialog.DestroyWindow();
        // Removing the whole section lets the next case start without settings, which the default
        // texts checked after Create rely on.
        app->DeleteProfileValue("Track Splitting", nullptr);
    }
}

// One field that is no number shows the parse error, keeps the dialog open and stores none of the
// fields, not even the valid pause length.
TEST_F(DialogTest, TrackSplittingKeepsOpenOnAFieldThatIsNoNumber) {
    CTrackSplittingDlg dialog(false);
    ASSERT_TRUE(dialog.Create(CTrackSplittingDlg::IDD));
    dialog.SetDlgItemText(CTrackSplittingDlg::kThreshold, "leise");
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_PARSE_REAL});
    EXPECT_NE(dialog.GetModalResult(), IDOK) << "still open";
    EXPECT_EQ(Setting(*app, "MinimumPauseLength"), 12345) << "nothing stored";
    dialog.DestroyWindow();
}

// The wizard dialog hides both target choices and stores no target: CreateNewWindows keeps the 1
// written before, although the hidden boxes were set the other way.
TEST_F(DialogTest, TrackSplittingForTheWizardOffersNoTarget) {
    app->WriteProfileInt("Track Splitting", "CreateNewWindows", 1);
    CTrackSplittingDlg dialog(true);
    ASSERT_TRUE(dialog.Create(CTrackSplittingDlg::IDD));
    EXPECT_FALSE(dialog.GetDlgItem(CTrackSplittingDlg::kRegions)->IsWindowVisible());
    EXPECT_FALSE(dialog.GetDlgItem(CTrackSplittingDlg::kNewWindows)->IsWindowVisible());
    dialog.CheckDlgButton(CTrackSplittingDlg::kNewWindows, BST_UNCHECKED);
    dialog.CheckDlgButton(CTrackSplittingDlg::kRegions, BST_CHECKED);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(Setting(*app, "CreateNewWindows"), 1);
    dialog.DestroyWindow();
}

// 176400 frames at 44100 Hz are 4 s, so 8 beats give 2 per second, 120 per minute; 6 beats then
// give 90, which reaches m_fTempo only when OnKillActive exchanges the fields.
TEST_F(DialogTest, TempoFromBeatsAndLength) {
    CTempoKeyPage page(176400, 44100);
    ASSERT_TRUE(page.Create(CTempoKeyPage::IDD));
    page.SetDlgItemText(CTempoKeyPage::kBeats, "8");
    page.SendMessage(WM_COMMAND, MAKEWPARAM(CTempoKeyPage::kCalculate, BN_CLICKED));
    EXPECT_EQ(page.GetDlgItemText(CTempoKeyPage::kTempo), "120.000");
    page.SetDlgItemText(CTempoKeyPage::kBeats, "6");
    page.SendMessage(WM_COMMAND, MAKEWPARAM(CTempoKeyPage::kCalculate, BN_CLICKED));
    EXPECT_FLOAT_EQ(page.m_fTempo, 120.0f) << "the field follows at the next exchange";
    CWnd* root = page.GetDlgItem(CTempoKeyPage::kRootNote);
    CWnd* key = page.GetDlgItem(CTempoKeyPage::kKey);
    CWnd* denominator = page.GetDlgItem(CTempoKeyPage::kDenominator);
    ASSERT_EQ(root->GetCount(), 128);
    EXPECT_EQ(root->GetCurSel(), 60);
    // Entry 60 of the root-note list reads C4, the same text NoteName gives for 60.
    EXPECT_EQ(root->GetLBText(60), "C4");
    ASSERT_EQ(key->GetCount(), 13);
    EXPECT_EQ(key->GetCurSel(), 0);
    EXPECT_EQ(key->GetLBText(0), "Nicht-tonaler Klang");
    EXPECT_EQ(denominator->GetLBText(denominator->GetCurSel()), "4");
    root->SetCurSel(69);
    key->SetCurSel(4);
    denominator->SetCurSel(3);
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_FLOAT_EQ(page.m_fTempo, 90.0f);
    EXPECT_EQ(page.m_nBeats, 6);
    EXPECT_EQ(page.m_nRootNote, 69);
    EXPECT_EQ(page.m_nKey, 4);
    EXPECT_EQ(key->GetLBText(4), "D#");
    EXPECT_EQ(page.m_strDenominator, "8");
    page.DestroyWindow();

    // With a length of 0 the calculation does nothing and the tempo field keeps "120", without the
    // three decimals a calculated tempo shows.
    CTempoKeyPage empty(0, 44100);  // no length: nothing to divide by
    ASSERT_TRUE(empty.Create(CTempoKeyPage::IDD));
    empty.SendMessage(WM_COMMAND, MAKEWPARAM(CTempoKeyPage::kCalculate, BN_CLICKED));
    EXPECT_EQ(empty.GetDlgItemText(CTempoKeyPage::kTempo), "120");
    empty.DestroyWindow();
}

// Fine tuning must lie from 0 to 99: 100 makes OnKillActive fail with the range message naming
// both bounds, and 99 passes.
TEST_F(DialogTest, TempoPageRefusesFineTuningOutOfRange) {
    CTempoKeyPage page(44100, 44100);
    ASSERT_TRUE(page.Create(CTempoKeyPage::IDD));
    page.SetDlgItemText(CTempoKeyPage::kFineTune, "100");
    EXPECT_FALSE(page.OnKillActive());
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_PARSE_INT_RANGE});
    EXPECT_NE(prompt.Asked()[0].text.find("0 und 99"), std::string::npos);
    page.SetDlgItemText(CTempoKeyPage::kFineTune, "99");
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(page.m_nFineTune, 99);
    page.DestroyWindow();
}

// The expected names follow octave = note / 12 - 1 with the name from note % 12: 127 gives 127 /
// 12 - 1 = 9 and 127 % 12 = 7, G; 0 gives octave -1.
TEST(NoteNameTest, OctavesCountFromMinusOne) {
    EXPECT_EQ(CTempoKeyPage::NoteName(60), "C4");
    EXPECT_EQ(CTempoKeyPage::NoteName(0), "C-1");
    EXPECT_EQ(CTempoKeyPage::NoteName(61), "C#4");
    EXPECT_EQ(CTempoKeyPage::NoteName(127), "G9");
}

// GenreNames yields 78 names without "Comedy" and "Instrumental Pop", each kept name exactly once;
// sorted, the three Acid names come first.
TEST(GenreTest, ListIsTheId3ListWithoutTwoEntries) {
    std::vector<std::string> names = CMetaTagPage::GenreNames();
    EXPECT_EQ(names.size(), 78u);
    for (const char* gone : {"Comedy", "Instrumental Pop"})
        EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << gone;
    for (const char* kept : {"AlternRock", "Jazz+Funk", "Rock & Roll", "Hard Rock"})
        EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Acid", "Acid Jazz", "Acid Punk"}));
}

// Values set before Create show in the controls and are read back by OnKillActive; the genre box
// lists the 78 genre names but keeps typed text that is not among them.
TEST_F(DialogTest, TagPageExchangesItsFields) {
    CMetaTagPage page;
    page.m_strTitle = "Titel";
    page.m_strGenre = "Selbstgemacht";
    ASSERT_TRUE(page.Create(CMetaTagPage::IDD));
    EXPECT_EQ(page.GetDlgItemText(CMetaTagPage::kTitle), "Titel");
    EXPECT_EQ(page.GetDlgItemText(CMetaTagPage::kGenre), "Selbstgemacht");
    EXPECT_EQ(page.GetDlgItem(CMetaTagPage::kGenre)->GetCount(), 78);
    page.SetDlgItemText(CMetaTagPage::kYear, "1999");
    page.SetDlgItemText(CMetaTagPage::kGenre, "Noch ein Genre");
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(page.m_strYear, "1999");
    EXPECT_EQ(page.m_strGenre, "Noch ein Genre");
    page.DestroyWindow();
}

// The time mode in the profile is ignored: 66150 frames at 44100 Hz show as 00:00:01:500 and 88200
// as 00:00:02:000. On OK, 3 s becomes 132300 frames and the unparsable end "kaputt" becomes 0.
TEST_F(DialogTest, SelectionIsAlwaysInHoursMinutesSecondsMilliseconds) {
    app->WriteProfileInt("TimeString", "Mode", 2);
    CSelectionDlg dialog(44100);
    dialog.m_section = CSection(66150, 88200);
    ASSERT_TRUE(dialog.Create(CSelectionDlg::IDD));
    EXPECT_EQ(dialog.GetDlgItemText(CSelectionDlg::kStart), "00:00:01:500");
    EXPECT_EQ(dialog.GetDlgItemText(CSelectionDlg::kEnd), "00:00:02:000");
    dialog.SetDlgItemText(CSelectionDlg::kStart, "00:00:03:000");
    dialog.SetDlgItemText(CSelectionDlg::kEnd, "kaputt");
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.m_section, CSection(132300, 0));
    dialog.DestroyWindow();
}

// The extension comes from the first "*." pattern in the text and is empty when there is none:
// "(*.aif;*.aiff)" gives "aif".
TEST(SaveRegionsTypeTest, ExtensionOfAFileTypeText) {
    const std::pair<const char*, const char*> cases[] = {
        {"Wave-Dateien (*.wav)", "wav"}, {"AIFF (*.aif;*.aiff)", "aif"}, {"Alle Dateien", ""}, {"*.ogg", "ogg"}};
    for (const auto& [text, extension] : cases) EXPECT_EQ(CSaveRegionsDlg::ExtensionOfTypeText(text), extension) << text;
}

// The folder comes from the LastAudioDir profile entry, and each change of file type sets the type
// index, the extension taken from the type text and an export filter that supports that extension.
TEST_F(DialogTest, SaveRegionsChoosesTheFilterOfTheType) {
    app->WriteProfileString("General", "LastAudioDir", "/musik");
    CSaveRegionsDlg dialog(BuildExportFilterString());
    dialog.m_strPrefix = "Live - ";
    ASSERT_TRUE(dialog.Create(CSaveRegionsDlg::IDD));
    const std::vector<std::string> types = dialog.FileTypeDescriptions();
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(dialog.m_nFileType, 0) << "the last type used, 1 when none";
    CWnd* box = dialog.GetDlgItem(CSaveRegionsDlg::kFileType);
    EXPECT_EQ(box->GetCount(), int(types.size()));
    EXPECT_EQ(box->GetCurSel(), 0);
    EXPECT_EQ(dialog.GetDlgItemText(CSaveRegionsDlg::kFolder), "/musik");
    EXPECT_EQ(dialog.GetDlgItemText(CSaveRegionsDlg::kPrefix), "Live - ");
    EXPECT_TRUE(dialog.m_pExportFilter);
    for (std::size_t i = 0; i < types.size(); ++i) {
        box->SetCurSel(int(i));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CSaveRegionsDlg::kFileType, CBN_SELCHANGE));
        EXPECT_EQ(dialog.m_nFileType, int(i));
        EXPECT_EQ(dialog.m_strExtension, CSaveRegionsDlg::ExtensionOfTypeText(types[i]));
        ASSERT_TRUE(dialog.m_pExportFilter) << types[i];
        VARIANT_BOOL supported = VARIANT_FALSE;
        dialog.m_pExportFilter->SupportsExtension(CComBSTR(dialog.m_strExtension), &supported);
        EXPECT_EQ(supported, VARIANT_TRUE);
    }
    // The prompt answers the folder request of kBrowse with "/anderswo", which OK then stores
    // together with the edited prefix.
    prompt.AnswerFile({"/anderswo"});
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CSaveRegionsDlg::kBrowse, BN_CLICKED));
    dialog.SetDlgItemText(CSaveRegionsDlg::kPrefix, "P ");
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(dialog.m_strFolder, "/anderswo");
    EXPECT_EQ(dialog.m_strPrefix, "P ");
    dialog.DestroyWindow();
}

// Each dialog layout in the resource tree must hold the listed control ids, each listed string
// must be non-empty, and so must the twelve strings from IDS_NOTE_FIRST on.
TEST(DocResourcesTest, LayoutsHoldTheFieldsAndTheTextsExist) {
    ResourceSet resources;
    std::string error;
    ASSERT_TRUE(resources.LoadDirectory(FindResourceRoot(), &error)) << error;
    const std::pair<UINT, std::vector<int>> layouts[] = {
        {CTrackSplittingDlg::IDD, {1122, 1123, 1121, 1221, 1124, IDOK, IDCANCEL}},
        {CMetaTagPage::IDD, {1120, 1121, 1122, 1123, 1124}},
        {CTempoKeyPage::IDD, {1133, 1134, 1135, 1136, 1137, 1138, 1258, 1260}},
        {CSelectionDlg::IDD, {1113, 1082, IDOK, IDCANCEL}},
        {CSaveRegionsDlg::IDD, {1129, 1130, 1131, 1132, 1035, IDOK, IDCANCEL}},
    };
    for (const auto& [id, items] : layouts) {
        const DialogTemplate* layout = resources.FindDialog(id);
        ASSERT_NE(layout, nullptr) << id;
        for (int item : items) EXPECT_NE(layout->FindItem(item), nullptr) << id << " item " << item;
    }
    for (UINT text : {IDS_INTERPOLATE, IDS_TEMP_FOLDER_FAILED, IDS_LABELS_SAVE, IDS_SAMPLE_FORMAT_UNSUPPORTED,
                      IDS_TRACK_SPLITTING, IDS_TRACK_NAME, IDS_RESTORATION_WIZARD, IDS_CANNOT_SAVE, IDS_LOSSY_SAVE,
                      IDS_CLOSE_WIZARD, IDS_COM_CLASS_MISSING, IDS_FORMAT_UNSUPPORTED, IDS_UPDATE_CLIP,
                      IDS_CANNOT_SAVE_DISK_FULL, IDS_CANNOT_SAVE_NO_PERMISSION, IDS_CANNOT_SAVE_READ_ONLY,
                      AFX_IDP_PARSE_INT, AFX_IDP_PARSE_REAL, AFX_IDP_PARSE_INT_RANGE})
        EXPECT_FALSE(resources.LoadString(text).empty()) << text;
    for (UINT note = IDS_NOTE_FIRST; note < IDS_NOTE_FIRST + 12; ++note) EXPECT_FALSE(resources.LoadString(note).empty());
}

}  // namespace
