// Crash recovery with the editor program itself on a display under a window manager:
// documents opened and edited through its own dialogs and keys, the program killed with
// SIGKILL, and the next start's questions answered with the mouse.
#include <signal.h>
#include <sys/wait.h>

#include <optional>
#include <set>

#include "EditorWindows.h"
#include "KilledEditor.h"
#include "tests/common/WaveViewOnScreen.h"
#include "tests/common/Shell.h"
#include "tests/common/WavFiles.h"

namespace apptest {
namespace {

using testcommon::EditorProcess;

// A 16-bit mono ramp at 44100 Hz: every frame is unique, so a removed range shows in
// what is saved.
constexpr int kRate = 44100, kRampFrames = 44100;

std::vector<short> Ramp() {
    std::vector<short> samples(kRampFrames);
    for (int i = 0; i < kRampFrames; ++i) samples[std::size_t(i)] = short(i - kRampFrames / 2);
    return samples;
}

void Xdo(const std::string& args) { EXPECT_EQ(testcommon::RunCommand("xdotool " + args, false), 0) << args; }

// Waits until the main window shows a wave view, laid out and painted: keys sent before
// go nowhere.
bool WaveShown(const char* shot) {
    return testcommon::PollUntil([shot] {
        return testcommon::FindWaveDisplay(testcommon::ShootRootWindow(testcommon::BuildPath("app-acceptance"), shot))
            .has_value();
    });
}

// Datei › Öffnen, the file's path typed into the dialog's name field.
void OpenThroughTheDialog(const std::string& main, const std::string& path) {
    Xdo("windowfocus --sync " + main + " key --clearmodifiers ctrl+o");
    const std::string dialog = testcommon::WaitForVisibleWindow("Öffnen");
    ASSERT_FALSE(dialog.empty()) << "no open dialog; windows: " << ::testing::PrintToString(WindowNames());
    // The name field's middle, in the dialog's 330 × 216 units.
    const ScreenRect r = WindowRect(dialog);
    Xdo("mousemove " + std::to_string(r.x + r.width * 162 / 330) + " " + std::to_string(r.y + r.height * 164 / 216) +
        " click 1");
    Xdo("key --clearmodifiers ctrl+a");
    Xdo("type --delay 20 '" + path + "'");
    Xdo("key Return");
    ASSERT_FALSE(testcommon::WaitForVisibleWindow(kTitle + " - " + std::filesystem::path(path).filename().string())
                     .empty())
        << path << " did not open; windows: " << ::testing::PrintToString(WindowNames());
}

// "std:min:sek:ms", as the numeric selection takes a time.
std::string Time(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "00:00:%02d:%03d", ms / 1000, ms % 1000);
    return text;
}

// Bearbeiten › Markierung numerisch angeben (Strg+D) from..to, then Entf.
void DeleteRange(const std::string& main, int fromMs, int toMs) {
    Xdo("windowfocus --sync " + main + " key --clearmodifiers ctrl+d");
    const std::string dialog = testcommon::WaitForVisibleWindow("Markierung numerisch angeben");
    ASSERT_FALSE(dialog.empty()) << "no selection dialog; windows: " << ::testing::PrintToString(WindowNames());
    Xdo("windowfocus --sync " + dialog + " key --clearmodifiers ctrl+a");
    Xdo("type '" + Time(fromMs) + "'");
    Xdo("key --clearmodifiers Tab ctrl+a");
    Xdo("type '" + Time(toMs) + "'");
    Xdo("key Return");
    ASSERT_TRUE(testcommon::PollUntil([] { return testcommon::VisibleWindow("Markierung numerisch angeben").empty(); }));
    Xdo("windowfocus --sync " + main + " key --clearmodifiers Delete");
}

std::set<std::string> DocumentsJournaledBy(pid_t pid) {
    std::set<std::string> documents;
    for (const sonorith::JournalImage& j : Journals())
        if (j.pid == std::uint32_t(pid) && j.modified) documents.insert(j.document);
    return documents;
}

// The storage, peaks and journals in the temporary folder.
std::vector<std::string> EngineFiles() {
    std::vector<std::string> files;
    for (const char* prefix : {"sonavelle_audio_", "sonavelle_peaks_", "sonavelle_edits_"})
        for (const std::string& f : FilesStartingWith(win::GetTempPath(), prefix)) files.push_back(f);
    return files;
}

// Whether every engine file in the temporary folder belongs to one of `documents`: their
// journals and what those name.
bool OnlyFilesOf(const std::set<std::string>& documents) {
    std::set<std::string> needed;
    for (const std::string& path : FilesStartingWith(win::GetTempPath(), "sonavelle_edits_")) {
        if (path.ends_with(".new")) continue;  // a journal being replaced by the running editor
        sonorith::JournalImage image;
        if (!sonorith::ReadJournalFile(path, &image) || !documents.count(image.document)) return false;
        needed.insert(path);
        for (const std::string& f : StorageNamedBy(image)) needed.insert(f);
    }
    for (const std::string& f : EngineFiles())
        if (!f.ends_with(".new") && !needed.count(f)) return false;
    return true;
}

// The editor's questions under a window manager, as on a desktop: it keeps a question above
// its own parent only, so a window of the program shown before may lie over it.
class RecoveryProgramTest : public EditorGuiTest {
protected:
    void SetUp() override {
        EditorGuiTest::SetUp();
        if (!IsSkipped() && !manager_.Start()) GTEST_SKIP() << "no window manager (openbox)";
    }
    testcommon::WindowManagerProgram manager_;
};

// Six documents opened in the editor, four of them edited, each at its own place, then the
// editor killed: the next start offers the four, Ja to two and Nein to two, and Ja to
// deleting what was declined leaves only the two restored documents' files; they save into
// their own files, and after a clean exit the next start asks nothing.
TEST_F(RecoveryProgramTest, AfterAKillTheEditedDocumentsAreOfferedAndWhatIsDeclinedGoesForGood) {
    if (testcommon::RunCommand("command -v xdotool") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string folder = std::string(getenv("TMPDIR")) + "/Musik";
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        int fromMs, toMs;  // the range deleted; none: left as it was
    } docs[] = {{"eins.wav", 100, 200}, {"zwei.wav", 0, 0},    {"drei.wav", 300, 500},
                {"vier.wav", 50, 400},  {"fuenf.wav", 0, 0},   {"sechs.wav", 600, 650}};
    std::vector<std::string> paths;
    std::vector<std::vector<short>> edits;
    for (const auto& d : docs) {
        paths.push_back(folder + "/" + d.name);
        ASSERT_TRUE(testcommon::WriteWav(paths.back(), Ramp(), kRate, 1));
        std::vector<short> edited = Ramp();
        edited.erase(edited.begin() + d.fromMs * kRate / 1000, edited.begin() + d.toMs * kRate / 1000);
        edits.push_back(edited);
    }
    const std::set<std::string> edited = {paths[0], paths[2], paths[3], paths[5]};

    {
        EditorProcess editor({paths[0]});
        const std::string main = testcommon::WaitForVisibleWindow(kTitle + " - eins.wav");
        ASSERT_FALSE(main.empty()) << ::testing::PrintToString(WindowNames());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(docs[i].name);
            if (i > 0) ASSERT_NO_FATAL_FAILURE(OpenThroughTheDialog(main, paths[i]));
            ASSERT_TRUE(WaveShown("sechs-offen")) << "no wave view on the screen";
            if (docs[i].toMs > 0) {
                ASSERT_NO_FATAL_FAILURE(DeleteRange(main, docs[i].fromMs, docs[i].toMs));
                ASSERT_TRUE(testcommon::PollUntil([&] { return HasJournal(paths[i], true); }))
                    << "the deletion reached no journal";
            }
        }
        ASSERT_TRUE(testcommon::PollUntil([&] {
            for (const std::string& p : paths)
                if (!HasJournal(p, edited.count(p) > 0)) return false;
            return true;
        })) << "not every document has its journal";
        editor.Kill();
    }

    EditorProcess next;
    // Ja to the first two offers, Nein to the next two, then Ja to deleting what was declined.
    for (Answer a : {Answer::Yes, Answer::Yes, Answer::No, Answer::No, Answer::Yes})
        ASSERT_NO_FATAL_FAILURE(Click(a)) << "windows: " << ::testing::PrintToString(WindowNames());
    std::set<std::string> restored;
    ASSERT_TRUE(testcommon::PollUntil([&] { return (restored = DocumentsJournaledBy(next.Pid())).size() >= 2; }))
        << ::testing::PrintToString(restored);
    EXPECT_EQ(restored.size(), 2u) << ::testing::PrintToString(restored);
    for (const std::string& r : restored) EXPECT_TRUE(edited.count(r)) << r << " was restored though never changed";
    EXPECT_TRUE(testcommon::PollUntil([&] { return OnlyFilesOf(restored); }))
        << "left in the temporary folder: " << ::testing::PrintToString(EngineFiles());
    EXPECT_EQ(QuestionWindows(), std::vector<std::string>{}) << "a question more than the offers and the deletion";

    // Fenster › Alle schließen, Ja to saving each: into its own file, no file dialog.
    std::string main;
    ASSERT_TRUE(testcommon::PollUntil([&] {
        for (const std::string& r : restored)
            if (main.empty()) main = testcommon::VisibleWindow(kTitle + " - " + std::filesystem::path(r).filename().string());
        return !main.empty();
    })) << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(WaveShown("wiederhergestellt")) << "no wave view on the screen";
    Xdo("windowfocus --sync " + main);
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+f", "a", main));
    for (std::size_t k = 0; k < restored.size(); ++k) ASSERT_NO_FATAL_FAILURE(Click(Answer::Yes)) << "save " << k;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(docs[i].name);
        if (restored.count(paths[i]))
            EXPECT_TRUE(testcommon::PollUntil([&] { return testcommon::ReadWav16(paths[i]) == edits[i]; })) << "not saved into its file";
        else
            EXPECT_EQ(testcommon::ReadWav16(paths[i]), Ramp());
    }
    EXPECT_EQ(CountWindows("Speichern unter"), 0);

    // Datei › Beenden: a clean exit leaves nothing behind, and the next start asks nothing.
    const std::string empty = testcommon::WaitForVisibleWindow(kTitle);
    ASSERT_FALSE(empty.empty()) << ::testing::PrintToString(WindowNames());
    // Keys sent to a window reach its menus only while it holds the input focus itself,
    // which under a window manager the active window need not.
    Xdo("windowfocus --sync " + empty);
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+d", "b", empty));
    int status = 0;
    ASSERT_TRUE(next.WaitForExit(testcommon::kProgramDeadlineSeconds, status)) << ::testing::PrintToString(WindowNames());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{});
    EditorProcess last;
    EXPECT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 1)) << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(QuestionWindows(), std::vector<std::string>{}) << "a question at a start after a clean exit";
}

// An editor killed while it restored documents leaves their new journals beside the ones
// they came from: the next start still offers each document once, as it was last edited.
TEST_F(RecoveryProgramTest, DocumentsRestoredByAKilledEditorAreOfferedOnceEach) {
    if (testcommon::RunCommand("command -v xdotool") != 0) GTEST_SKIP() << "xdotool is not installed";
    std::optional<KilledEditor> left;
    {
        // The first editor runs headless, in a child of this process.
        HeadlessUiHost host;
        dochar::ProgressPrompt prompt{host};
        SetUiHost(&host);
        SetUserPrompt(&prompt);
        left.emplace(20000, std::vector<KilledEditor::Doc>{{"Eins.wav", true, 1000}, {"Zwei.wav", true, 3000}});
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }
    ASSERT_EQ(left->journals.size(), 2u);
    const std::set<std::string> takes(left->takes.begin(), left->takes.end());
    pid_t restoringPid = 0;
    {
        EditorProcess restoring;
        for (int offer = 0; offer < 2; ++offer) ASSERT_NO_FATAL_FAILURE(Click(Answer::Yes)) << "offer " << offer;
        // Killed once both restored documents have their own journals.
        ASSERT_TRUE(testcommon::PollUntil([&] { return DocumentsJournaledBy(restoring.Pid()) == takes; }))
            << ::testing::PrintToString(DocumentsJournaledBy(restoring.Pid()));
        restoringPid = restoring.Pid();
        restoring.Kill();
    }

    EditorProcess next;
    for (int offer = 0; offer < 2; ++offer) ASSERT_NO_FATAL_FAILURE(Click(Answer::Yes)) << "offer " << offer;
    // The journals each document had beyond the one offered go once the offers are done;
    // a further offer would stop that.
    auto leftJournals = [&] {
        int n = 0;
        for (const sonorith::JournalImage& j : Journals()) n += j.pid == std::uint32_t(left->pid) || j.pid == std::uint32_t(restoringPid);
        return n;
    };
    EXPECT_TRUE(testcommon::PollUntil([&] { return leftJournals() == 2; }))
        << leftJournals() << " journals of the killed editors; windows: " << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(QuestionWindows(), std::vector<std::string>{}) << "a document offered twice";

    // Both as they were last edited: saved by Fenster › Alle schließen.
    std::string main;
    ASSERT_TRUE(testcommon::PollUntil([&] {
        return !(main = testcommon::VisibleWindow(kTitle + " - Zwei.wav")).empty() ||
               !(main = testcommon::VisibleWindow(kTitle + " - Eins.wav")).empty();
    })) << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(WaveShown("neu-gestartet")) << "no wave view on the screen";
    Xdo("windowfocus --sync " + main);
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+f", "a", main));
    for (int k = 0; k < 2; ++k) ASSERT_NO_FATAL_FAILURE(Click(Answer::Yes)) << "save " << k;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(testcommon::PollUntil([&] { return testcommon::ReadWav(left->takes[i]) == left->edits[i]; }))
            << left->takes[i];
}

}  // namespace
}  // namespace apptest
