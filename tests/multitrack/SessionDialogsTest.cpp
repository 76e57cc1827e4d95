// The session settings dialog (537 new, 379 properties), the track name and the clip
// properties dialogs, headless.
#include "SessionTestSupport.h"

namespace sessiondialogstest {
using namespace sessiontest;

bool OkEnabled(CDialog& d) { return d.GetDlgItem(IDOK)->IsWindowEnabled(); }

TEST_F(SessionTest, NewSessionDialogEnablesOkOnlyWithAName) {
    CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
    dialog.m_strFolder = dir;
    bool emptyOk = true, oneCharOk = false, clearedOk = true;
    dialog.RunModalWindowAs([&](CDialog& d) {
        emptyOk = OkEnabled(d);
        d.SetDlgItemText(CSessionSettingsDlg::kName, "x");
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
    std::filesystem::create_directories(dir + "/Da");
    struct Row {
        std::string folder, name;
        UINT message;  // 0: closes with OK
        std::string sessionFolder;
    };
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
        prompt.Clear();
        CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
        dialog.m_strFolder = row.folder;
        dialog.m_strName = row.name;
        const int result = dialog.RunModalWindowAs([](CDialog& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0)); });
        if (row.message == 0) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(prompt.MessageIds().empty());
            EXPECT_EQ(dialog.m_strSessionFolder, row.sessionFolder);
            EXPECT_TRUE(std::filesystem::is_directory(row.sessionFolder));
        } else {
            EXPECT_EQ(result, IDCANCEL) << "the dialog stays open";
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{row.message});
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
}

TEST_F(SessionTest, NewSessionDialogTakesItsFields) {
    CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
    dialog.m_strFolder = dir;
    dialog.m_strName = "Felder";
    ASSERT_EQ(dialog.RunModalWindowAs([](CDialog& d) {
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
    EXPECT_EQ(prompt.MessageIds().size(), 1u);
}

TEST_F(SessionTest, PropertiesKeepNameFolderAndSixChannelsButTakeTheTempo) {
    CMultitrackDoc* doc = NewSession("Eigen");
    ASSERT_NE(doc, nullptr);
    const RenderFormat six{48000, 6, 24};
    ValuesOf(doc->GetMixer())->SetValue(kRenderFormatKey, &six, sizeof six);
    int shownChannel = 0;
    std::string shownName, shownFolder, shownRate;
    prompt.OperateModal([&](CDialog& d) {
        shownChannel = d.GetDlgItem(CSessionSettingsDlg::kChannels)->GetCurSel();
        shownName = d.GetDlgItemText(CSessionSettingsDlg::kName);
        shownFolder = d.GetDlgItemText(CSessionSettingsDlg::kFolder);
        shownRate = d.GetDlgItemText(CSessionSettingsDlg::kRate);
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
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CClipPropertiesDlg::kBrowse, BN_CLICKED));
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    });
    SetAudioDocHost(&docHost);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(clip.m_strTitle, "Take 2");
    EXPECT_EQ(clip.m_strPath, "/musik/neu.wav");
}

}  // namespace sessiondialogstest
