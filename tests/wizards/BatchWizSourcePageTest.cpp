// The batch wizard's source page on the headless host: the tree as it shows the
// document's entries and keeps the selected one, where added files go, a folder
// imported through its dialog, folders created and entries removed with Next following,
// CD tracks imported from a burned image, and the preview buttons.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "WizardTestSupport.h"
#include "cd/ExtractionDlg.h"
#include "platform/controls/ControlBase.h"
#include "platform/ui/ControlInterfaces.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "tests/cdaudio/BurnedImage.h"
#include "tests/cdaudio/CdReadUiSupport.h"
#include "tests/common/ToneWav.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizSourcePage.h"
#include "wizards/BatchWizSources.h"
#include "services/WizardMgr.h"
#include "tests/common/Files.h"

namespace batchsourcepagetest {
namespace {

namespace fs = std::filesystem;
using Page = CBatchSourcePage;

// The open dialog's answer, as the user's choice would come back.
class FilePromptHost : public wizardtest::NullPlaybackHost {
public:
    bool PromptForAudioFiles(std::vector<std::string>& paths, const std::string& title) override {
        titles.push_back(title);
        if (!choose) return false;
        paths.insert(paths.end(), chosen.begin(), chosen.end());
        return true;
    }
    std::vector<std::string> chosen;
    bool choose = true;
    std::vector<std::string> titles;
};

// Takes the preview's audio; a closed gate holds the preview in its first block, so it
// runs until the test lets it go.
class GateSink : public ComObject<GateSink, IWaveSink> {
public:
    HRESULT SetFormat(LONG, SHORT) override { return S_OK; }
    HRESULT Open() override { return S_OK; }
    HRESULT Write(SAFEARRAY*) override {
        ++blocks;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!open && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    std::atomic<bool> open{true};
    std::atomic<int> blocks{0};
};

class GateDoc : public CBatchWizDoc {
public:
    CComPtr<GateSink> sink = MakeComObject<GateSink>();

protected:
    CComPtr<IUnknown> GetPreviewSink() override { return CComPtr<IUnknown>(static_cast<IWaveSink*>(sink.p)); }
};

// The tree as the control shows it: "name" for files, "name[...]" for folders.
std::string Shown(CTreeCtrl& tree, HTREEITEM parent) {
    std::string text;
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
        if (!text.empty()) text += ",";
        text += tree.GetItemText(item);
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        if (image == Page::kFolderImage) text += "[" + Shown(tree, item) + "]";
    }
    return text;
}

// The CD reading tests' host, prompt, scratch folder and images, with the engine's
// filters and the open dialog's answers.
class BatchSourcePageTest : public cdaudiotest::CdReadUiTest {
protected:
    void SetUp() override {
        CdReadUiTest::SetUp();
        SetAudioDocHost(&docHost);
        dochar::RegisterEngine();
        RegisterStandardControls();
        dir = folder.Path().string();
        doc = std::make_unique<GateDoc>();
        page = std::make_unique<Page>(doc.get(), &mgr);
        ASSERT_TRUE(page->Create(Page::IDD));
    }
    void TearDown() override {
        if (doc) doc->sink->open = true;
        if (page) page->DestroyWindow();
        page.reset();
        doc.reset();
        ::unsetenv("XDG_MUSIC_DIR");
        SetAudioDocHost(nullptr);
        CdReadUiTest::TearDown();
    }

    CBatchTreeEntry& Root() { return doc->m_root; }
    CBatchTreeEntry* Named(CBatchTreeEntry& folder, const std::string& name) {
        for (const auto& child : folder.m_children) {
            if (child->m_name == name) return child.get();
            if (child->m_folder)
                if (CBatchTreeEntry* found = Named(*child, name)) return found;
        }
        return nullptr;
    }
    void Select(const std::string& name) {
        CBatchTreeEntry* entry = name.empty() ? nullptr : Named(Root(), name);
        page->GetTree().SelectItem(entry ? page->ItemOf(entry) : nullptr);
    }
    std::string Selected() {
        const CBatchTreeEntry* entry = page->GetSelectedEntry();
        return entry ? entry->m_name : std::string("-");
    }
    std::string Shown() { return batchsourcepagetest::Shown(page->GetTree(), TVI_ROOT); }
    void Click(int id) { page->OnControlEvent(ControlEvent{id, DISPID_BUTTON_EVENT_CLICK, {}}); }
    bool Enabled(int id) { return page->GetDlgItem(id)->IsWindowEnabled(); }

    // Imports tracks `rows` of the disc in `cue` through the page, as the user would; false
    // when the import did not end.
    bool ImportTracks(const std::string& cue, const std::vector<int>& rows) {
        UseImages({cue});
        bool imported = false;
        prompt.OperateModal([&](CDialog& d) {
            auto& dialog = static_cast<CExtractionDlg&>(d);
            dialog.List().UserSelect(rows);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            imported = PumpUntil([&] { return !dialog.IsImporting(); });
        });
        Click(Page::kCdImport);
        return imported;
    }

    FilePromptHost docHost;
    wizardtest::RecordingMgr mgr;
    std::string dir;
    std::unique_ptr<GateDoc> doc;
    std::unique_ptr<Page> page;
};

TEST_F(BatchSourcePageTest, TheTreeShowsFoldersFirstAndKeepsTheSelectedEntry) {
    EXPECT_FALSE(page->m_bNextEnabled);
    EXPECT_FALSE(page->m_bBackEnabled);
    Root().Add(CBatchTreeEntry::MakeFile("/m/a.wav"));
    CBatchTreeEntry* live = Root().Add(CBatchTreeEntry::MakeFolder("Live"));
    live->Add(CBatchTreeEntry::MakeFile("/m/x.wav"));
    live->Add(CBatchTreeEntry::MakeFolder("Extra"))->Add(CBatchTreeEntry::MakeFile("/m/y.wav"));
    Root().Add(CBatchTreeEntry::MakeFile("/m/b.wav"));
    Root().Add(CBatchTreeEntry::MakeFolder("Leer"));
    page->RebuildTree();
    EXPECT_EQ(Shown(), "Live[Extra[y.wav],x.wav],Leer[],a.wav,b.wav");
    EXPECT_TRUE(page->m_bNextEnabled);
    // Nothing was selected: the first item is.
    EXPECT_EQ(Selected(), "Live");

    // Each item shows its own entry; the selection follows the entry through a new filling.
    for (const char* name : {"y.wav", "Extra", "b.wav"}) {
        Select(name);
        page->RebuildTree();
        EXPECT_EQ(Selected(), name);
        HTREEITEM item = page->GetTree().GetSelectedItem();
        EXPECT_EQ(page->GetTree().GetItemText(item), name);
        EXPECT_EQ(page->EntryOf(item), Named(Root(), name));
        int image = -1, selected = -1;
        page->GetTree().GetItemImage(item, image, selected);
        const bool folder = Named(Root(), name)->m_folder;
        EXPECT_EQ(image, folder ? Page::kFolderImage : Page::kEntryImage) << name;
        EXPECT_EQ(selected, folder ? Page::kFolderSelectedImage : Page::kEntrySelectedImage) << name;
    }

    // The four images of the strip, magenta clear.
    const auto& images = page->GetTree().GetImages();
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0][3], 0);                   // the top left corner
    EXPECT_EQ(images[2][(8 * 16 + 8) * 4 + 3], 255);  // inside the file
}

TEST_F(BatchSourcePageTest, AddedFilesGoWhereTheSelectionSays) {
    const struct {
        const char* selected;  // "" for none
        const char* shape;
    } cases[] = {
        // A file selected: each goes directly after it, so they end up reversed.
        {"B", "F[],A,B,third,second,first,C"},
        {"F", "F[first,second,third],A,B,C"},
        {"", "F[],A,B,C,first,second,third"},
    };
    for (const auto& c : cases) {
        Root().m_children.clear();
        for (const char* name : {"/m/A", "/m/B", "/m/C"}) Root().Add(CBatchTreeEntry::MakeFile(name));
        Root().Add(CBatchTreeEntry::MakeFolder("F"));
        page->RebuildTree();
        Select(c.selected);
        docHost.chosen = {"/m/first", "/m/second", "/m/third"};
        Click(Page::kAddFiles);
        EXPECT_EQ(Shown(), c.shape) << c.selected;
        EXPECT_EQ(Named(Root(), "second")->m_path, "/m/second");
        EXPECT_EQ(Selected(), *c.selected ? c.selected : "F") << c.selected;
    }
    EXPECT_EQ(docHost.titles, std::vector<std::string>(3, "Dateien importieren"));

    // Cancelled: nothing changes.
    docHost.choose = false;
    Click(Page::kAddFiles);
    EXPECT_EQ(Shown(), "F[],A,B,C,first,second,third");
}

TEST_F(BatchSourcePageTest, AnImportedFolderAddsItsMatchingFilesAndSubfolders) {
    const fs::path music = fs::path(dir) / "Musik";
    fs::create_directories(music / "Live.2010");
    for (const char* file : {"b.wav", "a.wav", "notes.txt", "Live.2010/c.wav"}) std::ofstream(music / file) << "x";
    // A link back up must not be read without end.
    fs::create_directory_symlink("..", music / "Live.2010" / "zurück");
    ::setenv("XDG_MUSIC_DIR", music.c_str(), 1);

    const struct {
        bool subfolders;
        const char* shape;
    } cases[] = {
        {false, "a.wav,b.wav"},
        {true, "Live[c.wav],a.wav,b.wav"},
    };
    for (const auto& c : cases) {
        Root().m_children.clear();
        page->RebuildTree();
        std::string folder;
        prompt.OperateModal([&](CDialog& d) {
            auto& dialog = static_cast<CImportFolderDlg&>(d);
            // Starts in the music folder, with every known audio type.
            folder = dialog.GetFolder();
            dialog.CheckDlgButton(CImportFolderDlg::kSubfoldersId, c.subfolders ? 1 : 0);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
        });
        Click(Page::kImportFolder);
        EXPECT_EQ(folder, music.string());
        EXPECT_EQ(Shown(), c.shape) << c.subfolders;
        EXPECT_EQ(Named(Root(), "c.wav") != nullptr, c.subfolders);
        if (c.subfolders) {
            EXPECT_EQ(Named(Root(), "c.wav")->m_path, (music / "Live.2010" / "c.wav").string());
        }
    }

    // Cancelled: nothing added.
    prompt.AnswerModal(IDCANCEL);
    Click(Page::kImportFolder);
    EXPECT_EQ(Shown(), "Live[c.wav],a.wav,b.wav");
}

TEST_F(BatchSourcePageTest, CreatingAndRemovingFollowTheSelectionAndNext) {
    // Created folders go to the root with nothing selected, into a selected folder.
    for (const char* name : {"Live", "Extra"}) {
        prompt.AnswerModal(IDOK, [name](CDialog& d) { static_cast<CCreateFolderDlg&>(d).m_strFolderName = name; });
        Click(Page::kCreateFolder);
    }
    EXPECT_EQ(Shown(), "Live[Extra[]]");
    EXPECT_TRUE(page->m_bNextEnabled);
    // The selected folder is open, showing what went into it.
    EXPECT_EQ(Selected(), "Live");
    EXPECT_TRUE(page->GetTree().IsExpanded(page->GetTree().GetSelectedItem()));
    prompt.AnswerModal(IDCANCEL);
    Click(Page::kCreateFolder);
    EXPECT_EQ(Shown(), "Live[Extra[]]");

    // The list A, Live, B shows Live first; removing A selects B, the item shown after it.
    Root().m_children.clear();
    Root().Add(CBatchTreeEntry::MakeFile("/m/A"));
    Root().Add(CBatchTreeEntry::MakeFolder("Live"))->Add(CBatchTreeEntry::MakeFile("/m/x"));
    Root().Add(CBatchTreeEntry::MakeFile("/m/B"));
    page->RebuildTree();
    const struct {
        const char* removed;
        const char* shown;
        const char* selected;
    } steps[] = {
        {"A", "Live[x],B", "B"},
        // The last item: no item follows, the first one is selected.
        {"B", "Live[x]", "Live"},
        {"Live", "", "-"},
    };
    for (const auto& s : steps) {
        Select(s.removed);
        Click(Page::kRemove);
        EXPECT_EQ(Shown(), s.shown) << s.removed;
        EXPECT_EQ(Selected(), s.selected) << s.removed;
    }
    EXPECT_FALSE(page->m_bNextEnabled);
    // With nothing left to remove, Remove does nothing.
    Click(Page::kRemove);
    EXPECT_EQ(Shown(), "");
}

TEST_F(BatchSourcePageTest, TwoOfFiveCdTracksTakeTheStoragesFirstAndSecondWaves) {
    using namespace cdaudiotest;
    const std::vector<CueTrack> tracks = {{10, true, "One"}, {11, true, "Two"}, {12, true, "Three"},
                                          {13, true, "Four"}, {14, true, "Five"}};
    const std::string cue = BurnImage(dir, "disc", CueDisc{"Album", "Band", "Jazz", tracks});
    ASSERT_FALSE(cue.empty());
    Root().Add(CBatchTreeEntry::MakeFile("/m/A"));
    Root().Add(CBatchTreeEntry::MakeFile("/m/B"));
    page->RebuildTree();
    Select("A");
    ASSERT_TRUE(ImportTracks(cue, {1, 3}));
    // Inserted after the selected file, each directly after it.
    EXPECT_EQ(Shown(), "A,Four,Two,B");
    const std::pair<const char*, LONGLONG> expected[] = {{"Two", 11 * 588}, {"Four", 13 * 588}};
    for (const auto& [name, frames] : expected) {
        CBatchTreeEntry* entry = Named(Root(), name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry->IsTrack());
        EXPECT_EQ(entry->m_title, name);
        EXPECT_EQ(entry->m_album + "|" + entry->m_artist + "|" + entry->m_genre, "Album|Band|Jazz");
        CComQIPtr<IWaveData> wave(entry->m_source.p);
        ASSERT_TRUE(wave);
        LONGLONG length = 0;
        wave->GetLength(&length);
        EXPECT_EQ(length, frames) << name;
    }

    // A cancelled import adds nothing.
    prompt.AnswerModal(IDCANCEL);
    Click(Page::kCdImport);
    EXPECT_EQ(Shown(), "A,Four,Two,B");
}

TEST_F(BatchSourcePageTest, ImportedCdTracksBecomeMp3FilesTaggedFromTheCdText) {
    // The MP3 export as the installer registers it.
    using Register = HRESULT (*)();
    void* library = dlopen(SONAVELLE_BUILD_DIR "/lib/libencodrel.so", RTLD_NOW | RTLD_LOCAL);
    auto reg = library ? reinterpret_cast<Register>(dlsym(library, "DllRegisterServer")) : nullptr;
    ASSERT_TRUE(reg && reg() == S_OK) << dlerror();
    using namespace cdaudiotest;
    const std::string cue = BurnImage(
        dir, "disc", CueDisc{"Album", "Band", "Jazz", {{10, true, "Eins"}, {11, true, "AC/DC"}, {12, true, "Drei"}}});
    ASSERT_FALSE(cue.empty());
    ASSERT_TRUE(ImportTracks(cue, {1, 2}));
    ASSERT_EQ(Shown(), "AC/DC,Drei");

    doc->m_exportFilter = CreateExportFilter("mp3");
    ASSERT_TRUE(doc->m_exportFilter);
    doc->m_extension = "mp3";
    doc->m_targetFolder = dir + "/Out";
    fs::create_directories(doc->m_targetFolder);
    ASSERT_TRUE(doc->StartRun());
    ASSERT_TRUE(wizardtest::StepToEnd(*doc));
    EXPECT_TRUE(doc->IsFinished());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_RUN_DONE});
    // A title with "/" stays one file name.
    for (const auto& [file, title] : {std::pair<const char*, const char*>{"AC_DC.mp3", "AC/DC"}, {"Drei.mp3", "Drei"}}) {
        const std::string bytes = testcommon::ReadWholeFile(dir + "/Out/" + file);
        ASSERT_GT(bytes.size(), 1000u) << file;
        // MP3 frames, and the ID3v1 tag at the end with the disc's CD-Text.
        EXPECT_EQ(std::uint8_t(bytes[0]), 0xFF) << file;
        EXPECT_EQ(std::uint8_t(bytes[1]) & 0xE0, 0xE0) << file;
        const std::string tag = bytes.substr(bytes.size() - 128);
        auto field = [&tag](std::size_t at, std::size_t width) {
            const std::string text = tag.substr(at, width);
            return text.substr(0, text.find('\0'));
        };
        EXPECT_EQ(tag.substr(0, 3), "TAG") << file;
        EXPECT_EQ(field(3, 30), title);
        EXPECT_EQ(field(33, 30), "Band");
        EXPECT_EQ(field(63, 30), "Album");
    }
}

TEST_F(BatchSourcePageTest, PreviewButtonsFollowThePreviewAndNextStopsIt) {
    const std::string tone = dir + "/tone.wav";
    testcommon::WriteTone(tone, 44100);
    page->RebuildTree();
    EXPECT_FALSE(Enabled(Page::kPreview)) << "nothing to play";
    Root().Add(CBatchTreeEntry::MakeFolder("Leer"));
    Root().Add(CBatchTreeEntry::MakeFile(tone));
    page->RebuildTree();
    Select("tone.wav");
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_FALSE(Enabled(Page::kStop));
    auto running = [this] { return doc->IsPreviewRunning(); };
    auto previewTimer = [this] { return host.IsTimerRunning(page.get(), Page::kPreviewTimer); };

    // Played and stopped by the user.
    Select("tone.wav");
    doc->sink->open = false;
    Click(Page::kPreview);
    EXPECT_TRUE(running());
    EXPECT_FALSE(Enabled(Page::kPreview));
    EXPECT_TRUE(Enabled(Page::kStop));
    ASSERT_TRUE(PumpUntil([&] { return doc->sink->blocks > 0; }));
    EXPECT_TRUE(previewTimer());
    EXPECT_FALSE(Enabled(Page::kPreview));
    doc->sink->open = true;
    Click(Page::kStop);
    EXPECT_FALSE(running());
    EXPECT_FALSE(previewTimer());
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_FALSE(Enabled(Page::kStop));

    // Played to its end: the next tick puts the buttons back.
    Click(Page::kPreview);
    ASSERT_TRUE(PumpUntil([&] { return !previewTimer(); }));
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_FALSE(Enabled(Page::kStop));

    // A folder does not play: its Preview is disabled, and a click from elsewhere (a double
    // click) leaves the buttons stopped at the first tick.
    Select("Leer");
    EXPECT_FALSE(Enabled(Page::kPreview));
    Click(Page::kPreview);
    ASSERT_TRUE(PumpUntil([&] { return !previewTimer(); }));
    EXPECT_FALSE(Enabled(Page::kStop));

    // A double click plays; Next stops the preview and goes to the target page.
    Select("tone.wav");
    doc->sink->open = false;
    NMTREEVIEW nm;
    nm.hdr.idFrom = Page::kTree;
    nm.hdr.code = NM_DBLCLK;
    nm.itemNew = page->GetTree().GetSelectedItem();
    page->SendMessage(WM_NOTIFY, Page::kTree, reinterpret_cast<LPARAM>(&nm));
    EXPECT_TRUE(running());
    doc->sink->open = true;
    page->OnNext();
    EXPECT_FALSE(running());
    EXPECT_FALSE(previewTimer());
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_EQ(mgr.activated, std::vector<int>{Page::kTargetPageId});
}

}  // namespace
}  // namespace batchsourcepagetest
