// The preview as a user hears it: a section looped through a LADSPA plug-in into the
// engine's WAV-writing output device, round after round.
#include <sndfile.h>

#include <filesystem>

#include "LadspaTestSupport.h"
#include "processing/EffectGraph.h"
#include "tests/common/WavFiles.h"

namespace preview_test {
namespace {

using namespace ladspatest;
using namespace dshow_test;

using LadspaPreview = LadspaTest;

TEST_F(LadspaPreview, LoopsTheProcessedSectionWithoutLosingOrRepeatingFrames) {
    ScanGoodPlugins();
    // Every frame has a value of its own, so a lost or repeated frame shows.
    constexpr LONGLONG kLength = 30000;
    std::vector<float> signal(2 * kLength);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(i / 2) / kLength * (i % 2 ? -0.9f : 0.9f);
    CComPtr<IWaveData> audio = MakeWave(signal, 2);
    const CSection range(1000, 1000 + 2205);  // 50 ms a round

    for (const bool bypass : {false, true}) {
        SCOPED_TRACE(bypass ? "bypass" : "processed");
        const std::string path = folder_ + (bypass ? "/bypass.wav" : "/processed.wav");
        CComPtr<IAudioOutputDriver> driver = Create<IAudioOutputDriver>(CLSID_WaveFileOutputDriver);
        ASSERT_EQ(CComQIPtr<IOutputFile>(driver.p)->SetFileName(CComBSTR(path)), S_OK);
        driver->SetLatency(200);  // a full buffer: a loaded machine does not underrun
        CComPtr<IBaseFilter> gain = CreateFilter(kGainClass);
        ASSERT_EQ(CComQIPtr<IEffectParameters>(gain.p)->SetParameter(0, 0.5f), S_OK);

        CEffectGraph graph;
        graph.SetOutputBits(32);
        graph.AddEffect(gain);
        ASSERT_TRUE(graph.BuildPreviewGraph(range, audio, 3, driver));
        if (bypass) graph.SetChannelMask(0);
        graph.Run();
        // A position asked for only after several rounds is still inside the section
        // (the device writes "<name>.part" while it plays).
        ASSERT_TRUE(WaitUntil([&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(path + ".part", error);
            return !error && size > 44 + 3 * static_cast<std::uintmax_t>(range.GetLength()) * 2 * 4;
        }));
        const LONGLONG late = graph.GetPosition();
        EXPECT_GE(late, range.m_start);
        EXPECT_LT(late, range.m_end);
        int rounds = 0;
        LONGLONG previous = range.m_start;
        ASSERT_TRUE(WaitUntil([&] {
            const LONGLONG p = graph.GetPosition();
            EXPECT_GE(p, range.m_start);
            EXPECT_LT(p, range.m_end);
            rounds += p < previous;
            previous = p;
            return rounds >= 4;
        }));
        graph.Stop();
        ASSERT_TRUE(WaitUntil([&] {
            VARIANT_BOOL playing = VARIANT_TRUE;
            driver->IsPlaying(&playing);
            return playing == VARIANT_FALSE;
        }));

        SF_INFO info{};
        const std::vector<float> written = testcommon::ReadWav(path, &info);
        ASSERT_EQ(info.channels, 2);
        const std::size_t length = static_cast<std::size_t>(range.GetLength()) * 2;
        ASSERT_GE(written.size(), 4 * length);
        for (std::size_t i = 0; i < written.size(); ++i) {
            const float source = signal[static_cast<std::size_t>(range.m_start) * 2 + i % length];
            ASSERT_EQ(written[i], bypass ? source : source * 0.5f) << "sample " << i << " of round " << i / length;
        }
    }
}

}  // namespace
}  // namespace preview_test
