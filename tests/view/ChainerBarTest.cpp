// The effect-chain pane on the headless host: reordering by dragging, ticking effects,
// adding from the browser, opening and saving chain files, and the play-through and
// apply on the selection of a wave view (the filter library registered).
#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "tests/common/ThreadWait.h"
#include "tests/doc/ProcessingFakes.h"
#include "ViewTestSupport.h"
#include "common/Registry.h"
#include "common/engine/EffectHosts.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "editor/ChainerBar.h"
#include "processing/TransformBrowser.h"
#include "processing/TransformChain.h"
#include "services/ExFileDialog.h"

namespace chainerbartest {
namespace {

using namespace viewtest;
using proctest::EffectKind;
using proctest::FakeEffect;

// The class the browser's registry entry names in the browser test; SetUp registers MakeDouble for
// it.
constexpr CLSID kDouble = MakeGuid("{3C1F0A52-6D0B-4E2E-9B1A-7A3C5E0D1101}");
// Registered for no factory, so a chain file record naming it cannot be created.
constexpr CLSID kUnknown = MakeGuid("{3C1F0A52-6D0B-4E2E-9B1A-7A3C5E0D1199}");
// The prompt ids the unknown-code test expects in this order: kAskPluginPath first, then kLeftOut,
// whose text lists what was not loaded.
constexpr UINT kLeftOut = 40611;
constexpr UINT kAskPluginPath = 40610;

// Counts MakeVstHost calls. SetUp resets it, and the unknown-code test expects it still at zero
// after opening its file.
int vstHostsMade = 0;

// Returns a new doubling effect named "Verdoppeln" through QueryInterface. The local CComPtr drops
// its reference on return, so the caller holds only the interface it asked for.
HRESULT MakeDouble(REFIID iid, void** out) {
    CComPtr<FakeEffect> effect(new FakeEffect(EffectKind::Double, "Verdoppeln"));
    return effect->QueryInterface(iid, out);
}

// SetUp registers this for CLSID_VSTTransform: it counts each creation, then returns the same
// doubling effect.
HRESULT MakeVstHost(REFIID iid, void** out) {
    ++vstHostsMade;
    return MakeDouble(iid, out);
}

// The function-local static runs dlopen, dlsym and DllRegisterServer once per process, and later
// tests reuse that first result. If the library or the symbol is missing, reg is null and
// registered is false. An ASSERT here leaves only this function, so the caller wraps it in
// ASSERT_NO_FATAL_FAILURE.
void RegisterFilterLibrary() {
    static const bool registered = [] {
        using Register = HRESULT (*)();
        void* lib = dlopen(SONAVELLE_BUILD_DIR "/lib/libfiltrane.so", RTLD_NOW);
        auto reg = lib ? reinterpret_cast<Register>(dlsym(lib, "DllRegisterServer")) : nullptr;
        return reg && reg() == S_OK;
    }();
    ASSERT_TRUE(registered) << dlerror();
}

// A ".qfc" file of records (class, enabled, state).
struct Record {
    // The class the file names for the record's effect.
    CLSID clsid;
    // The bytes written after the record's 4-byte length.
    std::vector<std::uint8_t> state;
};
// Layout: the header text without a terminating zero, kVersion in 4 bytes, the record count in one
// byte, and a zero byte. Each record then has its CLSID fields low byte first with Data4's 8 bytes
// as they stand, an enabled byte, the state's length in 4 bytes and the state itself.
void WriteChain(const std::string& path, const std::vector<Record>& records) {
    std::vector<std::uint8_t> b;
    // Low byte first: 0x01020304 is written as 04 03 02 01.
    auto u32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    const std::string head = "Sonavelle Effect Chain File";
    b.insert(b.end(), head.begin(), head.end());
    u32(CTransformChain::kVersion);
    // Only one byte, so the count is taken modulo 256.
    b.push_back(std::uint8_t(records.size()));
    b.push_back(0);
    for (const Record& r : records) {
        u32(r.clsid.Data1);
        b.push_back(std::uint8_t(r.clsid.Data2));
        b.push_back(std::uint8_t(r.clsid.Data2 >> 8));
        b.push_back(std::uint8_t(r.clsid.Data3));
        b.push_back(std::uint8_t(r.clsid.Data3 >> 8));
        b.insert(b.end(), r.clsid.Data4, r.clsid.Data4 + 8);
        // Every written record is marked enabled.
        b.push_back(1);
        u32(std::uint32_t(r.state.size()));
        b.insert(b.end(), r.state.begin(), r.state.end());
    }
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // later open.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class ChainerBarTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // Registered before the pane exists, so the pane can create these classes from its first
        // command on.
        RegisterStaticClass(kDouble, MakeDouble);
        // Chain files create only built-in classes: the volume effect's stands for one.
        RegisterStaticClass(CLSID_Volume, MakeDouble);
        vstHostsMade = 0;
        RegisterStaticClass(CLSID_VSTTransform, MakeVstHost);
        // Each test gets its own folder named after the test, so saved chains never meet. TearDown
        // removes it.
        dir = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/chainerbar-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(pane.Create("Effektkette", main, SIZE{400, 220}, 59430));
    }
    // The pane is destroyed before its classes are unregistered and before ViewTest::TearDown ends
    // the framework.
    void TearDown() override {
        pane.DestroyWindow();
        UnregisterStaticClass(kDouble);
        UnregisterStaticClass(CLSID_Volume);
        UnregisterStaticClass(CLSID_VSTTransform);
        std::filesystem::remove_all(dir);
        ViewTest::TearDown();
    }
    // Records named by letters, in order.
    void Fill(const std::string& names) {
        // Each letter becomes a doubling effect whose name is that letter, stored under
        // CLSID_Volume. RefillList then rebuilds the list from the chain, so Order and ListOrder
        // can be compared.
        for (char c : names) {
            CComPtr<IAudioTransform> effect(new FakeEffect(EffectKind::Double, std::string(1, c)));
            pane.GetChain().AddTail(std::make_unique<CTransformInfo>(effect, CLSID_Volume));
        }
        pane.RefillList();
    }
    // With one-letter names "ABCD" is unambiguous. Effects created from a file name themselves
    // "Verdoppeln", so those orders read as concatenated words.
    std::string Order() {
        std::string out;
        for (std::size_t i = 0; i < pane.GetChain().GetCount(); ++i) out += pane.GetChain().GetAt(i)->GetName();
        return out;
    }
    // Reads the tree's top-level items, so a test can check that the list matches the chain's
    // order.
    std::string ListOrder() {
        std::string out;
        CEffectList& list = pane.GetList();
        for (HTREEITEM at = list.GetRootItem(); at; at = list.GetNextSiblingItem(at)) out += list.GetItemText(at);
        return out;
    }
    // One character per effect: '1' where m_nEnabled is nonzero, '0' otherwise.
    std::string Enabled() {
        std::string out;
        for (std::size_t i = 0; i < pane.GetChain().GetCount(); ++i) out += pane.GetChain().GetAt(i)->m_nEnabled ? '1' : '0';
        return out;
    }
    bool Allowed(UINT command) { return ViewTest::Enabled(&pane, command); }
    // The next save dialog as the user works it: the test's folder, a typed name, OK.
    void SaveAs(const std::string& name) {
        // Queued for the next modal dialog, so it must come before the command that shows it, as
        // every use here does. The ASSERTs leave only the lambda.
        prompt.OperateModal([this, name](CDialog& d) {
            auto* files = dynamic_cast<CExSaveDialog*>(&d);
            ASSERT_NE(files, nullptr) << "the program's own save dialog";
            ASSERT_TRUE(files->NavigateTo(dir));
            d.SetDlgItemText(CExFileDialog::kNameId, name);
            d.SendMessage(WM_COMMAND, IDOK);
        });
    }
    // The next open dialog as the user works it: the test's folder, the file picked, OK.
    void OpenFrom(const std::string& name) {
        prompt.OperateModal([this, name](CDialog& d) {
            auto* files = dynamic_cast<CExOpenDialog*>(&d);
            ASSERT_NE(files, nullptr) << "the program's own open dialog";
            ASSERT_TRUE(files->NavigateTo(dir));
            files->HighlightNames({name});
            d.SendMessage(WM_COMMAND, IDOK);
        });
    }
    // The text of the last message box.
    std::string LastMessage() const {
        for (auto it = prompt.Asked().rbegin(); it != prompt.Asked().rend(); ++it)
            if (it->kind == ScriptedPrompt::Kind::Message) return it->text;
        return {};
    }

    std::string dir;
    CChainerBar pane;
};

TEST_F(ChainerBarTest, ADraggedEffectLandsInFrontOfTheOneItWasDroppedOn) {
    struct Case {
        int source;
        std::vector<int> over;  // the items the mouse passes, −1 for empty space
        std::string order;
    };
    // Dragging removes the source and inserts it in front of the drop target. A over B then C:
    // ABCD loses A, giving BCD, and A goes in front of C, giving BACD. D onto B gives ADBC.
    const Case cases[] = {
        {0, {1, 2}, "BACD"},     // A onto C
        {3, {2, 1}, "ADBC"},     // D onto B
        {0, {0}, "ABCD"},        // A onto itself
        {0, {2, -1}, "BACD"},    // let go over empty space: the last item it was over
        {1, {-1}, "ABCD"},       // never over an item: nothing happens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // Each case starts again from a fresh ABCD chain and list.
        pane.GetChain().RemoveAll();
        Fill("ABCD");
        CEffectList& list = pane.GetList();
        ASSERT_TRUE(list.PeerBeginDrag(list.GetItemAt(c.source)));
        // GetItemAt(−1) stands for empty space; passing over it keeps the last item the mouse was
        // over as the target.
        for (int i : c.over) list.PeerDragOver(list.GetItemAt(i));
        list.PeerEndDrag();
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(ListOrder(), c.order);
        for (HTREEITEM at = list.GetRootItem(); at; at = list.GetNextSiblingItem(at))
            EXPECT_EQ(list.GetItemState(at, TVIS_DROPHILITED), 0u) << "no item stays highlighted";
    }
}

TEST_F(ChainerBarTest, TickingTheFifthBoxOfAScrolledListChangesTheFifthEffect) {
    Fill("ABCDEFGH");
    CEffectList& list = pane.GetList();
    EXPECT_EQ(Enabled(), "11111111");
    // Scrolling down first makes sure the click is mapped to the fifth item, not to the fifth
    // visible row.
    list.EnsureVisible(list.GetItemAt(7));
    list.PeerCheckClicked(list.GetItemAt(4));
    EXPECT_EQ(list.GetSelectedIndex(), 4) << "the click selects the item";
    // The chain shows the change only after the pending work has run.
    host.RunPending();
    EXPECT_EQ(Enabled(), "11110111");
    // Space toggles the selected item's box; the pane reads it after the key.
    MSG key;
    key.hwnd = list.GetSafeHwnd();
    key.message = WM_KEYDOWN;
    key.wParam = VK_SPACE;
    // The pane sees the key before the list handles it. Item 4 is still selected from the click,
    // so Space ticks it again and all eight are back on.
    pane.PreTranslateMessage(&key);
    EXPECT_TRUE(list.PeerKeyDown(VK_SPACE));
    host.RunPending();
    EXPECT_EQ(Enabled(), "11111111");
}

TEST_F(ChainerBarTest, AnEffectFromTheBrowserGoesInFrontOfTheSelectedOneOrAtTheEnd) {
    CRegistry key;
    // A string value under the product key's DirectX plug-in branch, mapping the name to kDouble's
    // GUID string. The browser lists it under "DirectX Plug-Ins".
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins\\DirectX", false), 0);
    key.SetString("Verdoppeln", GuidToString(kDouble));
    // Answers the next modal dialog by running the browser live. It either clicks the first entry
    // and presses OK, or cancels, and then sends ID_CHAIN_ADD to open the browser.
    auto choose = [this](bool pick) {
        prompt.AnswerModal([pick](CDialog& d) {
            return d.RunModalWindowAs([pick](CDialog& live) {
                auto& browser = static_cast<CTransformBrowser&>(live);
                browser.Tree().SelectItem(browser.Tree().FindChild(TVI_ROOT, "DirectX Plug-Ins"));
                if (!pick) {
                    live.SendMessage(WM_COMMAND, IDCANCEL);
                    return;
                }
                browser.List().UserClick(0);
                live.SendMessage(WM_COMMAND, IDOK);
            });
        });
        pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_ADD);
    };
    Fill("ABCD");
    EXPECT_TRUE(Allowed(CChainerBar::ID_CHAIN_ADD));
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_REMOVE)) << "nothing selected";
    pane.GetList().SelectItem(pane.GetList().GetItemAt(2));
    choose(true);
    // C (item 2) was selected, so the new effect lands in front of it.
    EXPECT_EQ(Order(), "ABVerdoppelnCD");
    pane.GetList().SelectItem(nullptr);
    // With nothing selected the effect is appended.
    choose(true);
    EXPECT_EQ(Order(), "ABVerdoppelnCDVerdoppeln");
    choose(false);
    EXPECT_EQ(pane.GetChain().GetCount(), 6u) << "cancel adds nothing";

    pane.GetList().SelectItem(pane.GetList().GetItemAt(0));
    ASSERT_TRUE(Allowed(CChainerBar::ID_CHAIN_REMOVE));
    // Item 0 (A) is selected, so A is the one removed.
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_REMOVE);
    EXPECT_EQ(ListOrder(), "BVerdoppelnCDVerdoppeln");
}

TEST_F(ChainerBarTest, ChainFilesOpenSaveAndSayWhatWentWrong) {
    Fill("AB");
    // Disabled before saving, so the reopened chain can show that the flag survived.
    pane.GetChain().GetAt(1)->m_nEnabled = 0;
    const std::string saved = dir + "/kette.qfc";
    // The program's save dialog: a name typed without its extension gets it.
    SaveAs("kette");
    ASSERT_TRUE(Allowed(CChainerBar::ID_CHAIN_SAVE));
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_SAVE);
    ASSERT_TRUE(std::filesystem::exists(saved));

    pane.GetChain().RemoveAll();
    pane.RefillList();
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_SAVE)) << "an empty chain";
    OpenFrom("kette.qfc");
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_OPEN);
    // The file names CLSID_Volume for each record, and its factory makes "Verdoppeln" effects, so
    // the letters are not restored.
    EXPECT_EQ(Order(), "VerdoppelnVerdoppeln") << "the effects name themselves";
    EXPECT_EQ(Enabled(), "10");
    EXPECT_FALSE(pane.GetList().GetCheck(pane.GetList().GetItemAt(1)));
    EXPECT_TRUE(prompt.MessageIds().empty());

    // A file that is no chain: 414 with its path, and the list shows the empty chain.
    const std::string bad = dir + "/kaputt.qfc";
    // A text file under the .qfc name, to get past the dialog's type but not the reader.
    std::ofstream(bad) << "keine Kette";
    EXPECT_FALSE(pane.OpenChainFile(bad));
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{414});
    EXPECT_NE(LastMessage().find(bad), std::string::npos);
    EXPECT_EQ(pane.GetList().GetRootItem(), nullptr);

    // A save that fails says so with the path: here a folder holds the name.
    Fill("A");
    prompt.Clear();
    const std::string taken = dir + "/ordner.qfc";
    std::filesystem::create_directories(taken);
    SaveAs("ordner");             // the type's extension makes it "ordner.qfc"
    prompt.AnswerMessage(IDYES);  // "replace it?"
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_SAVE);
    ASSERT_FALSE(prompt.MessageIds().empty());
    ASSERT_EQ(prompt.MessageIds().back(), 267u);
    EXPECT_NE(LastMessage().find(taken), std::string::npos);
}

TEST_F(ChainerBarTest, AChainNamingUnknownCodeLoadsNoneOfItAndTheUserLearnsWhatWasLeftOut) {
    const std::string outside = dir + "/fremd/plugin.so";
    std::filesystem::create_directories(dir + "/fremd");
    std::ofstream(outside) << "";
    // A zero-filled block with the plugin path copied to its start; the rest stays zero after the
    // path.
    std::vector<std::uint8_t> vstState(kVstStatePathBytes, 0);
    std::copy(outside.begin(), outside.end(), vstState.begin());
    const std::string path = dir + "/fremd.qfc";
    // Unknown classes before and after the VST record, one of them with state bytes, to show that
    // none of the three is loaded.
    WriteChain(path, {{kUnknown, {}}, {CLSID_VSTTransform, vstState}, {kUnknown, {1, 2}}});

    // Declines the question kAskPluginPath asks about the plugin's path, so the VST record is left
    // out as well.
    prompt.AnswerMessage(IDNO);
    // The open itself succeeds even though the chain ends up empty.
    EXPECT_TRUE(pane.OpenChainFile(path));
    EXPECT_EQ(vstHostsMade, 0) << "no library was loaded";
    EXPECT_EQ(pane.GetChain().GetCount(), 0u);
    ASSERT_EQ(prompt.MessageIds(), (std::vector<UINT>{kAskPluginPath, kLeftOut}));
    const std::string told = LastMessage();
    // The last message names the plugin file, the unknown class's GUID string and the chain file.
    EXPECT_NE(told.find(outside), std::string::npos) << told;
    EXPECT_NE(told.find(GuidToString(kUnknown)), std::string::npos) << told;
    EXPECT_NE(told.find(path), std::string::npos) << told;
}

TEST_F(ChainerBarTest, PlayThroughMovesTheCursorAndStopPutsItBackApplyLeavesUntickedEffectsOut) {
    // The play-through and apply below need the filter library's classes registered.
    ASSERT_NO_FATAL_FAILURE(RegisterFilterLibrary());
    // 20000 mono frames all at 0.25, so each doubling's effect is easy to read off.
    CAudioDoc* doc = DocWith(std::vector<float>(20000, 0.25f));
    CWaveView* view = ViewOf(doc);
    Fill("ABC");
    // Both commands need a view and then a nonempty selection.
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_PLAY)) << "no view";
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_APPLY));
    pane.SetActiveView(view);
    view->SetSelection(CSection(0, 0));
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_PLAY)) << "no selection";
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_APPLY));
    view->SetSelection(CSection(5000, 15000));
    view->SetCursor(100);

    ASSERT_TRUE(Allowed(CChainerBar::ID_CHAIN_PLAY));
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_STOP));
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_PLAY);
    ASSERT_TRUE(pane.IsPlayingThrough());
    EXPECT_TRUE(Allowed(CChainerBar::ID_CHAIN_STOP));
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_APPLY)) << "while playing through";
    // After 40 ticks of host time the cursor, which started at 100, is inside the selection.
    host.AdvanceTime(40);
    EXPECT_GE(view->GetCursor(), 5000) << "the timer follows the play-through";
    // Unticking restarts the play-through without the effect.
    pane.GetList().PeerCheckClicked(pane.GetList().GetItemAt(1));
    host.RunPending();
    EXPECT_TRUE(pane.IsPlayingThrough());
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_STOP);
    EXPECT_FALSE(pane.IsPlayingThrough());
    // Stop leaves the cursor at the selection's start (5000), not at 100, where it was before
    // playing.
    EXPECT_EQ(view->GetCursor(), 5000);

    // Two of three doublings are ticked: the selection comes out four times as loud.
    ASSERT_TRUE(Allowed(CChainerBar::ID_CHAIN_APPLY));
    // A and C are ticked: 0.25 × 2 × 2 = 1.0 inside [5000, 15000). The boundary samples 4999 and
    // 15000 stay at 0.25, so the end is exclusive.
    pane.SendMessage(WM_COMMAND, CChainerBar::ID_CHAIN_APPLY);
    ASSERT_TRUE(doc->HasTask());
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_APPLY)) << "while the task runs";
    EXPECT_FALSE(Allowed(CChainerBar::ID_CHAIN_PLAY));
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    const std::vector<float> after = Samples(doc->GetWave());
    ASSERT_EQ(after.size(), 20000u);
    EXPECT_FLOAT_EQ(after[4999], 0.25f);
    EXPECT_FLOAT_EQ(after[5000], 1.0f);
    EXPECT_FLOAT_EQ(after[14999], 1.0f);
    EXPECT_FLOAT_EQ(after[15000], 0.25f);
    std::vector<std::string> steps;
    doc->GetUndoDescriptions(steps);
    // One undo step, whose text is the title the pane was created with.
    EXPECT_EQ(steps, std::vector<std::string>{"Effektkette"});
}

}  // namespace
}  // namespace chainerbartest
