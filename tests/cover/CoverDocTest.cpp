// The cover document: layouts, undo and redo, the clipboard, fields, disc-information
// import, templates and paper presets.
#include <gtest/gtest.h>

#include <cstring>

#include "common/Registry.h"

#include "../common/HeadlessUiTest.h"
#include "CoverTestSupport.h"
#include "cover/CoverResources.h"
#include "cover/PaperSettings.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "tests/common/Files.h"

using namespace cover;
using namespace covertest;

namespace {

// Fixture for the document tests. It puts a TestDoc on top of the headless UI harness and adds a
// temporary folder for the files that tests save and read back.
class CoverDoc : public HeadlessUiTest {
protected:
    TempFolder folder;
    TestDoc doc;

    // Pushes a rectangle straight into the canvas of the given kind. This takes no undo snapshot
    // and leaves the modified flag alone. The returned raw pointer is owned by the canvas's
    // unique_ptr and stays valid only while the object remains in that canvas.
    CRectangleObj* AddRectangle(int kind, CoverRect rect, bool selected = true) {
        auto r = std::make_unique<CRectangleObj>(rect, 0, 0);
        r->m_bSelected = selected;
        CRectangleObj* raw = r.get();
        doc.FindCanvas(kind)->m_objects.push_back(std::move(r));
        return raw;
    }
};

TEST_F(CoverDoc, NewCoversHaveTheCdOrDvdLayout) {
    // One expected canvas: its kind, its size in model units and its fold positions. Both tables
    // list the canvases in the order the document creates them.
    struct Expect {
        int kind, width, height;
        std::vector<std::int32_t> folds;
    };
    const std::vector<Expect> cd = {{3, 11700, 11700, {0, 4750}}, {2, 15100, 11800, {650, 14450}},
                                    {0, 12100, 12100, {}}, {1, 12100, 12100, {}}};
    const std::vector<Expect> dvd = {{3, 11700, 11700, {0, 4750}}, {2, 27300, 18300, {12950, 14350}},
                                     {0, 12500, 17500, {}}, {1, 12500, 17500, {}}};
    // Layout 0 is checked against the CD table and 1 against the DVD table. The same doc is
    // reused, so the second OnNewDocument must replace the first layout's four canvases rather
    // than add to them.
    for (int layout : {0, 1}) {
        doc.nextLayout = layout;
        ASSERT_TRUE(doc.OnNewDocument());
        const auto& expected = layout ? dvd : cd;
        ASSERT_EQ(doc.Content().canvases.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const CCanvas& c = *doc.Content().canvases[i];
            EXPECT_EQ(c.m_nKind, expected[i].kind);
            EXPECT_EQ(c.m_nWidth, expected[i].width);
            EXPECT_EQ(c.m_nHeight, expected[i].height);
            EXPECT_EQ(c.m_folds, expected[i].folds);
        }
        // canvases[0] is cast to CDiscCanvas in both layouts, so the first canvas created must be
        // a disc canvas. A dynamic_cast to a reference throws if it is not.
        EXPECT_EQ(dynamic_cast<const CDiscCanvas&>(*doc.Content().canvases[0]).m_nHole, 2200);
        // A freshly created layout counts as unmodified, so closing it at once needs no save
        // question.
        EXPECT_FALSE(doc.IsModified());
    }
}

TEST_F(CoverDoc, TheNewCoverQuestionUnansweredGivesACdCover) {
    CInlayraDoc plain;  // asks through the prompt; the script has no answer
    ASSERT_TRUE(plain.OnNewDocument());
    EXPECT_EQ(plain.Content().canvases.size(), 4u);
    // 15100 is the width of the kind-2 canvas in the CD table above, so the unanswered question
    // leads to the CD layout.
    EXPECT_EQ(plain.FindCanvas(CANVAS_INLAY)->m_nWidth, 15100);
}

TEST_F(CoverDoc, UndoAndRedoRestoreSnapshotsAndMarkTheDocumentModified) {
    doc.CreateCdLayout();
    // The snapshot is taken before the rectangle is added, so undoing it returns to the empty disc
    // canvas.
    doc.SaveUndoState("Eingefügtes Rechteck", true);
    AddRectangle(CANVAS_DISC, {0, 0, 100, -100});
    // The flag is cleared here so the checks below show that the undo itself sets it.
    doc.SetModifiedFlag(false);

    doc.OnEditUndo();
    EXPECT_TRUE(doc.FindCanvas(CANVAS_DISC)->m_objects.empty());
    EXPECT_TRUE(doc.IsModified());
    ASSERT_EQ(doc.RedoStates().size(), 1u);
    // Undo moves the step, with its description, onto the redo list.
    EXPECT_EQ(doc.RedoStates().back().m_strDescription, "Eingefügtes Rechteck");

    doc.SetModifiedFlag(false);
    doc.OnEditRedo();
    ASSERT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects.size(), 1u);
    // The rectangle was added selected, yet redo brings it back unselected.
    EXPECT_FALSE(doc.FindCanvas(CANVAS_DISC)->m_objects[0]->m_bSelected);
    EXPECT_TRUE(doc.IsModified());
    // Redo puts the step back on the undo list, which again holds just the one snapshot.
    EXPECT_EQ(doc.UndoStates().size(), 1u);

    doc.OnEditUndo();
    doc.SaveUndoState("Löschen", false);  // a redo's own snapshot keeps the redo list
    EXPECT_EQ(doc.RedoStates().size(), 1u);
    doc.SaveUndoState("Löschen", true);  // a new edit clears it
    EXPECT_TRUE(doc.RedoStates().empty());
}

TEST_F(CoverDoc, TheHistoryKeepsTheNewestHundredSteps) {
    doc.CreateCdLayout();
    // This saves 130 snapshots named "0" to "129". The oldest are dropped first, so a front of
    // "30" means exactly the newest kMaxUndoSteps (100) remain.
    for (int i = 0; i < 130; ++i) doc.SaveUndoState(std::to_string(i), true);
    ASSERT_EQ(doc.UndoStates().size(), CInlayraDoc::kMaxUndoSteps);
    EXPECT_EQ(doc.UndoStates().front().m_strDescription, "30");
    // This calls undo more often than there are stored steps. The last 30 calls find an empty undo
    // list, so the redo list also stops at kMaxUndoSteps.
    for (int i = 0; i < 130; ++i) doc.OnEditUndo();
    EXPECT_EQ(doc.RedoStates().size(), CInlayraDoc::kMaxUndoSteps);
    // The last step undone is the oldest one kept, "30", and it ends up at the back of the redo
    // list.
    EXPECT_EQ(doc.RedoStates().back().m_strDescription, "30");
}

TEST_F(CoverDoc, PastesMoveFurtherEachTimeAndTheClipboardOutlivesNewAndOpen) {
    doc.CreateCdLayout();
    AddRectangle(CANVAS_INLAY, {100, -200, 300, -400});
    // The unselected rectangle is not copied, so only the first one goes to the clipboard.
    AddRectangle(CANVAS_INLAY, {0, 0, 10, -10}, false);
    // Nothing has been copied yet, so paste is unavailable.
    EXPECT_FALSE(doc.CanPaste());
    doc.CopySelection(CANVAS_INLAY);
    ASSERT_TRUE(doc.CanPaste());
    // Each paste is offset by another 1000 units on both axes from the copied position. Paste n
    // lands at left 100 + 1000·n and top −200 − 1000·n, since y grows negative downwards.
    for (int n = 1; n <= 3; ++n) {
        doc.PasteObjects(CANVAS_INLAY);
        const auto& objects = doc.FindCanvas(CANVAS_INLAY)->m_objects;
        EXPECT_EQ(objects.back()->m_rect, (CoverRect{100 + 1000 * n, -200 - 1000 * n, 300 + 1000 * n, -400 - 1000 * n}));
        EXPECT_TRUE(objects.back()->m_bSelected);
        int selected = 0;
        for (const auto& o : objects) selected += o->m_bSelected;
        // Only the newest paste stays selected; the originals and the earlier pastes are
        // deselected.
        EXPECT_EQ(selected, 1);
    }
    // The clipboard and its paste count outlive a new document, so the fourth paste in total lands
    // at +4000.
    doc.OnNewDocument();
    doc.PasteObjects(CANVAS_DISC);
    ASSERT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects.size(), 1u);
    EXPECT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects[0]->m_rect.left, 100 + 4000);
    std::string path = folder / "c.cover";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // Saving and reopening also keep the count, so the fifth paste lands at +5000.
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.PasteObjects(CANVAS_DISC);
    EXPECT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects.back()->m_rect.left, 100 + 5000) << "Open keeps the clipboard";
    // Each paste selects only itself, so the selection is now just the +5000 object. Copying it
    // starts the offset afresh, and the next paste lands one step further: 5100 + 1000 = 100 +
    // 6000.
    doc.CopySelection(CANVAS_DISC);
    doc.PasteObjects(CANVAS_DISC);
    EXPECT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects.back()->m_rect.left, 100 + 6000) << "a new copy starts at 10 mm";
    // This deletes the only selected object, the last paste, leaving the two earlier ones.
    doc.DeleteSelection(CANVAS_DISC);
    EXPECT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects.size(), 2u);
}

TEST_F(CoverDoc, FieldSubstitution) {
    // "loop" holds a field tag as its value and "leer" holds an empty value. They show that a
    // replaced value is not substituted again and that an empty value still replaces its tag.
    doc.Content().fields = {{"disctitle", "Platte"}, {"loop", "<disctitle>"}, {"leer", ""}};
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"<disctitle> live", "Platte live"},
        {"<unbekannt> bleibt", "<unbekannt> bleibt"},
        {"a < b", "a < b"},
        {"<disctitle> <offen", "Platte <offen"},
        {"<loop>", "<disctitle>"},
        {"[<leer>]", "[]"},
        {"<tracktitles>", "<tracktitles>"},
        {"<>", "<>"},
    };
    // Only known names in angle brackets are replaced. Unknown tags, a lone "<", an unclosed tag
    // and "<>" stay as written, and "<tracktitles>" stays literal while there are no tracks.
    for (const auto& c : cases) EXPECT_EQ(doc.SubstituteFields(c.text), c.expected) << c.text;

    // Three tracks are built as (title, artist, playtime): titles A–C, artists XA–XC and playtimes
    // 1:0A–1:0C.
    for (const char* t : {"A", "B", "C"}) doc.Content().tracks.emplace_back(t, std::string("X") + t, "1:0" + std::string(t));
    EXPECT_EQ(doc.SubstituteFields("<tracktitles>"), "A\nB\nC\n");
    // Tracks are numbered from 1, one per line, each number followed by a full stop. Every line
    // ends with a newline, the last one included.
    EXPECT_EQ(doc.SubstituteFields("<tracknumbers>"), "1.\n2.\n3.\n");
    // Column 2 yields the artists and column 3 the playtimes, in track order.
    EXPECT_EQ(doc.GetTrackColumn(2), "XA\nXB\nXC\n");
    EXPECT_EQ(doc.GetTrackColumn(3), "1:0A\n1:0B\n1:0C\n");
    doc.Content().tracks.clear();
    EXPECT_EQ(doc.SubstituteFields("<tracktitles>"), "A\nB\nC\n") << "computed fields keep their last values";
}

// Named field elements become fields, with character entities decoded. The nameless field and the
// non-field element are ignored, and the empty field still yields an empty value. In the
// tracklist, the note adds no track, while the bonus element with only an artist adds one whose
// missing parts are empty.
const char* kDiscInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<discinfo>
  <field name="disctitle">Gr&#xFC;n &amp; Blau – Größe</field>
  <field name="discartist">Die Band</field>
  <field>ohne Namen</field>
  <other name="x">nicht</other>
  <field name="leer"/>
  <tracklist>
    <note>davor</note>
    <track><title>Eins</title><artist>A</artist><playtime>1:00</playtime></track>
    <track><title>Zwei</title></track>
    <bonus><artist>Nur Künstler</artist></bonus>
  </tracklist>
</discinfo>)";

TEST_F(CoverDoc, DiscInformationBringsFieldsAndTracks) {
    std::string path = folder / "New.xml";
    WriteText(path, kDiscInfo);
    // The doc starts with no canvases, so the import first has to create a cover.
    ASSERT_TRUE(doc.ImportDiscInfo(path));
    EXPECT_EQ(doc.newCoverQuestions, 1) << "a document without canvases gets a new cover first";
    EXPECT_EQ(doc.Content().canvases.size(), 4u);
    const auto& f = doc.Content().fields;
    EXPECT_EQ(f.at("disctitle"), "Grün & Blau – Größe");
    EXPECT_EQ(f.at("discartist"), "Die Band");
    EXPECT_EQ(f.at("leer"), "");
    EXPECT_EQ(f.count("x"), 0u);
    // Only the three named field elements count.
    EXPECT_EQ(f.size(), 3u);
    const std::vector<CTrackInfo> tracks = {{"Eins", "A", "1:00"}, {"Zwei", "", ""}, {"", "Nur Künstler", ""}};
    EXPECT_EQ(doc.Content().tracks, tracks);

    // A second import of the same file adds its three tracks again. Since canvases now exist, it
    // asks no new-cover question.
    ASSERT_TRUE(doc.ImportDiscInfo(path));
    EXPECT_EQ(doc.Content().tracks.size(), 6u) << "tracks are appended";
    EXPECT_EQ(doc.newCoverQuestions, 1);
}

TEST_F(CoverDoc, BrokenOrMissingDiscInformationFails) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"broken.xml", "<discinfo><field name='a'>x</discinfo>", false},
        {"nothing.xml", "<other/>", true},
        {"empty.xml", "", false},
    };
    // Malformed XML and an empty file fail. Well-formed XML without a discinfo root succeeds but
    // brings nothing.
    for (const auto& c : cases) {
        WriteText(folder / c.name, c.text);
        EXPECT_EQ(doc.ImportDiscInfo(folder / c.name), c.ok) << c.name;
    }
    EXPECT_FALSE(doc.ImportDiscInfo(folder / "missing.xml"));
    // None of the attempts, failed or successful, added a track.
    EXPECT_TRUE(doc.Content().tracks.empty());
}

TEST_F(CoverDoc, DiscInformationIsRecognisedByTheFileNameAlone) {
    struct Case {
        const char* path;
        bool xml;
    } cases[] = {{"/a/New.xml", true}, {"/a/NEW.XML", true}, {"/a/x.xml/c.cover", false},
                 {"/a/c.xml.cover", false}, {"x.Xml", true}, {"/a/xml", false}};
    // Only the extension of the last path component decides, compared without regard to case. A
    // folder named x.xml does not count, nor a double extension that ends in .cover, nor a file
    // named just "xml".
    for (const auto& c : cases) EXPECT_EQ(CInlayraDoc::IsDiscInfoPath(c.path), c.xml) << c.path;
}

// The document in a single-document template, as the program holds it.
class CoverDocInTemplate : public CoverDoc {
protected:
    // Registers a single-document template that makes TestDoc documents with a plain frame and
    // view, so documents open and save through the framework. The app owns the template; tmpl only
    // borrows it.
    void SetUp() override {
        CoverDoc::SetUp();
        app.AddDocTemplate(std::make_unique<CSingleDocTemplate>(
            IDR_INLAYRA, [] { return static_cast<CDocument*>(new TestDoc); },
            [] { return new CFrameWnd; }, [] { return static_cast<CView*>(new CView); }));
        tmpl = app.GetDocTemplates().front();
    }
    void TearDown() override {
        // Closes the documents the template still holds before the base fixture tears down the
        // harness.
        tmpl->CloseAllDocuments(true);
        CoverDoc::TearDown();
    }
    CWinApp app{"Inlayra"};
    CDocTemplate* tmpl = nullptr;
};

TEST_F(CoverDocInTemplate, AnImportHasNoPathSoSaveAsksForANameAndTheXmlStays) {
    std::string xml = folder / "New.xml";
    WriteText(xml, kDiscInfo);
    // Opening the disc-information file through the template imports it into a new cover instead
    // of loading it as a cover file.
    auto* opened = dynamic_cast<TestDoc*>(tmpl->OpenDocumentFile(xml, false));
    ASSERT_NE(opened, nullptr);
    // The import has no path name, so the xml file can never become the save target.
    EXPECT_TRUE(opened->GetPathName().empty());
    EXPECT_FALSE(opened->IsModified());

    std::string saved = folder / "Platte.cover";
    prompt.AnswerFile({saved});
    // With no path name, save prompts for a file name, and the scripted answer gives it saved.
    ASSERT_TRUE(opened->DoFileSave());
    EXPECT_EQ(prompt.Asked().at(0).kind, ScriptedPrompt::Kind::File);
    const std::string original = kDiscInfo;
    // The xml file keeps its exact bytes.
    EXPECT_EQ(testcommon::ReadWholeFileAs<cover::Bytes>(xml), Bytes(original.begin(), original.end()));
    EXPECT_EQ(opened->GetPathName(), saved);

    // Into a cover that has a design: the design stays and the document is modified.
    opened->FindCanvas(CANVAS_INLAY)->m_objects.push_back(std::make_unique<CTextObj>(CoverRect{}));
    // Opening the same xml again returns the same document rather than a new one, and the import
    // is merged into the existing design.
    ASSERT_EQ(tmpl->OpenDocumentFile(xml, false), opened);
    EXPECT_TRUE(opened->IsModified());
    EXPECT_EQ(opened->FindCanvas(CANVAS_INLAY)->m_objects.size(), 1u);
    EXPECT_EQ(opened->Content().tracks.size(), 6u);
    // The merged document loses its path name, so the next save asks for one again.
    EXPECT_TRUE(opened->GetPathName().empty());
}

// A cover that fails to open must not leave its predecessor's name on an empty
// document: Save would then put the empty cover in the good one's place.
TEST_F(CoverDocInTemplate, AFailedOpenLeavesAnUntitledDocumentAndSaveNeverOverwritesTheGoodCover) {
    std::string good = folder / "gut.cover";
    {
        // The scope destroys design once it is saved; only the file on disk is used afterwards.
        TestDoc design;
        design.CreateCdLayout();
        design.FindCanvas(CANVAS_INLAY)->m_objects.push_back(
            std::make_unique<CRectangleObj>(CoverRect{100, -100, 900, -900}, 0, 0xFF));
        ASSERT_TRUE(design.OnSaveDocument(good));
    }
    // The bytes are read before the loop, to compare with after each cancelled save.
    const Bytes goodBytes = testcommon::ReadWholeFileAs<cover::Bytes>(good);
    Bytes tooWide = FromHex(kFreshCdCover);
    tooWide[69] = 0x7F;  // the inlay's width: 0x7F003AFC units
    const struct {
        const char* name;
        Bytes bytes;
        UINT message;
    } bad[] = {{"malformed", FromHex("04000000 ffff0100 0100 7a"), IDS_BAD_FORMAT},
               {"out of bounds", tooWide, IDS_FILE_OUT_OF_BOUNDS}};
    // Each case first reopens the good cover, so its name is on the document before the bad open.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        auto* opened = dynamic_cast<TestDoc*>(tmpl->OpenDocumentFile(good, false));
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(opened->GetPathName(), good);
        std::string path = folder / "kaputt.cover";
        WriteFile(path, b.bytes);
        prompt.Clear();
        // The failed open returns no document and shows exactly the one message for its kind of
        // failure.
        EXPECT_EQ(tmpl->OpenDocumentFile(path, false), nullptr);
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{b.message});
        EXPECT_TRUE(opened->Content().canvases.empty());
        EXPECT_TRUE(opened->GetPathName().empty());
        // The title falls back to the framework's untitled string.
        EXPECT_EQ(opened->GetTitle(), LoadResString(AFX_IDS_UNTITLED));

        // Strg+S: the framework's save asks for a name; cancelled, no file changes.
        prompt.Clear();
        prompt.CancelFile();
        // The save command is routed through the document's command handling. With no path name it
        // has to ask for a file name, and that prompt is cancelled.
        opened->OnCmdMsg(ID_FILE_SAVE, CN_COMMAND, nullptr, nullptr);
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_EQ(prompt.Asked()[0].kind, ScriptedPrompt::Kind::File);
        // The good file is unchanged byte for byte.
        EXPECT_EQ(testcommon::ReadWholeFileAs<cover::Bytes>(good), goodBytes);
    }
}

// A cover on the recent list that was deleted since, and a template that is no cover:
// each message names the file (the chosen template's name was not said).
TEST_F(CoverDocInTemplate, AMissingRecentCoverAndABadTemplateAreNamedInTheirMessages) {
    // Sets up the recent-file list with room for six entries, so that AddToRecentFileList has a
    // list to fill.
    app.LoadStdProfileSettings(6);
    const std::string gone = folder / "weg.cover";
    app.AddToRecentFileList(gone);
    // Opens the first recent entry, whose file was never written.
    app.OnOpenRecentFile(ID_FILE_MRU_FILE1);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_COVER_NOT_FOUND});
    EXPECT_EQ(prompt.Asked()[0].text,
              gone + "\nDie Datei kann nicht gefunden werden.\nÜberprüfen Sie, ob der korrekte Pfad und Dateiname angegeben wurde.");
    // The missing cover is removed from the recent list.
    EXPECT_EQ(app.GetRecentFileList()->GetCount(), 0);

    const std::string bad = folder / "Kaputt.covtempl";
    WriteText(bad, "no cover at all");
    prompt.Clear();
    doc.nextTemplate = bad;
    // OnNewDocument still succeeds when the chosen template cannot be read. It shows the message
    // and leaves the document without canvases.
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_BAD_FORMAT});
    EXPECT_EQ(prompt.Asked()[0].text, bad + "\nUnerwartetes Dateiformat.");
    EXPECT_TRUE(doc.Content().canvases.empty());
}

TEST_F(CoverDoc, TemplatesStayInTheTemplateFolderAndLeaveTheDocumentAsItWas) {
    doc.CreateCdLayout();
    doc.Content().fields["disctitle"] = "x";
    doc.SetModifiedFlag(true);
    // Listing before any template is saved finds nothing.
    EXPECT_TRUE(doc.ListTemplates().empty());
    EXPECT_FALSE(fs::exists(doc.UserTemplateFolder())) << "listing creates no folder";

    // The rejected names are: empty, one with a path separator, "..", a relative path and one with
    // a tab. Each gives exactly one message and writes nothing.
    for (const char* bad : {"", "a/b", "..", "../x", "a\tb"}) {
        prompt.Clear();
        EXPECT_FALSE(doc.SaveTemplate(bad)) << bad;
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_BAD_TEMPLATE_NAME});
    }
    EXPECT_FALSE(fs::exists(doc.UserTemplateFolder()));

    // The saved template's bytes equal a fresh CD cover even though disctitle was set, so fields
    // are not stored in a template. The modified flag and the path name stay untouched.
    ASSERT_TRUE(doc.SaveTemplate("Meine Vorlage"));
    std::string path = doc.UserTemplateFolder() + "/Meine Vorlage.covtempl";
    EXPECT_EQ(testcommon::ReadWholeFileAs<cover::Bytes>(path), FromHex(kFreshCdCover));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.GetPathName().empty());
    EXPECT_EQ(doc.ListTemplates(), std::vector<std::string>{path});

    // Changes the design so that replacing the template would change its bytes.
    doc.FindCanvas(CANVAS_DISC)->m_objects.push_back(std::make_unique<CTextObj>(CoverRect{}));
    prompt.Clear();
    prompt.AnswerMessage(IDNO);
    // Saving over an existing template asks first; IDNO keeps the file and returns false.
    EXPECT_FALSE(doc.SaveTemplate("Meine Vorlage"));
    EXPECT_EQ(testcommon::ReadWholeFileAs<cover::Bytes>(path), FromHex(kFreshCdCover));
    prompt.AnswerMessage(IDYES);
    EXPECT_TRUE(doc.SaveTemplate("Meine Vorlage"));
    EXPECT_NE(testcommon::ReadWholeFileAs<cover::Bytes>(path), FromHex(kFreshCdCover));
    // Each of the two attempts asked the replace question once.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_REPLACE_TEMPLATE, IDS_REPLACE_TEMPLATE}));

    doc.nextTemplate = path;
    // A new document made from the template takes its design, but no fields and no path name.
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.FindCanvas(CANVAS_DISC)->m_objects.size(), 1u);
    EXPECT_TRUE(doc.Content().fields.empty());
    EXPECT_TRUE(doc.GetPathName().empty());
}

TEST_F(CoverDoc, PaperPresetsAreStoredAsTheirBytes) {
    const auto builtIn = BuiltInPaperPresets();
    // There are two built-in presets, and a few values of each are spot-checked.
    ASSERT_EQ(builtIn.size(), 2u);
    EXPECT_EQ(builtIn[1].settings.nPosX[0], 595);
    EXPECT_EQ(builtIn[1].settings.nPosY[2], 1550);
    EXPECT_EQ(builtIn[0].settings.bPrint[3], 1);

    PaperSettings s = builtIn[1].settings;
    ASSERT_EQ(SavePaperPreset("Mein Blatt", s), ERROR_SUCCESS);
    EXPECT_EQ(ListPaperPresets(), std::vector<std::string>{"Mein Blatt"});
    PaperSettings read;
    ASSERT_TRUE(LoadPaperPreset("Mein Blatt", read));
    // The loaded preset matches the saved settings byte for byte, padding included.
    EXPECT_EQ(std::memcmp(&read, &s, sizeof s), 0);

    // These values are written straight to the preset key, not through SavePaperPreset, to try
    // stored lengths that differ from the settings.
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kPaperPresetKey, false), ERROR_SUCCESS);
    const std::uint8_t shortValue[4] = {2, 0, 0x34, 0x12};
    key.SetBinary("Kurz", shortValue, sizeof shortValue);
    std::vector<std::uint8_t> longValue(45, 7);
    key.SetBinary("Lang", longValue.data(), 45);
    key.Close();

    PaperSettings target = DefaultPaperSettings();
    // The 4-byte value overwrites only the leading fields of target; everything after them keeps
    // its earlier contents.
    ASSERT_TRUE(LoadPaperPreset("Kurz", target));
    EXPECT_EQ(target.nOrientation, 2);
    EXPECT_EQ(target.nPaperWidth, 0x1234);
    EXPECT_EQ(target.nPosY[2], 1500) << "bytes behind the stored value stay";
    // The 45-byte value is refused, and target stays as it was.
    EXPECT_FALSE(LoadPaperPreset("Lang", target));
    EXPECT_EQ(target.nPosY[2], 1500);
    EXPECT_TRUE(RemovePaperPreset("Mein Blatt"));
    // Once removed, the preset can no longer be loaded.
    EXPECT_FALSE(LoadPaperPreset("Mein Blatt", target));
}

}  // namespace
