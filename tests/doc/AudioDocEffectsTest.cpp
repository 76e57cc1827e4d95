// The document's effect operations: the settings dialog (answered by the script), the
// task, the applied result and its undo step; the noise profile; plug-in commands and
// the plug-in menu built from the registry; a failed task.
#include <cmath>
#include <functional>
#include <thread>
#include <tuple>

#include "DocTestSupport.h"
#include "common/Registry.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "editor/AudioDocIds.h"
#include "editor/DocumentDialogs.h"
#include "editor/ApplyTransformDlg.h"
#include "services/FilterRegistry.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/common/FullDisk.h"
#include "tests/common/ThreadWait.h"
#include "tests/doc/ProcessingFakes.h"

namespace doceffects {
namespace {

using doctest::DocTest;
using proctest::EffectKind;
using proctest::FakeEffect;

// Class ids bound to fake effects in SetUp and removed in TearDown: kGain doubles the samples it
// processes (0.25 becomes 0.5 below), kStretch lengthens its section, kTail is built of the
// Latency kind, and kFailing is of the doubling kind but set to fail while processing.
constexpr CLSID kGain = MakeGuid("{6A0E51C2-3D44-4C1B-9F0A-1B2C3D4E5F01}");
constexpr CLSID kStretch = MakeGuid("{6A0E51C2-3D44-4C1B-9F0A-1B2C3D4E5F02}");
constexpr CLSID kTail = MakeGuid("{6A0E51C2-3D44-4C1B-9F0A-1B2C3D4E5F03}");
constexpr CLSID kFailing = MakeGuid("{6A0E51C2-3D44-4C1B-9F0A-1B2C3D4E5F04}");

// Builds a FakeEffect whose name depends on whether it fails and returns the requested interface.
// The AddRef before QueryInterface and the Release after it leave the returned pointer, if any, as
// the only reference.
template <EffectKind Kind, bool Fail>
HRESULT MakeFake(REFIID iid, void** out) {
    auto* effect = new FakeEffect(Kind, Fail ? "Kaputt" : "Testeffekt");
    effect->failProcess = Fail;
    effect->AddRef();
    const HRESULT hr = effect->QueryInterface(iid, out);
    effect->Release();
    return hr;
}

// Every sample is 0.25, so a doubling effect leaves 0.5 wherever it ran.
std::vector<float> Ones(std::size_t n) { return std::vector<float>(n, 0.25f); }

// An anchor's name, position and length (-1: none), in name order.
using Placed = std::tuple<std::string, LONGLONG, LONGLONG>;

// Walks the anchor list from its head position until the handle is 0; only anchors answering
// IRegion get a length. The tuples sort by name, then position, then length, so anchors sharing a
// name still come out in one fixed order.
std::vector<Placed> Anchors(CAudioDoc* doc) {
    std::vector<Placed> out;
    CComQIPtr<IAnchorList> list(doc->GetWave());
    LONGLONG pos = 0;
    for (list->GetHeadPosition(&pos); pos != 0; list->GetNext(&pos)) {
        CComPtr<IBaseAnchor> anchor;
        list->GetAt(pos, &anchor);
        CComBSTR name;
        LONGLONG at = 0, length = -1;
        anchor->GetName(&name);
        anchor->GetPosition(&at);
        if (CComQIPtr<IRegion> region(anchor); region) region->GetLength(&length);
        out.emplace_back(BstrToUtf8(name), at, length);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void AddAnchor(CAudioDoc* doc, REFCLSID type, const char* name, LONGLONG position, LONGLONG length = 0) {
    CComPtr<IBaseAnchor> anchor;
    anchor.CoCreateInstance(type);
    anchor->SetPosition(position);
    anchor->SetName(CComBSTR(name));
    if (CComQIPtr<IRegion> region(anchor); region) region->SetLength(length);
    CComQIPtr<IAnchorList>(doc->GetWave())->Add(anchor, nullptr);
}

class EffectsTest : public DocTest {
protected:
    // The fake classes are registered after the base setup and removed before the base teardown,
    // so each test starts with exactly these four and leaves none behind.
    void SetUp() override {
        DocTest::SetUp();
        RegisterStaticClass(kGain, MakeFake<EffectKind::Double, false>);
        RegisterStaticClass(kStretch, MakeFake<EffectKind::Stretch, false>);
        RegisterStaticClass(kTail, MakeFake<EffectKind::Latency, false>);
        RegisterStaticClass(kFailing, MakeFake<EffectKind::Double, true>);
    }
    void TearDown() override {
        for (const CLSID& c : {kGain, kStretch, kTail, kFailing}) UnregisterStaticClass(c);
        DocTest::TearDown();
    }
    // Returns the document's undo step names; an empty result means no step was recorded.
    static std::vector<std::string> Undo(CAudioDoc* doc) {
        std::vector<std::string> names;
        doc->GetUndoDescriptions(names);
        return names;
    }
};

// Two channels of 4000 frames, interleaved; mask 0x2 selects only the second channel, so only the
// odd-indexed samples of frames 500 to 1499 double to 0.5, while the first channel and every frame
// outside stay 0.25. Frame 3999 is the last frame. The single undo step carries the effect's name
// and restores all samples.
TEST_F(EffectsTest, AnEffectChangesOnlyItsSectionInOneUndoStepNamedAfterIt) {
    CAudioDoc* doc = DocWith(Ones(8000), 44100, 2);
    ASSERT_NE(doc, nullptr);
    prompt.AnswerModal(IDOK);
    EXPECT_TRUE(doc->ApplyEffect(kGain, CSection(500, 1500), 0x2));
    ASSERT_TRUE(doc->HasTask());
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    const std::vector<float> after = dochar::ReadAll(doc->GetWave());
    ASSERT_EQ(after.size(), 8000u);
    for (std::size_t frame : {0u, 499u, 500u, 1499u, 1500u, 3999u}) {
        const bool inside = frame >= 500 && frame < 1500;
        EXPECT_FLOAT_EQ(after[frame * 2], 0.25f) << frame;
        EXPECT_FLOAT_EQ(after[frame * 2 + 1], inside ? 0.5f : 0.25f) << frame;
    }
    EXPECT_EQ(Undo(doc), std::vector<std::string>{"Testeffekt"});
    EXPECT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), std::vector<float>(8000, 0.25f));
}

// A cancelled dialog still returns true but starts no task; an unregistered class returns false.
TEST_F(EffectsTest, CancelMissingClassAndASecondTask) {
    CAudioDoc* doc = DocWith(Ones(4000));
    ASSERT_NE(doc, nullptr);
    prompt.AnswerModal(IDCANCEL);
    EXPECT_TRUE(doc->ApplyEffect(kGain, CSection(0, 100), 1));
    EXPECT_FALSE(doc->HasTask());
    EXPECT_FALSE(doc->ApplyEffect(MakeGuid("{00000000-1111-2222-3333-444444444444}"), CSection(0, 100), 1));

    // One answer is queued for each of the two ApplyEffect calls; Remaining 0 afterwards shows
    // both dialogs were shown, and one undo step shows only the first task ran.
    prompt.AnswerModal(IDOK).AnswerModal(IDOK);
    EXPECT_TRUE(doc->ApplyEffect(kGain, CSection(0, 100), 1));
    IAudioTask* first = doc->GetTask();
    ASSERT_NE(first, nullptr);
    // The dialog is still shown; the second task is dropped after OK.
    EXPECT_TRUE(doc->ApplyEffect(kStretch, CSection(0, 100), 1));
    EXPECT_EQ(doc->GetTask(), first);
    EXPECT_EQ(prompt.Remaining(), 0u);
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_EQ(Undo(doc).size(), 1u);
}

// The stretch makes [1000, 3000) 3000 frames long, so the document grows from 10000 to 11000 with
// ratio 1.5. The marker at 500 stays, 1500 becomes 1000 + 500 × 1.5 = 1750, and 5000 moves by the
// added 1000 to 6000. The view's last changed section is the new [1000, 4000).
TEST_F(EffectsTest, AStretchMovesTheMarkersAfterAndScalesThoseInside) {
    CAudioDoc* doc = DocWith(Ones(10000));
    ASSERT_NE(doc, nullptr);
    CComQIPtr<IAnchorList> anchors(doc->GetWave());
    for (LONGLONG at : {500, 1500, 5000}) {
        CComPtr<IBaseAnchor> marker;
        marker.CoCreateInstance(CLSID_Marker);
        marker->SetPosition(at);
        anchors->Add(marker, nullptr);
    }
    prompt.AnswerModal(IDOK);
    doc->ApplyEffect(kStretch, CSection(1000, 3000), 1);
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_EQ(doc->GetLength(), 11000);
    std::vector<LONGLONG> positions;
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    while (pos != 0) {
        CComPtr<IBaseAnchor> anchor;
        anchors->GetAt(pos, &anchor);
        LONGLONG at = 0;
        anchor->GetPosition(&at);
        positions.push_back(at);
        anchors->GetNext(&pos);
    }
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<LONGLONG>{500, 1750, 6000}));
    ASSERT_FALSE(ViewOf(doc)->sections.empty());
    EXPECT_EQ(ViewOf(doc)->sections.back(), CSection(1000, 4000));
}

// A reverb keeps the time of its input and rings on after it: the anchors inside the
// section stay where they were and only those after it move, by the tail; undo puts the
// length and the anchors back.
TEST_F(EffectsTest, ATailMovesOnlyTheAnchorsAfterTheSection) {
    constexpr LONGLONG kRate = 44100;
    std::vector<float> sine(std::size_t(4 * kRate));
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * float(std::sin(double(i) * 2.0 * M_PI * 440.0 / kRate));
    const CSection section(kRate, 3 * kRate);
    CAudioDoc* doc = DocWith(sine);
    ASSERT_NE(doc, nullptr);
    AddAnchor(doc, CLSID_Marker, "before", kRate / 2);
    AddAnchor(doc, CLSID_Marker, "inside", kRate * 3 / 2);
    AddAnchor(doc, CLSID_RegionMarker, "region", kRate * 5 / 4, kRate);
    // The region from 1.25 s to 2.25 s lies wholly inside the section and stays as it is, while
    // the loop from 2 s to 3.5 s ends past the section, so its start stays and its length grows by
    // the tail.
    AddAnchor(doc, CLSID_SamplerLoop, "loop", kRate * 2, kRate * 3 / 2);
    AddAnchor(doc, CLSID_Marker, "after", kRate * 7 / 2);
    const std::vector<Placed> before = Anchors(doc);
    prompt.AnswerModal(IDOK);
    EXPECT_TRUE(doc->ApplyEffect(CLSID_Reverb, section, 1));
    ASSERT_TRUE(doc->HasTask());
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    // The tail is whatever length the reverb added beyond the original 4 s; it must exceed half a
    // second.
    const LONGLONG tail = doc->GetLength() - 4 * kRate;
    EXPECT_GT(tail, kRate / 2);
    EXPECT_EQ(Anchors(doc), (std::vector<Placed>{{"after", kRate * 7 / 2 + tail, -1},
                                                 {"before", kRate / 2, -1},
                                                 {"inside", kRate * 3 / 2, -1},
                                                 {"loop", kRate * 2, kRate * 3 / 2 + tail},
                                                 {"region", kRate * 5 / 4, kRate}}));
    ASSERT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(doc->GetLength(), 4 * kRate);
    EXPECT_EQ(Anchors(doc), before);

    // Only an effect that changes the time scale says so.
    CComPtr<IAudioTransform> stretch, transpose, reverb;
    ASSERT_EQ(stretch.CoCreateInstance(CLSID_TimeStretch), S_OK);
    ASSERT_EQ(transpose.CoCreateInstance(CLSID_Transpose), S_OK);
    ASSERT_EQ(reverb.CoCreateInstance(CLSID_Reverb), S_OK);
    // The stretch keeps time at its defaults and stops doing so once parameter 0 is 50; transpose
    // and reverb keep time.
    EXPECT_TRUE(KeepsTime(stretch));
    ASSERT_EQ(CComQIPtr<IEffectParameters>(stretch.p)->SetParameter(0, 50.0f), S_OK);
    EXPECT_FALSE(KeepsTime(stretch));
    EXPECT_TRUE(KeepsTime(transpose));
    EXPECT_TRUE(KeepsTime(reverb));
}

// The failing effect leaves the samples as they were, adds no undo step and shows IDS_TASK_FAILED
// exactly once.
TEST_F(EffectsTest, AFailedTaskChangesNothingAndSaysSo) {
    CAudioDoc* doc = DocWith(Ones(4000));
    ASSERT_NE(doc, nullptr);
    prompt.AnswerModal(IDOK);
    doc->ApplyEffect(kFailing, CSection(0, 4000), 1);
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_FALSE(doc->HasTask());
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), Ones(4000));
    EXPECT_TRUE(Undo(doc).empty());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_TASK_FAILED});
    // The storage's run is gone: the next effect applies its own result only.
    prompt.AnswerModal(IDOK);
    // Doubling [0, 10) must leave the length at 4000 and sample 5 at 0.5.
    doc->ApplyEffect(kGain, CSection(0, 10), 1);
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_EQ(doc->GetLength(), 4000);
    EXPECT_FLOAT_EQ(dochar::ReadAll(doc->GetWave())[5], 0.5f);
}

// A processing command or an effect that finds the temporary folder full says so, by the
// name its menu shows, and the room its run took is free again when the message says how
// much is free. (Files may not grow past 1 MB here: the storage finds its disk full as a
// full disk does.)
TEST_F(EffectsTest, ARunIntoAFullTemporaryFolderNamesTheCauseAndGivesItsRoomBack) {
    // Each case starts its run differently: a reverse of the whole document, or the kGain effect
    // after an OK. Both process 1,000,000 floats, about 4 MB, which is the amount the message must
    // name.
    struct Case {
        const char* name;
        std::function<void(CAudioDoc*)> start;
    };
    const Case cases[] = {
        {"Umkehren", [](CAudioDoc* doc) { doc->Reverse(CSection(0, 1'000'000), 1); }},
        {"Testeffekt",
         [this](CAudioDoc* doc) {
             prompt.AnswerModal(IDOK);
             doc->ApplyEffect(kGain, CSection(0, 1'000'000), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        CAudioDoc* doc = DocWith(Ones(1'000'000));
        ASSERT_NE(doc, nullptr);
        const std::string folder = GetTemporaryFolder();
        const std::int64_t before = testcommon::OwnStorageBytes(folder);
        std::int64_t whenSaid = -1;
        // The hook measures the document's storage in the temporary folder at the moment the
        // message is shown; it may exceed the starting size by at most 64 KiB, so the failed run's
        // files are already released when the message appears.
        prompt.onMessage = [&](const MessageRequest&) { whenSaid = testcommon::OwnStorageBytes(folder); };
        bool finished = false;
        {
            // The limit lives in this block only, so it is lifted before the checks and before the
            // document closes.
            testcommon::FileSizeLimit limit(1024 * 1024);
            c.start(doc);
            finished = testcommon::FinishDocumentTask(*doc);
        }
        // The hook captures whenSaid and folder by reference, and both end with this iteration, so
        // it is cleared first.
        prompt.onMessage = nullptr;
        ASSERT_TRUE(finished);
        EXPECT_EQ(dochar::ReadAll(doc->GetWave()), Ones(1'000'000));
        ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_TASK_TEMP_FOLDER_FULL});
        const std::string& text = prompt.Asked().back().text;
        // The message begins with the command's menu name in German quotation marks, as each case
        // names it.
        EXPECT_TRUE(text.starts_with(std::string("„") + c.name + "“ ist fehlgeschlagen: Im temporären Ordner ")) << text;
        EXPECT_NE(text.find("Benötigt werden etwa 4 MB"), std::string::npos) << text;
        EXPECT_LE(whenSaid, before + 64 * 1024) << "the failed run still holds its room";
        doc->OnCloseDocument();
    }
}

// SetNoiseProfile turns down 1024 values and takes 1025.
TEST_F(EffectsTest, TheNoiseProfileIsUsedOnceAndOnlyByATaskTheDocumentTook) {
    CAudioDoc* doc = DocWith(Ones(4000));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->SetNoiseProfile(std::vector<float>(1024, 0.001f)));
    ASSERT_TRUE(doc->SetNoiseProfile(std::vector<float>(1025, 0.001f)));

    // Each answer records whether the effect held a profile when the dialog showed.
    std::vector<bool> hadProfile;
    // Builds a dialog answer that records whether the effect shown held a noise profile;
    // GetNoiseProfile hands over a SAFEARRAY, which is destroyed here. A dialog of another type
    // records false.
    auto answer = [&hadProfile](int result) {
        return [&hadProfile, result](CDialog& dialog) {
            auto* apply = dynamic_cast<CApplyTransformDlg*>(&dialog);
            CComQIPtr<INoiseProfile> profile(apply ? apply->GetEffect() : nullptr);
            SAFEARRAY* values = nullptr;
            hadProfile.push_back(profile && profile->GetNoiseProfile(&values) == S_OK);
            if (values) SafeArrayDestroy(values);
            return result;
        };
    };
    // Refused (a task runs): the profile stays.
    prompt.AnswerModal(IDOK);
    // The kGain task from this OK is still running when noise reduction is asked for, so that
    // request's dialog is shown with the profile and its result is then refused.
    doc->ApplyEffect(kGain, CSection(0, 4000), 1);
    prompt.AnswerModal(answer(IDOK));
    EXPECT_FALSE(doc->ApplyNoiseReduction(CSection(0, 100), 1));
    EXPECT_TRUE(doc->HasNoiseProfile());
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    // Cancelled: the profile stays.
    prompt.AnswerModal(answer(IDCANCEL));
    doc->ApplyNoiseReduction(CSection(0, 100), 1);
    EXPECT_TRUE(doc->HasNoiseProfile());
    // Taken: used up.
    prompt.AnswerModal(answer(IDOK));
    doc->ApplyNoiseReduction(CSection(0, 100), 1);
    EXPECT_FALSE(doc->HasNoiseProfile());
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    prompt.AnswerModal(answer(IDCANCEL));
    doc->ApplyNoiseReduction(CSection(0, 100), 1);
    // Three dialogs saw the profile; the fourth, shown after the finished task had used it up, saw
    // none.
    EXPECT_EQ(hadProfile, (std::vector<bool>{true, true, true, false}));
}

class PlugInTreeTest : public EffectsTest {
protected:
    // Writes one string value under the product's Plug Ins key plus sub, e.g. \R\Tief, in the
    // current user's hive.
    static void Put(const std::string& sub, const std::string& name, const std::string& value) {
        CRegistry key;
        key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins" + sub, false);
        key.SetString(name, value);
    }
    // Flattens one menu level into text: "-" for a separator, "text/count" for a submenu with its
    // number of items, "text=id" for a command.
    static std::vector<std::string> Texts(const MenuItem& menu) {
        std::vector<std::string> out;
        for (const MenuItem& item : menu.items)
            out.push_back(item.kind == MenuItem::Kind::Separator ? "-"
                          : item.kind == MenuItem::Kind::Popup    ? item.text + "/" + std::to_string(item.items.size())
                                                                  : item.text + "=" + std::to_string(item.id));
        return out;
    }
};

TEST_F(PlugInTreeTest, MenuIdentifiersAndNames) {
    const std::string a = "{11111111-0000-0000-0000-00000000000A}";
    const std::string b = "{11111111-0000-0000-0000-00000000000B}";
    Put("\\R", "A", a);
    Put("\\R", "B", "/opt/vst/b.so");
    Put("\\R\\Tief", "C", b);
    Put("", "D", "/opt/vst/d.so");
    // Folders without plug-ins, as the effect browser leaves them, make no submenu.
    for (const char* empty : {"\\DirectX", "\\VST", "\\R\\Leer\\Leerer"}) {
        CRegistry key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins" + empty, false), 0);
    }
    CAudioDoc* doc = DocWith(Ones(100));
    ASSERT_NE(doc, nullptr);

    MenuItem menu;
    menu.kind = MenuItem::Kind::Popup;
    doc->BuildPlugInMenu(menu);
    // A separator comes first, then folder R as a submenu, then D from the root. Ids start at 5000
    // and reach nested folders first: C in R\Tief gets 5000, A and B 5001 and 5002, D 5003.
    // GetPlugInIds lists the values in that id order, so id − 5000 indexes it; each entry is a
    // class id string or a file path. Every text gets a leading &.
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"-", "&R/3", "&D=5003"}));
    EXPECT_EQ(Texts(menu.items[1]), (std::vector<std::string>{"&Tief/1", "&A=5001", "&B=5002"}));
    EXPECT_EQ(Texts(menu.items[1].items[0]), (std::vector<std::string>{"&C=5000"}));
    EXPECT_EQ(doc->GetPlugInIds(), (std::vector<std::string>{b, a, "/opt/vst/b.so", "/opt/vst/d.so"}));

    const std::string root = std::string(kProductKey) + "\\Plug Ins";
    GUID g;
    ParseGuid(b, g);
    // FindPlugInName searches the tree for a value holding the class id and returns that value's
    // name; an id found nowhere gives an empty string.
    EXPECT_EQ(CAudioDoc::FindPlugInName(root, g), "C");
    ParseGuid(a, g);
    EXPECT_EQ(CAudioDoc::FindPlugInName(root, g), "A");
    EXPECT_EQ(CAudioDoc::FindPlugInName(root, kGain), "");

    // 5000 + count is past the list; the DirectX class is not registered: nothing runs.
    EXPECT_FALSE(doc->ApplyPlugIn(5004, CSection(0, 10), 1));
    EXPECT_FALSE(doc->ApplyPlugIn(4999, CSection(0, 10), 1));
    EXPECT_FALSE(doc->ApplyPlugIn(5000, CSection(0, 10), 1));
    EXPECT_FALSE(doc->HasTask());
    // None of the three refused ids showed a dialog.
    EXPECT_TRUE(prompt.Asked().empty());

    // Rebuilding starts the numbering again.
    MenuItem again;
    doc->BuildPlugInMenu(again);
    // Building again replaces the id list: four entries, not eight.
    EXPECT_EQ(doc->GetPlugInIds().size(), 4u);
}

// Command ids 5000 to 5999 leave room for 1000 plug-ins; the rest get no item, so with 1001 at the
// root p1000 has none. With 3 in a folder, the folder takes 5000 to 5002 and root plug-in pN gets
// 5003 + N: p996 reaches 5999, and p997 and p998 get no item.
TEST_F(PlugInTreeTest, PlugInItemsEndAtCommand5999) {
    struct Case {
        int inFolder, atRoot;
        std::size_t items;     // plug-ins with an item
        std::string lastItem;  // the text of the item with command 5999, "" when none has it
    };
    const Case cases[] = {
        {0, 999, 999, ""},
        {0, 1000, 1000, "&p999"},
        {0, 1001, 1000, "&p999"},
        {3, 999, 1000, "&p996"},  // the folder's items come first
    };
    const std::string root = std::string(kProductKey) + "\\Plug Ins";
    CAudioDoc* doc = DocWith(Ones(10));
    ASSERT_NE(doc, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inFolder) + " + " + std::to_string(c.atRoot));
        // Deletes the previous case's values so each case counts only its own plug-ins.
        SHDeleteKey(HKEY_CURRENT_USER, root);
        // A thousand values written one by one would write the hive file a thousand times.
        std::string text = "[HKEY_CURRENT_USER\\" + root + "]\n";
        for (int i = 0; i < c.atRoot; ++i) text += "\"p" + std::to_string(i) + "\"=\"/opt/vst/p.so\"\n";
        text += "\n[HKEY_CURRENT_USER\\" + root + "\\Ordner]\n";
        for (int i = 0; i < c.inFolder; ++i) text += "\"f" + std::to_string(i) + "\"=\"/opt/vst/f.so\"\n";
        {
            const std::string hive = RegHivePath(Hive::CurrentUser);
            // A new hive file starts with the header line; an existing one gets a blank line
            // before the appended keys.
            const bool fresh = !std::filesystem::exists(hive);
            std::ofstream out(hive, std::ios::app);
            out << (fresh ? "Windows Registry Editor Version 5.00\n\n" : "\n") << text;
        }
        RegResetForTesting();

        MenuItem menu;
        menu.kind = MenuItem::Kind::Popup;
        doc->BuildPlugInMenu(menu);
        EXPECT_EQ(doc->GetPlugInIds().size(), c.items);
        std::string last;
        UINT highest = 0;
        // Walks every level depth first, keeping the highest command id seen and the text of the
        // item with id 5999.
        std::function<void(const MenuItem&)> walk = [&](const MenuItem& m) {
            for (const MenuItem& item : m.items) {
                walk(item);
                highest = std::max(highest, item.id);
                if (item.id == 5999) last = item.text;
            }
        };
        walk(menu);
        EXPECT_LE(highest, 5999u);
        EXPECT_EQ(last, c.lastItem);
    }
}

// The sampler pitch starts at note 61 with fraction 0x80000000, which the tempo page (page 1 of
// the sheet) shows as 50 cents, while 50 cents written back is stored as 0x7FFFFFFF. The first
// case enters numerator "0", stored as 1, and key index 0, stored as 0; the second enters 7/8 and
// key index 4, stored as key 5, with 0 cents stored as fraction 0.
TEST_F(EffectsTest, PropertiesRoundTripTheSignatureKeyAndPitch) {
    CAudioDoc* doc = DocWith(Ones(100));
    ASSERT_NE(doc, nullptr);
    CComQIPtr<ISamplerInfo>(doc->GetWave())->SetPitch(61, 0x80000000u);
    doc->m_nKey = 1;
    struct Case {
        std::string numerator, denominator;
        int keyIndex, cents;
        std::int16_t storedNumerator, storedDenominator, storedKey;
        ULONG storedFraction;
    };
    for (const Case& c : {Case{"0", "3", 0, 50, 1, 3, 0, 0x7FFFFFFFu}, Case{"7", "8", 4, 0, 7, 8, 5, 0u}}) {
        int shownKey = -1, shownCents = -1, shownNote = -1;
        prompt.AnswerModal([&](CDialog& d) {
            auto& sheet = static_cast<CPropertySheet&>(d);
            auto* tempo = static_cast<CTempoKeyPage*>(sheet.Pages().at(1));
            shownKey = tempo->m_nKey;
            shownCents = tempo->m_nFineTune;
            shownNote = tempo->m_nRootNote;
            tempo->m_strNumerator = c.numerator;
            tempo->m_strDenominator = c.denominator;
            tempo->m_nKey = c.keyIndex;
            tempo->m_nFineTune = c.cents;
            return IDOK;
        });
        doc->OnCmdMsg(ID_EDIT_PROPERTIES, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(shownNote, 61);
        EXPECT_EQ(doc->m_nNumerator, c.storedNumerator);
        EXPECT_EQ(doc->m_nDenominator, c.storedDenominator);
        EXPECT_EQ(doc->m_nKey, c.storedKey);
        LONG note = 0;
        ULONG fraction = 1;
        CComQIPtr<ISamplerInfo>(doc->GetWave())->GetPitch(&note, &fraction);
        EXPECT_EQ(fraction, c.storedFraction);
        if (c.numerator == "0") {
            EXPECT_EQ(shownKey, 0) << "keys 0 and 1 both show the atonal entry";
            EXPECT_EQ(shownCents, 50);
        }
    }
    EXPECT_TRUE(doc->IsModified());
}

// "Anwenden" of the properties sheet did nothing; it takes the values as OK does and
// leaves the sheet open, so a later Cancel keeps what was applied.
TEST_F(EffectsTest, ApplyInThePropertiesSheetTakesTheValuesAndCancelKeepsThem) {
    CAudioDoc* doc = DocWith(Ones(100));
    ASSERT_NE(doc, nullptr);
    doc->m_strTitle = "Alt";
    // The flag starts cleared, so IsModified at the end can only come from the applied title.
    doc->SetModifiedFlag(false);
    bool changedBeforeApply = false, changedAfterApply = true, applied = false;
    std::string titleAfterApply;
    prompt.OperateModal([&](CDialog& d) {
        auto& sheet = static_cast<CPropertySheet&>(d);
        ASSERT_TRUE(sheet.EnsurePageCreated(0, &sheet));
        sheet.PageShown(0);
        EXPECT_FALSE(sheet.AnyPageModified());
        // Typed: the field tells its page.
        sheet.Pages()[0]->SetDlgItemText(CMetaTagPage::kTitle, "Neu");
        sheet.Pages()[0]->SendMessage(WM_COMMAND, MAKEWPARAM(CMetaTagPage::kTitle, EN_CHANGE));
        changedBeforeApply = sheet.AnyPageModified();
        // Apply writes the typed title to the document at once and clears every page's modified
        // state; the Cancel that follows leaves the title as applied.
        applied = sheet.Apply();
        titleAfterApply = doc->m_strTitle;
        changedAfterApply = sheet.AnyPageModified();
        sheet.SendMessage(WM_COMMAND, IDCANCEL);
    });
    doc->OnCmdMsg(ID_EDIT_PROPERTIES, CN_COMMAND, nullptr, nullptr);
    EXPECT_TRUE(changedBeforeApply);
    EXPECT_TRUE(applied);
    EXPECT_EQ(titleAfterApply, "Neu");
    EXPECT_FALSE(changedAfterApply);
    EXPECT_EQ(doc->m_strTitle, "Neu");
    EXPECT_TRUE(doc->IsModified());
}

}  // namespace
}  // namespace doceffects
