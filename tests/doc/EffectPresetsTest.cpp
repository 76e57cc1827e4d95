// The apply dialog's presets on the headless host: small states in the registry, large
// ones in ".pre" files of the preset folder, the question before overwriting, the last
// settings stored by OK only, and registry values naming files outside the folder.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "DocTestSupport.h"
#include "common/PresetFailure.h"
#include "common/Registry.h"
#include "common/engine/VstHost.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/ProcessingDialogs.h"
#include "processing/ProcessingIds.h"
#include "tests/doc/ProcessingFakes.h"

namespace effectpresetstest {
namespace {

namespace fs = std::filesystem;
using doctest::DocTest;
using proctest::EffectKind;
using proctest::FakeEffect;

// The class id every dialog and CEffectPresets here is built with, so all of them read and write
// the one preset list under Key().
constexpr CLSID kFake = MakeGuid("{0D4F6A20-7E51-4B0C-8E33-51C7A9D0E611}");
// Value types as TypeOf reports them: the first test shows a 256-byte state kept as a binary value
// and a 257-byte one as a string value holding its file's path.
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;

// Each test starts with a new effect whose `state` bytes are what a preset saves and what loading
// one puts back, so a test sees exactly what was stored or loaded.
class PresetTest : public DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        effect = MakeComObject<FakeEffect>(EffectKind::Double);
    }
    // The per-user key holding the presets of kFake; TypeOf, PathOf and SetPath go to its values
    // directly, past the dialog, to check or bend what the dialog stored.
    std::string Key() const { return "Software\\DirectShow\\Presets\\" + GuidToString(kFake); }
    // The dialog of a chain record (no document), made and initialised headless.
    std::unique_ptr<CApplyTransformDlg> Open(bool loadLast = false) {
        // A null document and an empty section make the dialog a chain record's; with loadLast
        // true the dialog puts the settings last stored by OK into the effect while it is created,
        // as OkStoresTheLastSettingsCancelDoesNot relies on.
        auto dialog = std::make_unique<CApplyTransformDlg>(nullptr, CSection(0, 0), 0, effect, loadLast, kFake);
        EXPECT_TRUE(dialog->Create(CApplyTransformDlg::IDD_SETTINGS));
        return dialog;
    }
    // The answers are queued before the command because the add dialog and the overwrite question
    // run modally inside SendMessage; `answer` is only needed when the name already exists, and
    // zero queues nothing.
    void Add(CApplyTransformDlg& dialog, const std::string& name, int answer = 0) {
        prompt.AnswerModal([name](CDialog& d) {
            static_cast<CAddPresetDlg&>(d).m_strName = name;
            return IDOK;
        });
        if (answer) prompt.AnswerMessage(answer);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CApplyTransformDlg::kAddPreset, 0));
    }
    // Same order as Add: the chosen name is scripted first, then the remove command runs the
    // dialog that uses it.
    void Remove(CApplyTransformDlg& dialog, const std::string& name) {
        prompt.AnswerModal([name](CDialog& d) {
            static_cast<CRemovePresetDlg&>(d).m_strChosen = name;
            return IDOK;
        });
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CApplyTransformDlg::kRemovePreset, 0));
    }
    // Zero when the value is absent, so a result of 0 means no preset of that name is stored.
    DWORD TypeOf(const std::string& name) {
        CRegistry key;
        key.Open(HKEY_CURRENT_USER, Key(), true);
        return key.ValueExists(name) ? key.GetValueType(name) : 0;
    }
    std::string PathOf(const std::string& name) {
        CRegistry key;
        key.Open(HKEY_CURRENT_USER, Key(), true);
        return key.GetString(name, {});
    }
    // Writes the value straight into the registry, so a preset can be made to name any path, as
    // the outside-the-folder test needs.
    void SetPath(const std::string& name, const std::string& path) {
        CRegistry key;
        key.Open(HKEY_CURRENT_USER, Key(), false);
        key.SetString(name, path);
    }
    static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }
    static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing or unreadable file gives 0, the same as an empty file, so tests that care whether
    // a file is gone check fs::exists instead.
    static std::uintmax_t SizeOf(const std::string& path) {
        std::error_code ec;
        const auto n = fs::file_size(path, ec);
        return ec ? 0 : n;
    }
    // The combo's texts in list order; a missing combo gives an empty list.
    std::vector<std::string> Entries(CApplyTransformDlg& dialog) {
        std::vector<std::string> out;
        CWnd* combo = dialog.GetDlgItem(CApplyTransformDlg::kPresets);
        for (int i = 0; combo && i < combo->GetCount(); ++i) out.push_back(combo->GetLBText(i));
        return out;
    }

    CComPtr<FakeEffect> effect;
};

TEST_F(PresetTest, SmallStatesGoToTheRegistryLargeOnesToFilesInTheFolder) {
    auto dialog = Open();
    struct Case {
        std::size_t bytes;
        DWORD type;
    };
    // 256 and 257 bytes sit on either side of the point where a preset moves from an inline binary
    // value to a file named by a string value.
    for (const Case& c : {Case{256, kRegBinary}, Case{257, kRegSz}}) {
        const std::string name = "n" + std::to_string(c.bytes);
        effect->state.assign(c.bytes, 0x5A);
        Add(*dialog, name);
        EXPECT_EQ(TypeOf(name), c.type) << c.bytes;
    }
    // The n257 value is a path inside the preset folder ending in ".pre", and the file's size
    // equals the 257 state bytes exactly.
    const std::string file = PathOf("n257");
    EXPECT_TRUE(CEffectPresets::IsInsidePresetFolder(file)) << file;
    EXPECT_EQ(fs::path(file).extension(), ".pre");
    EXPECT_EQ(SizeOf(file), 257u);
    // User presets carry the "[Benutzer] " prefix and are listed in the order they were added.
    EXPECT_EQ(Entries(*dialog), (std::vector<std::string>{"[Benutzer] n256", "[Benutzer] n257"}));

    // Choosing an entry loads it.
    effect->state.clear();
    // Index 1 is n257, so loading it must read the file back; the CBN_SELCHANGE is sent as the
    // combo itself would send it.
    dialog->GetDlgItem(CApplyTransformDlg::kPresets)->SetCurSel(1);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CApplyTransformDlg::kPresets, CBN_SELCHANGE));
    EXPECT_EQ(effect->state, Bytes(257, 0x5A));

    // Removing deletes both the registry value and the file it names.
    Remove(*dialog, "n257");
    EXPECT_EQ(TypeOf("n257"), 0u);
    EXPECT_FALSE(fs::exists(file));
    dialog->DestroyWindow();
}

TEST_F(PresetTest, AnExistingNameIsAskedAboutAndNoKeepsTheOldValue) {
    auto dialog = Open();
    effect->state = {1, 2, 3};
    Add(*dialog, "x");
    effect->state = {9};
    // Only this second add asks the question, the first asked nothing; IDNO leaves the stored
    // bytes {1, 2, 3}, read back below through a separate CEffectPresets, past the dialog.
    Add(*dialog, "x", IDNO);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_PRESET_EXISTS});
    effect->state.clear();
    CEffectPresets presets(effect, kFake);
    EXPECT_TRUE(presets.LoadPreset(presets.GetBaseKey(), "x"));
    EXPECT_EQ(effect->state, (std::vector<BYTE>{1, 2, 3}));
    effect->state = {9};
    // IDYES replaces the value in place, so loading the same name now gives {9}.
    Add(*dialog, "x", IDYES);
    presets.LoadPreset(presets.GetBaseKey(), "x");
    EXPECT_EQ(effect->state, std::vector<BYTE>{9});
    dialog->DestroyWindow();
}

TEST_F(PresetTest, OkStoresTheLastSettingsCancelDoesNot) {
    effect->state = {7, 7};
    {
        auto dialog = Open();
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
        dialog->DestroyWindow();
    }
    effect->state.clear();
    // Creating the dialog is enough to load the last settings, so it is destroyed at once; an
    // empty state means Cancel left nothing stored.
    Open(true)->DestroyWindow();
    EXPECT_TRUE(effect->state.empty()) << "Cancel stored nothing";
    effect->state = {7, 7};
    {
        auto dialog = Open();
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        dialog->DestroyWindow();
    }
    effect->state.clear();
    Open(true)->DestroyWindow();
    EXPECT_EQ(effect->state, (std::vector<BYTE>{7, 7}));
}

// Overwriting a preset kept in a file through the dialog, a store failing (a full disk,
// here a file size limit): the old preset stays whole and named, no part of the new one is
// left, and the dialog says why.
TEST_F(PresetTest, AFailedOverwriteKeepsTheOldPresetAndSaysWhy) {
    // `limit` is a soft RLIMIT_FSIZE for this process: 100 is below the preset's 400 bytes, so its
    // file cannot be written; 450 lets the file through, but the hive, grown past 450 bytes below,
    // cannot be rewritten.
    struct Case {
        const char* what;
        rlim_t limit;  // bytes any file may grow to while the preset is stored
    };
    // The new preset's 400 bytes, or the hive naming its file, which is the larger.
    const Case cases[] = {{"the preset's file cannot be written", 100}, {"the hive cannot take its name", 450}};
    {
        // Other settings, so that the hive is larger than the new preset.
        std::vector<std::uint8_t> other(2048);
        // 2048 bytes under another key make the hive file larger than either limit; the ASSERT_GT
        // in each case checks this.
        for (std::size_t i = 0; i < other.size(); ++i) other[i] = std::uint8_t(i * 37 + i / 7);
        CRegistry key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Test", false), 0);
        ASSERT_EQ(key.SetBinary("Andere", other.data(), DWORD(other.size())), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = Open();
        effect->state.assign(400, 0x11);
        // The first store of the 400 bytes of 0x11 must land in a file; IDYES is used only if
        // "gross" is still stored, and prompt.Clear below drops an unused answer along with the
        // messages recorded so far.
        Add(*dialog, "gross", IDYES);
        const std::string old = PathOf("gross");
        ASSERT_EQ(SizeOf(old), 400u);
        ASSERT_GT(SizeOf(RegHivePath(Hive::CurrentUser)), c.limit);
        // Counted before the failing store, so a partial file left in the folder would change the
        // count.
        const auto filesBefore = std::distance(fs::directory_iterator(CEffectPresets::PresetFolder()), {});
        prompt.Clear();
        effect->state.assign(400, 0x22);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // A process over its file-size limit gets SIGXFSZ, which by default ends it; ignoring the
        // signal makes the oversized write fail with an error the preset code must handle.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Add(*dialog, "gross", IDYES);
        // The limit and handler go back before any check, so reloading the registry and the later
        // stores can write again.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        RegResetForTesting();  // what the hive file holds, not what memory does
        // After the failure the name still points to the old file, the old bytes load, the folder
        // holds no extra file, and a second message explains the failure after the overwrite
        // question.
        EXPECT_EQ(PathOf("gross"), old);
        effect->state.clear();
        CEffectPresets presets(effect, kFake);
        EXPECT_TRUE(presets.LoadPreset(presets.GetBaseKey(), "gross"));
        EXPECT_EQ(effect->state, Bytes(400, 0x11));
        EXPECT_EQ(std::distance(fs::directory_iterator(CEffectPresets::PresetFolder()), {}), filesBefore);
        EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_PRESET_EXISTS, IDS_PRESET_NOT_SAVED}));
        EXPECT_EQ(prompt.Asked().back().text,
                  "Die Voreinstellung „gross“ konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend "
                  "Speicherplatz frei. Die gespeicherten Voreinstellungen bleiben, wie sie waren.");
        // Stored, the new one takes the old one's place, without a word.
        prompt.Clear();
        // With no limit the overwrite succeeds quietly: the old file is deleted and the new one
        // replaces it, so the file count is unchanged.
        effect->state.assign(400, 0x33);
        Add(*dialog, "gross", IDYES);
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_PRESET_EXISTS});
        EXPECT_FALSE(fs::exists(old));
        effect->state.clear();
        EXPECT_TRUE(presets.LoadPreset(presets.GetBaseKey(), "gross"));
        EXPECT_EQ(effect->state, Bytes(400, 0x33));
        EXPECT_EQ(std::distance(fs::directory_iterator(CEffectPresets::PresetFolder()), {}), filesBefore);
        // Removed so that in the next case the first Add of "gross" finds no existing name.
        Remove(*dialog, "gross");
        dialog->DestroyWindow();
    }
}

// Three ways a stored path can leave the preset folder, each tried in turn: an absolute path, a
// path climbing out with "..", and a link inside the folder pointing out.
TEST_F(PresetTest, ValuesNamingFilesOutsideTheFolderAreNeitherReadOverwrittenNorDeleted) {
    const std::string outside = Path("outside.pre");
    const std::string folder = CEffectPresets::PresetFolder();
    const std::string link = folder + "/link.pre";
    std::error_code ec;
    // A stale link from an earlier run is removed first; the link is made before its target
    // exists, and WriteBytes creates the target next.
    fs::remove(link, ec);
    fs::create_symlink(outside, link, ec);
    ASSERT_FALSE(ec) << ec.message();
    WriteBytes(outside, {});
    // Up and out of the folder with "..", to the same file.
    const std::string dotted = folder + "/" + fs::relative(outside, folder).string();
    ASSERT_NE(dotted.find(".."), std::string::npos);
    const std::vector<std::string> paths = {outside, dotted, link};
    CEffectPresets presets(effect, kFake);
    auto dialog = Open();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The outside file is rewritten each round, so every path starts from the same 300 bytes.
        WriteBytes(outside, Bytes(300, 0x11));
        SetPath("p", path);
        effect->state.clear();
        // Loading through a path outside the folder fails and leaves the state untouched.
        EXPECT_FALSE(presets.LoadPreset(presets.GetBaseKey(), "p"));
        EXPECT_TRUE(effect->state.empty());
        effect->state.assign(400, 0x22);
        // Overwriting "p" must write the 400 bytes to a new file inside the folder and point the
        // value at it, never writing through the outside path.
        Add(*dialog, "p", IDYES);
        EXPECT_EQ(SizeOf(outside), 300u) << "not overwritten";
        const std::string written = PathOf("p");
        EXPECT_NE(written, path);
        EXPECT_TRUE(CEffectPresets::IsInsidePresetFolder(written));
        EXPECT_EQ(SizeOf(written), 400u);
        // The new file is deleted and the value pointed outside again, so Remove faces the outside
        // path and must drop only the registry value.
        fs::remove(written, ec);
        SetPath("p", path);
        Remove(*dialog, "p");
        EXPECT_EQ(TypeOf("p"), 0u);
        EXPECT_TRUE(fs::exists(outside)) << "not deleted";
    }
    dialog->DestroyWindow();
    // The link lives in the preset folder, not in the test's scratch folder, so TearDown would not
    // remove it.
    fs::remove(link, ec);
}

// An effect with built-in programs: a VST plug-in's (programs named or not) or an
// effect's static presets. It records which one was chosen.
class RomEffect : public ComObject<RomEffect, IAudioTransform, IVSTTransform, IStaticFilterPreset> {
public:
    // `vst` decides which of the two preset interfaces the object answers; `names` serve both as
    // VST program names and as static preset names.
    RomEffect(bool vst, std::vector<std::string> names) : vst_(vst), names_(std::move(names)) {}
    // Answering only one preset interface means the dialog can reach the built-in entries by one
    // path only in each case.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Only one of the two preset interfaces is answered, as real effects do.
        if ((iid == __uuidof(IVSTTransform) && !vst_) || (iid == __uuidof(IStaticFilterPreset) && vst_)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, out);
    }
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override { return S_OK; }
    HRESULT Drain(SAFEARRAY** tail) override { return *tail = nullptr, S_OK; }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG, SHORT) override { return S_OK; }
    HRESULT Save(IStream*) override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override { return *name = SysAllocStringUtf8("ROM"), S_OK; }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }

    HRESULT LoadVST(BSTR) override { return S_OK; }
    HRESULT GetVSTEffect(IUnknown**) override { return E_NOTIMPL; }
    // Both counts come from `names`; GetProgramName uses at(), so an index outside the list throws
    // instead of reading past it.
    HRESULT GetProgramCount(LONG* count) override { return *count = LONG(names_.size()), S_OK; }
    HRESULT GetProgramName(LONG index, BSTR* name) override {
        *name = SysAllocStringUtf8(names_.at(std::size_t(index)));
        return S_OK;
    }
    HRESULT RenameProgram(BSTR) override { return E_NOTIMPL; }
    HRESULT SaveProgram(BSTR) override { return E_NOTIMPL; }
    HRESULT LoadProgram(BSTR) override { return E_NOTIMPL; }
    HRESULT SaveBank(BSTR) override { return E_NOTIMPL; }
    HRESULT LoadBank(BSTR) override { return E_NOTIMPL; }
    // SetProgram and SelectPreset both record the index in `chosen`, so one check covers both
    // kinds of effect.
    HRESULT SetProgram(LONG index) override { return chosen = index, S_OK; }
    HRESULT GetPlugID(LONG* id) override { return *id = 0x52414D31, S_OK; }
    HRESULT SetCurrentEffect(LONG) override { return E_NOTIMPL; }
    HRESULT GetEffectCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetEffectInfo(LONG, LONG*, BSTR*) override { return E_NOTIMPL; }

    HRESULT GetPresetCount(LONG* count) override { return *count = LONG(names_.size()), S_OK; }
    // Copies at most kPresetNameChars - 1 UTF-16 units and always ends with a zero, so the
    // 120-character name in the last case comes back as kPresetNameChars - 1 characters.
    HRESULT GetPresetName(LONG index, LPOLESTR buffer) override {
        const std::u16string text = win::Utf8ToUtf16Replacing(names_.at(std::size_t(index)));
        std::size_t i = 0;
        for (; i < text.size() && i + 1 < std::size_t(kPresetNameChars); ++i) buffer[i] = OLECHAR(text[i]);
        buffer[i] = 0;
        return S_OK;
    }
    HRESULT SelectPreset(LONG index) override { return chosen = index, S_OK; }

    // -1 until one of the two select calls arrives.
    LONG chosen = -1;

private:
    bool vst_;
    std::vector<std::string> names_;
};

TEST_F(PresetTest, BuiltInProgramsComeFirstAsRomEntriesAndChoosingOneSelectsIt) {
    struct Case {
        const char* what;
        bool vst;
        std::vector<std::string> names;
        std::vector<std::string> shown;
    };
    // An unnamed VST program is shown by its 1-based number, so index 1 gives "2 initialisieren";
    // with no programs only the user preset is listed.
    const Case cases[] = {
        {"VST, second program unnamed", true, {"Warm", "", "Hell"},
         {"[ROM] Warm", "[ROM] 2 initialisieren", "[ROM] Hell", "[Benutzer] Eigen"}},
        {"VST without programs", true, {}, {"[Benutzer] Eigen"}},
        {"static presets", false, {"Klein", std::string(120, 'x')},
         {"[ROM] Klein", "[ROM] " + std::string(std::size_t(kPresetNameChars - 1), 'x'), "[Benutzer] Eigen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<RomEffect> rom(new RomEffect(c.vst, c.names));
        IAudioTransform* object = rom;
        CEffectPresets presets(object, kFake);
        // A user preset stored first shows that ROM entries come before every user entry.
        ASSERT_EQ(presets.SavePreset(presets.GetBaseKey(), "Eigen", true), S_OK);
        CApplyTransformDlg dialog(nullptr, CSection(0, 0), 0, object, false, kFake);
        ASSERT_TRUE(dialog.Create(CApplyTransformDlg::IDD_SETTINGS));
        EXPECT_EQ(Entries(dialog), c.shown);
        EXPECT_EQ(dialog.GetBuiltInPresetCount(), int(c.names.size()));
        if (!c.names.empty()) {
            // The last ROM entry sits at combo index names.size() - 1 because ROM entries come
            // first; getting the same index in `chosen` shows combo positions map one to one onto
            // program indexes.
            dialog.GetDlgItem(CApplyTransformDlg::kPresets)->SetCurSel(int(c.names.size()) - 1);
            dialog.OnPresetSelected();
            EXPECT_EQ(rom->chosen, LONG(c.names.size()) - 1);
        }
        dialog.DestroyWindow();
    }
}

}  // namespace
}  // namespace effectpresetstest
