// The session settings dialog (537 new, 379 properties), the track name and the clip
// properties dialogs, headless.
#include "SessionTestSupport.h"

#include "editor/AudioDocIds.h"

namespace sessiondialogstest {
using namespace sessiontest;

// Reads the enable state of OK through the dialog item, not the wx button.
bool OkEnabled(CDialog& d) { return d.GetDlgItem(IDOK)->IsWindowEnabled(); }

// OK follows the name through three states: disabled when empty, enabled after "x", and disabled
// again once cleared. The results are captured into locals and checked after the modal run ends.
TEST_F(SessionTest, NewSessionDialogEnablesOkOnlyWithAName) {
    CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
    dialog.m_strFolder = dir;
    bool emptyOk = true, oneCharOk = false, clearedOk = true;
    dialog.RunModalWindowAs([&](CDialog& d) {
        emptyOk = OkEnabled(d);
        d.SetDlgItemText(CSessionSettingsDlg::kName, "x");
        // The test sends the change notification itself after each text change, so the dialog
        // re-evaluates OK at that point.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CSessionSettingsDlg::kName, EN_CHANGE));
        oneCharOk = OkEnabled(d);
        d.SetDlgItemText(CSessionSettingsDlg::kName, "");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CSessionSettingsDlg::kName, EN_CHANGE));
        clearedOk = OkEnabled(d);
    });
    EXPECT_FALSE(emptyOk);
    EXPECT_TRUE(oneCharOk);
    EXPECT_FALSE(clearedOk);
}

TEST_F(SessionTest, NewSessionDialogMakesOrUsesTheSessionFolder) {
    // "Da" exists beforehand, so the second row reaches a folder that is already there.
    std::filesystem::create_directories(dir + "/Da");
    struct Row {
        std::string folder, name;
        UINT message;  // 0: closes with OK
        std::string sessionFolder;
    };
    // A trailing slash on the folder must not double the separator. A missing parent folder gives
    // IDS_FOLDER_MISSING. Names containing a slash, as well as "." and "..", are refused with
    // IDS_FOLDER_NOT_CREATED.
    const Row rows[] = {
        {dir, "Neu", 0, dir + "/Neu"},
        {dir, "Da", 0, dir + "/Da"},  // there already: used without a question
        {dir + "/", "Schrägstrich", 0, dir + "/Schrägstrich"},
        {dir + "/fehlt", "X", mtids::IDS_FOLDER_MISSING, ""},
        {dir, "a/b", mtids::IDS_FOLDER_NOT_CREATED, ""},
        {dir, "..", mtids::IDS_FOLDER_NOT_CREATED, ""},
        {dir, ".", mtids::IDS_FOLDER_NOT_CREATED, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder + " " + row.name);
        // The prompt is cleared on each row, so MessageIds holds only this row's messages.
        prompt.Clear();
        CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
        dialog.m_strFolder = row.folder;
        dialog.m_strName = row.name;
        // The callback only presses OK. When OK is refused, the run ends with IDCANCEL, as the
        // expectations below show.
        const int result = dialog.RunModalWindowAs([](CDialog& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0)); });
        if (row.message == 0) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(prompt.MessageIds().empty());
            // m_strSessionFolder is the chosen folder joined with the name, and it must exist as a
            // directory afterwards.
            EXPECT_EQ(dialog.m_strSessionFolder, row.sessionFolder);
            EXPECT_TRUE(std::filesystem::is_directory(row.sessionFolder));
        } else {
            EXPECT_EQ(result, IDCANCEL) << "the dialog stays open";
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{row.message});
        }
    }
    // The refused "a/b" must not leave a partial folder "a" behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
}

TEST_F(SessionTest, NewSessionDialogTakesItsFields) {
    CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
    dialog.m_strFolder = dir;
    dialog.m_strName = "Felder";
    ASSERT_EQ(dialog.RunModalWindowAs([](CDialog& d) {
        // The list indexes map as follows: beat unit 2 gives 8 (list 2, 4, 8, 16), channels 0
        // gives mono, and bits 3 gives 32.
        d.SetDlgItemText(CSessionSettingsDlg::kBeats, "7");
        d.GetDlgItem(CSessionSettingsDlg::kBeatUnit)->SetCurSel(2);
        d.GetDlgItem(CSessionSettingsDlg::kChannels)->SetCurSel(0);
        d.GetDlgItem(CSessionSettingsDlg::kBits)->SetCurSel(3);
        d.SetDlgItemText(CSessionSettingsDlg::kTempo, "97.5");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    }), IDOK);
    EXPECT_EQ(dialog.m_nBeatsPerBar, 7u);
    EXPECT_EQ(dialog.m_nBeatUnit, 8);
    EXPECT_EQ(dialog.m_nChannels, 1);
    EXPECT_EQ(dialog.m_nBits, 32);
    EXPECT_EQ(dialog.m_fTempo, 97.5f);
    // A tempo that is no number keeps the dialog open.
    CSessionSettingsDlg again(mtids::IDD_NEW_SESSION);
    again.m_strFolder = dir;
    again.m_strName = "Felder";
    prompt.Clear();
    EXPECT_EQ(again.RunModalWindowAs([](CDialog& d) {
        d.SetDlgItemText(CSessionSettingsDlg::kTempo, "schnell");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    }), IDCANCEL);
    // Only the number of messages is checked, not which message it is.
    EXPECT_EQ(prompt.MessageIds().size(), 1u);
}

// The new-session dialog's limits: what it takes, the saved session gives back after
// reopening; what the session file could not hold, it refuses with a message and stays.
TEST_F(SessionTest, WhatTheNewSessionDialogTakesASavedSessionGivesBack) {
    // The rate, beats and tempo are typed as text. The other fields are list indexes, and the
    // *Back members hold what the reopened session must report.
    struct Row {
        const char* rate;
        const char* beats;
        int unit;  // list index: 2, 4, 8, 16
        const char* tempo;
        int channels, bits, record;  // list indexes
        UINT refusal;                // 0: taken
        std::int32_t rateBack, beatsBack, unitBack;
        float tempoBack;
        std::int16_t channelsBack, bitsBack, recordBack;
    };
    // Row one is the minimum: rate 1000, 1 beat, unit index 0 giving 2, tempo 0.001, mono, 8 bits
    // and 1 record channel. Row two is the maximum: rate 768000, 2147483647 beats, unit index 3
    // giving 16, stereo, 32 bits and 2 record channels. Its tempo text and its float literal both
    // round to the same float, so they compare equal.
    const Row rows[] = {
        {"1000", "1", 0, "0.001", 0, 0, 0, 0, 1000, 1, 2, 0.001f, 1, 8, 1},
        {"768000", "2147483647", 3, "2147483647", 1, 3, 1, 0, 768000, 2147483647, 16, 2147483647.0f, 2, 32, 2},
        {"44100", "3", 2, "97.5", 1, 1, 1, 0, 44100, 3, 8, 97.5f, 2, 16, 2},
        // The session plays nothing below 1000 Hz nor above 768000 Hz.
        {"999", "4", 1, "120", 1, 1, 0, AFX_IDP_PARSE_INT_RANGE},
        {"768001", "4", 1, "120", 1, 1, 0, AFX_IDP_PARSE_INT_RANGE},
        // A tempo too small for a float would be saved as 0.
        {"44100", "4", 1, "1e-60", 1, 1, 0, AFX_IDP_PARSE_REAL},
    };
    // Each row gets its own numbered session name, and so its own folder.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.rate) + " " + row.beats + " " + row.tempo);
        prompt.Clear();
        const std::string name = "Grenze " + std::to_string(++n);
        // NewSession types the row into the dialog and gives back nullptr when OK is refused.
        CMultitrackDoc* doc = NewSession(name, [&row](CDialog& d) {
            d.SetDlgItemText(CSessionSettingsDlg::kRate, row.rate);
            d.SetDlgItemText(CSessionSettingsDlg::kBeats, row.beats);
            d.SetDlgItemText(CSessionSettingsDlg::kTempo, row.tempo);
            d.GetDlgItem(CSessionSettingsDlg::kBeatUnit)->SetCurSel(row.unit);
            d.GetDlgItem(CSessionSettingsDlg::kChannels)->SetCurSel(row.channels);
            d.GetDlgItem(CSessionSettingsDlg::kBits)->SetCurSel(row.bits);
            d.GetDlgItem(CSessionSettingsDlg::kRecordChannels)->SetCurSel(row.record);
        });
        if (row.refusal) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{row.refusal});
            continue;
        }
        ASSERT_NE(doc, nullptr);
        const std::string path = doc->GetPathName();
        // The session is saved, closed and reopened, so every value checked comes from the file
        // rather than from memory.
        ASSERT_TRUE(doc->DoFileSave());
        doc->OnCloseDocument();
        doc = Open(path);
        ASSERT_NE(doc, nullptr);
        const RenderFormat format = ReadRenderFormat(doc->GetMixer());
        EXPECT_EQ(format.rate, row.rateBack);
        EXPECT_EQ(format.channels, row.channelsBack);
        EXPECT_EQ(format.bits, row.bitsBack);
        EXPECT_EQ(doc->m_fTempo, row.tempoBack);
        EXPECT_EQ(doc->m_nBeatsPerBar, row.beatsBack);
        EXPECT_EQ(doc->m_nBeatUnit, row.unitBack);
        SHORT record = 0;
        ReadFixed(ValuesOf(doc->GetMixer()), kRecordChannelsKey, &record);
        EXPECT_EQ(record, row.recordBack);
        doc->OnCloseDocument();
    }
}

// The properties show the stored name, folder and rate but keep them. Only the tempo is applied.
TEST_F(SessionTest, PropertiesKeepNameFolderAndSixChannelsButTakeTheTempo) {
    CMultitrackDoc* doc = NewSession("Eigen");
    ASSERT_NE(doc, nullptr);
    const RenderFormat six{48000, 6, 24};
    // Six channels are not in the channel list, so the list shows no selection (-1).
    ValuesOf(doc->GetMixer())->SetValue(kRenderFormatKey, &six, sizeof six);
    int shownChannel = 0;
    std::string shownName, shownFolder, shownRate;
    // The callback is handed to the prompt before OnSessionProperties opens the dialog, and it
    // runs while that dialog is modal.
    prompt.OperateModal([&](CDialog& d) {
        shownChannel = d.GetDlgItem(CSessionSettingsDlg::kChannels)->GetCurSel();
        shownName = d.GetDlgItemText(CSessionSettingsDlg::kName);
        shownFolder = d.GetDlgItemText(CSessionSettingsDlg::kFolder);
        shownRate = d.GetDlgItemText(CSessionSettingsDlg::kRate);
        // Text put into the read-only name must not rename the session or create a folder called
        // "Anders".
        d.SetDlgItemText(CSessionSettingsDlg::kName, "Anders");
        d.SetDlgItemText(CSessionSettingsDlg::kTempo, "140");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    });
    doc->OnSessionProperties();
    EXPECT_EQ(shownChannel, -1);
    EXPECT_EQ(shownName, "Eigen");
    EXPECT_EQ(shownFolder, dir);
    EXPECT_EQ(shownRate, "48000");
    const RenderFormat after = ReadRenderFormat(doc->GetMixer());
    EXPECT_EQ(after.channels, 6);
    EXPECT_EQ(after.rate, 48000);
    EXPECT_EQ(doc->m_fTempo, 140.0f);
    EXPECT_EQ(doc->GetTitle(), "Eigen");
    EXPECT_EQ(doc->GetSessionFolder(), dir + "/Eigen");
    EXPECT_FALSE(std::filesystem::exists(dir + "/Anders")) << "no stray folder";
    // The tempo change is not an undo step, yet it still marks the document modified.
    EXPECT_EQ(doc->GetUndoCount(), 0u);
    EXPECT_TRUE(doc->IsModified());
    // The layout shows what is not applied as read-only.
    const DialogTemplate* layout = CSessionSettingsDlg(mtids::IDD_SESSION_PROPERTIES).GetTemplate();
    ASSERT_NE(layout, nullptr);
    for (int id : {CSessionSettingsDlg::kName, CSessionSettingsDlg::kFolder, CSessionSettingsDlg::kRate}) {
        const DialogItem* item = layout->FindItem(id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->HasStyle("READONLY")) << id;
    }
}

TEST_F(SessionTest, RenameTrackAndClipPropertiesGiveBackTheirFields) {
    CRenameTrackDlg rename;
    rename.m_strName = "Alt";
    std::string shown;
    ASSERT_EQ(rename.RunModalWindowAs([&](CDialog& d) {
        shown = d.GetDlgItemText(CRenameTrackDlg::kName);
        d.SetDlgItemText(CRenameTrackDlg::kName, "Neu");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    }), IDOK);
    EXPECT_EQ(shown, "Alt");
    EXPECT_EQ(rename.m_strName, "Neu");

    // The host's file picker is replaced with one that always returns a fixed path. The fixture's
    // host is put back right after the modal run.
    struct PickingHost : CAudioDocHost {
        bool PromptForAudioFiles(std::vector<std::string>& paths, const std::string&) override {
            paths.push_back("/musik/neu.wav");
            return true;
        }
    } picking;
    SetAudioDocHost(&picking);
    CClipPropertiesDlg clip;
    clip.m_strTitle = "Take";
    clip.m_strPath = "/musik/alt.wav";
    const int result = clip.RunModalWindowAs([](CDialog& d) {
        d.SetDlgItemText(CClipPropertiesDlg::kTitle, "Take 2");
        // Clicking Browse replaces the path with the picked file, and OK then keeps both the new
        // title and the new path.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CClipPropertiesDlg::kBrowse, BN_CLICKED));
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    });
    SetAudioDocHost(&docHost);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(clip.m_strTitle, "Take 2");
    EXPECT_EQ(clip.m_strPath, "/musik/neu.wav");
}

}  // namespace sessiondialogstest
