// The saved state, program and bank files: layouts, round trips, and refusal of
// malformed input before the plug-in hears of it.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "VstTestSupport.h"
#include "tests/common/Files.h"

namespace {

using namespace vsttest;
using Bytes = std::vector<uint8_t>;

CComPtr<plugwell::CVSTTransform> Loaded(const std::string& variant) {
    auto t = NewTransform();
    EXPECT_EQ(t->LoadVST(CComBSTR(Plugin(variant))), S_OK);
    return t;
}

// The stream is read back even when Save fails, so a refused save shows as an empty byte vector
// alongside the returned HRESULT.
Bytes SaveState(IAudioTransform* t, HRESULT* hr = nullptr) {
    CComPtr<IStream> stream;
    CreateMemoryStream(&stream);
    HRESULT r = t->Save(stream);
    if (hr) *hr = r;
    Bytes data;
    GetMemoryStreamData(stream, &data);
    return data;
}

HRESULT LoadState(IAudioTransform* t, const Bytes& data) {
    CComPtr<IStream> stream;
    CreateMemoryStream(&stream, data.data(), data.size());
    return t->Load(stream);
}

// Copies four bytes in host order, so the saved state's counts read correctly only where that
// order is little-endian.
int32_t Le32(const Bytes& b, std::size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Writes the most significant byte first, matching the big-endian fields of program and bank
// files; 0x41424344 becomes the bytes 41 42 43 44.
void PutBe32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// Every parameter of every program, read through the record.
std::vector<float> AllValues(IVSTTransform* t) {
    // Values come program by program, three per program for the gain plug-in, so two programs give
    // six floats in program-major order.
    vst::AEffect* e = EffectOf(t);
    std::vector<float> values;
    intptr_t current = e->dispatcher(e, vst::effGetProgram, 0, 0, nullptr, 0);
    for (int p = 0; p < e->numPrograms; ++p) {
        e->dispatcher(e, vst::effSetProgram, 0, p, nullptr, 0);
        for (int i = 0; i < e->numParams; ++i) values.push_back(e->getParameter(e, i));
    }
    // Restores the program that was current, so collecting the values leaves the record as it
    // found it and comparisons stay repeatable.
    e->dispatcher(e, vst::effSetProgram, 0, current, nullptr, 0);
    return values;
}
void SetValue(IVSTTransform* t, int index, float v) { EffectOf(t)->setParameter(EffectOf(t), index, v); }

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST_F(VstTest, StateLayoutsHaveTheirSizes) {
    auto gain = Loaded("gain");
    Bytes state = SaveState(gain);
    // The state is laid out as 260 bytes of path, three 32-bit counts at 260, 264 and 268, then 37
    // bytes per program (a 25-byte name and three floats); 272 + 2 × 37 = 346.
    ASSERT_EQ(state.size(), 346u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.data())), Plugin("gain"));
    EXPECT_EQ(Le32(state, 260), 2);
    EXPECT_EQ(Le32(state, 264), 3);
    EXPECT_EQ(Le32(state, 268), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.data() + 272)), "Programm 1");
    float second;
    // Program 2's record starts at 272 + 37, and its values follow its 25-byte name.
    std::memcpy(&second, state.data() + 272 + 37 + 25, 4);
    EXPECT_EQ(second, 0.75f);  // program 2's first value

    auto chunks = Loaded("chunks");
    Bytes chunkState = SaveState(chunks);
    ASSERT_EQ(chunkState.size(), 1264u);
    // A chunk plug-in's state holds the bank chunk from offset 264 on; its bytes past the values
    // follow i × 7 truncated to a byte, so byte 999 is 6993 mod 256 = 81.
    EXPECT_EQ(chunkState[264 + 999], static_cast<uint8_t>(999 * 7));
}

TEST_F(VstTest, StateRestoresIntoAFreshObject) {
    for (const char* variant : {"gain", "chunks"}) {
        auto t = Loaded(variant);
        // Changes fall in both programs: two values of program 0, then one of program 1 after
        // switching, so a restore must carry every program and the current one.
        SetValue(t, 0, 0.125f);
        SetValue(t, 2, 0.9f);
        ASSERT_EQ(t->SetProgram(1), S_OK);
        SetValue(t, 1, 0.3f);
        Bytes state = SaveState(t);

        auto fresh = NewTransform();
        auto page = MakeComObject<CountingPage>();
        // The connected page counts show commands, so a successful load must tell the page to show
        // exactly once.
        fresh->Connect(page->GetUnknown(), nullptr);
        ClearPluginLog(variant);
        ASSERT_EQ(LoadState(fresh, state), S_OK) << variant;
        EXPECT_EQ(AllValues(fresh), AllValues(t)) << variant;
        EXPECT_EQ(page->shows, 1) << variant;
        if (std::string(variant) == "chunks") {
            // The chunk is handed over in a single bank call, index 0, with all 1000 bytes.
            EXPECT_EQ(CountLines(PluginLog(variant), "chunk 0 1000"), 1) << PluginLog(variant);
        } else {
            LONG program = -1;
            // The saved current program (1) must be current again after loading.
            EXPECT_EQ(EffectOf(fresh)->dispatcher(EffectOf(fresh), vst::effGetProgram, 0, 0, nullptr, 0), 1);
            (void)program;
        }
        fresh->Disconnect(page->GetUnknown());
    }
}

TEST_F(VstTest, SettingsOfAPluginWithoutProgramsAreKept) {
    auto t = Loaded("noprograms");
    SetValue(t, 0, 0.2f);
    SetValue(t, 2, 0.7f);
    Bytes state = SaveState(t);
    // With no programs the state still holds one 37-byte record for the current settings.
    EXPECT_EQ(state.size(), 272u + 37u);
    ASSERT_EQ(t->SaveBank(CComBSTR(File("bank"))), S_OK);
    // The middle value is the plug-in's untouched default for parameter 1.
    const std::vector<float> saved = {0.2f, 0.25f, 0.7f};
    auto fresh = NewTransform();
    ASSERT_EQ(LoadState(fresh, state), S_OK);
    vst::AEffect* e = EffectOf(fresh);
    EXPECT_EQ((std::vector<float>{e->getParameter(e, 0), e->getParameter(e, 1), e->getParameter(e, 2)}), saved);
    SetValue(fresh, 0, 0.9f);
    // SaveBank was given "bank" and wrote "bank.fxb", so the extension is added on save.
    ASSERT_EQ(fresh->LoadBank(CComBSTR(File("bank.fxb"))), S_OK);
    EXPECT_EQ(e->getParameter(e, 0), 0.2f);
}

TEST_F(VstTest, MalformedStatesAreRefusedUntouched) {
    auto source = Loaded("gain");
    const Bytes good = SaveState(source);
    auto otherName = good;
    std::string other = std::string(PLUGTEST_DIR) + "/plugtest-delay.so";
    // The path field is zeroed before another library's path is copied in, so the string stays
    // terminated within 260 bytes.
    std::memset(otherName.data(), 0, 260);
    std::memcpy(otherName.data(), other.data(), other.size());
    auto noZero = good;
    // All 260 path bytes are non-zero, so the path has no terminator inside its field.
    std::memset(noZero.data(), 'a', 260);
    auto bigCounts = good;
    // Bytes 264 and 265 read little-endian as 0x03E8, that is 1000 parameters, far more than the
    // 346 bytes can hold.
    bigCounts[264] = 0xE8;  // 1000 parameters
    bigCounts[265] = 0x03;
    auto negative = good;
    // 0xFFFFFFFF reads as −1 programs.
    std::memset(negative.data() + 260, 0xFF, 4);
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"path only", Bytes(good.begin(), good.begin() + 260)},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
        {"counts beyond the data", bigCounts},
        {"negative program count", negative},
        {"no end to the path", noZero},
        {"another library", otherName},
    };
    for (const Case& c : cases) {
        auto t = Loaded("gain");
        // A changed value makes the before-and-after comparison notice whether a refused load
        // overwrote anything.
        SetValue(t, 0, 0.01f);
        std::vector<float> before = AllValues(t);
        ClearPluginLog("gain");
        EXPECT_EQ(LoadState(t, c.data), E_FAIL) << c.what;
        EXPECT_EQ(AllValues(t), before) << c.what;
        // No "rename" line means no program name reached the plug-in before the state was refused.
        EXPECT_EQ(PluginLog("gain").find("rename"), std::string::npos) << c.what;
    }
}

TEST_F(VstTest, StatesNamingLibrariesElsewhereLoadNothing) {
    auto t = Loaded("gain");
    Bytes state = SaveState(t);
    // Only the private folder is now a VST folder, so the library named in the state lies outside
    // every allowed folder.
    SetVstFolders({folder_});
    auto fresh = NewTransform();
    EXPECT_EQ(LoadState(fresh, state), E_ACCESSDENIED);
    LONG count = 0;
    // The refused state left no plug-in loaded, so program queries fail.
    EXPECT_EQ(fresh->GetProgramCount(&count), E_FAIL);
}

TEST_F(VstTest, PathsTooLongForTheStateAreNotSaved) {
    std::string deep = folder_;
    while (deep.size() < 300) deep += "/" + std::string(40, 'd');
    // Segments of 41 characters are added until the path is at least 300 characters, longer than
    // the state's 260-byte path field.
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(Plugin("gain"), deep + "/long.so");
    // Loading succeeds because the deep folder lies below the allowed folder.
    SetVstFolders({folder_});
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(deep + "/long.so")), S_OK);
    HRESULT hr = S_OK;
    // A path that cannot fit the field writes nothing to the stream and returns E_FAIL.
    EXPECT_TRUE(SaveState(t, &hr).empty());
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(VstTest, ProgramAndBankFilesRoundTrip) {
    struct Case {
        const char* variant;
        bool bank;
        // Expected file sizes: a 56-byte program header plus three 4-byte values, a 156-byte bank
        // header plus one such record per program, and 60- and 160-byte chunk headers followed by
        // the plug-in's 100- or 1000-byte chunk.
        std::size_t size;
    } cases[] = {
        {"gain", false, 56 + 12},
        {"gain", true, 156 + 2 * (56 + 12)},
        {"chunks", false, 60 + 100},
        {"chunks", true, 160 + 1000},
    };
    for (const Case& c : cases) {
        auto t = Loaded(c.variant);
        ASSERT_EQ(t->SetProgram(1), S_OK);
        SetValue(t, 0, 0.375f);
        std::vector<float> saved = AllValues(t);
        CComBSTR path(File(c.bank ? "bank" : "preset"));
        ASSERT_EQ(c.bank ? t->SaveBank(path) : t->SaveProgram(path), S_OK) << c.variant;
        const std::string written = File(c.bank ? "bank.fxb" : "preset.fxp");
        EXPECT_EQ(testcommon::ReadWholeFileAs<Bytes>(written).size(), c.size) << c.variant;
        // After a bank the current program is the one before.
        EXPECT_EQ(EffectOf(t)->dispatcher(EffectOf(t), vst::effGetProgram, 0, 0, nullptr, 0), 1);

        // Overwriting a value after saving proves that the load, not the unchanged object, brings
        // back the saved values.
        SetValue(t, 0, 0.9f);
        CComBSTR read(written);
        ASSERT_EQ(c.bank ? t->LoadBank(read) : t->LoadProgram(read), S_OK) << c.variant;
        EXPECT_EQ(AllValues(t), saved) << c.variant << (c.bank ? " bank" : " program");
    }
}

TEST_F(VstTest, SavedFilesGetTheirExtension) {
    struct Case {
        const char* given;
        const char* written;
    } cases[] = {{"preset", "preset.fxp"}, {"upper.FXP", "upper.FXP"}, {"mixed.fXp", "mixed.fXp"},
                 {"bank.fxb", "bank.fxb.fxp"}};
    auto t = Loaded("gain");
    for (const Case& c : cases) {
        ASSERT_EQ(t->SaveProgram(CComBSTR(File(c.given))), S_OK);
        EXPECT_TRUE(std::filesystem::exists(File(c.written))) << c.given;
    }
    // A folder that does not exist makes the save fail rather than create it.
    EXPECT_EQ(t->SaveProgram(CComBSTR(folder_ + "/missing/x")), E_FAIL);
}

TEST_F(VstTest, MalformedProgramAndBankFilesChangeNothing) {
    auto t = Loaded("gain");
    ASSERT_EQ(t->SaveProgram(CComBSTR(File("p"))), S_OK);
    ASSERT_EQ(t->SaveBank(CComBSTR(File("b"))), S_OK);
    auto chunks = Loaded("chunks");
    ASSERT_EQ(chunks->SaveProgram(CComBSTR(File("cp"))), S_OK);
    ASSERT_EQ(chunks->SaveBank(CComBSTR(File("cb"))), S_OK);
    const Bytes program = testcommon::ReadWholeFileAs<Bytes>(File("p.fxp")), bank = testcommon::ReadWholeFileAs<Bytes>(File("b.fxb"));
    const Bytes chunkProgram = testcommon::ReadWholeFileAs<Bytes>(File("cp.fxp")), chunkBank = testcommon::ReadWholeFileAs<Bytes>(File("cb.fxb"));

    // Takes the bytes by value, so each case gets its own altered copy and the saved originals
    // stay intact.
    auto with = [](Bytes b, std::size_t at, uint32_t v) {
        PutBe32(b, at, v);
        return b;
    };
    struct Case {
        const char* what;
        const char* variant;
        bool bank;
        Bytes data;
    } cases[] = {
        {"empty", "gain", false, {}},
        {"short", "gain", false, Bytes(program.begin(), program.begin() + 11)},
        {"wrong chunk magic", "gain", false, with(program, 0, 0x41424344)},
        {"wrong form magic", "gain", false, with(program, 8, vst::kProgramChunkMagic)},
        {"another plug-in", "gain", false, with(program, 16, 0x12345678)},
        {"more values than data", "gain", false, with(program, 24, 4)},
        {"negative value count", "gain", false, with(program, 24, 0xFFFFFFFF)},
        {"huge value count", "gain", false, with(program, 24, 0x7FFFFFFF)},
        {"bank as program", "gain", false, bank},
        {"bank without programs", "gain", true, with(bank, 24, 0)},
        {"bank with negative programs", "gain", true, with(bank, 24, 0xFFFFFFFF)},
        {"more programs than data", "gain", true, with(bank, 24, 3)},
        {"record counting beyond itself", "gain", true, with(bank, 156 + 24, 40)},
        {"bank cut into its records", "gain", true, Bytes(bank.begin(), bank.end() - 4)},
        {"bank header only", "gain", true, Bytes(bank.begin(), bank.begin() + 100)},
        {"chunk program shorter than its header", "chunks", false, Bytes(chunkProgram.begin(), chunkProgram.begin() + 59)},
        {"chunk bank shorter than its header", "chunks", true, Bytes(chunkBank.begin(), chunkBank.begin() + 159)},
        {"values file for a chunk plug-in", "chunks", false, with(program, 16, 0x50745431)},
    };
    for (const Case& c : cases) {
        auto target = Loaded(c.variant);
        // Parameter 1 of the current program is changed so the comparison catches any partial
        // load.
        SetValue(target, 1, 0.05f);
        std::vector<float> before = AllValues(target);
        WriteFile(File("bad"), c.data);
        ClearPluginLog(c.variant);
        CComBSTR path(File("bad"));
        EXPECT_EQ(c.bank ? target->LoadBank(path) : target->LoadProgram(path), E_FAIL) << c.what;
        EXPECT_EQ(AllValues(target), before) << c.what;
        std::string log = PluginLog(c.variant);
        EXPECT_EQ(log.find("rename"), std::string::npos) << c.what;
        // Neither a "rename" nor a "chunk" line may appear, so the plug-in hears nothing of a
        // refused file.
        EXPECT_EQ(log.find("chunk"), std::string::npos) << c.what;
    }
    // Not a regular file.
    EXPECT_EQ(t->LoadProgram(CComBSTR(folder_)), E_FAIL);
    // A missing bank file fails like a malformed one.
    EXPECT_EQ(t->LoadBank(CComBSTR(File("missing.fxb"))), E_FAIL);
}

TEST_F(VstTest, ProgramNamesAndRenaming) {
    auto t = Loaded("gain");
    LONG count = 0;
    ASSERT_EQ(t->GetProgramCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    CComBSTR name;
    ASSERT_EQ(t->GetProgramName(1, &name), S_OK);
    EXPECT_EQ(BstrToUtf8(name), "Programm 2");
    // Index 2 is past the two programs.
    EXPECT_EQ(t->GetProgramName(2, &name), E_INVALIDARG);
    // Renaming applies to the current program, which is still program 0.
    ASSERT_EQ(t->RenameProgram(CComBSTR("Neu")), S_OK);
    CComBSTR renamed;
    ASSERT_EQ(t->GetProgramName(0, &renamed), S_OK);
    EXPECT_EQ(BstrToUtf8(renamed), "Neu");
    LONG id = 0;
    ASSERT_EQ(t->GetPlugID(&id), S_OK);
    // The id matches the plug-in's unique id, 0x50745431.
    EXPECT_EQ(id, 0x50745431);
}

}  // namespace
