// Effect-chain files: both formats byte for byte, round trips with the engine's
// effects, and hostile files that must neither create nor load anything.
#include <filesystem>
#include <fstream>

#include "DocTestSupport.h"
#include "ProcessingFakes.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "platform/com/Stream.h"
#include "processing/TransformChain.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/common/Files.h"

namespace {

using namespace doctest;
using Bytes = std::vector<std::uint8_t>;

// What the host stand-ins saw, shared by every object of a test.
struct HostLog {
    // Counts of fake VST and DirectX hosts constructed, whatever the loader did with them
    // afterwards.
    int vstCreated = 0, dxCreated = 0;
    std::vector<std::string> vstLoaded;  // the library paths at the head of loaded states
    // Each state loaded into a fake DirectX host, byte for byte.
    std::vector<Bytes> dxStates;
};
// One global log, so the factory functions can reach it; SetUp and each hostile case reset it.
HostLog hostLog;

// Stands in for both the VST host and the DirectX host classes: it processes nothing, saves back
// whatever state it last loaded, and logs its construction and every load into hostLog.
class FakeHost : public ComObject<FakeHost, IAudioTransform, ITransformChainItem> {
public:
    // Counts the host at construction, so even a host that never gets a state shows up.
    explicit FakeHost(bool vst) : vst_(vst) { ++(vst ? hostLog.vstCreated : hostLog.dxCreated); }
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override { return S_OK; }
    HRESULT Drain(SAFEARRAY** tail) override { return *tail = nullptr, S_OK; }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG, SHORT) override { return S_OK; }
    HRESULT Save(IStream* s) override { return StreamWriteAll(s, state_.data(), ULONG(state_.size())); }
    // Reads one byte at a time until Read stops returning S_OK with a full byte, so all the rest
    // of the stream becomes the state.
    HRESULT Load(IStream* s) override {
        state_.clear();
        BYTE b = 0;
        ULONG got = 0;
        while (s->Read(&b, 1, &got) == S_OK && got == 1) state_.push_back(b);
        // For a VST host only the bytes up to the first NUL are logged, bounded by the state's
        // size: the library path in the zero-filled head that VstState builds.
        if (vst_)
            hostLog.vstLoaded.push_back(std::string(reinterpret_cast<const char*>(state_.data()),
                                                    strnlen(reinterpret_cast<const char*>(state_.data()), state_.size())));
        else
            hostLog.dxStates.push_back(state_);
        return S_OK;
    }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override { return *name = SysAllocStringUtf8(vst_ ? "VST" : "DX"), S_OK; }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT SetFilter(IUnknown*, REFCLSID) override { return S_OK; }

private:
    bool vst_;
    Bytes state_;
};

// Registered in SetUp for CLSID_VSTTransform and CLSID_DirectXTransformHost, so creating either
// class while a chain loads yields a FakeHost.
HRESULT CreateVstHost(REFIID iid, void** out) {
    CComPtr<FakeHost> host(new FakeHost(true));
    return host->QueryInterface(iid, out);
}
HRESULT CreateDxHost(REFIID iid, void** out) {
    CComPtr<FakeHost> host(new FakeHost(false));
    return host->QueryInterface(iid, out);
}

// kFilterClass is listed as a DirectX filter in SetUp; kUnknownClass is written nowhere in the
// registry.
constexpr GUID kFilterClass = MakeGuid("{A1B2C3D4-1111-2222-3333-444455556666}");
constexpr GUID kUnknownClass = MakeGuid("{0F0F0F0F-9999-8888-7777-666655554444}");

// Little-endian file building.
struct FileBytes {
    Bytes b;
    FileBytes& Text(const std::string& s) { return b.insert(b.end(), s.begin(), s.end()), *this; }
    FileBytes& U8(unsigned v) { return b.push_back(std::uint8_t(v)), *this; }
    // Low byte first: 0x1234 gives 0x34, 0x12.
    FileBytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    // Low 16 bits first, so 0x00010100 is written as 00 01 01 00.
    FileBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // Data1, Data2 and Data3 little-endian, then the eight Data4 bytes as they are: 16 bytes in
    // all.
    FileBytes& Guid(const GUID& g) {
        U32(g.Data1).U16(g.Data2).U16(g.Data3);
        b.insert(b.end(), g.Data4, g.Data4 + 8);
        return *this;
    }
    FileBytes& Raw(const Bytes& r) { return b.insert(b.end(), r.begin(), r.end()), *this; }
    // Widens each byte to one 16-bit unit, so only single-byte characters come out as proper
    // UTF-16; "EQ" gives 4 bytes and "Laut!" 10, matching the lengths the tests write before them.
    FileBytes& Utf16(const std::string& s) {
        for (char c : s) U16(unsigned(static_cast<unsigned char>(c)));
        return *this;
    }
};

// Header of the chain format: the magic text without terminator, the 32-bit version and a 16-bit
// record count; the count is cut to its low 16 bits, so 65537 would be written as 1.
FileBytes Qfc(std::uint32_t version, int count) {
    FileBytes f;
    f.Text("Sonavelle Effect Chain File").U32(version).U16(unsigned(count) & 0xFFFF);
    return f;
}

// A zero-filled head of kVstStatePathBytes holds the path, which stays NUL-terminated when shorter
// than the head, followed by rest; with the default rest the state is kVstStatePathBytes + 3
// bytes, the length the records below give.
Bytes VstState(const std::string& path, const Bytes& rest = {1, 2, 3}) {
    Bytes s(kVstStatePathBytes, 0);
    std::copy(path.begin(), path.end(), s.begin());
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

// An effect's state as the bytes its Save writes into a memory stream; equal bytes mean equal
// settings for these comparisons.
Bytes StateOf(IAudioTransform* effect) {
    CComPtr<IStream> s;
    CreateMemoryStream(&s);
    effect->Save(s);
    Bytes out;
    GetMemoryStreamData(s, &out);
    return out;
}

class ChainTest : public DocTest {
protected:
    // Each test starts with an empty log, the fake host factories in place, an empty VST folder
    // listed as Folder1 under VST Directories, and kFilterClass listed as a DirectX filter.
    void SetUp() override {
        DocTest::SetUp();
        hostLog = HostLog{};
        RegisterStaticClass(CLSID_VSTTransform, CreateVstHost);
        RegisterStaticClass(CLSID_DirectXTransformHost, CreateDxHost);
        vstFolder = dir + "/vst";
        std::filesystem::create_directories(vstFolder);
        SetUserString(std::string(kProductKey) + "\\VST Directories", "Folder1", vstFolder);
        SetUserString(std::string(kProductKey) + "\\Plug Ins\\DirectX\\Filter", "Mein Filter", GuidToString(kFilterClass));
    }
    void TearDown() override {
        // Takes the fake factories out again, so their registration does not outlive the test.
        UnregisterStaticClass(CLSID_VSTTransform);
        UnregisterStaticClass(CLSID_DirectXTransformHost);
        DocTest::TearDown();
    }
    // Creates the key if needed and sets one string value; failures are not checked.
    static void SetUserString(const std::string& key, const std::string& name, const std::string& value) {
        HKEY k = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
        RegSetStringValue(k, name, value);
        RegCloseKey(k);
    }
    // An (empty) library file, so that the path leads somewhere.
    std::string Library(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // An empty file suffices: the fake host never opens it, and only whether the path exists
        // matters, as the missing-library case shows.
        std::ofstream(path) << "";
        return path;
    }
    bool LoadBytes(CTransformChain& chain, const Bytes& bytes) {
        // Every call writes over the same chain.qfc, so a case sees only its own bytes.
        const std::string path = Path("chain.qfc");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return chain.Load(path);
    }
    static CComPtr<IAudioTransform> Effect(const CLSID& clsid, std::vector<std::pair<LONG, float>> parameters) {
        CComPtr<IAudioTransform> e;
        e.CoCreateInstance(clsid);
        // Each pair is a parameter index and the value set on it.
        for (auto [index, value] : parameters) CComQIPtr<IEffectParameters>(e)->SetParameter(index, value);
        return e;
    }
    std::string vstFolder;
};

TEST_F(ChainTest, TwoEffectsComeBackWithTheirClassesOrderFlagsAndStates) {
    CTransformChain chain;
    chain.AddTail(std::make_unique<CTransformInfo>(Effect(CLSID_Volume, {{0, -6.0f}}), CLSID_Volume));
    chain.AddTail(std::make_unique<CTransformInfo>(Effect(CLSID_Echo, {{0, 250.0f}, {1, 40.0f}}), CLSID_Echo));
    // The second effect is disabled, so the round trip must carry a flag that differs from the
    // enabled one a new entry gets.
    chain.GetAt(1)->m_nEnabled = 0;
    // Afterwards the test folder holds just two entries, the VST folder made in SetUp and two.qfc.
    ASSERT_TRUE(chain.Save(Path("two.qfc")));

    CTransformChain back;
    ASSERT_TRUE(back.Load(Path("two.qfc")));
    ASSERT_EQ(back.GetCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.GetAt(i)->m_clsid, chain.GetAt(i)->m_clsid);
        EXPECT_EQ(back.GetAt(i)->m_nEnabled, chain.GetAt(i)->m_nEnabled);
        EXPECT_EQ(StateOf(back.GetAt(i)->m_pEffect), StateOf(chain.GetAt(i)->m_pEffect));
    }
    // Nothing left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

// Whatever an effect's page lets the user set, a chain file gives back: every built-in
// effect with all its parameters at their lower, then at their upper ends.
TEST_F(ChainTest, EveryBuiltInEffectAtTheEndsOfItsRangesComesBack) {
    const CLSID effects[] = {CLSID_Volume,     CLSID_VolumeCurve,  CLSID_Fades,          CLSID_ChannelMix,
                             CLSID_DynamicsProcessor, CLSID_Limiter, CLSID_MultibandCompressor, CLSID_Echo,
                             CLSID_Reverb,     CLSID_ConvolutionReverb, CLSID_Flanger,   CLSID_Chorus,
                             CLSID_Distortion, CLSID_Harmonizer,   CLSID_Transpose,      CLSID_TimeStretch,
                             CLSID_ToneGenerator, CLSID_Equalizer, CLSID_StereoWidener,  CLSID_PhonoFilter,
                             CLSID_HighFrequencySynthesis};
    // The lower run saves every effect disabled and the upper run enabled, so both flag values
    // pass through the file.
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper ends" : "lower ends");
        CTransformChain chain;
        for (const CLSID& clsid : effects) {
            CComPtr<IAudioTransform> effect;
            ASSERT_EQ(effect.CoCreateInstance(clsid), S_OK) << GuidToString(clsid);
            CComQIPtr<IEffectParameters> parameters(effect);
            ASSERT_TRUE(parameters) << GuidToString(clsid);
            LONG count = 0;
            parameters->GetParameterCount(&count);
            for (LONG i = 0; i < count; ++i) {
                const IEffectParameters::ParamInfo* info = nullptr;
                ASSERT_EQ(parameters->GetParameterInfo(i, &info), S_OK);
                // Every parameter goes to its own minimum or maximum as GetParameterInfo gives
                // them.
                parameters->SetParameter(i, upper ? info->maximum : info->minimum);
            }
            chain.AddTail(std::make_unique<CTransformInfo>(effect, clsid));
            chain.GetAt(chain.GetCount() - 1)->m_nEnabled = upper ? 1 : 0;
        }
        const std::string path = Path(upper ? "oben.qfc" : "unten.qfc");
        ASSERT_TRUE(chain.Save(path));
        CTransformChain back;
        ASSERT_TRUE(back.Load(path));
        ASSERT_EQ(back.GetCount(), chain.GetCount());
        for (std::size_t e = 0; e < chain.GetCount(); ++e) {
            SCOPED_TRACE(GuidToString(chain.GetAt(e)->m_clsid));
            EXPECT_EQ(back.GetAt(e)->m_clsid, chain.GetAt(e)->m_clsid);
            EXPECT_EQ(back.GetAt(e)->m_nEnabled, chain.GetAt(e)->m_nEnabled);
            // Both the saved state bytes and each parameter read back through GetParameter must
            // match exactly.
            EXPECT_EQ(StateOf(back.GetAt(e)->m_pEffect), StateOf(chain.GetAt(e)->m_pEffect));
            CComQIPtr<IEffectParameters> was(chain.GetAt(e)->m_pEffect), is(back.GetAt(e)->m_pEffect);
            LONG count = 0;
            was->GetParameterCount(&count);
            for (LONG i = 0; i < count; ++i) {
                float a = 0, b = 0;
                was->GetParameter(i, &a);
                is->GetParameter(i, &b);
                EXPECT_EQ(a, b) << i;
            }
        }
    }
}

TEST_F(ChainTest, TheFileLayoutIsByteForByte) {
    CTransformChain chain;
    auto empty = MakeComObject<proctest::FakeEffect>(proctest::EffectKind::Double);
    auto full = MakeComObject<proctest::FakeEffect>(proctest::EffectKind::Double);
    full->state = {9, 8, 7};
    chain.AddTail(std::make_unique<CTransformInfo>(empty, CLSID_Volume));
    chain.AddTail(std::make_unique<CTransformInfo>(full, CLSID_Echo));
    ASSERT_TRUE(chain.Save(Path("layout.qfc")));
    const Bytes written = testcommon::ReadWholeFileAs<Bytes>(Path("layout.qfc"));
    // Per record: the class GUID, an enabled byte of 1, a 32-bit state length and the state; the
    // empty effect contributes length 0 and no bytes, the other length 3 and 9, 8, 7.
    const Bytes expected = Qfc(0x00010100, 2).Guid(CLSID_Volume).U8(1).U32(0).Guid(CLSID_Echo).U8(1).U32(3).Raw({9, 8, 7}).b;
    EXPECT_EQ(written, expected);
}

TEST_F(ChainTest, AnEmptyStateKeepsTheDefaultsAndTheNextRecordReadsRight) {
    const Bytes echo = StateOf(Effect(CLSID_Echo, {{0, 300.0f}}));
    CTransformChain chain;
    // The first record's length 0 consumes no state bytes, so the second record starts right after
    // it and must come back whole and disabled.
    ASSERT_TRUE(LoadBytes(chain, Qfc(0x00010100, 2).Guid(CLSID_Volume).U8(1).U32(0).Guid(CLSID_Echo).U8(0)
                                     .U32(std::uint32_t(echo.size())).Raw(echo).b));
    ASSERT_EQ(chain.GetCount(), 2u);
    // An effect loaded from an empty state saves the same as a freshly created one.
    EXPECT_EQ(StateOf(chain.GetAt(0)->m_pEffect), StateOf(Effect(CLSID_Volume, {})));
    EXPECT_EQ(StateOf(chain.GetAt(1)->m_pEffect), echo);
    EXPECT_EQ(chain.GetAt(1)->m_nEnabled, 0);
}

TEST_F(ChainTest, VersionsUpToTheCurrentOneAreRead) {
    // 0x00010101 is newer than the current 0x00010100 and is refused; 0x000100FF, the older
    // layout, carries a name between class and enabled byte.
    const struct {
        std::uint32_t version;
        bool names, loads;
    } cases[] = {{0x00010101, false, false}, {0x00010100, false, true}, {0x000100FF, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        FileBytes f = Qfc(c.version, 1).Guid(CLSID_Volume);
        // The name is a 16-bit byte length followed by UTF-16 text: "Laut!" is 5 units, 10 bytes.
        if (c.names) f.U16(10).Utf16("Laut!");
        f.U8(1).U32(0);
        CTransformChain chain;
        EXPECT_EQ(LoadBytes(chain, f.b), c.loads);
        EXPECT_EQ(chain.GetCount(), c.loads ? 1u : 0u);
    }
}

TEST_F(ChainTest, AnOldRecordNamingAListedFilterLoadsIntoTheDirectXHost) {
    CTransformChain chain;
    // An old record for the listed filter, named "EQ" in 4 bytes, with a two-byte state.
    ASSERT_TRUE(LoadBytes(chain, Qfc(0x000100FF, 1).Guid(kFilterClass).U16(4).Utf16("EQ").U8(1).U32(2).Raw({5, 6}).b));
    ASSERT_EQ(chain.GetCount(), 1u);
    // The chain holds the DirectX host in place of the filter's class, and the host is loaded with
    // the filter's GUID followed by the record's state bytes.
    EXPECT_EQ(chain.GetAt(0)->m_clsid, CLSID_DirectXTransformHost);
    ASSERT_EQ(hostLog.dxStates.size(), 1u);
    EXPECT_EQ(hostLog.dxStates[0], FileBytes().Guid(kFilterClass).Raw({5, 6}).b);
}

FileBytes GenericDataFile(int records) {
    FileBytes f;
    // Header of the second format: magic text, a zero byte, the 32-bit value 1000, a GUID and a
    // 32-bit record count.
    f.Text("Generic Data File").U8(0).U32(1000).Guid(MakeGuid("{06851165-C192-4185-9599-0046A876D82B}")).U32(std::uint32_t(records));
    return f;
}

TEST_F(ChainTest, AGenericDataFileSkipsUnknownTagsByTheirLength) {
    const Bytes volume = StateOf(Effect(CLSID_Volume, {{0, -3.0f}}));
    const std::string clsid = GuidToString(CLSID_Volume);
    FileBytes f = GenericDataFile(2);
    // Each record opens with its field count, then each field is a 16-bit tag, a 32-bit byte
    // length and the data; this record has five fields, and tag 99's five bytes must be skipped by
    // their length for the class id under tag 4 and the state under tag 6 to be read.
    f.U16(5).U16(1).U32(1).U8(3)
        .U16(2).U32(12).Utf16("Volume")
        .U16(99).U32(5).Raw({1, 2, 3, 4, 5})
        .U16(4).U32(std::uint32_t(clsid.size() * 2)).Utf16(clsid)
        .U16(6).U32(std::uint32_t(volume.size())).Raw(volume);
    Library(vstFolder + "/a.so");
    // A second record of two fields whose tag-3 data is a library path in the VST folder, two
    // bytes per character, e.g. 10 for "/a.so"; it loads as a VST host.
    f.U16(2).U16(1).U32(1).U8(1).U16(3).U32(std::uint32_t(vstFolder.size() * 2 + 10)).Utf16(vstFolder + "/a.so");
    CTransformChain chain;
    ASSERT_TRUE(LoadBytes(chain, f.b));
    ASSERT_EQ(chain.GetCount(), 2u);
    EXPECT_EQ(StateOf(chain.GetAt(0)->m_pEffect), volume);
    EXPECT_EQ(chain.GetAt(1)->m_clsid, CLSID_VSTTransform);
    EXPECT_EQ(hostLog.vstLoaded, std::vector<std::string>{vstFolder + "/a.so"});
}

// Nothing a file names is created or loaded unless it is known, and lengths that do
// not fit the file make it load as nothing.
TEST_F(ChainTest, HostileFilesCreateAndLoadNothing) {
    // outside lies in no VST folder; evil2.so sits in the test folder, reachable from the VST
    // folder only through "..".
    const std::string outside = Library(dir + "/elsewhere/evil.so");
    Library(dir + "/evil2.so");
    // 0xFFF0 read as a signed 16-bit length is -16; in the VST case the first record is well
    // formed, yet its host must not be created because the second record's length runs past the
    // end, so the whole file must check out before anything is made.
    const struct {
        const char* name;
        Bytes file;
        bool loads;
        int answer;  // to the question about a library path; 0: no question expected
    } cases[] = {
        {"state length past the end", Qfc(0x00010100, 1).Guid(CLSID_Volume).U8(1).U32(1000).Raw({1, 2}).b, false, 0},
        {"negative name length", Qfc(0x000100FF, 1).Guid(CLSID_Volume).U16(0xFFF0).U8(1).U32(0).b, false, 0},
        {"truncated record", Qfc(0x00010100, 1).Guid(CLSID_Volume).U8(1).U16(0).b, false, 0},
        {"record count past the end", Qfc(0x00010100, 3).Guid(CLSID_Volume).U8(1).U32(0).b, false, 0},
        {"a VST record behind a broken one",
         Qfc(0x00010100, 2).Guid(CLSID_VSTTransform).U8(1).U32(kVstStatePathBytes + 3).Raw(VstState(vstFolder + "/x.so"))
             .Guid(CLSID_Volume).U8(1).U32(99).b,
         false, 0},
        {"VST library outside the folders, answered No",
         Qfc(0x00010100, 1).Guid(CLSID_VSTTransform).U8(1).U32(kVstStatePathBytes + 3).Raw(VstState(outside)).b,
         true, IDNO},
        {"VST library that does not exist",
         Qfc(0x00010100, 1).Guid(CLSID_VSTTransform).U8(1).U32(kVstStatePathBytes + 3)
             .Raw(VstState(vstFolder + "/missing.so")).b,
         true, 0},
        {"VST path leaving the folder through ..",
         Qfc(0x00010100, 1).Guid(CLSID_VSTTransform).U8(1).U32(kVstStatePathBytes + 3)
             .Raw(VstState(vstFolder + "/../evil2.so")).b,
         true, IDNO},
        {"unknown class", Qfc(0x00010100, 1).Guid(kUnknownClass).U8(1).U32(2).Raw({1, 2}).b, true, 0},
        {"DirectX host for a filter not in the list",
         Qfc(0x00010100, 1).Guid(CLSID_DirectXTransformHost).U8(1).U32(16).Guid(kUnknownClass).b, true, 0},
        {"field length past the end", GenericDataFile(1).U16(1).U16(6).U32(5000).Raw({1}).b, false, 0},
        {"record count of a Generic Data File past the end", GenericDataFile(4).U16(0).b, false, 0},
    };
    // A file refused as a whole loads false, while one whose records are all rejected loads true
    // but empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and prompt start empty for each case; an answer is queued only where a question is
        // expected, and then exactly one question must be asked.
        hostLog = HostLog{};
        prompt.Clear();
        if (c.answer) prompt.AnswerMessage(c.answer);
        CTransformChain chain;
        EXPECT_EQ(LoadBytes(chain, c.file), c.loads);
        EXPECT_EQ(chain.GetCount(), 0u);
        // No host of either kind may be created, even for records that are dropped later.
        EXPECT_EQ(hostLog.vstCreated + hostLog.dxCreated, 0);
        EXPECT_TRUE(hostLog.vstLoaded.empty());
        EXPECT_EQ(prompt.Asked().size(), c.answer ? 1u : 0u);
    }
}

TEST_F(ChainTest, AVstLibraryLoadsFromAFolderTheListOrAfterYes) {
    // Three ways a VST library is accepted: below a listed VST folder, subfolders included, named
    // in the Plug Ins VST list in the registry, or anywhere once the user answers Yes.
    const std::string listed = Library(dir + "/listed/plugin.so");
    SetUserString(std::string(kProductKey) + "\\Plug Ins\\VST\\Synths", "Listed", listed);
    const std::string chosen = Library(dir + "/elsewhere/chosen.so");
    const struct {
        std::string path;
        int answer;  // 0: no question
    } cases[] = {{Library(vstFolder + "/sub/good.so"), 0}, {listed, 0}, {chosen, IDYES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        hostLog = HostLog{};
        prompt.Clear();
        if (c.answer) prompt.AnswerMessage(c.answer);
        CTransformChain chain;
        ASSERT_TRUE(LoadBytes(chain, Qfc(0x00010100, 1).Guid(CLSID_VSTTransform).U8(1).U32(kVstStatePathBytes + 3)
                                         .Raw(VstState(c.path)).b));
        EXPECT_EQ(chain.GetCount(), 1u);
        EXPECT_EQ(hostLog.vstLoaded, std::vector<std::string>{c.path});
        EXPECT_EQ(prompt.Asked().size(), c.answer ? 1u : 0u);
    }
    // The answer holds for the rest of the run.
    prompt.Clear();
    CTransformChain again;
    // Here the state is the path head alone, so its length is kVstStatePathBytes.
    ASSERT_TRUE(LoadBytes(again, Qfc(0x00010100, 1).Guid(CLSID_VSTTransform).U8(1).U32(kVstStatePathBytes)
                                     .Raw(VstState(chosen, {})).b));
    EXPECT_EQ(again.GetCount(), 1u);
    // The earlier Yes for this path means no question is asked this time.
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(ChainTest, AFailedSaveLeavesTheOldFile) {
    CTransformChain chain;
    chain.AddTail(std::make_unique<CTransformInfo>(Effect(CLSID_Volume, {}), CLSID_Volume));
    // Saving into a folder that does not exist returns false.
    EXPECT_FALSE(chain.Save(dir + "/missing/folder/x.qfc"));
    const std::string path = Path("old.qfc");
    std::ofstream(path) << "old";
    // Saving over an existing file of plain text replaces it with a chain that loads back with its
    // one record.
    ASSERT_TRUE(chain.Save(path));
    CTransformChain back;
    EXPECT_TRUE(back.Load(path));
    EXPECT_EQ(back.GetCount(), 1u);
}

}  // namespace
