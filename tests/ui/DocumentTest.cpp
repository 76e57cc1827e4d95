// Documents, views and templates: update hints, the save-modified flow answered by
// the prompt seam, closing, opening by template, titles and the recent-file list.
#include <filesystem>
#include <fstream>

#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "tests/common/HeadlessUiTest.h"

namespace fs = std::filesystem;

namespace {

// The object passed to UpdateAllViews; the test compares only its address.
struct Hint : CObject {
    int value = 0;
};

class RecordingView : public CView {
public:
    struct Update {
        CView* sender;
        LPARAM hint;
        CObject* object;
    };
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override { updates.push_back({sender, hint, object}); }
    std::vector<Update> updates;
};

class SavingDoc : public CDocument {
public:
    // Each call records its path, failed ones too, so `saves` counts attempts. refuseSave fails
    // before any file exists. failSave leaves a file holding "half" and then fails, so the flow
    // test can check that the framework removes it. Otherwise the document writes "saved" and the
    // base class finishes.
    bool OnSaveDocument(const std::string& path) override {
        saves.push_back(path);
        if (refuseSave) return false;  // fails before it writes anything
        std::ofstream(path) << (failSave ? "half" : "saved");
        if (failSave) return false;
        return CDocument::OnSaveDocument(path);
    }
    std::vector<std::string> saves;
    bool failSave = false;
    bool refuseSave = false;
};

class DocTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        app = std::make_unique<CWinApp>("Testprogramm");
        // Eight entries is the recent-file limit that RecentFileListKeepsEightNewestFirst checks.
        app->LoadStdProfileSettings(8);
        auto wave = MakeDocTemplate<SavingDoc, CMDIChildWnd, RecordingView>(129);
        // The fields are newline-separated. The wave string has a document name ("Aufnahme") but
        // an empty filter name and extension, so only the CD template appears in the open dialog's
        // filter.
        wave->SetDocString("\nAufnahme\nAufnahme\n\n\nWave.Document\nWave.Document");
        // Raw pointers are kept before the templates move into the app, which holds them from then
        // on. The wave template is added first.
        waveTemplate = wave.get();
        auto cd = MakeDocTemplate<SavingDoc, CMDIChildWnd, RecordingView>(136);
        cd->SetDocString("CD-Projekt\nCD-Projekt\nCDProjekt\nCD Projekt-Dateien (*.cdp)\n.cdp\nCDProject.Document\nCDProject.Document");
        cdTemplate = cd.get();
        app->AddDocTemplate(std::move(wave));
        app->AddDocTemplate(std::move(cd));
        // TearDown destroys this frame only while m_pMainWnd still names it; a test that closes
        // the main frame leaves it null.
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(128));
        app->m_pMainWnd = main;
        // Test files go to TMPDIR or /tmp under "doctest"; the directory is created if missing.
        dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "doctest";
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        app.reset();
        HeadlessUiTest::TearDown();
    }
    // Writes `content` to the named file in `dir`, replacing any earlier one, and returns its
    // path.
    std::string File(const std::string& name, const std::string& content = "x") {
        std::string p = (dir / name).string();
        std::ofstream(p) << content;
        return p;
    }
    // An empty path makes the template create a new untitled document; the wave template is the
    // default.
    SavingDoc* NewDoc(CDocTemplate* t = nullptr) {
        return static_cast<SavingDoc*>((t ? t : waveTemplate)->OpenDocumentFile(""));
    }

    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CDocTemplate* cdTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    fs::path dir;
};

TEST_F(DocTest, UpdateAllViewsReachesEveryViewButTheSender) {
    SavingDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    // The view is added to the document before its window exists.
    auto* second = new RecordingView;
    doc->AddView(second);
    ASSERT_TRUE(second->Create(nullptr, 2));
    auto* first = static_cast<RecordingView*>(doc->GetFirstView());
    // Only the first view's earlier updates are cleared. The second view must end with exactly the
    // two updates below: index 0 from the null sender and index 1 from `first`. The first view
    // gets only the null sender's update, because it is the sender of the second call.
    first->updates.clear();
    Hint hint;
    doc->UpdateAllViews(nullptr, 5, &hint);
    doc->UpdateAllViews(first, 3, nullptr);
    ASSERT_EQ(first->updates.size(), 1u);
    EXPECT_EQ(first->updates[0].hint, 5);
    EXPECT_EQ(first->updates[0].object, &hint);
    ASSERT_EQ(second->updates.size(), 2u);
    EXPECT_EQ(second->updates[1].sender, first);
    EXPECT_EQ(second->updates[1].hint, 3);
    EXPECT_EQ(second->updates[1].object, nullptr);
    // Destroying the view's window takes it off the document's view list.
    second->DestroyWindow();
    EXPECT_EQ(doc->GetViews().size(), 1u);
}

TEST_F(DocTest, NewDocumentsAreNumberedByTheTemplatesDocumentName) {
    // Numbers count up per document name: the first new document is "Aufnahme1", the next
    // "Aufnahme2".
    EXPECT_EQ(NewDoc()->GetTitle(), "Aufnahme1");
    EXPECT_EQ(NewDoc()->GetTitle(), "Aufnahme2");
    // A template whose document name is empty uses the untitled string.
    auto t = MakeDocTemplate<SavingDoc, CMDIChildWnd, RecordingView>(590);
    // The second field, the document name, is empty here, so the title falls back to "Unbenannt"
    // without a number.
    t->SetDocString("\n\nSitzung\n");
    CDocTemplate* raw = t.get();
    app->AddDocTemplate(std::move(t));
    EXPECT_EQ(NewDoc(raw)->GetTitle(), "Unbenannt");
    std::string part;
    // GetDocString returns true with the field's text, and false for an empty field such as the
    // wave template's extension.
    EXPECT_TRUE(cdTemplate->GetDocString(part, CDocTemplate::filterName));
    EXPECT_EQ(part, "CD Projekt-Dateien (*.cdp)");
    EXPECT_FALSE(waveTemplate->GetDocString(part, CDocTemplate::filterExt));
}

struct SaveCase {
    const char* name;
    bool modified;
    bool hasPath;
    int answer;          // the answer to "Änderungen in … speichern?" (0: not asked)
    bool saveAsChosen;   // the Save As dialog's answer when there is no path
    bool failSave;
    bool closes;
    int saves;
};
// gtest prints the case by its name instead of its raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveModifiedFlow : public DocTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveModifiedFlow, ClosingTheDocumentWindow) {
    const SaveCase& c = GetParam();
    SavingDoc* doc = NewDoc();
    doc->failSave = c.failSave;
    std::string path;
    if (c.hasPath) {
        path = File("take.wav");
        doc->SetPathName(path);
    }
    doc->SetModifiedFlag(c.modified);
    // An answer is queued only where the case expects the question.
    if (c.answer) prompt.AnswerMessage(c.answer);
    std::string chosen = (dir / "chosen.wav").string();
    // The file dialog is answered only in the Yes case without a path, where Save As has to ask
    // for one.
    if (c.answer == IDYES && !c.hasPath) {
        if (c.saveAsChosen) {
            prompt.AnswerFile({chosen});
        } else {
            prompt.CancelFile();
        }
    }
    CFrameWnd* frame = doc->GetFirstView()->GetParentFrame();
    // Closing the document's only frame runs the save-modified question.
    frame->SendMessage(WM_CLOSE);

    EXPECT_EQ(waveTemplate->GetDocuments().empty(), c.closes);
    // Both counters at zero tie the prompts that were shown to exactly the answers queued for the
    // case.
    EXPECT_EQ(prompt.Unanswered(), 0);
    EXPECT_EQ(prompt.Remaining(), 0u);
    if (c.answer) {
        ASSERT_FALSE(prompt.Asked().empty());
        const auto& q = prompt.Asked().front();
        EXPECT_EQ(q.id, AFX_IDP_ASK_TO_SAVE);
        EXPECT_EQ(q.type & MB_TYPEMASK, MB_YESNOCANCEL);
        // The question names the file when the document has a path, otherwise its title. The title
        // is "Aufnahme1" because each test starts with a fresh app.
        EXPECT_EQ(q.text, "Änderungen in " + std::string(c.hasPath ? "take.wav" : "Aufnahme1") + " speichern?");
    } else {
        EXPECT_TRUE(prompt.Asked().empty());
    }
    if (!c.closes) {
        // A document that stays open is still modified, and `saves` counts failed attempts; for
        // YesSaveFails that is one.
        EXPECT_EQ(doc->saves.size(), static_cast<std::size_t>(c.saves));
        EXPECT_TRUE(doc->IsModified());
    }
    if (c.answer == IDYES && !c.hasPath && c.saveAsChosen && c.closes) {
        EXPECT_TRUE(fs::exists(chosen));
        // A successful Save As puts the chosen path at the front of the recent list.
        EXPECT_EQ(app->GetRecentFileList()->Entries().front(), chosen);
    }
    if (c.failSave && !c.hasPath) {
        EXPECT_FALSE(fs::exists(chosen));  // the half-written new file is gone
    }
}

// Reading a row such as YesSaveAsFails: the document is modified and has no path, the answer is
// Yes, a file is chosen and the save fails. The document stays open after one attempt, and the
// half-written file is gone.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveModifiedFlow,
    ::testing::Values(SaveCase{"Unmodified", false, true, 0, false, false, true, 0},
                      SaveCase{"No", true, true, IDNO, false, false, true, 0},
                      SaveCase{"Cancel", true, true, IDCANCEL, false, false, false, 0},
                      SaveCase{"YesWithPath", true, true, IDYES, false, false, true, 1},
                      SaveCase{"YesSaveAs", true, false, IDYES, true, false, true, 1},
                      SaveCase{"YesSaveAsCancelled", true, false, IDYES, false, false, false, 0},
                      SaveCase{"YesSaveFails", true, true, IDYES, false, true, false, 1},
                      SaveCase{"YesSaveAsFails", true, false, IDYES, true, true, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocTest, AFailedSaveAsLeavesTheFileItWasToReplace) {
    SavingDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    doc->refuseSave = true;
    const std::string existing = File("alt.wav", "die alte Aufnahme");
    prompt.AnswerFile({existing});
    // An empty path sends DoSave to the file dialog, answered here with a file that already
    // exists. The refused save must leave that file's old content.
    EXPECT_FALSE(doc->DoSave(std::string(), true));
    std::ifstream in(existing);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "die alte Aufnahme");
}

TEST_F(DocTest, AFrameThatIsNotTheLastOneClosesWithoutAsking) {
    SavingDoc* doc = NewDoc();
    doc->SetModifiedFlag();
    // A second frame on the same document gives it two views. Closing one of them asks nothing,
    // although the document is modified.
    CFrameWnd* second = waveTemplate->CreateNewFrame(doc, nullptr);
    ASSERT_NE(second, nullptr);
    waveTemplate->InitialUpdateFrame(second, doc, true);
    ASSERT_EQ(doc->GetViews().size(), 2u);
    second->SendMessage(WM_CLOSE);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(doc->GetViews().size(), 1u);
}

TEST_F(DocTest, ClosingTheMainFrameAsksForEveryModifiedDocumentAndCanBeCancelled) {
    SavingDoc* a = NewDoc();
    SavingDoc* b = NewDoc();
    a->SetModifiedFlag();
    b->SetModifiedFlag();
    // Answers are used in order: No for the first document, then Cancel for the second. The cancel
    // keeps both documents, including the one already answered No.
    prompt.AnswerMessage(IDNO).AnswerMessage(IDCANCEL);
    main->SendMessage(WM_CLOSE);
    EXPECT_EQ(app->m_pMainWnd, main);  // cancelled: all stays
    EXPECT_EQ(waveTemplate->GetDocuments().size(), 2u);

    prompt.AnswerMessage(IDNO).AnswerMessage(IDNO);
    main->SendMessage(WM_CLOSE);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_TRUE(waveTemplate->GetDocuments().empty());
    EXPECT_TRUE(host.QuitRequested());
    EXPECT_EQ(prompt.Unanswered(), 0);
}

TEST_F(DocTest, FilesOpenThroughTheTemplateOfTheirExtensionOrTheFirst) {
    // The upper-case ".CDP" still opens through the ".cdp" template. ".wav" matches no template's
    // extension and so opens with the first template, the wave one.
    std::string cdp = File("disc.CDP");
    std::string wav = File("take.wav");
    CDocument* project = app->OpenDocumentFile(cdp);
    CDocument* take = app->OpenDocumentFile(wav);
    ASSERT_TRUE(project && take);
    EXPECT_EQ(project->GetDocTemplate(), cdTemplate);
    EXPECT_EQ(take->GetDocTemplate(), waveTemplate);
    EXPECT_EQ(take->GetTitle(), "take.wav");
    EXPECT_FALSE(take->IsModified());
    // An open file is brought forward, not opened twice.
    EXPECT_EQ(app->OpenDocumentFile(cdp), project);
    EXPECT_EQ(main->GetActiveDocument(), project);
    EXPECT_EQ(cdTemplate->GetDocuments().size(), 1u);
    EXPECT_EQ(app->GetRecentFileList()->Entries(), (std::vector<std::string>{wav, cdp}));
}

TEST_F(DocTest, AFileThatCannotBeOpenedLeavesNoDocumentAndLeavesTheRecentList) {
    std::string missing = (dir / "gone.wav").string();
    app->AddToRecentFileList(missing);
    // The first recent entry names a missing file. Opening it leaves no document or frame, removes
    // the entry and shows the one error message.
    main->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1);
    EXPECT_TRUE(waveTemplate->GetDocuments().empty());
    EXPECT_TRUE(main->GetChildFrames().empty());
    EXPECT_EQ(app->GetRecentFileList()->GetCount(), 0);
    ASSERT_EQ(prompt.MessageIds(), (std::vector<UINT>{AFX_IDP_FAILED_TO_OPEN_DOC}));
    EXPECT_EQ(prompt.Asked()[0].text, "Das Dokument " + missing + " konnte nicht geöffnet werden.");
}

TEST_F(DocTest, RecentFileListKeepsEightNewestFirst) {
    CRecentFileList& list = *app->GetRecentFileList();
    // Ten adds of take0..take9 keep only take9 down to take2. Adding take5 again moves it to the
    // front without a duplicate, giving take5, take9, take8, take7, take6, take4, take3, take2.
    for (int i = 0; i < 10; ++i) list.Add("/music/take" + std::to_string(i) + ".wav");
    list.Add("/music/take5.wav");
    ASSERT_EQ(list.GetCount(), 8);
    EXPECT_EQ(list[0], "/music/take5.wav");
    EXPECT_EQ(list[1], "/music/take9.wav");
    EXPECT_EQ(list[7], "/music/take2.wav");
    // The display name puts a mnemonic number before the path.
    EXPECT_EQ(list.GetDisplayName(0), "&1 /music/take5.wav");
}

TEST_F(DocTest, FileOpenCommandAsksThroughTheSeam) {
    std::string wav = File("a.wav");
    prompt.AnswerFile({wav});
    // The open command asks the file dialog through the prompt seam, which answers with a.wav; the
    // file then opens with the wave template.
    main->SendMessage(WM_COMMAND, ID_FILE_OPEN);
    ASSERT_EQ(waveTemplate->GetDocuments().size(), 1u);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    // Every template's type, then all files.
    EXPECT_EQ(prompt.Asked()[0].text, "CD Projekt-Dateien (*.cdp)|*.cdp|Alle Dateien (*.*)|*||");
}

// Open and save dialogs asked for without a title were titled in the toolkit's English
// ("Select a file", "Save file as"): they take the framework's German titles.
TEST_F(DocTest, FileDialogsWithoutATitleTakeTheFrameworksTitles) {
    using Mode = FileDialogRequest::Mode;
    // A title the caller gives is kept, and the folder dialog gets no framework title.
    const struct {
        Mode mode;
        std::string title, shown;
    } cases[] = {
        {Mode::Open, "", "Öffnen"},
        {Mode::Save, "", "Speichern unter"},
        {Mode::Save, "Audiodatei exportieren", "Audiodatei exportieren"},
        {Mode::Folder, "", ""},
    };
    for (const auto& c : cases) {
        FileDialogRequest request;
        request.mode = c.mode;
        request.title = c.title;
        EXPECT_EQ(FileDialogTitle(request), c.shown) << c.title;
    }
}

}  // namespace
