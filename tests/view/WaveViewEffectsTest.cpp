// The wave view's effect and marker commands on the headless host: which class each
// effect command hands the document with the selection and its channels, when they are
// enabled; the marker and region counters of a view; the sampler loop and its pitch; the
// anchors going with their audio through the editing commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "ViewTestSupport.h"
#include "common/engine/Effects.h"
#include "editor/DocumentDialogs.h"
#include "editor/WaveViewEffects.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/ProcessingDialogs.h"
#include "tests/common/ThreadWait.h"

namespace waveviewefffectstest {
namespace {

using namespace viewtest;
using namespace waveeffects;

// One anchor as read back from the document, flattened so whole lists compare with == and print in
// failures. A field the anchor has no interface for stays −1.
struct Seen {
    std::string name;
    LONGLONG position;
    LONGLONG length;  // −1 for a marker
    LONG count;       // loops only
    bool operator==(const Seen&) const = default;
};

// Prints an anchor for gtest messages. For example, {"Teil", 200, 100, −1} prints as Teil@200+100.
// The ×count part appears only when count is 0 or more, so markers and regions show no count.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.name << "@" << s.position << "+" << s.length << (s.count >= 0 ? "×" + std::to_string(s.count) : "");
}

// Walks the wave's anchor list in its own order. It reads every anchor's name and position, then
// asks for IRegion to get a length and for ISamplerLoop to get a loop count.
std::vector<Seen> AnchorsOf(CAudioDoc* doc) {
    std::vector<Seen> out;
    CComQIPtr<IAnchorList> anchors(doc->GetWave());
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    // pos is the list's iteration key, not a sample position. GetNext sets it to 0 after the last
    // anchor, which ends the walk.
    while (pos != 0) {
        CComPtr<IBaseAnchor> anchor;
        anchors->GetAt(pos, &anchor);
        CComBSTR name;
        anchor->GetName(&name);
        Seen s{BstrToUtf8(name), 0, -1, -1};
        anchor->GetPosition(&s.position);
        // A sampler loop answers both queries. That is why a loop's Seen carries both a length and
        // a count.
        if (CComQIPtr<IRegion> region(anchor); region) region->GetLength(&s.length);
        if (CComQIPtr<ISamplerLoop> loop(anchor); loop) loop->GetLoopCount(&s.count);
        out.push_back(s);
        anchors->GetNext(&pos);
    }
    return out;
}

// prompt, docHost, waveTemplate, DocWith, ViewOf and Run all come from ViewTest. This fixture adds
// nothing to them.
class EffectCommandTest : public ViewTest {};

TEST_F(EffectCommandTest, EachCommandHandsItsClassTheSelectionAndTheChannels) {
    CAudioDoc* doc = DocWith(Ramp(10000, 2), 44100, 2);
    CWaveView* view = ViewOf(doc);
    // Fails as soon as the built-in table gains or loses a command, so the loops below always
    // cover the whole table.
    ASSERT_EQ(BuiltInEffectCommands().size(), 23u);
    // An empty selection (start equals end) disables every effect, as well as noise reduction and
    // the first plugin id.
    view->SetSelection(CSection(0, 0));
    for (const EffectCommand& c : BuiltInEffectCommands()) EXPECT_FALSE(Enabled(view, c.id)) << c.id;
    EXPECT_FALSE(Enabled(view, ID_NOISE_REDUCTION));
    EXPECT_FALSE(Enabled(view, ID_PLUGIN_FIRST));

    view->SetSelection(CSection(1000, 3000));
    // The mask is set to 2 rather than both channels (3). This shows the dialog receives the
    // display's mask and not a default.
    view->GetDisplay()->SetChannelMask(2);
    for (const EffectCommand& c : BuiltInEffectCommands()) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(Enabled(view, c.id));
        std::string shown;
        CSection section;
        LONG mask = 0;
        // The answer records what the dialog was given and then cancels. No effect task starts, so
        // the next command sees an unchanged, idle document.
        prompt.AnswerModal([&](CDialog& d) {
            auto& dialog = dynamic_cast<CApplyTransformDlg&>(d);
            shown = dialog.Presets().GetPresetKeyName();
            section = dialog.GetSection();
            mask = dialog.GetChannelMask();
            return IDCANCEL;
        });
        Run(view, c.id);
        // The answer is consumed only when a modal dialog actually ran. A remaining answer means
        // the command did nothing visible.
        EXPECT_EQ(prompt.Remaining(), 0u) << "the dialog was shown";
        // The dialog's preset key name is the effect class GUID as text. This ties each command id
        // to its class.
        EXPECT_EQ(shown, GuidToString(c.clsid));
        EXPECT_EQ(section, CSection(1000, 3000));
        EXPECT_EQ(mask, 2);
    }
    // The test pins command 1302 to the volume class. Command 1604 has no effect class, so the
    // lookup returns nullptr.
    EXPECT_EQ(*EffectClassOf(1302), CLSID_Volume);
    EXPECT_EQ(EffectClassOf(1604), nullptr);

    // A task or playback disables them.
    auto* task = new GateTask;
    ASSERT_TRUE(doc->StartTask(task));
    EXPECT_FALSE(Enabled(view, 1302));
    EXPECT_FALSE(Enabled(view, ID_ADD_MARKER)) << "a task's end would drop new anchors";
    // The test drops its own reference once the document holds the task. The task is then ended
    // through FinishDocumentTask, and afterwards the effect is enabled again.
    task->Release();
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_TRUE(Enabled(view, 1302));
    Run(view, ID_TRANSPORT_PLAY);
    // The playing checks run only if Play really started playback on this host.
    if (view->IsPlaying()) {
        EXPECT_FALSE(Enabled(view, 1302));
        EXPECT_TRUE(Enabled(view, ID_ADD_MARKER)) << "markers may be set while playing";
        Run(view, ID_TRANSPORT_STOP);
    }
}

// A reverb rings on after its input and lengthens the audio: a view that showed all of
// it shows all of it again, and says so to the status bar (which reads the range from the
// view); a view of a part keeps that part.
TEST_F(EffectCommandTest, AViewFollowsTheTailAnEffectAdds) {
    constexpr LONGLONG kRate = 44100;
    std::vector<float> sine(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * float(std::sin(double(i) * 0.0627));
    // Two cases: the view shows the whole second (0 to kRate), or only 1000–9000. Both select the
    // whole second before the effect runs.
    for (const CSection& shown : {CSection(0, kRate), CSection(1000, 9000)}) {
        SCOPED_TRACE(shown.m_start);
        CAudioDoc* doc = DocWith(sine);
        CWaveView* view = ViewOf(doc);
        view->GetDisplay()->SetViewStart(shown.m_start);
        view->GetDisplay()->SetViewEnd(shown.m_end);
        view->SetSelection(CSection(0, kRate));
        // OK accepts the dialog as it opens. Command 1502 then starts a document task rather than
        // editing at once.
        prompt.AnswerModal(IDOK);
        Run(view, 1502);
        ASSERT_TRUE(doc->HasTask());
        // The task runs to its end on this thread, and the finish handler is called by hand. This
        // lets the new length and view range be checked right after.
        ASSERT_TRUE(testcommon::RunTaskToEnd(*doc->GetTask()));
        doc->OnTaskFinished();
        ASSERT_GT(doc->GetLength(), kRate) << "no tail";
        EXPECT_EQ(view->GetViewRange(), shown.m_start == 0 ? CSection(0, doc->GetLength()) : shown);
        // Each case closes its document, so the second case starts from a fresh one.
        doc->OnCloseDocument();
    }
}

TEST_F(EffectCommandTest, CountersNumberTheDefaultNamesPerView) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    // New markers go at the cursor (100), and new regions cover the selection, 200 to 300, so
    // their length is 100.
    view->SetCursor(100);
    view->SetSelection(CSection(200, 300));
    auto named = [this](const std::string& name) {
        prompt.AnswerModal([name](CDialog& d) {
            static_cast<CAddAnchorDlg&>(d).m_strName = name;
            return IDOK;
        });
    };
    // Trace of the expected list. Plain L gives Marke 1. The named marker is stored as Mitte and
    // leaves the marker number alone, so the next L gives Marke 2. The regions give Bereich 1,
    // then Teil, then Bereich 3, so the named region used up number 2.
    Run(view, ID_ADD_MARKER);
    named("Mitte");
    Run(view, ID_ADD_NAMED_MARKER);
    Run(view, ID_ADD_MARKER);
    Run(view, ID_ADD_REGION);
    named("Teil");
    Run(view, ID_ADD_NAMED_REGION);
    Run(view, ID_ADD_REGION);
    // A cancelled named-marker dialog adds no anchor and no undo step.
    prompt.AnswerModal(IDCANCEL);
    Run(view, ID_ADD_NAMED_MARKER);

    // A second frame on the same document opens a second view. GetViews().back() is that new view,
    // and its cursor at 50 places its marker.
    CFrameWnd* other = waveTemplate->CreateNewFrame(doc, nullptr);
    ASSERT_NE(other, nullptr);
    other->InitialUpdateFrame(doc, true);
    auto* second = static_cast<CWaveView*>(doc->GetViews().back());
    second->SetCursor(50);
    Run(second, ID_ADD_MARKER);

    EXPECT_EQ(AnchorsOf(doc), (std::vector<Seen>{{"Marke 1", 100, -1, -1},
                                                 {"Mitte", 100, -1, -1},
                                                 {"Marke 2", 100, -1, -1},
                                                 {"Bereich 1", 200, 100, -1},
                                                 {"Teil", 200, 100, -1},
                                                 {"Bereich 3", 200, 100, -1},
                                                 {"Marke 3", 50, -1, -1}}))
        << "a second view goes on after the names the document has";
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    // Seven undo steps: six anchors from the first view and one from the second. The first step
    // recorded is the first L.
    EXPECT_EQ(undo.size(), 7u);
    EXPECT_EQ(undo.front(), "Marke hinzufügen");
}

// A file saved with "Marke 1", "Marke 2" and "Bereich 1" and opened again: L and the
// region command go on after the highest numbers instead of starting again at 1.
TEST_F(EffectCommandTest, DefaultNamesGoOnAfterThoseOfAReopenedFile) {
    const std::string folder = dochar::ScratchFolder("marker-names"), path = folder + "/marken.wav";
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    view->SetSelection(CSection(200, 300));
    // These commands produce Marke 1 and Marke 2 at cursor 0, and Bereich 1 over 200–300. The file
    // is saved and the document closed before reopening.
    for (UINT command : {ID_ADD_MARKER, ID_ADD_MARKER, ID_ADD_REGION}) Run(view, command);
    ASSERT_TRUE(doc->SaveToFile(path, nullptr, nullptr));
    doc->OnCloseDocument();

    auto* reopened = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(path));
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(AnchorsOf(reopened).size(), 3u);
    view = ViewOf(reopened);
    view->SetSelection(CSection(400, 500));
    struct Case {
        UINT command;
        const char* name;
    } cases[] = {{ID_ADD_MARKER, "Marke 3"}, {ID_ADD_REGION, "Bereich 2"}, {ID_ADD_MARKER, "Marke 4"}};
    for (const Case& c : cases) {
        Run(view, c.command);
        EXPECT_EQ(AnchorsOf(reopened).back().name, c.name);
    }
    // The error_code overload keeps a failed cleanup from throwing out of the test.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Markers and regions belong to their audio. A 15 s file at 8 kHz with a marker at
// 10.047 s, a region over 4.0–6.0 s and a marker at 1 s, edited through the view's
// commands: after an insert the anchors behind it move by its length, after a removal
// they move back; one inside removed audio goes with it, a region the removal overlaps
// shrinks. Undo and redo give back the exact positions, and the saved file's cue points
// are the moved ones.
TEST_F(EffectCommandTest, AnchorsGoWithTheirAudioThroughEveryEdit) {
    constexpr LONG kRate = 8000;
    const std::string folder = dochar::ScratchFolder("anchor-edits");
    // Half a second at the document's rate, and a second of another document at twice the rate.
    const std::string insertedFile = folder + "/halbe Sekunde.wav";
    {
        CComPtr<IEditableWave> wave;
        ASSERT_EQ(wave.CoCreateInstance(CLSID_EditableWave), S_OK);
        wave->SetFormat(kRate, 1, 16);
        // kRate / 2 gives 4000 samples, half a second at 8 kHz. Inserted into the document, this
        // moves later anchors by 4000.
        wave->Assign(dochar::MakeAudio(std::vector<float>(kRate / 2, 0.25f), kRate, 1), 0, kRate / 2);
        ASSERT_TRUE(dochar::WriteWav(insertedFile, wave));
    }
    // Two seconds at 16 kHz. Copying 0 to kRate from it takes half a second, which becomes 4000
    // samples at the document's rate.
    CAudioDoc* other = DocWith(Ramp(2 * kRate, 1), 2 * kRate, 1);
    ASSERT_NE(other, nullptr);
    auto select = [](CWaveView* view, std::int64_t start, std::int64_t end) { view->SetSelection(CSection(start, end)); };
    struct Case {
        const char* name;
        std::function<void(CAudioDoc*, CWaveView*)> edit;
        std::vector<Seen> anchors;  // after the edit, by name
    } cases[] = {
        {"0,971 s kopiert und bei 2,04 s eingefügt",
         [&](CAudioDoc*, CWaveView* view) {
             // Copies 11768 − 4000 = 7768 samples and pastes them at 16320. Anchors after the
             // cursor move by 7768: 32000 becomes 39768, and 80376 becomes 88144. Früh at 8000
             // stays put.
             select(view, 4000, 11768);
             Run(view, ID_EDIT_COPY);
             view->SetCursor(16320);
             Run(view, ID_EDIT_PASTE);
         },
         {{"Bereich", 39768, 16000, -1}, {"Früh", 8000, -1, -1}, {"Marke", 88144, -1, -1}}},
        {"eine halbe Sekunde aus einem Dokument doppelter Rate eingefügt",
         [&](CAudioDoc* doc, CWaveView* view) {
             select(ViewOf(other), 0, kRate);
             Run(ViewOf(other), ID_EDIT_COPY);
             view->SetCursor(16320);
             Run(view, ID_EDIT_PASTE);
             // Pasting from a document at another rate runs as a task, so it is finished before
             // the anchors are read.
             ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
         },
         {{"Bereich", 36000, 16000, -1}, {"Früh", 8000, -1, -1}, {"Marke", 84376, -1, -1}}},
        {"1,068 s davor gelöscht",
         [&](CAudioDoc*, CWaveView* view) {
             // Deleting 8544 samples before the region moves it to 23456 and the marker to 71832.
             select(view, 16000, 24544);
             Run(view, ID_EDIT_DELETE);
         },
         {{"Bereich", 23456, 16000, -1}, {"Früh", 8000, -1, -1}, {"Marke", 71832, -1, -1}}},
        {"über den Anfang des Bereichs ausgeschnitten",
         [&](CAudioDoc*, CWaveView* view) {
             // The cut 28000–36000 overlaps the region's first 4000 samples. The region starts at
             // the cut point 28000 with 12000 left, and the marker moves back 8000.
             select(view, 28000, 36000);
             Run(view, ID_EDIT_CUT);
         },
         {{"Bereich", 28000, 12000, -1}, {"Früh", 8000, -1, -1}, {"Marke", 72376, -1, -1}}},
        {"um die Marke gelöscht",
         [&](CAudioDoc*, CWaveView* view) {
             // The marker at 80376 lies inside the removed 80000–80800, so it is removed with that
             // audio.
             select(view, 80000, 80800);
             Run(view, ID_EDIT_DELETE);
         },
         {{"Bereich", 32000, 16000, -1}, {"Früh", 8000, -1, -1}}},
        {"der ganze Bereich gelöscht",
         [&](CAudioDoc*, CWaveView* view) {
             // Removing 31200–48800 (17600 samples) covers the whole region, which disappears. The
             // marker goes to 80376 − 17600 = 62776.
             select(view, 31200, 48800);
             Run(view, ID_EDIT_DELETE);
         },
         {{"Früh", 8000, -1, -1}, {"Marke", 62776, -1, -1}}},
        {"0,5 s Stille im Bereich eingefügt",
         [&](CAudioDoc*, CWaveView* view) {
             view->SetCursor(40000);
             prompt.AnswerModal(IDOK, [](CDialog& d) { static_cast<CInsertSilenceDlg&>(d).m_fLength = 0.5f; });
             // 0.5 s of silence inserted at 40000, inside the region, lengthens the region by 4000
             // to 20000 and moves the marker to 84376.
             Run(view, ID_EDIT_INSERT_SILENCE);
         },
         {{"Bereich", 32000, 20000, -1}, {"Früh", 8000, -1, -1}, {"Marke", 84376, -1, -1}}},
        {"Audiodatei bei 2,04 s eingefügt",
         [&](CAudioDoc*, CWaveView* view) {
             view->SetCursor(16320);
             docHost.chosenFiles = {insertedFile};
             Run(view, ID_EDIT_INSERT_FILES);
         },
         {{"Bereich", 36000, 16000, -1}, {"Früh", 8000, -1, -1}, {"Marke", 84376, -1, -1}}},
        {"auf 3 s bis 12 s zugeschnitten",
         [&](CAudioDoc*, CWaveView* view) {
             select(view, 24000, 96000);
             // Cropping to 24000–96000 shifts everything back by 24000 and drops Früh at 8000,
             // which lies before the kept range.
             Run(view, ID_EDIT_CROP);
         },
         {{"Bereich", 8000, 16000, -1}, {"Marke", 56376, -1, -1}}},
    };
    // Sorting by name makes the comparisons independent of list order. The expected lists are
    // written in that order.
    auto byName = [](std::vector<Seen> anchors) {
        std::sort(anchors.begin(), anchors.end(), [](const Seen& a, const Seen& b) { return a.name < b.name; });
        return anchors;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any answer left unused by the previous case.
        prompt.Clear();
        CAudioDoc* doc = DocWith(Ramp(15 * kRate, 1), kRate, 1);
        ASSERT_NE(doc, nullptr);
        CWaveView* view = ViewOf(doc);
        CComQIPtr<IAnchorList> list(doc->GetWave());
        // The anchors are added straight to the list rather than through the view's commands. The
        // later undo reverses only the edit under test.
        for (const Seen& a : std::vector<Seen>{{"Marke", 80376, -1, -1}, {"Bereich", 32000, 16000, -1}, {"Früh", 8000, -1, -1}}) {
            CComPtr<IBaseAnchor> anchor;
            ASSERT_EQ(anchor.CoCreateInstance(a.length < 0 ? CLSID_Marker : CLSID_RegionMarker), S_OK);
            anchor->SetPosition(a.position);
            anchor->SetName(CComBSTR(a.name.c_str()));
            if (CComQIPtr<IRegion> region(anchor); region) region->SetLength(a.length);
            ASSERT_EQ(list->Add(anchor, nullptr), S_OK);
        }
        const std::vector<Seen> before = byName(AnchorsOf(doc));
        const std::int64_t length = doc->GetLength();
        ASSERT_NO_FATAL_FAILURE(c.edit(doc, view));
        // Guards against a case whose command silently did nothing, which would make the anchor
        // checks pass trivially.
        ASSERT_NE(doc->GetLength(), length) << "the edit was made";
        EXPECT_EQ(byName(AnchorsOf(doc)), c.anchors);
        Run(view, ID_EDIT_UNDO);
        EXPECT_EQ(byName(AnchorsOf(doc)), before) << "undone";
        Run(view, ID_EDIT_REDO);
        EXPECT_EQ(byName(AnchorsOf(doc)), c.anchors) << "redone";

        const std::string path = folder + "/bearbeitet.wav";
        // The same path is reused for every case. Reopening proves the moved positions reach the
        // file's cue points.
        ASSERT_TRUE(doc->SaveToFile(path, nullptr, nullptr));
        doc->OnCloseDocument();
        auto* reopened = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(path));
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(byName(AnchorsOf(reopened)), c.anchors) << "the saved cue points";
        reopened->OnCloseDocument();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST_F(EffectCommandTest, ALoopStoresItsCountAndThePitch) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    CWaveView* view = ViewOf(doc);
    view->SetSelection(CSection(1000, 2000));
    CComQIPtr<ISamplerInfo> pitch(doc->GetWave());
    ASSERT_TRUE(pitch);
    // A pitch fraction the dialog is expected to show as 50 cents.
    pitch->SetPitch(62, 0x80000000u);
    struct Case {
        int mode, repeats;
        LONG stored;
    };
    // Mode 0 stores a count of 0 even when 5 repeats are typed. Mode 1 stores the 5.
    for (const Case& c : {Case{0, 5, 0}, Case{1, 5, 5}}) {
        int shownNote = -1, shownCents = -1;
        prompt.AnswerModal([&](CDialog& d) {
            auto& loop = static_cast<CAddLoopDlg&>(d);
            shownNote = loop.m_nRootNote;
            shownCents = loop.m_nFineTune;
            loop.m_nLoopMode = c.mode;
            loop.m_nRepeats = c.repeats;
            // Typing 50 cents back stores the fraction 0x7FFFFFFF, not the 0x80000000 set above,
            // so the fraction is rebuilt from the cents.
            loop.m_nFineTune = 50;
            return IDOK;
        });
        Run(view, ID_ADD_LOOP);
        EXPECT_EQ(shownNote, 62);
        EXPECT_EQ(shownCents, 50);
        // The loop is unnamed and spans the selection: it starts at 1000 with length 1000.
        EXPECT_EQ(AnchorsOf(doc).back(), (Seen{"", 1000, 1000, c.stored}));
        LONG note = 0;
        ULONG fraction = 0;
        pitch->GetPitch(&note, &fraction);
        EXPECT_EQ(fraction, 0x7FFFFFFFu);
    }
    // Pins both conversion directions to fixed values.
    EXPECT_EQ(FractionToCents(0x7FFFFFFFu), 50);
    EXPECT_EQ(CentsToFraction(99), 0xFD70A3D6u);
}

}  // namespace
}  // namespace waveviewefffectstest
