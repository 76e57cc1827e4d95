// The plug-ins the system offers (the LADSPA SDK's examples, swh-plugins, cmt where
// installed): each one the filter offers runs in the engine's host; the SDK's amplifier
// scanned, created by its class and applied.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "LadspaTestSupport.h"
#include "common/engine/EffectHosts.h"
#include "ladspa/LadspaFilter.h"
#include "processing/DXFilterTask.h"
#include "tests/common/ThreadWait.h"

namespace real_plugins_test {
namespace {

using namespace ladspatest;
using namespace dshow_test;

const std::string kSystemFolder = "/usr/lib/ladspa";

using SystemPlugins = LadspaTest;

// Each plug-in the filter offers, created as the scan would have it listed (in this
// process: these are the system's own packages) and run in the engine's host.
TEST_F(SystemPlugins, EveryOfferedPluginRunsInTheHost) {
    if (!std::filesystem::exists(kSystemFolder + "/amp.so")) GTEST_SKIP() << "the LADSPA SDK's plug-ins are not installed";
    std::vector<float> wave(3000);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(std::sin(i * 0.01) * 0.5);
    int offered = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSystemFolder)) {
        if (entry.path().extension() != ".so") continue;
        const std::string path = entry.path().string();
        LADSPA_Descriptor_Function descriptors = ladspahost::OpenLibrary(path);
        for (unsigned long n = 0; descriptors && descriptors(n); ++n) {
            const ladspahost::PluginInfo plugin = ladspahost::DescribePlugin(*descriptors(n));
            if (plugin.GetLayout() == ladspahost::Layout::None) continue;
            SCOPED_TRACE(path + " " + plugin.label);
            ++offered;
            const CLSID clsid = ladspahost::ClassIdOf(plugin.uniqueId, plugin.label);
            CComPtr<IBaseFilter> filter;
            ASSERT_EQ(ladspahost::CreateLadspaFilter(path, plugin.label, clsid, IID_PPV_ARGS(&filter)), S_OK);
            CComPtr<IAudioTransform> host = Create<IAudioTransform>(CLSID_DirectXTransformHost);
            ASSERT_EQ(CComQIPtr<ITransformChainItem>(host.p)->SetFilter(filter, clsid), S_OK);
            CComQIPtr<IEffectParameters> params(host.p);
            LONG count = 0;
            ASSERT_EQ(params->GetParameterCount(&count), S_OK);
            for (LONG i = 0; i < count; ++i) {
                const sonorith::effects::ParamInfo* info = nullptr;
                ASSERT_EQ(params->GetParameterInfo(i, &info), S_OK);
                float value = NAN;
                params->GetParameter(i, &value);
                EXPECT_TRUE(info->minimum <= value && value <= info->maximum) << info->name << " " << value;
            }
            // Mono plug-ins run on stereo, an instance a channel; matched ones on their own count.
            const SHORT channels = static_cast<SHORT>(plugin.GetLayout() == ladspahost::Layout::Matched ? plugin.audioInputs : 2);
            ASSERT_EQ(host->Init(44100, channels), S_OK);
            ASSERT_EQ(host->Reset(), S_OK);
            const std::size_t samples = wave.size() * std::size_t(channels);
            CSafeArray block(VT_R4, static_cast<ULONG>(samples));
            for (std::size_t i = 0; i < samples; ++i) block.data<float>()[i] = wave[i / std::size_t(channels)];
            CSafeArray out, tail;
            EXPECT_EQ(host->Process(block, &out), S_OK);
            EXPECT_EQ(host->Drain(&tail), S_OK);
            // Reverbs and echoes ring on after it; nothing is lost.
            EXPECT_GE((out ? out.size() : samples) + (tail ? tail.size() : 0), samples) << "the stream keeps its length";
        }
    }
    EXPECT_GT(offered, 0);
}

// A maker named with slashes (cmt's names its web address) keeps them in the menu.
TEST_F(SystemPlugins, MakersKeepTheirSlashes) {
    const std::string cmt = kSystemFolder + "/cmt.so";
    if (!std::filesystem::exists(cmt)) GTEST_SKIP() << "cmt is not installed";
    std::filesystem::create_symlink(cmt, folder_ + "/cmt.so");
    ASSERT_EQ(Scan(), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kPlugInsKey + "\\DirectX", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> makers;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        makers.push_back(name);
    }
    RegCloseKey(key);
    const std::string furse = "CMT (http:\u2215\u2215www.ladspa.org\u2215cmt, plugin by Richard W.E. Furse)";
    EXPECT_NE(std::find(makers.begin(), makers.end(), furse), makers.end()) << makers.size() << " makers";
}

TEST_F(SystemPlugins, TheSdksAmplifierGivesItsGainThroughTheFilterTask) {
    if (!std::filesystem::exists(kSystemFolder + "/amp.so")) GTEST_SKIP() << "the LADSPA SDK's plug-ins are not installed";
    std::filesystem::copy_file(kSystemFolder + "/amp.so", folder_ + "/amp.so");
    ASSERT_EQ(Scan(), S_OK);
    std::vector<float> signal(2 * 5000);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(i % 101) / 200.0f;
    CComPtr<IWaveData> audio = MakeWave(signal, 2);
    for (const char* label : {"amp_mono", "amp_stereo"}) {
        SCOPED_TRACE(label);
        CComPtr<IBaseFilter> filter = CreateFilter(ladspahost::ClassIdOf(label == std::string("amp_mono") ? 1048 : 1049, label));
        ASSERT_TRUE(filter);
        ASSERT_EQ(CComQIPtr<IEffectParameters>(filter.p)->SetParameter(0, 2.0f), S_OK);
        CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
        storage->SetSampleFormat(32, WAVE_DITHER_NONE);
        CDXFilterTask task("Effekt", audio, CComQIPtr<IWaveSink>(storage.p), -1, CSection(0, 5000));
        task.AddEffect(filter);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        CComPtr<IWaveData> wave;
        ASSERT_EQ(storage->GetWave(&wave), S_OK);
        const std::vector<float> got = ReadAll(wave, 0, 5000, 2);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], signal[i] * 2.0f) << i;
    }
}

// Echoes and reverbs ring on after the section through the filter task, as VST plug-ins
// and the built-in reverb do: while their output is above -90 dBFS, up to the limit the
// user set in the options.
TEST_F(SystemPlugins, EchoesAndReverbsRingOnAfterTheSection) {
    struct Case {
        const char* file;
        const char* label;
        unsigned long id;
        std::vector<std::pair<LONG, float>> settings;
        int limit;                 // "General" / "PluginTailSeconds"; 0: not set
        double shortest, longest;  // the tail's seconds
    } cases[] = {
        // max 1 s, delay 0.5 s: the delayed end of the section follows it.
        {"delay_1898.so", "delay_n", 1898, {{0, 1.0f}, {1, 0.5f}}, 0, 0.45, 0.6},
        // An echo a second with half the level each time: about 13 s down to -90 dBFS.
        {"cmt.so", "fbdelay_1s", 1060, {}, 0, 10, 14},
        // A large room, half wet.
        {"cmt.so", "freeverb3", 1123, {{1, 0.9f}, {3, 0.5f}}, 0, 1, 15},
        {"cmt.so", "fbdelay_1s", 1060, {}, 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " limit " + std::to_string(c.limit));
        const std::string library = kSystemFolder + "/" + c.file;
        if (!std::filesystem::exists(library)) GTEST_SKIP() << c.file << " is not installed";
        if (!std::filesystem::exists(folder_ + "/" + c.file)) std::filesystem::create_symlink(library, folder_ + "/" + c.file);
        ASSERT_EQ(Scan(), S_OK);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\General", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (c.limit > 0)
            RegSetDwordValue(key, "PluginTailSeconds", DWORD(c.limit));
        else
            RegDeleteValue(key, "PluginTailSeconds");
        RegCloseKey(key);

        constexpr LONGLONG kFrames = 44100;
        std::vector<float> signal(2 * kFrames, 0.0f);
        for (std::size_t i = 2 * 30000; i < signal.size(); ++i)
            signal[i] = 0.5f * static_cast<float>(std::sin(double(i / 2) * 0.05));
        CComPtr<IBaseFilter> filter = CreateFilter(ladspahost::ClassIdOf(c.id, c.label));
        ASSERT_TRUE(filter);
        for (auto [index, value] : c.settings)
            ASSERT_EQ(CComQIPtr<IEffectParameters>(filter.p)->SetParameter(index, value), S_OK);
        CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
        storage->SetSampleFormat(32, WAVE_DITHER_NONE);
        CDXFilterTask task("Effekt", MakeWave(signal, 2), CComQIPtr<IWaveSink>(storage.p), -1, CSection(0, kFrames));
        task.AddEffect(filter);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        CSection done;
        ASSERT_TRUE(task.GetResultSection(done));
        // The section's markers stay where they are.
        EXPECT_TRUE(task.KeepsTime());
        CComPtr<IWaveData> wave;
        ASSERT_EQ(storage->GetWave(&wave), S_OK);
        LONGLONG length = 0;
        wave->GetLength(&length);
        const double seconds = double(length - kFrames) / 44100;
        EXPECT_GE(seconds, c.shortest);
        EXPECT_LE(seconds, c.longest);
    }
}

}  // namespace
}  // namespace real_plugins_test
