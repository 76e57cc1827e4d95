/*
 * Drives the extended open and save dialogs as a user would. Each test hands AsUser the actions to
 * perform on the dialog while it is modal, then runs DoModal and checks what the dialog returned.
 * SetUp registers fake export filters for WAV and FLAC, of which only FLAC has settings, along
 * with fake import filters. It also fills a sandbox "Musik" folder with two visible subfolders, a
 * hidden one and files of mixed types and letter case. gEvents, gSettingsShown, gLastArgument and
 * the prompt are shared records that the assertions read once DoModal returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "services/ExFileDialog.h"
#include "services/ExFileDialogLogic.h"
#include "services/FilterRegistry.h"
#include "services/ItemListCtrl.h"
#include "tests/services/ServicesTestUtil.h"

using namespace servicestest;
namespace fs = std::filesystem;

namespace {

// Three types; no export filter is registered for the third, "*.xyz", which lets the save test
// check a type without a filter.
const std::string kExportFilter = "Wave (*.wav;*.wave)|*.wav;*.wave|FLAC (*.flac)|*.flac|Ohne Filter (*.xyz)|*.xyz||";

class FileDialogs : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        RegisterFakeFilters();
        gExportSpecs[0] = {.priority = 1, .entry = "Wave (*.wav;*.wave)|*.wav;*.wave|", .acceptSuffix = "wav"};
        // Only this spec has settings, so the Options button is enabled for FLAC alone.
        gExportSpecs[1] = {.priority = 1, .entry = "FLAC (*.flac)|*.flac|", .hasSettings = true, .acceptSuffix = "flac"};
        ListFilters(kExportFiltersKey, {GuidToString(FakeExportClsid(0)), GuidToString(FakeExportClsid(1))});
        gImportSpecs[0] = {.priority = 1, .acceptSuffix = ".wav"};
        gImportSpecs[1] = {.priority = 1, .acceptSuffix = ".flac"};
        ListFilters(kImportFiltersKey, {GuidToString(FakeImportClsid(0)), GuidToString(FakeImportClsid(1))});
        for (const char* d : {"Alben", "b-Seiten", ".versteckt"}) fs::create_directories(Dir() + "/Musik/" + d);
        // "notiz.txt" matches no type and ".versteckt" is hidden, so neither appears in any list.
        for (const char* f : {"eins.wav", "Zwei.WAV", "drei.flac", "notiz.txt", "vier.wav"}) Touch(Dir() + "/Musik/" + f);
    }
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    // An open dialog for several files, in the folder "Musik".
    std::unique_ptr<CExOpenDialog> SeveralFilesDialog() const {
        // With multiple selection the name field holds a quoted list, GetPathNames returns each
        // file, and GetPathName gives the folder.
        auto dialog = std::make_unique<CExOpenDialog>(CExFileDialog::OFN_FILEMUSTEXIST | CExFileDialog::OFN_ALLOWMULTISELECT,
                                                      kExportFilter, MakeComObject<FakeOutput>());
        dialog->SetInitialDir(Dir() + "/Musik");
        return dialog;
    }
    std::vector<std::string> EinsAndZwei() const { return {Dir() + "/Musik/eins.wav", Dir() + "/Musik/Zwei.WAV"}; }
    // Folders are bracketed so an expected list shows which items are folders and which are files.
    static std::vector<std::string> Shown(CExFileDialog& d) {
        std::vector<std::string> out;
        for (int i = 0; i < d.List()->GetCount(); ++i) {
            const auto& item = d.List()->GetItem(i);
            out.push_back((item.kind == ItemListControl::Kind::Folder ? "[" : "") + item.text +
                          (item.kind == ItemListControl::Kind::Folder ? "]" : ""));
        }
        return out;
    }
};

TEST_F(FileDialogs, OpenDialogListsFoldersThenTheFilesOfTheChosenType) {
    std::vector<std::string> first, afterType, inAlben, afterUp;
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExFileDialog&>(d);
        EXPECT_EQ(dlg.GetWindowText(), "Öffnen");
        first = Shown(dlg);
        dlg.ChooseType(1);  // FLAC
        afterType = Shown(dlg);
        // Item 0 is "Alben", because folders are listed before files.
        dlg.List()->UserOpen(0);  // the folder "Alben"
        inAlben = Shown(dlg);
        EXPECT_EQ(dlg.GetDlgItemText(CExFileDialog::kFolderId), Dir() + "/Musik/Alben");
        Press(dlg, CExFileDialog::kUpId);
        afterUp = Shown(dlg);
        dlg.ChooseType(0);
        dlg.HighlightNames({"Zwei.WAV"});
        EXPECT_EQ(dlg.GetDlgItemText(CExFileDialog::kNameId), "Zwei.WAV");
        Press(dlg, IDOK);
    });
    CExOpenDialog dialog(CExFileDialog::OFN_FILEMUSTEXIST, kExportFilter, MakeComObject<FakeOutput>());
    dialog.SetInitialDir(Dir() + "/Musik");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Folders come first, then only files matching the first type. Matching ignores case (Zwei.WAV
    // is included) and so does the order, which puts Zwei after vier.
    EXPECT_EQ(first, (std::vector<std::string>{"[Alben]", "[b-Seiten]", "eins.wav", "vier.wav", "Zwei.WAV"}));
    EXPECT_EQ(afterType, (std::vector<std::string>{"[Alben]", "[b-Seiten]", "drei.flac"}));
    EXPECT_TRUE(inAlben.empty());
    // Going up keeps the FLAC type chosen before entering "Alben", and the empty folder shows no
    // entries at all.
    EXPECT_EQ(afterUp, afterType);
    EXPECT_EQ(dialog.GetPathName(), Dir() + "/Musik/Zwei.WAV");
    // The filter index is one-based: ChooseType(0) reads back as 1. The extension keeps its case
    // as typed.
    EXPECT_EQ(dialog.GetFilterIndex(), 1);
    EXPECT_EQ(dialog.GetFileExt(), "WAV");
    EXPECT_EQ(dialog.GetFileTitle(), "Zwei");
}

TEST_F(FileDialogs, OpenDialogTakesSeveralFilesAndRefusesMissingOnes) {
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExFileDialog&>(d);
        // A name that does not exist is refused with a message; the dialog stays.
        dlg.SetDlgItemText(CExFileDialog::kNameId, "fehlt.wav");
        Press(dlg, IDOK);
        // The modal result is still IDCANCEL, so the dialog has not closed.
        EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
        // A folder typed as a name is opened.
        dlg.SetDlgItemText(CExFileDialog::kNameId, "Alben");
        Press(dlg, IDOK);
        EXPECT_EQ(dlg.GetFolder(), Dir() + "/Musik/Alben");
        Press(dlg, CExFileDialog::kUpId);
        dlg.HighlightNames({"eins.wav", "Zwei.WAV"});
        EXPECT_EQ(dlg.GetDlgItemText(CExFileDialog::kNameId), "\"eins.wav\" \"Zwei.WAV\"");
        Press(dlg, IDOK);
    });
    auto dialog = SeveralFilesDialog();
    ASSERT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(dialog->GetPathNames(), EinsAndZwei());
    EXPECT_EQ(dialog->GetPathName(), Dir() + "/Musik");
    // Exactly one message was shown, for the missing name; the typed folder name opened silently.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{62160});
}

// Return in the list with several files highlighted opens the one under the keyboard's
// cursor as the list reports it: all of them are taken, as with OK (only that one was).
TEST_F(FileDialogs, ReturnOnOneOfSeveralHighlightedFilesTakesThemAll) {
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExFileDialog&>(d);
        dlg.HighlightNames({"eins.wav", "Zwei.WAV"});
        // Opens only the Zwei row, yet both highlighted files come back.
        for (int i = 0; i < dlg.List()->GetCount(); ++i)
            if (dlg.List()->GetItem(i).text == "Zwei.WAV") dlg.List()->UserOpen(i);
    });
    auto dialog = SeveralFilesDialog();
    ASSERT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(dialog->GetPathNames(), EinsAndZwei());
}

TEST_F(FileDialogs, PreviewPlaysTheHighlightedFileFollowsTheHighlightAndStopsOnClose) {
    CComPtr<FakeOutput> output = MakeComObject<FakeOutput>();
    std::vector<std::string> eventsBeforeClose;
    bool playEnabledAtStart = false, stopEnabledAtStart = true, stopEnabledWhilePlaying = false;
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExOpenDialog&>(d);
        playEnabledAtStart = dlg.GetDlgItem(CExOpenDialog::kPlayId)->IsWindowEnabled();
        stopEnabledAtStart = dlg.GetDlgItem(CExOpenDialog::kStopId)->IsWindowEnabled();
        dlg.HighlightNames({"eins.wav"});
        // Play is enabled and Stop disabled before anything plays, and merely highlighting a file
        // starts nothing.
        EXPECT_TRUE(gEvents.empty());  // highlighting alone plays nothing
        dlg.OnPlay();
        stopEnabledWhilePlaying = dlg.GetDlgItem(CExOpenDialog::kStopId)->IsWindowEnabled();
        EXPECT_FALSE(dlg.GetDlgItem(CExOpenDialog::kPlayId)->IsWindowEnabled());
        dlg.ChooseType(1);
        dlg.HighlightNames({"drei.flac"});
        eventsBeforeClose = gEvents;
        Press(dlg, IDCANCEL);
    });
    CExOpenDialog dialog(0, kExportFilter, output);
    dialog.SetInitialDir(Dir() + "/Musik");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(playEnabledAtStart);
    EXPECT_FALSE(stopEnabledAtStart);
    EXPECT_TRUE(stopEnabledWhilePlaying);
    const std::string wav = Dir() + "/Musik/eins.wav", flac = Dir() + "/Musik/drei.flac";
    // The type change leaves the typed name, so the WAV plays on until the FLAC file
    // is highlighted; closing the dialog stops that.
    const std::vector<std::string> running{"open 0 " + wav, "start 0", "stop 0", "open 1 " + flac, "start 1"};
    EXPECT_EQ(eventsBeforeClose, running);
    // Closing adds exactly one event, the stop of the FLAC preview.
    EXPECT_EQ(gEvents.size(), running.size() + 1);
    EXPECT_EQ(gEvents.back(), "stop 1");
}

TEST_F(FileDialogs, PreviewMovesToTheNextHighlightedFileAndClosingStopsIt) {
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExOpenDialog&>(d);
        dlg.HighlightNames({"eins.wav"});
        dlg.OnPlay();
        dlg.HighlightNames({"vier.wav"});
        Press(dlg, IDCANCEL);
    });
    CExOpenDialog dialog(0, kExportFilter, MakeComObject<FakeOutput>());
    dialog.SetInitialDir(Dir() + "/Musik");
    dialog.DoModal();
    const std::string m = Dir() + "/Musik/";
    // Once started, the preview follows the highlight to the next file of the same type,
    // restarting it there; cancelling ends with a stop.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"open 0 " + m + "eins.wav", "start 0", "stop 0",
                                                 "open 0 " + m + "vier.wav", "start 0", "stop 0"}));
}

TEST_F(FileDialogs, PlayIsOffWhileTheOutputPlaysSomethingElse) {
    CComPtr<FakeOutput> output = MakeComObject<FakeOutput>();
    // The output already plays something else, so the Play button is disabled and OnPlay starts no
    // preview and records no event.
    output->playing = true;
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExOpenDialog&>(d);
        EXPECT_FALSE(dlg.GetDlgItem(CExOpenDialog::kPlayId)->IsWindowEnabled());
        dlg.HighlightNames({"eins.wav"});
        dlg.OnPlay();
        EXPECT_FALSE(dlg.Preview().IsPreviewing());
    });
    CExOpenDialog dialog(0, kExportFilter, output);
    dialog.SetInitialDir(Dir() + "/Musik");
    dialog.DoModal();
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(FileDialogs, SaveDialogRenamesOnTypeChangeAndEnablesOptionsByTheFilter) {
    std::vector<std::string> names;
    std::vector<bool> options;
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExSaveDialog&>(d);
        EXPECT_EQ(dlg.GetWindowText(), "Speichern unter");
        auto state = [&] {
            names.push_back(dlg.GetDlgItemText(CExFileDialog::kNameId));
            options.push_back(dlg.GetDlgItem(CExSaveDialog::kOptionsId)->IsWindowEnabled());
        };
        state();
        dlg.ChooseType(1);  // FLAC: has settings
        state();
        dlg.OnOptions();
        // The name still takes ".xyz" from the pattern even though no filter matches.
        dlg.ChooseType(2);  // no filter for *.xyz: the button keeps its state
        state();
        dlg.ChooseType(0);
        state();
        dlg.SetDlgItemText(CExFileDialog::kNameId, "");
        dlg.ChooseType(1);
        state();
        Press(dlg, IDCANCEL);
    });
    // The initial name has no extension, and SetFilterIndex(1) picks the first (WAV) entry, so the
    // name field opens as "Aufnahme.wav".
    CExSaveDialog dialog(Dir() + "/Musik/Aufnahme", "", kExportFilter);
    dialog.SetFilterIndex(1);
    dialog.DoModal();
    EXPECT_EQ(names, (std::vector<std::string>{"Aufnahme.wav", "Aufnahme.flac", "Aufnahme.xyz", "Aufnahme.wav", ""}));
    // Options is off for WAV and on for FLAC, stays on for the filterless type, and goes off again
    // for WAV. With an empty name the type change leaves the field empty.
    EXPECT_EQ(options, (std::vector<bool>{false, true, true, false, true}));
    EXPECT_EQ(gSettingsShown[1], 1);
    // OnOptions showed the FLAC filter's settings once, passing it "flac".
    EXPECT_EQ(gLastArgument[1], "flac");
    EXPECT_EQ(dialog.GetFolder(), Dir() + "/Musik");
}

TEST_F(FileDialogs, SaveDialogAsksBeforeReplacingTheFileThatWouldBeWritten) {
    fs::create_directories(Dir() + "/v1.2");
    Touch(Dir() + "/v1.2/Lied.wav");
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CExSaveDialog&>(d);
        EXPECT_EQ(dlg.GetDlgItemText(CExFileDialog::kNameId), "Lied.wav");
        // The dot in "v1.2" is not an extension, so "Lied" becomes "Lied.wav" inside that folder,
        // and that file exists.
        dlg.SetDlgItemText(CExFileDialog::kNameId, "Lied");  // becomes Lied.wav, which exists
        Press(dlg, IDOK);
        EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);  // "No": the dialog stays
        Press(dlg, IDOK);
    });
    // Answers are given in order: the first replace question is refused and the second accepted.
    prompt.AnswerMessage(IDNO).AnswerMessage(IDYES);
    CExSaveDialog dialog(Dir() + "/v1.2/Lied", "", kExportFilter);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The same question is asked on both presses.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{62161, 62161}));
    EXPECT_EQ(dialog.GetPathName(), Dir() + "/v1.2/Lied");
    // GetPathName returns the name as typed, while GetPathWithExtension adds the chosen type's
    // extension.
    EXPECT_EQ(dialog.GetPathWithExtension(), Dir() + "/v1.2/Lied.wav");
    ASSERT_TRUE(dialog.GetExportFilter());
    EXPECT_EQ(gLastArgument[0], "wav");
}

}  // namespace
