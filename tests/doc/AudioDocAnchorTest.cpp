// Anchors across replaced sections, track detection on generated recordings, track
// regions and track windows, regions saved as files, and loop crossfades.
#include <cmath>
#include <thread>

#include "DocTestSupport.h"
#include "editor/AudioDocIds.h"
#include "editor/DocumentDialogs.h"
#include "services/FilterRegistry.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace doctest;

// One anchor as read back for comparison: its name, its position in frames, and its length when it
// is a region. The defaulted equality lets whole vectors of these be compared in EXPECT_EQ, and
// the printer below shows each one as name@position+length, e.g. d@1400+300, when a comparison
// fails.
struct Seen {
    std::string name;
    LONGLONG position;
    LONGLONG length;  // -1: no length
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.name << "@" << s.position << "+" << s.length;
}

// Walks the wave's anchor list through its position handles: GetHeadPosition yields the first
// handle, GetNext moves on, and 0 ends the walk. Anchors that answer IRegion report their length;
// the others keep -1, so a region of length 0 still differs from a marker. The result is sorted by
// name, so comparisons do not depend on the order the list keeps.
std::vector<Seen> AnchorsOf(CAudioDoc* doc) {
    std::vector<Seen> out;
    CComQIPtr<IAnchorList> list(doc->GetWave());
    LONGLONG pos = 0;
    list->GetHeadPosition(&pos);
    while (pos != 0) {
        CComPtr<IBaseAnchor> a;
        list->GetAt(pos, &a);
        Seen s{};
        CComBSTR name;
        a->GetName(&name);
        s.name = BstrToUtf8(name);
        a->GetPosition(&s.position);
        s.length = -1;
        if (CComQIPtr<IRegion> r(a); r) r->GetLength(&s.length);
        out.push_back(s);
        list->GetNext(&pos);
    }
    // std::sort is not stable, so two anchors with the same name may come out in either order; the
    // anchors compared through this helper have distinct names.
    std::sort(out.begin(), out.end(), [](const Seen& a, const Seen& b) { return a.name < b.name; });
    return out;
}

// Creates an anchor of the given class, sets its position and name, and sets the length only when
// the class answers IRegion, so the length argument is ignored for plain markers; the anchor then
// goes into the wave's anchor list.
void AddAnchor(CAudioDoc* doc, REFCLSID type, const char* name, LONGLONG position, LONGLONG length = 0) {
    CComPtr<IBaseAnchor> a;
    a.CoCreateInstance(type);
    a->SetPosition(position);
    a->SetName(CComBSTR(name));
    if (CComQIPtr<IRegion> r(a); r) r->SetLength(length);
    CComQIPtr<IAnchorList>(doc->GetWave())->Add(a, nullptr);
}

// Frame f holds f / frames, so every sample is distinct and tells where it came from: in
// Ramp(10000), frame 2000 holds 0.2, which is how the replacement test finds the old frame 2000 at
// its new place 1500.
std::vector<float> Ramp(std::int64_t frames) {
    std::vector<float> v(std::size_t(frames), 0.0f);
    for (std::int64_t f = 0; f < frames; ++f) v[std::size_t(f)] = float(f) / float(frames);
    return v;
}

// Positions before the section stay, those inside scale from its start by the ratio, and those at
// or after its end move by the change in the section's length, rounded down to whole frames.
TEST(MapAnchorPositionTest, BeforeInsideAndAfterTheSection) {
    struct Case {
        CSection section;
        std::int64_t p;
        double ratio;
        std::int64_t expected;
    };
    // With [1000, 2000) and ratio 0.5, 1500 becomes 1000 + 500 × 0.5 = 1250, the end 2000 becomes
    // 1500 and 5000 becomes 4500; with [0, 10) and ratio 1/3, position 5 gives 1.67 and maps to 1,
    // and 11 maps to 4.
    const Case cases[] = {
        {{1000, 2000}, 5000, 0.5, 4500}, {{1000, 2000}, 1500, 0.5, 1250}, {{1000, 2000}, 1000, 0.5, 1000},
        {{1000, 2000}, 999, 0.5, 999},   {{1000, 2000}, 2000, 0.5, 1500}, {{1000, 2000}, 2001, 0.5, 1501},
        {{1000, 2000}, 1500, 2.0, 2000}, {{1000, 2000}, 3000, 2.0, 4000}, {{0, 10}, 5, 1.0 / 3.0, 1},
        {{0, 10}, 10, 1.0 / 3.0, 3},     {{0, 10}, 11, 1.0 / 3.0, 4},
    };
    // The streamed position and ratio name the case that did not match, since the loop gives no
    // other label.
    for (const Case& c : cases)
        EXPECT_EQ(MapAnchorPosition(c.section, c.p, c.ratio), c.expected) << c.p << " × " << c.ratio;
}

// Replaces [start, end) by `frames` frames of 0.5, written into the document's storage.
class ReplacingTask : public CBaseTask {
public:
    // Holds a reference to the storage it writes into; the section and the frame count fix what
    // the document splices in once Run has finished.
    ReplacingTask(IWaveStorage* storage, CSection section, std::int64_t frames)
        : storage_(storage), section_(section), frames_(frames) {}
    // Progress is reported as complete from the start, as Run writes its whole result in one
    // block.
    float GetProgress() override { return 1.0f; }
    // The description becomes the name of the undo step, which the test reads back.
    std::string GetDescription() override { return "Halbieren"; }
    // Reports the section of the original audio that the written frames replace; returning true
    // tells the document there is a result to apply.
    bool GetResultSection(CSection& section) override {
        section = section_;
        return true;
    }

protected:
    // Writes frames_ samples of 0.5 as one mono block at 44100 Hz through the storage's sink
    // interface, calling SetFormat, Open, Write and Close in that order.
    void Run() override {
        CComQIPtr<IWaveSink> sink(storage_);
        sink->SetFormat(44100, 1);
        sink->Open();
        CSafeArray block(VT_R4, ULONG(frames_));
        std::fill(block.data<float>(), block.data<float>() + block.size(), 0.5f);
        sink->Write(block);
        sink->Close();
    }

private:
    CComPtr<IWaveStorage> storage_;
    CSection section_;
    std::int64_t frames_;
};

using AnchorTest = DocTest;

// Replacing [1000, 2000) of 10000 frames by 500 frames halves the section and shortens the
// document to 9500. Region d at 1800 + 400 starts at 1000 + 800 × 0.5 = 1400 and ends at 2200 −
// 500 = 1700, so its length is 300; loop e at 500 + 1000 keeps its start while its end 1500
// becomes 1250, giving length 750.
TEST_F(AnchorTest, TaskResultReplacesItsSectionAndMovesTheAnchors) {
    CAudioDoc* doc = DocWith(Ramp(10000));
    ASSERT_NE(doc, nullptr);
    AddAnchor(doc, CLSID_Marker, "a", 5000);
    AddAnchor(doc, CLSID_Marker, "b", 1500);
    AddAnchor(doc, CLSID_Marker, "c", 1000);
    AddAnchor(doc, CLSID_RegionMarker, "d", 1800, 400);
    AddAnchor(doc, CLSID_SamplerLoop, "e", 500, 1000);
    const std::vector<Seen> before = AnchorsOf(doc);

    auto* task = new ReplacingTask(doc->GetStorage(), CSection(1000, 2000), 500);
    ASSERT_TRUE(doc->StartTask(task));
    // While the task runs the document holds a snapshot of all five anchors; once the result is
    // applied the snapshot is released, and undo still restores the anchors as they were.
    EXPECT_EQ(doc->GetAnchorSnapshotSize(), 5u);
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));

    EXPECT_EQ(doc->GetLength(), 9500);
    EXPECT_EQ(AnchorsOf(doc), (std::vector<Seen>{{"a", 4500, -1},
                                                 {"b", 1250, -1},
                                                 {"c", 1000, -1},
                                                 {"d", 1400, 300},
                                                 {"e", 500, 750}}));
    EXPECT_EQ(doc->GetAnchorSnapshotSize(), 0u);
    const HintView* view = ViewOf(doc);
    ASSERT_EQ(view->sections.size(), 1u);
    // Only the changed part is reported to the view: the section's start plus the 500 new frames.
    EXPECT_EQ(view->sections[0], CSection(1000, 1500));
    EXPECT_EQ(view->hints.back(), int(CAudioDoc::kHintAll));
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo, std::vector<std::string>{"Halbieren"});
    const std::vector<float> now = dochar::ReadAll(doc->GetWave());
    // Frames 1000 to 1499 are the written 0.5; frame 1500 now holds what was frame 2000, i.e. 2000
    // / 10000 in the ramp.
    EXPECT_EQ(now[1000], 0.5f);
    EXPECT_EQ(now[1499], 0.5f);
    EXPECT_EQ(now[1500], 2000.0f / 10000.0f);

    // Undoing the single step puts back both the 10000 frames and every anchor with its old
    // position and length.
    ASSERT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(doc->GetLength(), 10000);
    EXPECT_EQ(AnchorsOf(doc), before);
}

// ---- track detection ----------------------------------------------------------------

struct Segment {
    double seconds;
    bool loud;
};

// Loud segments are a sine of amplitude 0.5 with a period of 8 frames, quiet ones are zeros; the
// phase follows the total frame count, so the wave runs on across segments, and the 0.3 offset
// keeps every loud sample off zero. Each segment has llround(seconds × rate) frames, and
// extraFrames of constant 0.5 are appended at the end.
std::vector<float> Recording(int rate, const std::vector<Segment>& segments, std::int64_t extraFrames = 0) {
    std::vector<float> v;
    for (const Segment& s : segments) {
        const auto n = std::int64_t(std::llround(s.seconds * rate));
        for (std::int64_t i = 0; i < n; ++i)
            v.push_back(s.loud ? float(0.5 * std::sin(2.0 * M_PI * double(v.size()) / 8.0 + 0.3)) : 0.0f);
    }
    v.insert(v.end(), std::size_t(extraFrames), 0.5f);
    return v;
}

// Bounds come in hundredths of a second, 441 frames at 44100 Hz and 80 at 8000 Hz: the first song
// ends at 6001, 10 ms past its last loud frame, and the second starts at 6300, where it begins. A
// 3 s pause splits and a 1 s pause does not; 20 s of sound yields no track while 40 s does; a 10 s
// track before a pause joins the track after it, ending at 9600, the recording's end. At 900 Hz
// the four extra frames fill no whole 9-frame block and are left out.
TEST_F(AnchorTest, TracksAreFoundByTheirPauses) {
    struct Case {
        const char* what;
        int rate;
        std::vector<Segment> segments;
        std::int64_t extraFrames;
        std::vector<CSection> tracks;
    };
    const Case cases[] = {
        {"two songs, 3 s apart", 44100, {{60, true}, {3, false}, {60, true}}, 0,
         {{0, 6001 * 441}, {6300 * 441, 12300 * 441}}},
        {"two songs, 1 s apart", 44100, {{60, true}, {1, false}, {60, true}}, 0, {{0, 12100 * 441}}},
        {"silence only", 8000, {{40, false}}, 0, {}},
        {"never quiet, whole blocks only", 900, {{40, true}}, 4, {{0, 36000}}},
        {"never quiet, too short", 8000, {{20, true}}, 0, {}},
        {"short last track dropped", 8000, {{40, true}, {3, false}, {10, true}}, 0, {{0, 4001 * 80}}},
        {"short track joins what follows", 8000, {{40, true}, {3, false}, {10, true}, {3, false}, {40, true}}, 0,
         {{0, 4001 * 80}, {4300 * 80, 9600 * 80}}},
        {"leading silence skipped", 8000, {{5, false}, {40, true}}, 0, {{500 * 80, 4500 * 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioDoc* doc = DocWith(Recording(c.rate, c.segments, c.extraFrames), c.rate, 1);
        ASSERT_NE(doc, nullptr);
        std::vector<CSection> tracks;
        doc->DetectTracks(tracks, 2.0, 30.0, 0.1f);
        EXPECT_EQ(tracks, c.tracks);
        // Each case closes its document, so no two cases share one.
        doc->OnCloseDocument();
    }
}

// SetTrackRegions empties the vector it is given and replaces every anchor, marker and loop
// included, by one region per track named Spur1, Spur2 and so on, with length end − start: [2000,
// 4000) becomes Spur2 at 2000 + 2000. The whole change is one undo step, and undoing it brings
// back the marker and the loop.
TEST_F(AnchorTest, TrackRegionsReplaceEveryAnchorInOneStep) {
    CAudioDoc* doc = DocWith(Ramp(10000));
    ASSERT_NE(doc, nullptr);
    AddAnchor(doc, CLSID_Marker, "Marke", 10);
    AddAnchor(doc, CLSID_SamplerLoop, "Schleife", 100, 50);
    const std::vector<Seen> before = AnchorsOf(doc);
    std::vector<CSection> tracks{{0, 1000}, {2000, 4000}, {5000, 9000}};
    doc->SetTrackRegions(tracks);
    EXPECT_TRUE(tracks.empty());
    EXPECT_EQ(AnchorsOf(doc), (std::vector<Seen>{{"Spur1", 0, 1000}, {"Spur2", 2000, 2000}, {"Spur3", 5000, 4000}}));
    LONG regions = 0;
    CComQIPtr<IAnchorList>(doc->GetWave())->GetCount(CLSID_RegionMarker, &regions);
    EXPECT_EQ(regions, 3);
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo, std::vector<std::string>{"Automatische Spurtrennung"});
    ASSERT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(AnchorsOf(doc), before);
}

// Each case answers the splitting dialog: target 0 marks regions, target 1 opens one window per
// track, and with alwaysRegions set the dialog shows m_bRegionsOnly and regions are marked
// whatever the target. Cancel adds no anchors and opens nothing. The recording of 40 s sound, 3 s
// pause and 35 s sound at 8000 Hz gives tracks [0, 4001 × 80) and [4300 × 80, 7800 × 80), whose
// lengths the opened windows carry.
TEST_F(AnchorTest, SplittingMarksRegionsOrOpensWindows) {
    struct Case {
        const char* what;
        bool alwaysRegions;
        int answer;
        int target;
        std::size_t regions;
        std::vector<std::string> windows;
    };
    const Case cases[] = {
        {"regions", false, IDOK, 0, 2, {}},
        {"windows", false, IDOK, 1, 0, {"Spur1", "Spur2"}},
        {"wizard always marks regions", true, IDOK, 1, 2, {}},
        {"cancelled", false, IDCANCEL, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioDoc* doc = DocWith(Recording(8000, {{40, true}, {3, false}, {35, true}}), 8000, 1);
        ASSERT_NE(doc, nullptr);
        // The opened-window list and the dialog script are reset so each case counts only its own.
        docHost.opened.clear();
        prompt.Clear();
        prompt.AnswerModal(c.answer, [&](CDialog& d) {
            auto& dialog = dynamic_cast<CTrackSplittingDlg&>(d);
            EXPECT_EQ(dialog.m_bRegionsOnly, c.alwaysRegions);
            dialog.m_nTarget = c.target;
        });
        doc->SplitIntoTracks(c.alwaysRegions);
        // Zero unanswered means the scripted dialog was shown and its answer used.
        EXPECT_EQ(prompt.Unanswered(), 0);
        EXPECT_EQ(AnchorsOf(doc).size(), c.regions);
        std::vector<std::string> titles;
        for (const auto& o : docHost.opened) {
            titles.push_back(o.title);
            EXPECT_EQ(o.mask, 0xFFFFu);
        }
        EXPECT_EQ(titles, c.windows);
        if (c.windows.size() == 2) {
            EXPECT_EQ(docHost.opened[0].length, 4001 * 80);
            EXPECT_EQ(docHost.opened[1].length, (7800 - 4300) * 80);
        }
        doc->OnCloseDocument();
    }
}

// ---- regions as files ---------------------------------------------------------------

class RegionFilesTest : public DocTest {
protected:
    // Writes a 5000-frame ramp to Live.wav and opens it, so the document has a path whose name
    // gives the prefix "Live - ". It adds four regions, two of them both named Intro and two whose
    // names hold path separators, plus a marker and a loop that are not regions.
    CAudioDoc* LiveDoc() {
        const std::string path = Path("Live.wav");
        if (!dochar::WriteWav(path, dochar::MakeAudio(Ramp(5000), 44100, 1))) return nullptr;
        CAudioDoc* doc = OpenDoc(path);
        if (!doc) return nullptr;
        AddAnchor(doc, CLSID_RegionMarker, "Intro", 0, 1000);
        AddAnchor(doc, CLSID_Marker, "Marke", 1200);
        AddAnchor(doc, CLSID_RegionMarker, "Intro", 2000, 500);
        AddAnchor(doc, CLSID_RegionMarker, "../../Flucht", 3000, 300);
        AddAnchor(doc, CLSID_RegionMarker, "a/b", 3500, 200);
        AddAnchor(doc, CLSID_SamplerLoop, "Schleife", 4000, 100);
        return doc;
    }
    // Answers the dialog with a folder and the file type of `extension` (or none).
    void AnswerDialog(const std::string& folder, const std::string& extension) {
        // The lambda copies folder and extension because it runs later, when the command shows the
        // dialog, after this function has returned. The file type is chosen by comparing each
        // description's extension; with an empty extension no type is selected.
        prompt.AnswerModal(IDOK, [folder, extension](CDialog& d) {
            auto& dialog = dynamic_cast<CSaveRegionsDlg&>(d);
            EXPECT_EQ(dialog.m_strPrefix, "Live - ");
            dialog.m_strFolder = folder;
            const std::vector<std::string> types = dialog.FileTypeDescriptions();
            for (std::size_t i = 0; i < types.size(); ++i)
                if (!extension.empty() && CSaveRegionsDlg::ExtensionOfTypeText(types[i]) == extension)
                    dialog.SelectFileType(int(i));
        });
    }
};

// Only the four regions become files; the marker and the loop do not. The second Intro gets _2,
// and the separators in ../../Flucht and a/b turn into underscores, so no file lands outside the
// folder, as the check for Flucht.wav shows.
TEST_F(RegionFilesTest, EveryRegionBecomesAFileInsideTheFolder) {
    CAudioDoc* doc = LiveDoc();
    ASSERT_NE(doc, nullptr);
    const std::string folder = Path("F");
    std::filesystem::create_directories(folder);
    AnswerDialog(folder, "wav");
    doc->OnCmdMsg(ID_SAVE_REGIONS_AS_FILES, CN_COMMAND, nullptr, nullptr);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Live - Intro.wav", "Live - Intro_2.wav", "Live - ____Flucht.wav",
                                               "Live - a_b.wav"}));
    EXPECT_FALSE(std::filesystem::exists(Path("Flucht.wav")));
    // Intro_2 is the region at 2000 with length 500, so its file holds 500 frames starting with
    // the old frame 2000.
    CAudioDoc* second = OpenDoc(folder + "/Live - Intro_2.wav");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetLength(), 500);
    EXPECT_EQ(dochar::ReadAll(second->GetWave()).front(), dochar::ReadAll(doc->GetWave())[2000]);
    EXPECT_FALSE(doc->IsModified()) << "saving copies leaves the document as it was";
    EXPECT_EQ(doc->GetPathName(), Path("Live.wav"));
}

// With no file type selected the dialog is answered with OK, yet no file is written. A document
// with no anchors shows no dialog at all, and the command is reported disabled through the update
// handler.
TEST_F(RegionFilesTest, NothingWithoutAFilterOrWithoutAnchors) {
    CAudioDoc* doc = LiveDoc();
    ASSERT_NE(doc, nullptr);
    const std::string folder = Path("G");
    std::filesystem::create_directories(folder);
    AnswerDialog(folder, "");
    doc->OnSaveRegionsAsFiles();
    EXPECT_EQ(prompt.Unanswered(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    CAudioDoc* empty = DocWith(Ramp(100));
    prompt.Clear();
    empty->OnSaveRegionsAsFiles();
    EXPECT_TRUE(prompt.Asked().empty()) << "no dialog without anchors";
    CCmdUI ui(ID_SAVE_REGIONS_AS_FILES);
    ui.DoUpdate(empty, true);
    EXPECT_FALSE(ui.m_enabled);
}

// ---- loop crossfades ----------------------------------------------------------------

TEST_F(AnchorTest, LoopCrossfadeBlendsAroundTheLoopEnd) {
    // The expected crossfade covers h frames on each side of the loop end: 10% of a 4000-frame
    // loop gives 400. A loop starting at 0 has no audio before its start and one ending at the end
    // has none after it, so both leave the audio unchanged, as does 0%.
    struct Case {
        std::int64_t length;
        CSection loop;
        int percent;
        bool equalPower;
        std::int64_t h;  // 0: unchanged
    };
    const Case cases[] = {
        {10000, {0, 4000}, 10, false, 0},           // starts at 0
        {10000, {6000, 10000}, 10, false, 0},       // ends at the end
        {10000, {2000, 6000}, 0, false, 0},         // no crossfade asked
        {10000, {2000, 6000}, 10, false, 400},      //
        {10000, {2000, 6000}, 10, true, 400},       //
        {10000, {9000, 9500}, 50, false, 250},      // cut by the audio after the loop
        {1000000, {100000, 900000}, 10, false, 80000},  // longer than one piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        const std::vector<float> ramp = Ramp(c.length);
        CAudioDoc* doc = DocWith(ramp);
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(doc->CrossfadeLoop(c.percent, c.equalPower, c.loop));
        const std::vector<float> after = dochar::ReadAll(doc->GetWave());
        ASSERT_EQ(after.size(), ramp.size());
        const std::int64_t s = c.loop.m_start, e = c.loop.m_end, h = c.h;
        // t runs from 0 toward 1 over the h frames. The linear mix weights a by 1 − t and b by t;
        // the equal-power mix uses the square roots of those weights, so the squared weights add
        // to 1.
        auto mix = [&](float a, float b, std::int64_t i) {
            const float t = float(i) / float(h);
            return c.equalPower ? std::sqrt(1 - t) * a + std::sqrt(t) * b : (1 - t) * a + t * b;
        };
        for (std::int64_t f = 0; f < c.length; ++f) {
            float expected = ramp[std::size_t(f)];
            // Before the loop end, frame f fades from itself into the frame just as far before the
            // loop start (f − e + s); after the end it fades from the frame as far past the loop
            // start back into itself. Frame e − 1 thus nears the frame before s and frame e equals
            // frame s, so playback jumping from the loop end back to its start runs on smoothly.
            // For loop [2000, 6000) with h 400, frame 6000 becomes ramp[2000] = 0.2.
            if (f >= e - h && f < e) expected = mix(ramp[std::size_t(f)], ramp[std::size_t(f - e + s)], f - (e - h));
            if (f >= e && f < e + h) expected = mix(ramp[std::size_t(f - e + s)], ramp[std::size_t(f)], f - e);
            ASSERT_NEAR(after[std::size_t(f)], expected, 1e-6) << "frame " << f;
        }
        doc->OnCloseDocument();
    }
}

// One call over 4 frames must equal two calls splitting them 1 + 3. The second piece starts two
// floats in and passes frame offset 1 of 4, so the fade position t = frame / 4 continues where the
// first piece stopped. whole[4] is frame 2, at t = 0.5: half of a for a linear fade and √0.5 for
// equal power; whole[0] at t = 0 is all a.
TEST(CrossfadeTest, PiecesGiveTheSameAsOneCall) {
    const std::vector<float> a{1, 1, 1, 1, 1, 1, 1, 1}, b{0, 0, 0, 0, 0, 0, 0, 0};
    for (bool equalPower : {false, true}) {
        std::vector<float> whole(8), pieces(8);
        Crossfade(a.data(), b.data(), whole.data(), 4, 2, equalPower);
        Crossfade(a.data(), b.data(), pieces.data(), 1, 2, equalPower, 0, 4);
        Crossfade(a.data() + 2, b.data() + 2, pieces.data() + 2, 3, 2, equalPower, 1, 4);
        EXPECT_EQ(whole, pieces);
        EXPECT_FLOAT_EQ(whole[4], equalPower ? std::sqrt(0.5f) : 0.5f);
        EXPECT_FLOAT_EQ(whole[0], 1.0f);
    }
}

}  // namespace
