// The editor program itself on a display: it starts with its main window and an empty
// recording, opens the file named on its command line, and a second instance started
// while the first runs asks nothing while a later first instance offers the recovery; a
// file named at start that cannot be opened ends it cleanly.
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <optional>
#include <thread>

#include <sndfile.h>

#include "EditorWindows.h"
#include "KilledEditor.h"
#include "KilledRecording.h"
#include "shell/SplashScreen.h"
#include "tests/common/EditorProgram.h"
#include "tests/common/HiveWrites.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WaveViewOnScreen.h"
#include "sonorith/core/EditJournal.h"
#include "tests/common/FakeSessionManager.h"
#include "tests/common/WavFiles.h"

namespace apptest {
namespace {

using testcommon::EditorProcess;

TEST_F(EditorGuiTest, StartsWithItsMainWindowAndAnEmptyRecording) {
    EditorProcess editor;
    EXPECT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 1)) << "windows: " << ::testing::PrintToString(WindowNames());
    EXPECT_TRUE(editor.Running());
}

// Also a file whose name begins with "-" (after "--" as well: the parser's test).
TEST_F(EditorGuiTest, OpensTheFileNamedOnItsCommandLine) {
    const std::string folder = std::string(getenv("TMPDIR"));
    int run = 0;
    for (const char* name : {"tone.wav", "-x.wav"}) {
        SCOPED_TRACE(name);
        // Run in the folder, so the name stands alone on the command line.
        testcommon::WriteTone(folder + "/" + name, 22050);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        // Each editor its own temporary folder: the one killed before leaves its storage
        // there, which the next start would offer to recover.
        const std::string temp = folder + "/run" + std::to_string(++run);
        std::filesystem::create_directories(temp);
        setenv("TMPDIR", temp.c_str(), 1);
        EditorProcess editor({name});
        setenv("TMPDIR", folder.c_str(), 1);
        EXPECT_TRUE(WaitForWindows(kTitle + " - " + name, 1))
            << "windows: " << ::testing::PrintToString(WindowNames());
        EXPECT_EQ(CountWindows(kTitle + " - Aufnahme1"), 0);
    }
}

// The recent files were written only at a clean exit: a killed editor left the start
// dialog and the Datei menu empty at the next start.
TEST_F(EditorGuiTest, AnOpenedFileIsInTheRecentFilesEvenWhenTheEditorIsKilled) {
    const std::string file = std::string(getenv("TMPDIR")) + "/kept.wav";
    testcommon::WriteTone(file, 22050);
    EditorProcess editor({file});
    ASSERT_TRUE(WaitForWindows(kTitle + " - kept.wav", 1)) << "windows: " << ::testing::PrintToString(WindowNames());
    editor.Kill();
    RegResetForTesting();
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recent File List", "File1"), file);
}

// A file named at start that cannot be opened ends the program after its message, as
// a cancelled load of it does; the end used to free the main window's bars twice.
TEST_F(EditorGuiTest, AFileNamedAtStartThatCannotBeOpenedEndsTheProgramCleanly) {
    const std::string file = std::string(getenv("TMPDIR")) + "/no-audio.wav";
    FILE* out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs("no audio\n", out);
    fclose(out);
    EditorProcess editor({file});
    ASSERT_TRUE(WaitForWindows(kTitle, 2)) << "windows: " << ::testing::PrintToString(WindowNames());
    // The message box is the window of that name shown last; Enter answers it. A later
    // round may find it (and the main window) gone already, ending.
    int status = 0;
    for (int attempt = 0; attempt < 10 && !editor.WaitForExit(3, status); ++attempt) {
        const std::vector<std::string> shown = testcommon::SearchWindows("--onlyvisible --name '^" + kTitle + "$'");
        if (!shown.empty()) testcommon::RunCommand("xdotool windowfocus --sync " + shown.back() + " key Return");
    }
    ASSERT_FALSE(editor.Running()) << "windows: " << ::testing::PrintToString(WindowNames());
    EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
}

// Closing a long document gives its storage back on a thread of its own, so the window
// answers at once; the program ended right after still leaves none of it behind, and one
// killed right after leaves none that the next start would offer to recover.
TEST_F(EditorGuiTest, AClosedLongDocumentsStorageIsGoneWhenTheEditorEndsOrIsKilledRightAfter) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = std::string(getenv("TMPDIR")) + "/lang.wav";
    testcommon::WriteTone(file, 120 * 44100);  // more than the engine gives back at once
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed after the close" : "Datei › Beenden after the close");
        EditorProcess editor({file});
        const std::string main = kTitle + " - lang.wav";
        const std::string shown = testcommon::WaitForVisibleWindow(main);
        ASSERT_FALSE(shown.empty()) << ::testing::PrintToString(WindowNames());
        const std::string own = "_" + std::to_string(editor.Pid()) + "_";
        ASSERT_FALSE(FilesStartingWith(win::GetTempPath(), "sonavelle_audio" + own).empty());
        // Datei › Schließen, by its keys: its letter once the menu is on screen (under load a
        // letter sent at once went to the wave instead).
        ASSERT_EQ(testcommon::RunCommand("xdotool windowfocus --sync " + shown), 0);
        testcommon::PressInMenu("alt+d", "c");
        ASSERT_TRUE(testcommon::PollUntil([&] { return CountWindows(main) == 0; }))
            << ::testing::PrintToString(WindowNames());
        if (killed) {
            editor.Kill();
        } else {
            const std::string frame = testcommon::VisibleWindow(kTitle);
            ASSERT_FALSE(frame.empty()) << ::testing::PrintToString(WindowNames());
            ASSERT_EQ(testcommon::RunCommand("xdotool windowfocus --sync " + frame), 0);
            testcommon::PressInMenu("alt+d", "b");
            int status = 0;
            ASSERT_TRUE(editor.WaitForExit(60, status)) << ::testing::PrintToString(WindowNames());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const char* kind : {"sonavelle_audio", "sonavelle_peaks"})
            EXPECT_EQ(FilesStartingWith(win::GetTempPath(), kind + own), std::vector<std::string>{});
    }
}

// Ending the editor while another program holds its settings' file (as a busy disk holds
// a sync for seconds): the window leaves the screen at once, the program ends once the
// file is free, and what the user left (the bars' places) is in it. The window stood
// while the bars' places waited, and the last window stayed until the program's end.
TEST_F(EditorGuiTest, TheEditorLeavesTheScreenAtOnceWhileItsSettingsWaitForTheDisk) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = std::string(getenv("TMPDIR")) + "/tone.wav";
    testcommon::WriteTone(file, 22050);
    const std::string layoutKey = std::string(kProductKey) + "\\Settings";
    if (HKEY key = nullptr; RegOpenKeyEx(HKEY_CURRENT_USER, layoutKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValue(key, "Layout");
        RegCloseKey(key);
    }
    EditorProcess editor({file});
    const std::string main = kTitle + " - tone.wav";
    const std::string shown = testcommon::WaitForVisibleWindow(main);
    ASSERT_FALSE(shown.empty()) << ::testing::PrintToString(WindowNames());
    // A fresh profile gets its keys at the first idle times: the settings rest first.
    testcommon::HiveWrites writes(RegHivePath(Hive::CurrentUser));
    ASSERT_TRUE(writes.Watching());
    int quiet = 0;
    ASSERT_TRUE(testcommon::PollUntil([&] { return (quiet = writes.Since() == 0 ? quiet + 1 : 0) >= 10; }));
    const int lock = open((RegHivePath(Hive::CurrentUser) + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    ASSERT_EQ(testcommon::RunCommand("xdotool windowfocus --sync " + shown), 0);
    testcommon::PressInMenu("alt+d", "b");
    const bool gone = testcommon::PollUntil(
        [&] { return testcommon::VisibleWindow(main).empty() && testcommon::VisibleWindow(kTitle).empty(); }, 20);
    const bool waited = editor.Running();
    flock(lock, LOCK_UN);
    close(lock);
    EXPECT_TRUE(gone) << "the window stands while the settings wait: " << ::testing::PrintToString(WindowNames());
    EXPECT_TRUE(waited) << "the program ended without its settings";
    int status = 0;
    ASSERT_TRUE(editor.WaitForExit(60, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    RegResetForTesting();
    EXPECT_NE(RegReadString(HKEY_CURRENT_USER, layoutKey, "Layout"), "");
}

// F1 opens the help book at the page of the window the user works in: the wave view's
// page from the waveform, the document dialogs' page over the numeric selection dialog.
TEST_F(EditorGuiTest, F1OpensTheHelpAtThePageOfTheFocusedWindow) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = std::string(getenv("TMPDIR")) + "/tone.wav";
    testcommon::WriteTone(file, 22050);
    EditorProcess editor({file});
    ASSERT_TRUE(WaitForWindows(kTitle + " - tone.wav", 1)) << ::testing::PrintToString(WindowNames());
    // The window takes the click once its wave view is laid out and painted.
    ASSERT_TRUE(testcommon::PollUntil([] {
        return testcommon::FindWaveDisplay(testcommon::ShootRootWindow(testcommon::BuildPath("app-acceptance"), "f1-geoeffnet"))
            .has_value();
    })) << "no wave view on the screen";
    // Into the waveform: it fills the upper middle of the main window.
    const std::string main = testcommon::VisibleWindow(kTitle + " - tone.wav");
    ASSERT_FALSE(main.empty()) << ::testing::PrintToString(WindowNames());
    const std::string click = "eval $(xdotool getwindowgeometry --shell " + main + ") && "
                              "xdotool mousemove $((X + WIDTH * 45 / 100)) $((Y + HEIGHT * 35 / 100)) click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_EQ(std::system("xdotool key F1"), 0);
    EXPECT_TRUE(WaitForWindows("Hilfe: Die Wellenansicht", 1)) << ::testing::PrintToString(WindowNames());

    // Back in the main window (the help may lie over the waveform): Strg+D.
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + main + " key ctrl+d").c_str()), 0);
    // Focus goes only to a window on screen.
    const std::string numeric = testcommon::WaitForVisibleWindow("Markierung numerisch angeben");
    ASSERT_FALSE(numeric.empty()) << ::testing::PrintToString(WindowNames());
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + numeric + " key F1").c_str()), 0);
    EXPECT_TRUE(WaitForWindows("Hilfe: Dialoge eines Dokuments", 1)) << ::testing::PrintToString(WindowNames());
}

// F1 in a dialog opens the help at the page about that dialog; in Extras › Einstellungen
// it opened the introduction. Each dialog is opened as the user does: from the menu by
// key (F10, then over to Extras) or by its own key.
TEST_F(EditorGuiTest, F1InADialogOpensThePageAboutIt) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = std::string(getenv("TMPDIR")) + "/tone.wav";
    testcommon::WriteTone(file, 22050);
    EditorProcess editor({file});
    const std::string main = kTitle + " - tone.wav";
    ASSERT_FALSE(testcommon::WaitForVisibleWindow(main).empty()) << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(testcommon::PollUntil([] {
        return testcommon::FindWaveDisplay(testcommon::ShootRootWindow(testcommon::BuildPath("app-acceptance"), "f1-dialoge"))
            .has_value();
    })) << "no wave view on the screen";
    const struct {
        const char* opener;  // in the main window
        const char* keys;    // then, in the menu it opened (none: the opener is the dialog's key)
        const char* dialog;
        const char* help;
    } cases[] = {
        {"F10", "Left Left Left e", "Einstellungen", "Hilfe: Einstellungen"},
        {"F10", "Left Left Left g", "Geräteeinstellungen", "Hilfe: Die Menüs Extras, Fenster und Hilfe"},
        {"ctrl+shift+s", "", "Stille einfügen", "Hilfe: Dialoge eines Dokuments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        // The main window back on screen after the last case's dialog and help closed.
        const std::string window = testcommon::WaitForVisibleWindow(main);
        ASSERT_FALSE(window.empty()) << ::testing::PrintToString(WindowNames());
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " </dev/null").c_str()), 0);
        if (*c.keys)
            ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu(c.opener, c.keys, window));
        else
            ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + std::string(c.opener) + " </dev/null").c_str()), 0);
        const std::string dialog = testcommon::WaitForVisibleWindow(c.dialog);
        ASSERT_FALSE(dialog.empty()) << ::testing::PrintToString(WindowNames());
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + dialog + " key F1 </dev/null").c_str()), 0);
        const std::string help = testcommon::WaitForVisibleWindow(c.help);
        EXPECT_FALSE(help.empty()) << ::testing::PrintToString(WindowNames());
        // The help over a modal dialog is modal itself: it goes first, then the dialog.
        for (const auto& [id, name] : {std::pair{help, std::string(c.help)}, std::pair{dialog, std::string(c.dialog)}}) {
            if (id.empty()) continue;
            EXPECT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Escape </dev/null").c_str()), 0);
            ASSERT_TRUE(testcommon::PollUntil([&] { return testcommon::VisibleWindow(name).empty(); }))
                << name << " stays open";
        }
        ASSERT_TRUE(testcommon::PollUntil([&] { return testcommon::VisibleWindow(c.dialog).empty(); }))
            << "the dialog stays open";
    }
}

// The document's status bar shows what a key did at once: after Strg+A, Entf, Strg+Z and
// Strg+Y it showed the state before the key until the pointer moved over the wave.
TEST_F(EditorGuiTest, TheStatusBarFollowsEachKeyWithoutThePointerMoving) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string file = std::string(getenv("TMPDIR")) + "/tone.wav";
    testcommon::WriteTone(file, 22050);
    EditorProcess editor({file});
    ASSERT_FALSE(testcommon::WaitForVisibleWindow(kTitle + " - tone.wav").empty()) << ::testing::PrintToString(WindowNames());
    const std::string shots = testcommon::BuildPath("app-acceptance");
    std::optional<testcommon::DisplayPlace> wave;
    ASSERT_TRUE(testcommon::PollUntil([&] {
        return (wave = testcommon::FindWaveDisplay(testcommon::ShootRootWindow(shots, "status-geoeffnet"))).has_value();
    })) << "no wave view on the screen";
    // The document window's status bar: the rows under the view, across the wave.
    auto statusBar = [&](const std::string& name) {
        const testcommon::ScreenPicture p = testcommon::ShootRootWindow(shots, name);
        std::vector<unsigned char> rows;
        for (int y = wave->bottom + 6; y < wave->bottom + 26 && y < p.height; ++y)
            for (int x = std::max(0, wave->left - 50); x < wave->right && x < p.width; ++x)
                rows.insert(rows.end(), p.At(x, y), p.At(x, y) + 3);
        return rows;
    };
    // The status bar once it shows the same in four shots in a row. A key's texts can come in
    // two updates (the view's range, then the length the document tells it): a next key sent
    // between them was compared with the first, and Strg+Y gives back what Entf showed.
    auto settled = [&](const std::string& name) {
        std::vector<unsigned char> last = statusBar(name);
        int same = 0;
        EXPECT_TRUE(testcommon::PollUntil([&] {
            std::vector<unsigned char> now = statusBar(name);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 3;
        })) << "the status bar does not settle";
        return last;
    };
    const std::string click =
        "xdotool mousemove " + std::to_string(wave->left + 100) + " " + std::to_string(wave->top + 40) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    // The click's own texts first; then the pointer stays where it is.
    std::vector<unsigned char> before = settled("status-klick");
    for (const char* key : {"ctrl+a", "Delete", "ctrl+z", "ctrl+y"}) {
        SCOPED_TRACE(key);
        const std::string name = std::string("status-") + key;
        ASSERT_EQ(std::system(("xdotool key " + std::string(key) + " </dev/null").c_str()), 0);
        EXPECT_TRUE(testcommon::PollUntil([&] { return statusBar(name) != before; }))
            << "the status bar still shows the state before the key";
        before = settled(name);
    }
}

// How the editor is ended without a choice: by SIGTERM (`kill`, a shutdown), or by the
// desktop session at a logout, whose manager asks it to save (allowing a question) and
// then tells it to die.
enum class Ending { Terminated, SessionEnded };
void PrintTo(Ending e, std::ostream* os) { *os << (e == Ending::Terminated ? "SIGTERM" : "the session's end"); }

class EditorEndTest : public EditorGuiTest, public ::testing::WithParamInterface<Ending> {};

// Ended so, the editor asks nothing: the storage of a document without changes goes as
// at a clean exit, the changed one's journal and audio stay, and the next start offers it
// by its name.
TEST_P(EditorEndTest, KeepsOnlyTheChangedDocumentForTheNextStart) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    std::optional<testcommon::FakeSessionManager> manager;
    if (GetParam() == Ending::SessionEnded) {
        manager.emplace();
        ASSERT_EQ(manager->Error(), "");
    }
    const std::string folder = getenv("TMPDIR");
    const std::string changed = folder + "/changed.wav", kept = folder + "/kept.wav";
    testcommon::WriteTone(changed, 22050);
    testcommon::WriteTone(kept, 22050);
    // The file to change is the second of the recent files once the other one is open.
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recent File List", 0, "", 0,
                                 KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetStringValue(h, "File1", changed);
        RegCloseKey(h);
    }
    EditorProcess editor({kept});
    if (manager) ASSERT_TRUE(manager->WaitForClient()) << "the editor did not join the session";
    ASSERT_TRUE(WaitForWindows(kTitle + " - kept.wav", 1)) << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(testcommon::PollUntil([&] { return HasJournal(kept, false); })) << "no journal of the opened file";
    auto waveShown = [](const char* shot) {
        return testcommon::PollUntil([shot] {
            return testcommon::FindWaveDisplay(testcommon::ShootRootWindow(testcommon::BuildPath("app-acceptance"), shot))
                .has_value();
        });
    };
    ASSERT_TRUE(waveShown("sigterm-1")) << "no wave view on the screen";
    const std::string window = testcommon::WaitForVisibleWindow(kTitle + " - kept.wav");
    ASSERT_FALSE(window.empty()) << ::testing::PrintToString(WindowNames());
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " </dev/null").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+d", "Up Up Return", window, [] {
        testcommon::ShootRootWindow(testcommon::BuildPath("app-acceptance"), "sigterm-menu");
    }));
    ASSERT_TRUE(WaitForWindows(kTitle + " - changed.wav", 1)) << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(waveShown("sigterm-2")) << "no wave view on the screen";
    const std::string changedWindow = testcommon::VisibleWindow(kTitle + " - changed.wav");
    ASSERT_FALSE(changedWindow.empty()) << ::testing::PrintToString(WindowNames());
    const std::string click = "eval $(xdotool getwindowgeometry --shell " + changedWindow + ") && "
                              "xdotool mousemove $((X + WIDTH * 45 / 100)) $((Y + HEIGHT * 35 / 100)) click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    // All of it copied and pasted over itself: changed, and as long as before.
    ASSERT_EQ(std::system("xdotool key ctrl+a ctrl+c ctrl+v"), 0);
    ASSERT_TRUE(testcommon::PollUntil([&] { return HasJournal(changed, true); }))
        << "the deletion reached no journal";

    if (manager) {
        ASSERT_TRUE(manager->SaveYourself(true)) << (manager->AskedToInteract() ? "it asked to interact" : "no answer");
        EXPECT_TRUE(manager->SavedWithSuccess());
        manager->Die();
    } else {
        editor.Signal(SIGTERM);
    }
    int status = 0;
    ASSERT_TRUE(editor.WaitForExit(60, status)) << "the editor still runs";
    manager.reset();  // the next start is outside the session
    EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGTERM) << status;
    // Only the changed document's journal, and what it names.
    const std::vector<sonorith::JournalImage> journals = Journals();
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0].document, changed);
    EXPECT_TRUE(journals[0].modified);
    std::vector<std::string> named;
    for (const sonorith::JournalFile& f : journals[0].files) named.push_back(f.path);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(FilesStartingWith(win::GetTempPath(), "sonavelle_audio_"), named);
    EXPECT_EQ(FilesStartingWith(win::GetTempPath(), "sonavelle_edits_").size(), 1u) << "no journal under its second name";

    EditorProcess next;
    ASSERT_TRUE(WaitForWindows(kTitle, 2)) << ::testing::PrintToString(WindowNames());
    // Enter (Ja) once the question is on screen: the main window bears the same name.
    const std::string box = WaitForQuestion();
    ASSERT_FALSE(box.empty()) << ::testing::PrintToString(WindowNames());
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return </dev/null").c_str()), 0);
    EXPECT_TRUE(WaitForWindows(kTitle + " - changed.wav", 1)) << ::testing::PrintToString(WindowNames());
}

INSTANTIATE_TEST_SUITE_P(Endings, EditorEndTest, ::testing::Values(Ending::Terminated, Ending::SessionEnded),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::Terminated ? "BySigterm" : "ByTheDesktopSession";
                         });

// Documents restored after a crash keep their files: "Alle schließen", Ja to each
// question saves each into its own file, and the questions come one after the other
// (they were all put on screen at once, stacked, each followed by a file dialog).
TEST_F(EditorGuiTest, RestoredDocumentsCloseOneQuestionAtATimeAndSaveIntoTheirFiles) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    std::optional<KilledEditor> left;
    {
        // The killed editor runs headless, in a child of this process.
        HeadlessUiHost host;
        dochar::ProgressPrompt prompt{host};
        SetUiHost(&host);
        SetUserPrompt(&prompt);
        left.emplace(20000, std::vector<KilledEditor::Doc>{
                                {"Eins.wav", true, 1000}, {"Zwei.wav", true, 2000}, {"Drei.wav", true, 3000}});
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }
    ASSERT_EQ(left->journals.size(), 3u);

    EditorProcess editor;
    auto questions = [] { return int(QuestionWindows().size()); };
    // Answers the question on screen with Enter (Ja) and waits until it is gone.
    auto answer = [&] {
        const std::string box = WaitForQuestion();
        ASSERT_FALSE(box.empty()) << "no question; windows: " << ::testing::PrintToString(WindowNames());
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return </dev/null").c_str()), 0);
        ASSERT_TRUE(testcommon::PollUntil([&] { return !Viewable(box); }));
    };
    for (int offer = 0; offer < 3; ++offer) ASSERT_NO_FATAL_FAILURE(answer()) << "offer " << offer;
    // The window shows the document restored last: the offers come newest journal first,
    // and journals written within the same second may come in any order.
    std::string main;
    ASSERT_TRUE(testcommon::PollUntil([&] {
        for (const char* name : {"Eins.wav", "Zwei.wav", "Drei.wav"})
            if (main.empty()) main = testcommon::VisibleWindow(kTitle + " - " + name);
        return !main.empty();
    })) << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(testcommon::PollUntil([] {
        return testcommon::FindWaveDisplay(testcommon::ShootRootWindow(testcommon::BuildPath("app-acceptance"), "alle-1"))
            .has_value();
    })) << "no wave view on the screen";

    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + main + " </dev/null").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+f", "a", main));
    auto saved = [&] {
        int n = 0;
        for (std::size_t i = 0; i < 3; ++i) n += testcommon::ReadWav(left->takes[i]) == left->edits[i];
        return n;
    };
    for (int closed = 0; closed < 3; ++closed) {
        SCOPED_TRACE(closed);
        ASSERT_TRUE(testcommon::PollUntil([&] { return questions() >= 1; }))
            << ::testing::PrintToString(WindowNames());
        EXPECT_EQ(questions(), 1) << "one question at a time";
        ASSERT_NO_FATAL_FAILURE(answer());
        ASSERT_TRUE(testcommon::PollUntil([&] { return saved() > closed; }))
            << "not saved into its file; windows: " << ::testing::PrintToString(WindowNames());
        EXPECT_EQ(CountWindows("Speichern unter"), 0);
    }
    EXPECT_EQ(saved(), 3);
}

TEST_F(EditorGuiTest, OnlyTheFirstInstanceOffersRecovery) {
    EditorProcess first;
    ASSERT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 1)) << ::testing::PrintToString(WindowNames());
    Leftover left = RecordAndKill(4410);
    ASSERT_FALSE(left.audio.empty());

    EditorProcess second;
    EXPECT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 2)) << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(CountWindows(kTitle), 0) << "a second instance shows no question";
    second.Kill();
    first.Kill();
    EXPECT_TRUE(std::filesystem::exists(left.audio));

    // With nobody else running, the next start asks: beside its main window a message
    // box, which carries the program's name as its title too; nothing opens before
    // the answer.
    EditorProcess next;
    ASSERT_TRUE(WaitForWindows(kTitle, 2)) << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(CountWindows(kTitle + " - Aufnahme1"), 0);
    // The question outlives the splash screen it is asked over (twice the splash's time):
    // it went down with the splash, answered No.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kSplashMs));
    ASSERT_GE(CountWindows(kTitle), 2) << "the question is gone unanswered";
    // Enter (Ja) once the question is on screen: the main window bears the same name.
    const std::string box = WaitForQuestion();
    ASSERT_FALSE(box.empty()) << ::testing::PrintToString(WindowNames());
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return </dev/null").c_str()), 0);
    EXPECT_TRUE(WaitForWindows(kTitle + " - Wiederhergestellt", 1)) << ::testing::PrintToString(WindowNames());
}

}  // namespace
}  // namespace apptest
