// The batch wizard's target page on the headless host with the engine's filters: what
// it reads from the profile, the format controls and file types as the document sees
// them, the effect list over the chain (reorder, ticks, add, remove, chain files), the
// preview list and controls, and Start with its refusals and its three ends.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "WizardTestSupport.h"
#include "common/Registry.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "platform/controls/ControlBase.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/ControlInterfaces.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/TransformInfoSettings.h"
#include "processing/ProcessingIds.h"
#include "processing/TransformBrowser.h"
#include "processing/TransformChain.h"
#include "services/FilterRegistry.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "tests/common/ToneWav.h"
#include "services/ExFileDialog.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizProcessDlg.h"
#include "wizards/BatchWizTargetPage.h"

namespace batchtargetpagetest {
namespace {

namespace fs = std::filesystem;
using Page = CBatchTargetPage;

constexpr CLSID kNamedEffect = MakeGuid("{6A0D2F31-8E4B-4C7A-9D15-2B3E4F5A6C01}");

// An effect that passes the audio, names itself and counts the blocks it was given.
class NamedEffect : public wizardtest::FakeTool {
public:
    explicit NamedEffect(std::string name) : name_(std::move(name)) {}
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocStringUtf8(name_.c_str());
        return S_OK;
    }
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override {
        ++blocks;
        return S_OK;
    }
    std::atomic<int> blocks{0};

private:
    std::string name_;
};

HRESULT MakeNamedEffect(REFIID iid, void** out) { return MakeComObject<NamedEffect>("Neu")->QueryInterface(iid, out); }

class BatchTargetPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        sonorith::RegisterDevicesStaticClasses();
        RegisterStandardControls();
        docHost.MakeDriver();
        dir = dochar::ScratchFolder(std::string("batch-target-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        Close();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Open() {
        Close();
        doc = std::make_unique<CBatchWizDoc>();
        page = std::make_unique<Page>(doc.get(), &mgr);
        ASSERT_TRUE(page->Create(Page::IDD));
    }
    void Close() {
        if (page) page->DestroyWindow();
        page.reset();
        doc.reset();
    }
    CWnd& Item(int id) { return *page->GetDlgItem(id); }
    bool Enabled(int id) { return Item(id).IsWindowEnabled(); }
    void Choose(int id, int index) {
        Item(id).SetCurSel(index);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
    }
    void Type(int id, const std::string& text) {
        page->SetDlgItemText(id, text);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0);
    }
    void Click(int id) { page->OnControlEvent(ControlEvent{id, DISPID_BUTTON_EVENT_CLICK, {}}); }
    // Effects named by letters, in order, all ticked.
    void Fill(const std::string& names) {
        doc->m_chain.RemoveAll();
        effects.clear();
        for (char c : names) {
            effects.push_back(MakeComObject<NamedEffect>(std::string(1, c)));
            doc->m_chain.AddTail(std::make_unique<CTransformInfo>(effects.back(), GUID_NULL));
        }
        page->FillEffectList();
    }
    std::string Order() const {
        std::string out;
        for (std::size_t i = 0; i < doc->m_chain.GetCount(); ++i) out += doc->m_chain.GetAt(i)->GetName();
        return out;
    }
    std::string ListOrder() {
        std::string out;
        CEffectList& list = page->GetEffectList();
        for (HTREEITEM at = list.GetRootItem(); at; at = list.GetNextSiblingItem(at)) out += list.GetItemText(at);
        return out;
    }
    std::string Ticks() const {
        std::string out;
        for (std::size_t i = 0; i < doc->m_chain.GetCount(); ++i) out += doc->m_chain.GetAt(i)->m_nEnabled ? '1' : '0';
        return out;
    }
    std::string Wav(const std::string& name, int frames) {
        const std::string path = dir + "/" + name;
        testcommon::WriteTone(path, frames);
        return path;
    }
    // Moves the page's clock on until `done`, with a generous deadline for the engine.
    bool TickUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            host.AdvanceTime(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
    wizardtest::NullPlaybackHost docHost;
    wizardtest::RecordingMgr mgr;
    std::string dir;
    std::unique_ptr<CBatchWizDoc> doc;
    std::unique_ptr<Page> page;
    std::vector<CComPtr<NamedEffect>> effects;  // those of Fill, in order
};

TEST_F(BatchTargetPageTest, TheProfileChoosesTypeAndFolder) {
    const std::vector<filterstring::Entry> types = filterstring::Split(BuildExportFilterString());
    ASSERT_GE(types.size(), 3u);
    struct Case {
        int lastSaveFilter;  // −1: absent
        const char* lastAudioDir;
        int selected;
    };
    const Case cases[] = {
        {-1, nullptr, 0},          // nothing stored: the first type, the music folder
        {0, "/srv/musik", 0},      // 0 means the first type as well
        {3, "/srv/musik", 2},      // stored one-based
        {999, nullptr, 0},         // a type that is no longer there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastSaveFilter);
        CRegistry general;
        ASSERT_EQ(general.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\General", false), 0);
        general.DeleteValue("LastSaveFilter");
        general.DeleteValue("LastAudioDir");
        if (c.lastSaveFilter >= 0) WriteDocProfileInt("General", "LastSaveFilter", c.lastSaveFilter);
        if (c.lastAudioDir) WriteDocProfileString("General", "LastAudioDir", c.lastAudioDir);
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(Item(Page::kTypes).GetCount(), int(types.size()));
        EXPECT_EQ(Item(Page::kTypes).GetCurSel(), c.selected);
        const std::string extension = filterstring::ExtensionOfPatterns(types[std::size_t(c.selected)].patterns);
        EXPECT_EQ(doc->m_extension, extension);
        EXPECT_TRUE(doc->m_exportFilter) << extension;
        const std::string folder = c.lastAudioDir ? c.lastAudioDir : GetMusicFolder();
        EXPECT_EQ(doc->m_targetFolder, folder);
        EXPECT_EQ(page->GetDlgItemText(Page::kFolder), folder);
    }
}

TEST_F(BatchTargetPageTest, FormatControlsWriteTheDocument) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const int formatControls[] = {Page::kRate, Page::kBits, Page::kChannels, Page::kDithering};
    // Keep format is on at first: the format controls are off, and show 44100 Hz, 16 bits, stereo.
    EXPECT_TRUE(doc->m_keepFormat);
    for (int id : formatControls) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(page->GetDlgItemText(Page::kRate), "44100");
    EXPECT_EQ(Item(Page::kBits).GetCurSel(), 1);
    EXPECT_EQ(Item(Page::kChannels).GetCurSel(), 1);
    EXPECT_EQ(Item(Page::kDithering).GetCurSel(), 0);
    Click(Page::kKeepFormat);
    EXPECT_FALSE(doc->m_keepFormat);
    for (int id : formatControls) EXPECT_TRUE(Enabled(id)) << id;

    const std::pair<const char*, LONG> rates[] = {
        {"48000", 48000}, {"", 0}, {"99999999999", std::numeric_limits<LONG>::max()}, {"8000", 8000}};
    for (const auto& [text, rate] : rates) {
        Type(Page::kRate, text);
        EXPECT_EQ(doc->m_rate, rate) << text;
    }
    const SHORT bits[] = {8, 16, 24, 32};
    const SHORT channels[] = {1, 2, 6, 8};
    for (int i = 0; i < 4; ++i) {
        Choose(Page::kBits, i);
        EXPECT_EQ(doc->m_bits, bits[i]);
        Choose(Page::kChannels, i);
        EXPECT_EQ(doc->m_channels, channels[i]);
    }
    for (int i = 0; i < 3; ++i) {
        Choose(Page::kDithering, i);
        EXPECT_EQ(doc->m_dithering, i);
    }
    // Back to the source's format: the controls keep their last values.
    Click(Page::kKeepFormat);
    EXPECT_TRUE(doc->m_keepFormat);
    for (int id : formatControls) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(page->GetDlgItemText(Page::kRate), "8000");
    EXPECT_EQ(doc->m_channels, 8);

    Type(Page::kFolder, dir + "/Ziel");
    EXPECT_EQ(doc->m_targetFolder, dir + "/Ziel");
    // Browse starts at the folder typed; OK takes it.
    prompt.AnswerModal(IDOK);
    Click(Page::kBrowse);
    EXPECT_EQ(doc->m_targetFolder, dir + "/Ziel");
}

TEST_F(BatchTargetPageTest, ATypeWithoutPatternGivesNoFilterAndNoOptions) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CWnd& types = Item(Page::kTypes);
    const int count = types.GetCount();
    types.AddString("Rohdaten");
    Choose(Page::kTypes, count);
    EXPECT_EQ(page->GetSelectedExtension(), "");
    EXPECT_FALSE(doc->m_exportFilter);
    EXPECT_FALSE(Enabled(Page::kOptions));
    page->OnOptions();
    EXPECT_TRUE(prompt.Asked().empty()) << "nothing to ask without a filter";

    // Each real type has its filter; Options is on exactly where the filter has settings,
    // and elsewhere says so.
    for (int i = 0; i < count; ++i) {
        Choose(Page::kTypes, i);
        ASSERT_TRUE(doc->m_exportFilter) << types.GetLBText(i);
        VARIANT_BOOL has = VARIANT_FALSE;
        doc->m_exportFilter->HasSettings(CComBSTR(doc->m_extension), &has);
        EXPECT_EQ(Enabled(Page::kOptions), has != VARIANT_FALSE) << types.GetLBText(i);
        if (has) continue;
        prompt.Clear();
        page->OnOptions();
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_NO_SETTINGS});
    }
}

TEST_F(BatchTargetPageTest, TheEffectListFollowsTheChain) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CEffectList& list = page->GetEffectList();
    // Made after the layout, the list still stands where its placeholder stood among the
    // page's windows (the order Tab walks), not last.
    std::vector<int> windows;
    for (CWnd* child : page->GetChildren()) windows.push_back(child->GetDlgCtrlID());
    const auto chainButton = std::find(windows.begin(), windows.end(), int(Page::kLoadChain));
    ASSERT_GE(std::distance(chainButton, windows.end()), 3);
    EXPECT_EQ(chainButton[1], Page::kEffects);
    EXPECT_EQ(chainButton[2], Page::kPreview);
    // Drags report from × 65535 + to; the effect goes in front of the one it was dropped on.
    struct Case {
        LPARAM from, to;
        const char* order;
    };
    const Case drops[] = {
        {0, 2, "BACD"},       // the first onto the third: between the second and the third
        {3, 1, "ADBC"},
        {1, 1, "ABCD"},       // onto itself
        {2, 9, "CABD"},       // onto no item: at the head
        {7, 0, "ABCD"},       // from no effect: nothing
    };
    for (const Case& c : drops) {
        SCOPED_TRACE(c.order);
        Fill("ABCD");
        page->SendMessage(WM_USER, CEffectList::kDropNotify, c.from * 65535 + c.to);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(ListOrder(), c.order);
    }

    // Ticks: the fifth box of a scrolled list is the fifth effect.
    Fill("ABCDEFGH");
    list.EnsureVisible(list.GetItemAt(7));
    list.PeerCheckClicked(list.GetItemAt(4));
    EXPECT_EQ(list.GetSelectedIndex(), 4);
    host.RunPending();
    EXPECT_EQ(Ticks(), "11110111");

    // Remove takes the selected effect; without a selection nothing.
    Click(Page::kRemoveEffect);
    EXPECT_EQ(ListOrder(), "ABCDFGH");
    list.SelectItem(nullptr);
    Click(Page::kRemoveEffect);
    EXPECT_EQ(Order(), "ABCDFGH");

    // Add: in front of the selected effect, else at the end; its settings window opens.
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins\\DirectX", false), 0);
    key.SetString("Neu", GuidToString(kNamedEffect));
    RegisterStaticClass(kNamedEffect, MakeNamedEffect);
    auto add = [this](bool pick) {
        prompt.AnswerModal([pick](CDialog& d) {
            return d.RunModalWindowAs([pick](CDialog& live) {
                auto& browser = static_cast<CTransformBrowser&>(live);
                browser.Tree().SelectItem(browser.Tree().FindChild(TVI_ROOT, "DirectX Plug-Ins"));
                if (pick) browser.List().UserClick(0);
                live.SendMessage(WM_COMMAND, pick ? IDOK : IDCANCEL);
            });
        });
        Click(Page::kAddEffect);
    };
    Fill("ABC");
    list.SelectItem(list.GetItemAt(1));
    add(true);
    list.SelectItem(nullptr);
    add(true);
    add(false);
    UnregisterStaticClass(kNamedEffect);
    EXPECT_EQ(Order(), "ANeuBCNeu");
    EXPECT_EQ(ListOrder(), "ANeuBCNeu");
    CApplyTransformDlg* settings = GetSettingsDialog(*doc->m_chain.GetAt(4));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->IsWindowVisible());
}

TEST_F(BatchTargetPageTest, ChainFilesLoadOrSayWhy) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CTransformChain saved;
    saved.AddTail(std::make_unique<CTransformInfo>(nullptr, CLSID_Volume));
    saved.AddTail(std::make_unique<CTransformInfo>(nullptr, CLSID_Volume));
    ASSERT_TRUE(saved.GetAt(0)->HasEffect());
    saved.GetAt(1)->m_nEnabled = 0;
    const std::string good = dir + "/kette.qfc";
    ASSERT_TRUE(saved.Save(good));
    const std::string bad = dir + "/kaputt.qfc";
    std::ofstream(bad) << "keine Kette";

    // The program's own open dialog, offering chain files.
    auto pick = [this](const std::string& name) {
        prompt.OperateModal([this, name](CDialog& d) {
            auto* files = dynamic_cast<CExOpenDialog*>(&d);
            ASSERT_NE(files, nullptr) << "the program's own open dialog";
            EXPECT_EQ(files->GetFilter(), LoadResString(IDS_CHAIN_FILTER));
            ASSERT_TRUE(files->NavigateTo(dir));
            files->HighlightNames({name});
            d.SendMessage(WM_COMMAND, IDOK);
        });
    };
    pick("kette.qfc");
    Click(Page::kLoadChain);
    EXPECT_TRUE(prompt.MessageIds().empty());
    EXPECT_EQ(doc->m_chain.GetCount(), 2u);
    EXPECT_EQ(Ticks(), "10");
    CEffectList& list = page->GetEffectList();
    ASSERT_NE(list.GetItemAt(1), nullptr);
    EXPECT_FALSE(list.GetCheck(list.GetItemAt(1)));
    EXPECT_EQ(list.GetItemText(list.GetItemAt(0)), saved.GetAt(0)->GetName());

    prompt.Clear();
    pick("kaputt.qfc");
    Click(Page::kLoadChain);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_NOT_A_CHAIN});
    EXPECT_NE(prompt.Asked().back().text.find(bad), std::string::npos);
    EXPECT_EQ(list.GetRootItem(), nullptr) << "the list shows the chain the load left";
}

TEST_F(BatchTargetPageTest, PreviewListAndControls) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string shortFile = Wav("kurz.wav", 4410);
    const std::string longFile = Wav("lang.wav", 44100 * 30);
    // Only an empty folder: nothing to play, so no Preview.
    doc->m_root.Add(CBatchTreeEntry::MakeFolder("Leer"));
    page->OnSetActive();
    EXPECT_FALSE(Enabled(Page::kPreview));
    doc->m_root.m_children.clear();
    CBatchTreeEntry* live = doc->m_root.Add(CBatchTreeEntry::MakeFolder("Live"));
    live->Add(CBatchTreeEntry::MakeFile(shortFile));
    live->Add(CBatchTreeEntry::MakeFolder("Extra"))->Add(CBatchTreeEntry::MakeFile(longFile));
    doc->m_root.Add(CBatchTreeEntry::MakeFolder("Leer"));
    page->OnSetActive();
    CWnd& sources = Item(Page::kPreviewList);
    ASSERT_EQ(sources.GetCount(), 2);
    EXPECT_EQ(sources.GetLBText(0), "kurz.wav");
    EXPECT_EQ(sources.GetLBText(1), "lang.wav");
    EXPECT_EQ(sources.GetCurSel(), 0);
    EXPECT_FALSE(fs::exists(doc->m_targetFolder + "/Live/Extra")) << "collecting for the list makes nothing";
    // The choice survives a new activation while it still exists.
    sources.SetCurSel(1);
    page->OnSetActive();
    EXPECT_EQ(sources.GetCurSel(), 1);
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_FALSE(Enabled(Page::kStop));

    // The long file plays until stopped; a tick changes nothing meanwhile.
    Fill("AB");
    Click(Page::kPreview);
    ASSERT_TRUE(doc->IsPreviewRunning());
    host.AdvanceTime(100);
    EXPECT_FALSE(Enabled(Page::kPreview));
    EXPECT_FALSE(Enabled(Page::kPreviewList));
    EXPECT_TRUE(Enabled(Page::kStop));
    // A changed tick restarts it with the effects the run would apply: the cleared one
    // gets no more audio while the other goes on.
    ASSERT_TRUE(TickUntil([&] { return effects[0]->blocks > 0 && effects[1]->blocks > 0; }));
    page->GetEffectList().PeerCheckClicked(page->GetEffectList().GetItemAt(0));
    host.RunPending();
    EXPECT_EQ(Ticks(), "01");
    EXPECT_TRUE(doc->IsPreviewRunning());
    const int first = effects[0]->blocks, second = effects[1]->blocks;
    ASSERT_TRUE(TickUntil([&] { return effects[1]->blocks > second + 2; }));
    EXPECT_EQ(effects[0]->blocks, first);
    Click(Page::kStop);
    EXPECT_FALSE(doc->IsPreviewRunning());
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_TRUE(Enabled(Page::kPreviewList));
    EXPECT_FALSE(Enabled(Page::kStop));
    EXPECT_FALSE(host.IsTimerRunning(page.get(), Page::kPreviewTimer));

    // The short file ends by itself; the next tick puts the controls back.
    sources.SetCurSel(0);
    Click(Page::kPreview);
    EXPECT_TRUE(TickUntil([&] { return !host.IsTimerRunning(page.get(), Page::kPreviewTimer); }));
    EXPECT_TRUE(Enabled(Page::kPreview));
    EXPECT_FALSE(Enabled(Page::kStop));
}

TEST_F(BatchTargetPageTest, StartRefusesBadSettingsStopsThePreviewAndClosesOnlyAfterSuccess) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string a = Wav("a.wav", 4410);
    const std::string longFile = Wav("lang.wav", 44100 * 30);
    doc->m_root.Add(CBatchTreeEntry::MakeFile(a));
    page->OnSetActive();  // as the wizard shows the page: the preview list has the file
    EXPECT_TRUE(page->CanJumpTo());
    Type(Page::kFolder, dir + "/Out");
    fs::create_directories(dir + "/Out");
    // WAV, the format chosen: a broken second file makes the run fail at its second entry.
    const std::vector<filterstring::Entry> types = filterstring::Split(BuildExportFilterString());
    int wav = -1;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (filterstring::ExtensionOfPatterns(types[i].patterns) == "wav") wav = int(i);
    ASSERT_GE(wav, 0);
    Choose(Page::kTypes, wav);
    Click(Page::kKeepFormat);
    Type(Page::kRate, "22050");

    // The progress dialog runs through the engine with the page's clock.
    auto runDialog = [this](CDialog& d) {
        if (!d.Create(CBatchProcessDlg::IDD, nullptr)) return -1;
        TickUntil([&] { return !host.IsTimerRunning(&d, CBatchProcessDlg::kTimerId); });
        const int result = d.GetModalResult();
        d.DestroyWindow();
        return result;
    };
    const std::string broken = dir + "/b.wav";
    std::ofstream(broken) << "kein Audio";
    const std::string pipe = dir + "/pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string after = Wav("c.wav", 4410);
    struct Case {
        const char* what;
        std::function<void()> arrange;  // also scripts what the dialog and the questions answer
        std::vector<UINT> messages;
        int closed;
        std::vector<std::string> listed = {};  // named by the last message
    };
    const Case cases[] = {
        {"no filter", [&] { doc->m_exportFilter.Release(); }, {CBatchWizDoc::IDS_NO_EXPORT_FILTER}, 0},
        {"empty rate",
         [&] {
             Choose(Page::kTypes, wav);
             Type(Page::kRate, "");
         },
         {CBatchWizDoc::IDS_FORMAT_INVALID}, 0},
        {"rate too high", [&] { Type(Page::kRate, "768001"); }, {CBatchWizDoc::IDS_FORMAT_INVALID}, 0},
        {"cancelled",
         [&] {
             Type(Page::kRate, "22050");
             prompt.AnswerModal(IDCANCEL);
         },
         {}, 0},
        // The second file cannot be read: the first stays written (the stop says so), the
        // wizard stays open.
        {"failed",
         [&] {
             doc->m_root.Add(CBatchTreeEntry::MakeFile(broken));
             prompt.AnswerModal(runDialog);
         },
         {IDS_CANNOT_LOAD, CBatchWizDoc::IDS_NOT_PROCESSED}, 0},
        // A pipe in its place is named as the editor's open names it; the run stops there,
        // and the sources after it are listed as not processed.
        {"pipe",
         [&] {
             doc->m_root.m_children.pop_back();
             doc->m_root.Add(CBatchTreeEntry::MakeFile(pipe));
             doc->m_root.Add(CBatchTreeEntry::MakeFile(after));
             prompt.AnswerModal(runDialog).AnswerMessage(IDYES);
         },
         {CBatchWizDoc::IDS_TARGET_EXISTS, AFX_IDP_NOT_A_FILE, CBatchWizDoc::IDS_NOT_PROCESSED}, 0,
         {pipe, after}},
        {"done",
         [&] {
             doc->m_root.m_children.pop_back();
             doc->m_root.m_children.pop_back();
             prompt.AnswerModal(runDialog).AnswerMessage(IDYES);
         },
         {CBatchWizDoc::IDS_TARGET_EXISTS, CBatchWizDoc::IDS_RUN_DONE}, 1},
    };
    auto playing = CBatchTreeEntry::MakeFile(longFile);
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.Clear();
        c.arrange();
        // A preview plays at Start; it stops before anything else happens.
        ASSERT_EQ(doc->StartPreview(playing.get()), S_OK);
        ASSERT_TRUE(doc->IsPreviewRunning());
        page->OnNext();
        EXPECT_FALSE(doc->IsPreviewRunning());
        EXPECT_TRUE(Enabled(Page::kPreview));
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        for (const std::string& name : c.listed) EXPECT_NE(prompt.Asked().back().text.find(name), std::string::npos) << name;
        EXPECT_EQ(prompt.Unanswered(), 0);
        EXPECT_EQ(prompt.Remaining(), 0u);
        for (const auto& q : prompt.Asked()) shown += q.kind == ScriptedPrompt::Kind::Modal ? 1 : 0;
        EXPECT_EQ(mgr.closed, c.closed);
    }
    EXPECT_EQ(shown, 4);
    SF_INFO info{};
    SNDFILE* written = sf_open((dir + "/Out/a.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(written, nullptr);
    sf_close(written);
    EXPECT_EQ(info.samplerate, 22050) << "the rate set on the page";
    EXPECT_FALSE(fs::exists(dir + "/Out/b.wav"));
    EXPECT_FALSE(fs::exists(dir + "/Out/c.wav")) << "no source after the stop is processed";
    // Whenever the dialog was shown, the profile has the folder and the type.
    EXPECT_EQ(GetDocProfileString("General", "LastAudioDir"), dir + "/Out");
    EXPECT_EQ(GetDocProfileInt("General", "LastSaveFilter", 0), wav + 1);
    EXPECT_TRUE(fs::exists(dir + "/Out/a.wav"));
}

}  // namespace
}  // namespace batchtargetpagetest
