// Reading tracks off an image into the engine's storage: the track list from the
// table-of-contents record, whole tracks as waves equal to the disc's samples, and a
// track cut short or stopped leaving no wave.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cd/ExtractionTask.h"
#include "common/engine/Engine.h"
#include "platform/cdaudio/CdAudio.h"
#include "processing/SampleConvert.h"
#include "tests/cdaudio/CueImage.h"

namespace extractiontasktest {
namespace {

using namespace cdaudiotest;

CComPtr<IWaveStorage> FloatStorage() {
    static bool registered = [] {
        SonorithRegisterStaticClasses();
        return true;
    }();
    (void)registered;
    CComPtr<IWaveStorage> storage;
    EXPECT_EQ(storage.CoCreateInstance(CLSID_WaveStorage, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    if (storage) storage->SetSampleFormat(32, WAVE_DITHER_NONE);
    return storage;
}

std::vector<CCDTrackInfo> TracksOf(const std::string& cue) {
    auto disc = cdaudio::Disc::Open(cue);
    cdaudio::Toc toc;
    if (!disc || !disc->ReadToc(toc)) return {};
    return TracksFromTocRecord(cdaudio::BuildTocRecord(toc));
}

void RunToEnd(CCDReadTask& task) {
    ASSERT_TRUE(task.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (task.IsRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(task.IsRunning());
}

std::vector<float> AllFrames(IWaveData* wave) {
    LONGLONG length = 0;
    wave->GetLength(&length);
    LONGLONG cursor = 0;
    wave->Open(&cursor);
    CSafeArray block(VT_R4, ULONG(length * 2));
    wave->Read(cursor, block);
    wave->Close(cursor);
    return std::vector<float>(block.data<float>(), block.data<float>() + length * 2);
}

TEST(SampleConvert, EverySixteenBitValueAsInExtendedPrecision) {
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[std::size_t(i)] = std::int16_t(i - 32768);
    std::vector<float> out(all.size());
    ConvertInt16ToFloat(out.data(), int(all.size()), all.data());
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(out[i], float(static_cast<long double>(all[i]) / 32767.0L)) << all[i];
    EXPECT_LT(out[0], -1.0f);
    EXPECT_EQ(out[65535], 1.0f);
}

TEST(ExtractionTask, TheTrackListOfAMixedDisc) {
    ScratchFolder folder;
    const auto tracks = TracksOf(WriteCueImage(folder.Path(), "mixed", CueDisc{"", "", "", {{30, true, ""}, {40, false, ""}, {20, true, ""}}}));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].m_nNumber, 2);
    EXPECT_TRUE(tracks[1].m_bData);
    EXPECT_FALSE(tracks[2].m_bData);
    EXPECT_EQ(tracks[1].m_range, CSection(30 * 588, 70 * 588));
    EXPECT_EQ(tracks[2].m_range, CSection(70 * 588, 90 * 588));
    // A record that is cut or runs backwards gives no tracks past the damage.
    std::vector<std::uint8_t> record = cdaudio::BuildTocRecord(cdaudio::Toc{1, 2, {{1, 0, true}, {2, 50, true}}, 40});
    EXPECT_EQ(TracksFromTocRecord(record).size(), 1u);
    record.resize(12);
    EXPECT_TRUE(TracksFromTocRecord(record).empty());
}

TEST(ExtractionTask, TwoTracksBecomeTwoWavesOfTheDiscsSamples) {
    ScratchFolder folder;
    const std::string cue = WriteCueImage(folder.Path(), "three", CueDisc{"", "", "", {{30, true, ""}, {20, true, ""}, {25, true, ""}}});
    auto tracks = TracksOf(cue);
    ASSERT_EQ(tracks.size(), 3u);
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    sink->SetFormat(44100, 2);
    CCDReadTask task;
    task.Setup(cue, sink, {tracks[0], tracks[2]});
    RunToEnd(task);
    EXPECT_EQ(task.GetResult(), S_OK);
    EXPECT_EQ(task.GetTracksFinished(), 2);
    EXPECT_FLOAT_EQ(task.GetProgress(), 1.0f);
    for (int track : {1, 3}) {
        CComPtr<IWaveData> wave;
        ASSERT_EQ(storage->GetWave(&wave), S_OK);
        const std::vector<float> frames = AllFrames(wave);
        ASSERT_EQ(frames.size(), std::size_t(track == 1 ? 30 : 25) * 1176);
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i], float(double(CueSample(track, std::int64_t(i))) / 32767.0)) << track << " " << i;
    }
    CComPtr<IWaveData> none;
    EXPECT_EQ(storage->GetWave(&none), S_FALSE);
}

TEST(ExtractionTask, AReadThatFailsLeavesOnlyTheWholeTracks) {
    ScratchFolder folder;
    const CueDisc disc{"", "", "", {{30, true, ""}, {20, true, ""}, {25, true, ""}}};
    const auto tracks = TracksOf(WriteCueImage(folder.Path(), "whole", disc));
    const std::string cut = WriteCueImage(folder.Path(), "cut", disc, 40);
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    sink->SetFormat(44100, 2);
    CCDReadTask task;
    task.Setup(cut, sink, tracks);
    RunToEnd(task);
    EXPECT_NE(task.GetResult(), S_OK);
    EXPECT_EQ(task.GetTracksFinished(), 1);
    EXPECT_EQ(task.GetFailedTrack(), 1);
    CComPtr<IWaveData> first, second;
    ASSERT_EQ(storage->GetWave(&first), S_OK);
    LONGLONG length = 0;
    first->GetLength(&length);
    EXPECT_EQ(length, 30 * 588);
    EXPECT_EQ(storage->GetWave(&second), S_FALSE);
}

TEST(ExtractionTask, AStoppedReadHandsOutOnlyFinishedTracks) {
    ScratchFolder folder;
    const std::string cue = WriteCueImage(folder.Path(), "long", CueDisc{"", "", "", {{400, true, ""}, {400, true, ""}}});
    auto storage = FloatStorage();
    CComQIPtr<IWaveSink> sink(storage);
    sink->SetFormat(44100, 2);
    CCDReadTask task;
    task.Setup(cue, sink, TracksOf(cue));
    ASSERT_TRUE(task.Start());
    task.Stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (task.IsRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int waves = 0;
    for (CComPtr<IWaveData> wave; storage->GetWave(&wave) == S_OK; wave.Release()) ++waves;
    EXPECT_EQ(waves, task.GetTracksFinished());
    EXPECT_LT(waves, 2);
}

}  // namespace
}  // namespace extractiontasktest
