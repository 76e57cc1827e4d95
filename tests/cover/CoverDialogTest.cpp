// The cover designer's dialogs: their rules in tables, and the dialogs themselves
// worked headless as the user would (controls set, buttons pressed).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "../common/HeadlessUiTest.h"
#include "CoverTestSupport.h"
#include "cover/CoverDialogs.h"
#include "common/PresetFailure.h"
#include "cover/CoverResources.h"
#include "platform/ui/Resources.h"

using namespace cover;
using namespace covertest;

namespace cover_dialog_test {
namespace {

// A host with a font list and a colour dialog that answers a fixed colour.
class FakeHost : public ICoverDialogHost {
public:
    // The 40-character family tests the face-name limit:
    // TheTextDialogWritesWhatTheUserChoseAndOnlyOnOK picks it and expects only its first 31
    // characters to be stored in the LOGFONTW.
    std::vector<std::string> fonts = {"Sans", "DejaVu Serif", std::string(40, 'L')};
    // Whatever a dialog takes from the colour dialog ends up as this value, so the tests expect
    // 0x123456 in m_crText and m_crPen.
    COLORREF answer = 0x123456;
    // The dialog always succeeds and overwrites c with answer, whatever colour came in, so the
    // dialog's colour buttons need no user to answer.
    bool ChooseColour(CWnd*, COLORREF& c) override {
        c = answer;
        return true;
    }
    std::vector<std::string> FontFamilies() override { return fonts; }
};

// SetUp installs the fake host only after the base fixture is up. TearDown clears the host and the
// paper record callbacks before the base teardown, so no test hands its host or lambdas on to the
// next.
class CoverDialogs : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        SetDialogHost(&fakeHost);
    }
    void TearDown() override {
        SetDialogHost(nullptr);
        SetPaperRecordAccess(nullptr, nullptr);
        HeadlessUiTest::TearDown();
    }
    // A linear search for an exact match among the combo's entries; it returns -1 when the text is
    // absent, so a missing entry fails the comparison instead of matching index 0.
    static int IndexOf(CWnd* combo, const std::string& text) {
        for (int i = 0; i < combo->GetCount(); ++i)
            if (combo->GetLBText(i) == text) return i;
        return -1;
    }
    FakeHost fakeHost;
    TestDoc doc;
};

// Weight 700 counts as bold and lfItalic as italic: 400/0→0, 700/0→1, 400/1→2, 700/1→3. 600/0→0
// shows that other weights count as regular. Each index also survives ApplyStyle followed by
// StyleIndex.
TEST_F(CoverDialogs, TextRules) {
    struct Style {
        int weight, italic, index;
    };
    for (Style s : {Style{400, 0, 0}, Style{700, 0, 1}, Style{400, 1, 2}, Style{700, 1, 3}, Style{600, 0, 0}}) {
        LOGFONTW f;
        f.lfWeight = s.weight, f.lfItalic = static_cast<std::uint8_t>(s.italic);
        EXPECT_EQ(StyleIndex(f), s.index) << s.weight << "/" << s.italic;
        LOGFONTW g;
        ApplyStyle(g, s.index);
        EXPECT_EQ(StyleIndex(g), s.index);
    }
    // Typed sizes stay within what a cover file may hold, so the text opens again.
    // The size list selects the entry equal to the size; other sizes show as numbers.
    EXPECT_EQ(SizeIndex(1), -1);
    // The list holds 10 at index 1 and 12 at index 2; sizes that are not in it, such as 11, give
    // -1.
    EXPECT_EQ(SizeIndex(10), 1);
    EXPECT_EQ(SizeIndex(12), 2);
    EXPECT_EQ(SizeIndex(11), -1);
    struct Typed {
        const char* text;
        int previous, stored;
    };
    // Leading blanks and a trailing "pt" are accepted (" 14pt"→14). Text that is no number, or is
    // empty, keeps the previous size. Zero and negative sizes become 1, and 100000 is capped at
    // 1638.
    for (Typed t : {Typed{"1", 12, 1}, Typed{"10", 12, 10}, Typed{" 14pt", 12, 14}, Typed{"abc", 12, 12}, Typed{"", 9, 9},
                    Typed{"0", 12, 1}, Typed{"-5", 12, 1}, Typed{"100000", 12, 1638}})
        EXPECT_EQ(SizeFromText(t.text, t.previous), t.stored) << t.text;
    // The angle item in degrees is written in tenths to both escapement and orientation, e.g.
    // "270" → 2700.
    for (auto [item, tenths] : {std::pair{"0", 0}, std::pair{"90", 900}, std::pair{"270", 2700}}) {
        LOGFONTW f;
        ApplyAngle(f, item);
        EXPECT_EQ(f.lfEscapement, tenths);
        EXPECT_EQ(f.lfOrientation, tenths);
    }
    // Alignments 0–2 map to themselves; 3 also lands on the last entry, 2.
    EXPECT_EQ(AlignIndex(0), 0);
    EXPECT_EQ(AlignIndex(1), 1);
    EXPECT_EQ(AlignIndex(2), 2);
    EXPECT_EQ(AlignIndex(3), 2);
    // A field command yields the placeholder that is put into the text; a command without a field
    // gives an empty string.
    EXPECT_EQ(FieldPlaceholder(32821), "<tracktitles>");
    EXPECT_EQ(FieldPlaceholder(32824), "");
}

TEST_F(CoverDialogs, TheTextDialogWritesWhatTheUserChoseAndOnlyOnOK) {
    CTextObj text;
    // Height 1 is not in the size list, so the edit must show "1" and not snap to a nearby list
    // entry.
    text.m_logFont.lfHeight = 1;
    SetFaceName(text.m_logFont, "Sans");
    CTextDlg dialog(&text);
    host.SetNextPopupChoice(0);
    prompt.OperateModal([&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItem(1000)->GetCurSel(), IndexOf(d.GetDlgItem(1000), "Sans"));
        EXPECT_EQ(d.GetDlgItemText(1002), "1") << "size 1 is not shown as 10";
        // Style 3 is bold italic (700 and 1), angle entry 3 is 270 degrees (2700 tenths), and
        // align entry 1 gives m_nAlign 1; the expectations after DoModal check each of these.
        d.GetDlgItem(1001)->SetCurSel(3);
        d.GetDlgItem(1006)->SetCurSel(3);
        d.GetDlgItem(1005)->SetCurSel(1);
        d.GetDlgItem(1000)->SetCurSel(IndexOf(d.GetDlgItem(1000), std::string(40, 'L')));
        d.SendMessage(WM_COMMAND, 1004);  // "Mehr": the colour dialog
        host.SetNextPopupChoice(32821);
        // Focus sits on the field button when the field is inserted; afterwards it must have moved
        // to the text edit 1003 so that typing goes on there.
        d.GetDlgItem(1007)->SetFocus();
        d.SendMessage(WM_COMMAND, 1007);  // "Feld einfügen" → "Titel Kapitel"
        EXPECT_TRUE(d.GetDlgItem(1003)->GetPeer()->HasFocus()) << "typing would not reach the text";
        d.SendMessage(WM_COMMAND, IDOK);
    });
    // DoModal returns only after the callback above has sent IDOK, so all the values below were
    // written by the OK path.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(text.m_logFont.lfHeight, 1);
    EXPECT_EQ(text.m_logFont.lfWeight, 700);
    EXPECT_EQ(text.m_logFont.lfItalic, 1);
    EXPECT_EQ(text.m_logFont.lfEscapement, 2700);
    EXPECT_EQ(text.m_logFont.lfOrientation, 2700);
    EXPECT_EQ(text.m_nAlign, 1);
    EXPECT_EQ(FaceName(text.m_logFont), std::string(31, 'L'));
    EXPECT_EQ(text.m_crText, 0x123456u);
    EXPECT_EQ(text.m_strText, "<tracktitles>");

    // A typed size that is no number keeps the size; Cancel keeps everything.
    prompt.OperateModal([&](CDialog& d) {
        // Text that is no number follows SizeFromText's rule and keeps the stored height of 1.
        d.SetDlgItemText(1002, "abc");
        d.SendMessage(WM_COMMAND, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(text.m_logFont.lfHeight, 1);
    // Both the size and the text are changed and then cancelled; the checks below show neither
    // reaches the object.
    prompt.OperateModal([&](CDialog& d) {
        d.SetDlgItemText(1002, "48");
        d.SetDlgItemText(1003, "weg");
        d.SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(text.m_logFont.lfHeight, 1);
    EXPECT_EQ(text.m_strText, "<tracktitles>");
}

// A new text's "Arial" is seldom installed here (the font system stands another in for
// it): the list shows it chosen rather than nothing, and OK keeps it.
TEST_F(CoverDialogs, TheTextDialogShowsAFaceThatIsNotInstalled) {
    // A text made from a bare rectangle starts with the face "Arial"; the fake host's font list
    // does not contain it.
    CTextObj text(CoverRect{});
    ASSERT_EQ(FaceName(text.m_logFont), "Arial");
    CTextDlg dialog(&text);
    prompt.OperateModal([&](CDialog& d) {
        CWnd* fonts = d.GetDlgItem(1000);
        // The missing face must still be selected; the GE check shows it was added to the list,
        // and "Sans" is still there beside it.
        EXPECT_EQ(fonts->GetCurSel(), IndexOf(fonts, "Arial"));
        EXPECT_GE(fonts->GetCurSel(), 0);
        EXPECT_GE(IndexOf(fonts, "Sans"), 0);
        d.SendMessage(WM_COMMAND, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(FaceName(text.m_logFont), "Arial");
}

TEST_F(CoverDialogs, TheRectangleDialogTakesColoursAndNone) {
    // Pen 0 and fill white; the pen button takes the fake colour, and "Keine" sets the fill to
    // kNoColour and shows "Keine" in 1005.
    CRectangleObj rect(CoverRect{}, 0, 0xFFFFFF);
    CRectangleDlg dialog(&rect);
    prompt.OperateModal([](CDialog& d) {
        d.SendMessage(WM_COMMAND, 1006);  // pen: the colour dialog
        d.SendMessage(WM_COMMAND, 1008);  // fill: "Keine"
        EXPECT_EQ(d.GetDlgItemText(1005), "Keine");
        d.SendMessage(WM_COMMAND, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(rect.m_crPen, 0x123456u);
    EXPECT_EQ(rect.m_crFill, kNoColour);
}

TEST_F(CoverDialogs, PaperPositionsAndPresets) {
    struct Position {
        const char* text;
        bool ok;
        int tenths;
    };
    // Positions are read as tenths and a second decimal is dropped (12.34→123); a comma counts as
    // a decimal point. Empty text, letters, the out-of-range "1e30" and anything after the number
    // are refused.
    for (Position p : {Position{"12.34", true, 123}, Position{"59.5", true, 595}, Position{"25", true, 250},
                       Position{"12,5", true, 125}, Position{"abc", false, 0}, Position{"", false, 0},
                       Position{"1e30", false, 0}, Position{"3 mm", false, 0}}) {
        int tenths = 0;
        EXPECT_EQ(ParsePosition(p.text, tenths), p.ok) << p.text;
        if (p.ok) EXPECT_EQ(tenths, p.tenths) << p.text;
    }
    // Whole numbers are written without ".0", so 250 → "25".
    EXPECT_EQ(PositionText(123), "12.3");
    EXPECT_EQ(PositionText(595), "59.5");
    EXPECT_EQ(PositionText(250), "25");

    // Default settings give two built-in presets, named "Standard" and "Avery J8434 - CD-Einleger"
    // in the names check below.
    PaperDialogModel model;
    model.Load(DefaultPaperSettings());
    ASSERT_EQ(model.builtIns, 2u);
    // A name that matches a built-in in any letter case conflicts, whatever the confirm callback
    // would answer.
    EXPECT_EQ(model.SavePreset("STANDARD", [] { return true; }), PaperDialogModel::SaveResult::BuiltInConflict);
    int asked = 0;
    // answer(yes) builds a confirm callback that counts its calls in asked and returns yes.
    auto answer = [&](bool yes) {
        return [&asked, yes] {
            ++asked;
            return yes;
        };
    };
    // A new name is saved without asking, so asked stays 0.
    EXPECT_EQ(model.SavePreset("Mein Blatt", answer(true)), PaperDialogModel::SaveResult::Saved);
    EXPECT_EQ(asked, 0);
    model.record.nPosX[0] = 777;
    // Names match without regard to case, so "mein blatt" asks to overwrite. A refusal keeps the
    // old record; a yes replaces it, and the stored and listed name keeps its first spelling,
    // "Mein Blatt".
    EXPECT_EQ(model.SavePreset("mein blatt", answer(false)), PaperDialogModel::SaveResult::Declined);
    EXPECT_EQ(model.SavePreset("MEIN BLATT", answer(true)), PaperDialogModel::SaveResult::Saved);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ListPaperPresets(), std::vector<std::string>{"Mein Blatt"}) << "one preset, replaced";
    EXPECT_EQ(model.names, (std::vector<std::string>{"Standard", "Avery J8434 - CD-Einleger", "Mein Blatt"}));
    // Choosing index 1 loads the Avery built-in (nPosX[0] 595, print on); index 2 brings back the
    // 777 saved above.
    model.ChoosePreset(1);
    EXPECT_EQ(model.record.nPosX[0], 595);
    EXPECT_EQ(model.record.bPrint[0], 1);
    model.ChoosePreset(2);
    EXPECT_EQ(model.record.nPosX[0], 777);
    // A built-in cannot be removed. Removing the user entry at index 2 empties the stored list.
    EXPECT_FALSE(model.RemovePreset(0));
    EXPECT_TRUE(model.RemovePreset(2));
    EXPECT_EQ(ListPaperPresets(), std::vector<std::string>{});
}

TEST_F(CoverDialogs, PaperOkChecksEverythingFirstAndCancelLeavesRecordAndPrinter) {
    PaperSettings app = DefaultPaperSettings();
    int writes = 0;
    // The reader hands out the test's copy and the writer stores into it and counts writes, so the
    // test sees exactly what the dialog commits.
    SetPaperRecordAccess([&](PaperSettings& out) { out = app; }, [&](const PaperSettings& in) { app = in, ++writes; });
    const PaperSettings before = app;

    CCustomPaperDlg dialog;
    // One valid and one invalid position: OK is refused with message 61713, nothing is written,
    // and memcmp shows the record is byte-for-byte unchanged.
    prompt.OperateModal([&](CDialog& d) {
        d.SetDlgItemText(1027, "12.34");
        d.SetDlgItemText(1032, "abc");
        d.SendMessage(WM_COMMAND, IDOK);  // refused: the dialog stays
        d.SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{61713});
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(std::memcmp(&app, &before, sizeof app), 0);

    // A user-defined sheet takes its size from the edits; positions are read in tenths.
    CCustomPaperDlg second;
    prompt.OperateModal([&](CDialog& d) {
        // Paper entry 3 with its CBN_SELCHANGE enables the width edit. The sizes are then taken in
        // tenths: "120"→1200, "240"→2400, with nPaperSize 0. Position 1027 lands in nPosX[3] as
        // 123.
        d.GetDlgItem(1007)->SetCurSel(3);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(1007, CBN_SELCHANGE));
        EXPECT_TRUE(d.GetDlgItem(1029)->IsWindowEnabled());
        d.SetDlgItemText(1029, "120");
        d.SetDlgItemText(1030, "240");
        d.SetDlgItemText(1027, "12.34");
        d.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(second.DoModal(), IDOK);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(app.nPaperSize, 0);
    EXPECT_EQ(app.nPaperWidth, 1200);
    EXPECT_EQ(app.nPaperLength, 2400);
    EXPECT_EQ(app.nPosX[3], 123);
    EXPECT_EQ(PositionText(app.nPosX[3]), "12.3");

    // A user-defined sheet of no size is refused as well.
    CCustomPaperDlg third;
    // A width of 0 is refused, so writes stays at 1.
    prompt.OperateModal([&](CDialog& d) {
        d.SetDlgItemText(1029, "0");
        d.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(third.DoModal(), IDCANCEL);
    EXPECT_EQ(writes, 1);
}

// A paper preset the hive cannot take (a full disk, here a file size limit) is named as not
// stored and not listed; with room again it is stored without a word.
TEST_F(CoverDialogs, APaperPresetThatCannotBeStoredIsNamedAndNotListed) {
    // Reads give the defaults and writes are dropped, so only the preset storage is under test.
    SetPaperRecordAccess([](PaperSettings& out) { out = DefaultPaperSettings(); }, [](const PaperSettings&) {});
    constexpr int kPresets = 1040;
    constexpr UINT kSavePreset = 32829;
    std::vector<std::string> listed;
    // save(limit) lowers RLIMIT_FSIZE (0 leaves the current limit) and ignores SIGXFSZ, whose
    // default action would end the process, so an oversized write fails with an error instead.
    // Both are restored right after the save command, before the list is read and the dialog is
    // cancelled.
    auto save = [&](rlim_t limit) {
        CCustomPaperDlg dialog;
        prompt.OperateModal([&](CDialog& d) {
            d.SetDlgItemText(kPresets, "Voll");
            rlimit saved{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            if (limit) small.rlim_cur = limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(kSavePreset, 0));
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, oldHandler);
            listed.clear();
            for (int i = 0; i < d.GetDlgItem(kPresets)->GetCount(); ++i) listed.push_back(d.GetDlgItem(kPresets)->GetLBText(i));
            d.SendMessage(WM_COMMAND, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    };
    // With a 100-byte limit the save fails: the named message appears, and "Voll" is neither shown
    // nor stored.
    save(100);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_PRESET_NOT_SAVED});
    EXPECT_EQ(prompt.Asked().back().text,
              "Die Voreinstellung „Voll“ konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend "
              "Speicherplatz frei. Die gespeicherten Voreinstellungen bleiben, wie sie waren.");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Voll"), 0);
    EXPECT_EQ(ListPaperPresets(), std::vector<std::string>{});
    prompt.Clear();
    // Without a limit the same save succeeds with no message; RemovePaperPreset cleans up for
    // later tests.
    save(0);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Voll"), 1);
    EXPECT_EQ(ListPaperPresets(), std::vector<std::string>{"Voll"});
    RemovePaperPreset("Voll");
}

TEST_F(CoverDialogs, TemplateEntriesAndPaths) {
    TempFolder shared, user;
    // The shared folder has two templates and one file with another extension. The user folder has
    // a duplicate name, a name that already begins with the label, and a directory ending in
    // ".covtempl". Only the extension is stripped ("A.B" keeps its dot), each entry gets its
    // folder's label, and the other file and the directory are left out.
    for (const char* name : {"Jazz.covtempl", "A.B.covtempl", "nicht.cover"}) WriteText(shared / name, "");
    for (const char* name : {"Jazz.covtempl", "[Benutzer] X.covtempl"}) WriteText(user / name, "");
    fs::create_directory(user / "Ordner.covtempl");
    const auto entries = TemplateEntries(shared.Path(), user.Path(), "Anbieter", "Benutzer");
    EXPECT_EQ(entries, (std::vector<std::string>{"[Anbieter] A.B", "[Anbieter] Jazz", "[Benutzer] Jazz",
                                                 "[Benutzer] [Benutzer] X"}));
    struct Case {
        std::string entry, path;
    };
    // Only the first label is removed, so "[Benutzer] [Benutzer] X" resolves to the user file
    // "[Benutzer] X.covtempl".
    for (const Case& c : {Case{"[Benutzer] Jazz", user / "Jazz.covtempl"}, Case{"[Anbieter] A.B", shared / "A.B.covtempl"},
                          Case{"[Benutzer] [Benutzer] X", user / "[Benutzer] X.covtempl"}})
        EXPECT_EQ(TemplatePath(c.entry, shared.Path(), user.Path(), "Anbieter", "Benutzer"), c.path);
    // Missing folders give an empty list.
    EXPECT_TRUE(TemplateEntries(shared / "fehlt", user / "fehlt", "Anbieter", "Benutzer").empty());
}

// Whether the template root existed is remembered so that the cleanup removes only what this test
// created.
TEST_F(CoverDialogs, TheNewCoverDialogYieldsLayoutAndTemplate) {
    std::error_code ec;
    const fs::path root = fs::path(doc.UserTemplateFolder()).parent_path();
    const bool hadRoot = fs::exists(root, ec);
    fs::create_directories(doc.UserTemplateFolder(), ec);
    WriteText(doc.UserTemplateFolder() + "/Alpha.covtempl", "");
    struct Case {
        int mark;
        std::string combo;  // "" leaves "Leeres Dokument"
        int closeWith;
        std::string path;
        int layout;
    };
    // With "Leeres Dokument" the path is empty and the layout follows the mark (1). A chosen
    // template gives its full path. Cancel leaves an empty path and layout 0, even with mark 1.
    const Case cases[] = {
        {1, "", IDOK, "", 1},
        {0, "[Benutzer] Alpha", IDOK, doc.UserTemplateFolder() + "/Alpha.covtempl", 0},
        {1, "[Benutzer] Alpha", IDCANCEL, "", 0},
    };
    for (const Case& c : cases) {
        CNewCoverDlg dialog(&doc);
        prompt.OperateModal([&](CDialog& d) {
            CWnd* combo = d.GetDlgItem(1010);
            EXPECT_EQ(combo->GetLBText(0), "Leeres Dokument");
            EXPECT_EQ(combo->GetCurSel(), 0);
            DialogHost().SetListMark(d.GetDlgItem(1013), c.mark);
            if (!c.combo.empty()) combo->SetCurSel(IndexOf(combo, c.combo));
            d.SendMessage(WM_COMMAND, c.closeWith);
        });
        dialog.DoModal();
        EXPECT_EQ(dialog.m_strTemplate, c.path);
        EXPECT_EQ(dialog.m_nLayout, c.layout);
    }
    fs::remove(doc.UserTemplateFolder() + "/Alpha.covtempl", ec);
    if (!hadRoot) fs::remove_all(root, ec);
}

// Add inserts before the index; -1 and the out-of-range 9 both append. Remove(17) is out of range
// and removes nothing, so 6 tracks become 5 and "Neu" with "3:45" comes first.
TEST_F(CoverDialogs, TitleInformationListEdits) {
    TitleInfoModel m;
    m.tracks = {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}};
    m.Add(1, {"Neu", "X", "3:45"});
    m.Add(-1, {"Ende", "", ""});
    m.Add(9, {"Auch Ende", "", ""});
    std::vector<std::string> titles;
    for (const auto& t : m.tracks) titles.push_back(t.m_strTitle);
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "Neu", "B", "C", "Ende", "Auch Ende"}));
    m.Remove(0);
    m.Remove(17);
    EXPECT_EQ(m.tracks.size(), 5u);
    EXPECT_EQ(m.tracks[0].m_strPlaytime, "3:45");
}

TEST_F(CoverDialogs, TheTitleDialogCommitsOnOKAndClearsEmptiedFields) {
    doc.CreateCdLayout();
    doc.Content().fields["disctitle"] = "Platte";
    doc.Content().fields["discartist"] = "Band";
    doc.Content().tracks = {{"Eins", "Band", "3:01"}, {"Zwei", "Band", "3:02"}};
    const auto tracksBefore = doc.Content().tracks;

    // Cancel after adding and removing: the document is as it was, with no undo step.
    prompt.OperateModal([&](CDialog& d) {
        DialogHost().SetListMark(d.GetDlgItem(1018), 0);
        d.SendMessage(WM_COMMAND, 1016);
        d.SendMessage(WM_COMMAND, IDCANCEL);
    });
    doc.OnEditTitleInfo();
    EXPECT_EQ(doc.Content().tracks, tracksBefore);
    EXPECT_TRUE(doc.UndoStates().empty());
    EXPECT_FALSE(doc.IsModified());

    prompt.OperateModal([&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(1014), "Platte");
        d.SetDlgItemText(1014, "");
        d.SetDlgItemText(1015, "Andere");
        DialogHost().SetListMark(d.GetDlgItem(1018), 1);
        d.SendMessage(WM_COMMAND, 1013);  // add before the marked second track
        d.SendMessage(WM_COMMAND, 1017);  // the refilled list has no mark: nothing to edit
        DialogHost().SetListMark(d.GetDlgItem(1018), 1);
        d.SendMessage(WM_COMMAND, 1017);  // edit the new track
        d.SendMessage(WM_COMMAND, IDOK);
    });
    prompt.AnswerModal(IDOK, [](CDialog& d) { static_cast<CTrackInfoDlg&>(d).m_track = CTrackInfo("Neu", "", "4:00"); });
    prompt.AnswerModal(IDOK, [](CDialog& d) { static_cast<CTrackInfoDlg&>(d).m_track.m_strPlaytime = ""; });
    doc.OnEditTitleInfo();
    EXPECT_EQ(doc.Content().fields["disctitle"], "");
    EXPECT_EQ(doc.Content().fields["discartist"], "Andere");
    ASSERT_EQ(doc.Content().tracks.size(), 3u);
    EXPECT_EQ(doc.Content().tracks[1], CTrackInfo("Neu", "", ""));
    EXPECT_EQ(doc.Content().tracks[2].m_strTitle, "Zwei");
    EXPECT_EQ(doc.UndoStates().size(), 1u);
    EXPECT_TRUE(doc.IsModified());
    // An emptied field is stored as "", so its placeholder becomes nothing.
    EXPECT_EQ(doc.SubstituteFields("<disctitle>|"), "|");
}

TEST_F(CoverDialogs, TheAboutTextsFollowTheVersionAndTheAddress) {
    EXPECT_EQ(FormatVersionText("Version %d.%d (build %d)\nHinweis", "6.0.2"), "Version 6.0 (build 2)\nHinweis");
    EXPECT_EQ(FormatVersionText("Version %d.%d (build %d)", "6"), "Version 6.0 (build 0)");
    EXPECT_EQ(FormatVersionText("%d %d %d %d", "1.2.3.4"), "1 2 3 0");
    EXPECT_EQ(LinkText("http://www.example.org/x"), "www.example.org/x");
    EXPECT_EQ(LoadResString(IDS_WEB_ADDRESS).rfind("http://", 0), 0u);
}

}  // namespace
}  // namespace cover_dialog_test
