// Plug-ins from the distribution (dpf-plugins-vst, lsp-plugins-vst): scanned, streamed,
// saved and restored like the test plug-in. Skipped where the packages are missing.
#include <cmath>
#include <filesystem>

#include "common/Registry.h"
#include "vsthost/PluginLoader.h"
#include "vsthost/PluginScanner.h"
#include "VstTestSupport.h"

namespace {

using namespace vsttest;
namespace fs = std::filesystem;

const std::string kSystemFolder = "/usr/lib/vst";
const std::string kFreeverb = kSystemFolder + "/MaFreeverb-vst.so";
const std::string kCompressor = kSystemFolder + "/lsp-plugins/compressor-stereo.so";

// Runs its tests only where the distribution's plug-ins are installed.
class RealPluginTest : public VstTest {
protected:
    void SetUp() override {
        // Skips before VstTest::SetUp, so nothing is set up for a skipped test.
        if (!fs::exists(kFreeverb) || !fs::exists(kCompressor)) GTEST_SKIP() << "no VST plug-ins in " << kSystemFolder;
        VstTest::SetUp();
        // Plug-ins are searched for in the test plug-in folder and in the system folder.
        SetVstFolders({PLUGTEST_DIR, kSystemFolder});
    }
};

// Interleaved frames with amplitude 0.5. Channel c turns 0.05·(c+1) radians per frame, so the two
// channels differ.
std::vector<float> Sine(std::size_t frames, int channels) {
    std::vector<float> v(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) v[f * channels + c] = 0.5f * std::sin(0.05f * f * (c + 1));
    return v;
}

std::vector<float> StreamThrough(IAudioTransform* t, const std::vector<float>& in) {
    std::vector<float> out;
    // Feeds 16384 stereo frames at a time. The 2 floats per frame assume two channels.
    for (std::size_t at = 0; at < in.size(); at += 2 * 16384) {
        // std::min makes the last piece shorter instead of reading past the end.
        std::vector<float> block(in.begin() + at, in.begin() + std::min(in.size(), at + 2 * 16384));
        SAFEARRAY* a = Floats(block);
        SAFEARRAY* o = nullptr;
        EXPECT_EQ(t->Process(a, &o), S_OK);
        std::vector<float> got = Values(o);
        out.insert(out.end(), got.begin(), got.end());
        SafeArrayDestroy(a);
        SafeArrayDestroy(o);
    }
    // Drain collects what the plug-in still gives after the last Process, so the tail is included.
    SAFEARRAY* tail = nullptr;
    EXPECT_EQ(t->Drain(&tail), S_OK);
    std::vector<float> got = Values(tail);
    out.insert(out.end(), got.begin(), got.end());
    SafeArrayDestroy(tail);
    return out;
}

std::vector<float> Parameters(IVSTTransform* t) {
    vst::AEffect* e = EffectOf(t);
    std::vector<float> values;
    for (int i = 0; i < e->numParams; ++i) values.push_back(e->getParameter(e, i));
    return values;
}

TEST_F(RealPluginTest, ScanListsDistributionPlugins) {
    const std::string folder = folder_ + "/system";
    fs::create_directories(folder);
    // Symlinks build a folder of three libraries, and the scan lists them under the symlinks'
    // paths.
    for (const std::string& p : {kFreeverb, kSystemFolder + "/3BandEQ-vst.so", kCompressor})
        fs::create_symlink(p, folder + "/" + fs::path(p).filename().string());
    const std::string key = "Software\\Scan Test\\Plug Ins";
    ASSERT_EQ(plugwell::CVSTPluginScanner::ScanFolder(folder, key, plugwell::CVSTPluginScanner::HelperPath(),
                                                      std::chrono::seconds(10)),
              S_OK);
    CRegistry list;
    ASSERT_EQ(list.Open(HKEY_CURRENT_USER, key + "\\VST", true), ERROR_SUCCESS);
    std::vector<std::string> data, names;
    list.EnumStringValues(data, names);
    // Exactly three names: one for each library.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key + "\\VST", "MaFreeverb"), folder + "/MaFreeverb-vst.so");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key + "\\VST", "Compressor Stereo"), folder + "/compressor-stereo.so");
}

TEST_F(RealPluginTest, StreamsSavesAndRestores) {
    struct Case {
        std::string path;
        std::vector<int> continuous;  // switches and choices would round what is set
        bool rings;                   // a reverb's tail follows the stream
    } cases[] = {{kFreeverb, {0, 1, 2, 3}, true}, {kCompressor, {1, 2, 10, 11}, false}};
    for (const Case& c : cases) {
        const std::string& path = c.path;
        auto t = NewTransform();
        ASSERT_EQ(t->LoadVST(CComBSTR(path)), S_OK) << path;
        ASSERT_EQ(t->Init(44100, 2), S_OK);
        vst::AEffect* e = EffectOf(t);
        // The last index in continuous is the largest, so every index used must exist.
        ASSERT_GT(e->numParams, c.continuous.back());
        // Away from the defaults, so that restoring shows.
        for (int i : c.continuous) e->setParameter(e, i, 0.3f + 0.1f * static_cast<float>(i % 5));
        ASSERT_EQ(t->Reset(), S_OK);
        // 1.5 s at 44100 Hz, which is 66150 stereo frames.
        const std::vector<float> in = Sine(3 * 44100 / 2, 2);
        const std::vector<float> out = StreamThrough(t, in);
        if (c.rings) {
            // The reverb rings on past the input, at most a few seconds.
            ASSERT_GT(out.size(), in.size() + 2 * 4410) << path;
            EXPECT_LE(out.size(), in.size() + 2 * 5 * 44100) << path;
        } else {
            ASSERT_EQ(out.size(), in.size()) << path;
        }
        EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](float v) { return std::isnan(v); })) << path;
        // The input must have been changed, not passed through.
        EXPECT_NE(out, in) << path;

        CComPtr<IStream> stream;
        CreateMemoryStream(&stream);
        ASSERT_EQ(t->Save(stream), S_OK);
        // Rewinds the stream so Load reads it from the start.
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        auto fresh = NewTransform();
        ASSERT_EQ(fresh->Load(stream), S_OK) << path;
        std::vector<float> restored = Parameters(fresh), saved = Parameters(t);
        ASSERT_EQ(restored.size(), saved.size());
        // Every parameter must come back within 1e-4, not only the ones that were set.
        for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_NEAR(restored[i], saved[i], 1e-4) << path << " #" << i;
    }
}

TEST_F(RealPluginTest, CompressorNamesItsParameters) {
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(kCompressor)), S_OK);
    vst::AEffect* e = EffectOf(t);
    ASSERT_GT(e->numParams, 5);
    int named = 0;
    for (int i = 0; i < e->numParams; ++i)
        if (!plugwell::AskString(e, vst::effGetParamName, i, 64).empty()) ++named;
    EXPECT_EQ(named, e->numParams);
    CComBSTR name;
    ASSERT_EQ(t->GetName(&name), S_OK);
    EXPECT_EQ(BstrToUtf8(name), "Compressor Stereo");
}

}  // namespace
