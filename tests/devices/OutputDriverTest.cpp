// The output drivers on the null device, driven through time by a manual clock: the
// sink's real-time pacing, play and stream positions, IsPlaying, analyzers, and the WAV
// file of the WAV-writing device; the play position on a device with output latency.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "DeviceTestSupport.h"
#include "common/Registry.h"
#include "platform/win/System.h"
#include "tests/common/WavFiles.h"

using namespace devtest;
using sonorith::devices::CreateOutputDriver;
using sonorith::devices::DriverKind;
using sonorith::devices::StreamCallback;
using sonorith::devices::StreamEngine;

namespace {

class NullOutput : public ::testing::Test {
protected:
    void SetUp() override {
        driver = CreateOutputDriver(DriverKind::Null, clock);
        ASSERT_TRUE(driver);
        sink = CComQIPtr<IWaveSink>(driver.p);
        ASSERT_TRUE(sink);
        // 1000 Hz and 100 ms: the device buffer holds 100 frames, 10 play every 10 ms.
        ASSERT_EQ(driver->SetLatency(100), S_OK);
        ASSERT_EQ(driver->SetPlaybackFormat(1000, 1, 32), S_OK);
    }
    void Advance(int ms) { clock->AdvanceMilliseconds(ms); }
    HRESULT WriteFrames(std::size_t samples, float first = 0.0f) {
        CSafeArray block = Ramp(samples, first);
        return sink->Write(block);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver;
    CComQIPtr<IWaveSink> sink;
};

TEST_F(NullOutput, WriteAcceptsBlocksNoFasterThanTheyPlay) {
    ASSERT_EQ(sink->Open(), S_OK);
    std::atomic<long> accepted{0};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(WriteFrames(10), S_OK);
            accepted += 10;
        }
    });
    // No time has passed: the buffer takes 100 frames and the next write waits.
    ASSERT_TRUE(WaitUntil([&] { return accepted == 100; }));
    for (long step = 1; step <= 40; ++step) {
        EXPECT_LE(accepted.load(), 100 + PlayPosition(driver)) << "a write ran ahead of playback";
        Advance(10);
        ASSERT_TRUE(WaitUntil([&] { return PlayPosition(driver) == std::min(10 * step, 500L); })) << step;
        ASSERT_TRUE(WaitUntil([&] { return accepted == std::min(100 + 10 * step, 500L); })) << step;
        EXPECT_TRUE(Playing(driver));
    }
    writer.join();
    ASSERT_EQ(sink->Close(), S_OK);
    EXPECT_TRUE(Playing(driver)) << "the last 100 frames are still to play";
    Advance(100);
    ASSERT_TRUE(WaitUntil([&] { return PlayPosition(driver) == 500; }));
    EXPECT_FALSE(Playing(driver));
}

TEST_F(NullOutput, PlayPositionCountsPlayedFramesFromTheStreamPosition) {
    ASSERT_EQ(driver->SetStreamPosition(1000), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    ASSERT_EQ(WriteFrames(100), S_OK);
    EXPECT_EQ(StreamPosition(driver), 1100);
    EXPECT_EQ(PlayPosition(driver), 1000) << "written is not played";

    Advance(30);
    ASSERT_TRUE(WaitUntil([&] { return PlayPosition(driver) == 1030; }));

    // A looping preview folds its positions back: moving the stream position back by n
    // moves the play position back by n, now and later.
    ASSERT_EQ(driver->SetStreamPosition(StreamPosition(driver) - 4000), S_OK);
    EXPECT_EQ(StreamPosition(driver), -2900);
    EXPECT_EQ(PlayPosition(driver), 1030 - 4000);
    Advance(20);
    ASSERT_TRUE(WaitUntil([&] { return PlayPosition(driver) == 1050 - 4000; }));

    // The aliases are the same operations.
    LONGLONG play = 0;
    ASSERT_EQ(driver->GetPlayPosition(&play), S_OK);
    EXPECT_EQ(play, 1050 - 4000);
}

TEST_F(NullOutput, IsPlayingWhileARunIsOpenOrItsAudioPlays) {
    EXPECT_FALSE(Playing(driver));
    ASSERT_EQ(sink->Open(), S_OK);
    EXPECT_TRUE(Playing(driver)) << "an open run plays before its first block";
    // Whole device periods of 10 ms, so the audio written next starts on a period.
    Advance(990);
    EXPECT_TRUE(Playing(driver));
    Advance(20);
    EXPECT_FALSE(Playing(driver)) << "a run left open without audio for a second must not block playback for ever";

    ASSERT_EQ(WriteFrames(50), S_OK);
    EXPECT_TRUE(Playing(driver));
    ASSERT_EQ(sink->Close(), S_OK);
    EXPECT_TRUE(Playing(driver)) << "closed, but 50 frames are still to play";
    Advance(40);
    ASSERT_TRUE(WaitUntil([&] { return PlayPosition(driver) == 40; }));
    EXPECT_TRUE(Playing(driver));
    Advance(10);
    ASSERT_TRUE(WaitUntil([&] { return !Playing(driver); }));
    EXPECT_EQ(PlayPosition(driver), 50);
}

TEST_F(NullOutput, OpeningANewRunDropsTheQueuedAudioAndReleasesAWaitingWriter) {
    ASSERT_EQ(sink->Open(), S_OK);
    ASSERT_EQ(WriteFrames(100), S_OK);
    std::atomic<HRESULT> waiting{S_FALSE};
    std::thread writer([&] { waiting = WriteFrames(20); });
    // Half of the writer's block goes in as 10 frames play; it then waits for the rest.
    Advance(10);
    ASSERT_TRUE(WaitUntil([&] { return StreamPosition(driver) == 110; }));
    ASSERT_EQ(sink->Open(), S_OK);
    writer.join();
    EXPECT_EQ(waiting.load(), E_ABORT) << "the block of the replaced playback";
    EXPECT_EQ(PlayPosition(driver), StreamPosition(driver)) << "nothing of the old run is left to play";
    EXPECT_EQ(PlayPosition(driver), 110);

    ASSERT_EQ(WriteFrames(20), S_OK);
    Advance(20);
    EXPECT_EQ(PlayPosition(driver), 130);
}

TEST_F(NullOutput, WrongCallsFailAndChangeNothing) {
    EXPECT_EQ(WriteFrames(10), E_UNEXPECTED) << "no run open";
    EXPECT_EQ(sink->Write(nullptr), E_POINTER);

    struct Format {
        LONG rate;
        SHORT channels, bits;
    };
    for (Format f : {Format{0, 1, 16}, {999, 1, 16}, {800000, 2, 16}, {44100, 0, 16}, {44100, 9, 16}, {44100, 2, 12},
                     {44100, -1, 16}})
        EXPECT_EQ(driver->SetPlaybackFormat(f.rate, f.channels, f.bits), E_INVALIDARG)
            << f.rate << " " << f.channels << " " << f.bits;
    EXPECT_EQ(sink->SetFormat(44100, 0), E_INVALIDARG);

    ASSERT_EQ(sink->Open(), S_OK);
    CSafeArray ints(VT_I4, 10);
    EXPECT_EQ(sink->Write(ints), E_INVALIDARG);
    EXPECT_EQ(WriteFrames(10), S_OK) << "the format is still 1000 Hz mono";

    ASSERT_EQ(driver->SetPlaybackFormat(1000, 2, 16), S_OK);
    EXPECT_EQ(WriteFrames(11), E_INVALIDARG) << "not whole stereo frames";

    for (float gain : {-0.5f, std::nanf(""), INFINITY})
        EXPECT_EQ(CComQIPtr<IOutputVolume>(driver.p)->SetVolume(gain), E_INVALIDARG);
    EXPECT_EQ(driver->SetLatency(5), E_INVALIDARG);
    EXPECT_EQ(driver->SetLatency(5000), E_INVALIDARG);
    EXPECT_EQ(driver->SelectDevice(-1), E_INVALIDARG);
    EXPECT_EQ(driver->SelectDevice(3), S_FALSE) << "the null driver has one device";
    EXPECT_EQ(driver->AddAnalyzer(nullptr), E_POINTER);
    EXPECT_EQ(driver->AddAnalyzer(sink), E_NOINTERFACE);
    EXPECT_EQ(driver->GetPosition(nullptr), E_POINTER);

    CComPtr<IAudioOutputDriver> fresh = CreateOutputDriver(DriverKind::Null, clock);
    EXPECT_EQ(CComQIPtr<IWaveSink>(fresh.p)->Open(), E_UNEXPECTED) << "no format yet";
    EXPECT_FALSE(CComQIPtr<ISharedInput>(fresh.p)) << "only duplex drivers share their input";
    EXPECT_FALSE(CComQIPtr<IOutputFile>(fresh.p));
}

TEST_F(NullOutput, AnalyzersGetThePlayedBlocksFromAThreadOtherThanTheDevices) {
    CComPtr<RecordingAnalyzer> analyzer = MakeComObject<RecordingAnalyzer>();
    ASSERT_EQ(driver->AddAnalyzer(analyzer->GetUnknown()), S_OK);
    EXPECT_EQ(driver->AddAnalyzer(analyzer->GetUnknown()), S_FALSE) << "registered once";
    ASSERT_TRUE(WaitUntil([&] { return analyzer->With([](auto& a) { return a.formats.size() == 1; }); }));
    EXPECT_EQ(analyzer->With([](auto& a) { return a.formats[0]; }), (std::pair<LONG, SHORT>(1000, 1)));

    ASSERT_EQ(driver->SetPlaybackFormat(1000, 2, 16), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return analyzer->With([](auto& a) { return a.formats.size() == 2; }); }))
        << "told again when the format changes";
    EXPECT_EQ(analyzer->With([](auto& a) { return a.formats[1]; }), (std::pair<LONG, SHORT>(1000, 2)));

    CComQIPtr<IOutputVolume>(driver.p)->SetVolume(0.5f);
    ASSERT_EQ(driver->SetStreamPosition(700), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    CSafeArray block = Ramp(200);
    ASSERT_EQ(sink->Write(block), S_OK);

    // An analyzer that takes its time must not hold up playback.
    testcommon::Held held = analyzer->Hold();
    for (int i = 0; i < 5; ++i) Advance(10);
    ASSERT_TRUE(WaitUntil([&] { return PlayPosition(driver) == 750; }));
    held.Release();
    for (int i = 0; i < 5; ++i) Advance(10);
    ASSERT_TRUE(WaitUntil([&] { return analyzer->With([](auto& a) { return a.samples.size() == 200; }); }));

    auto [samples, positions, sizes] = analyzer->With([](RecordingAnalyzer& a) {
        return std::make_tuple(a.samples, a.positions, a.blockSizes);
    });
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(samples[i], block.data<float>()[i] * 0.5f) << i;
    LONGLONG next = 700;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(positions[i], next) << "each block carries the play position of its first frame";
        next += sizes[i] / 2;
    }
}

// ---- a device with output latency ----

// The engine on a device the test drives: 10 kHz mono, 150 ms of ring (1500 frames),
// buffers of 100 frames; the device holds `latency` frames after taking them.
class LatentOutput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeEngine()); }
    void MakeEngine() {
        engine = std::make_unique<StreamEngine>(PushedDevice(clock, &device));
        ASSERT_EQ(engine->SetPlaybackFormat({10000, 1, 16}), S_OK);
    }
    void PlayRun(std::int64_t start, std::int64_t frames) {
        engine->SetStreamPosition(start);
        ASSERT_EQ(engine->OpenRun(), S_OK);
        ASSERT_NE(device, nullptr);
        CSafeArray block = Ramp(static_cast<std::size_t>(frames));
        ASSERT_EQ(engine->Write(block), S_OK);
        ASSERT_EQ(engine->CloseRun(), S_OK);
    }
    void TakeBuffer(std::int64_t latency) { device->OnBuffer(nullptr, out.data(), out.size(), latency); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    StreamCallback* device = nullptr;
    std::unique_ptr<StreamEngine> engine;
    std::vector<float> out = std::vector<float>(100);
};

struct LatencyCase {
    std::int64_t latency;  // frames
    std::int64_t start;    // stream position of the run's first frame
    std::int64_t frames;   // the run's length
};

// The position is the frame being heard: what the device took less its latency, never
// before the run's first frame, and it reaches the run's end as the device plays out.
TEST_F(LatentOutput, ThePositionLagsTheTakenFramesByTheLatency) {
    const LatencyCase cases[] = {
        {0, 0, 1000},      // no latency: every frame taken is heard
        {300, 0, 1000},    // latency within the run
        {250, 0, 1000},    // not a whole number of buffers
        {2000, 0, 1000},   // longer than the run: the position waits at its start
        {300, 5000, 1000}, // a run that starts later
        {2000, 5000, 1000},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE("latency " + std::to_string(c.latency) + ", start " + std::to_string(c.start));
        ASSERT_NO_FATAL_FAILURE(MakeEngine());
        ASSERT_NO_FATAL_FAILURE(PlayRun(c.start, c.frames));
        EXPECT_EQ(engine->PlayPosition(), c.start);
        std::int64_t taken = 0;
        while (engine->IsPlaying()) {
            ASSERT_LT(taken, c.frames + c.latency) << "still playing after the device played out";
            TakeBuffer(c.latency);
            taken += static_cast<std::int64_t>(out.size());
            EXPECT_EQ(engine->PlayPosition(), c.start + std::clamp<std::int64_t>(taken - c.latency, 0, c.frames))
                << taken << " frames taken";
        }
        EXPECT_EQ(engine->PlayPosition(), c.start + c.frames);
        EXPECT_GE(taken, c.frames + c.latency) << "stopped playing before the last frame was heard";
    }
}

TEST_F(LatentOutput, AGrowingLatencyNeverMovesThePositionBack) {
    ASSERT_NO_FATAL_FAILURE(PlayRun(0, 1000));
    for (int i = 0; i < 5; ++i) TakeBuffer(100);
    EXPECT_EQ(engine->PlayPosition(), 400);
    TakeBuffer(400);  // the heard frame would be 200
    EXPECT_EQ(engine->PlayPosition(), 400);
    TakeBuffer(100);
    EXPECT_EQ(engine->PlayPosition(), 600);
}

TEST_F(LatentOutput, ANewRunStartsAtItsOwnFirstFrame) {
    // A new playback drops what the device still held of the old one.
    ASSERT_NO_FATAL_FAILURE(PlayRun(0, 1000));
    for (int i = 0; i < 5; ++i) TakeBuffer(300);
    EXPECT_EQ(engine->PlayPosition(), 200);
    ASSERT_NO_FATAL_FAILURE(PlayRun(8000, 500));
    EXPECT_EQ(engine->PlayPosition(), 8000);
    for (int i = 0; i < 4; ++i) TakeBuffer(300);
    EXPECT_EQ(engine->PlayPosition(), 8100);
}

// ---- the WAV-writing device ----

struct WavContent {
    SF_INFO info{};
    std::vector<float> samples;
};

WavContent ReadWav(const std::string& path) {
    WavContent w;
    w.samples = testcommon::ReadWav(path, &w.info);
    return w;
}

class WaveFileOutput : public ::testing::Test {
protected:
    void SetUp() override {
        driver = CreateOutputDriver(DriverKind::WaveFile, clock);
        sink = CComQIPtr<IWaveSink>(driver.p);
        file = CComQIPtr<IOutputFile>(driver.p);
        ASSERT_TRUE(sink && file);
        path = (std::filesystem::temp_directory_path() / "played.wav").string();
        ASSERT_EQ(file->SetFileName(CComBSTR(path)), S_OK);
        ASSERT_EQ(driver->SetLatency(100), S_OK);
    }
    // Writes a ramp, lets `playedMs` of it play, then lets the driver go, which ends the
    // file. What is written but not played by then must fit the 100-frame buffer.
    std::vector<float> Play(SHORT bits, std::size_t written, int playedMs) {
        EXPECT_EQ(driver->SetPlaybackFormat(1000, 2, bits), S_OK);
        EXPECT_EQ(sink->Open(), S_OK);
        CSafeArray block = Ramp(written * 2, -0.9f, 1.0f / 1024);
        std::thread writer([&] { sink->Write(block); });
        for (int t = 0; t < playedMs; t += 10) {
            // The writer keeps the buffer full; time moves on only then, so no period plays silence.
            EXPECT_TRUE(WaitUntil([&] {
                return StreamPosition(driver) == std::min<LONGLONG>(PlayPosition(driver) + 100, LONGLONG(written));
            }));
            clock->AdvanceMilliseconds(10);
            EXPECT_EQ(PlayPosition(driver), std::min<LONGLONG>(t + 10, LONGLONG(written)));
        }
        writer.join();
        sink->Close();
        std::vector<float> source(block.data<float>(), block.data<float>() + written * 2);
        driver.Release();
        sink.Release();
        file.Release();
        return source;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver;
    CComQIPtr<IWaveSink> sink;
    CComQIPtr<IOutputFile> file;
    std::string path;
};

TEST_F(WaveFileOutput, TheFileHoldsExactlyThePlayedFramesAtTheRunsResolution) {
    struct Case {
        SHORT bits;
        int format;
        float tolerance;
    };
    for (Case c : {Case{32, SF_FORMAT_FLOAT, 0.0f}, {24, SF_FORMAT_PCM_24, 2.0f / 8388608}, {16, SF_FORMAT_PCM_16, 2.0f / 32768}}) {
        SCOPED_TRACE(c.bits);
        SetUp();
        std::vector<float> source = Play(c.bits, 300, 300);
        WavContent w = ReadWav(path);
        EXPECT_EQ(w.info.samplerate, 1000);
        EXPECT_EQ(w.info.channels, 2);
        EXPECT_EQ(w.info.format, SF_FORMAT_WAV | c.format);
        ASSERT_EQ(w.info.frames, 300);
        for (std::size_t i = 0; i < source.size(); ++i) ASSERT_NEAR(w.samples[i], source[i], c.tolerance) << i;
    }
}

TEST_F(WaveFileOutput, AudioWrittenButNotPlayedStaysOutOfTheFile) {
    std::vector<float> source = Play(32, 100, 40);
    WavContent w = ReadWav(path);
    ASSERT_EQ(w.info.frames, 40);
    for (std::size_t i = 0; i < 80; ++i) ASSERT_EQ(w.samples[i], source[i]) << i;
}

// A stop drops the queue by opening and closing a run that plays nothing: the file
// keeps the playback before it.
TEST_F(WaveFileOutput, ARunThatPlaysNothingLeavesTheLastPlaybacksFile) {
    std::vector<float> source = Play(32, 100, 100);
    SetUp();
    ASSERT_EQ(driver->SetPlaybackFormat(1000, 2, 32), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    EXPECT_EQ(ReadWav(path).info.frames, 100) << "while the empty run is open";
    ASSERT_EQ(sink->Close(), S_OK);
    driver.Release();
    sink.Release();
    file.Release();
    WavContent w = ReadWav(path);
    ASSERT_EQ(w.info.frames, 100);
    for (std::size_t i = 0; i < source.size(); ++i) ASSERT_EQ(w.samples[i], source[i]) << i;
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST_F(WaveFileOutput, AFileThatCannotBeWrittenRefusesTheRunAndSaysWhy) {
    ASSERT_EQ(file->SetFileName(CComBSTR(path + "/no/such/folder/x.wav")), S_OK);
    ASSERT_EQ(driver->SetPlaybackFormat(1000, 1, 16), S_OK);
    EXPECT_TRUE(FAILED(sink->Open()));
    CSafeArray block = Ramp(10);
    EXPECT_EQ(sink->Write(block), E_UNEXPECTED);
    HRESULT hr = S_FALSE;
    std::string text = Status(driver, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(text.find("x.wav"), std::string::npos) << text;
    EXPECT_EQ(file->SetFileName(nullptr), E_INVALIDARG);
}

TEST_F(WaveFileOutput, TheFileNameComesFromTheDriversSettings) {
    CComPtr<IAudioOutputDriver> fresh = CreateOutputDriver(DriverKind::WaveFile, clock);
    CComQIPtr<IOutputFile> output(fresh.p);
    CComBSTR name;
    ASSERT_EQ(output->GetFileName(&name), S_OK);
    EXPECT_EQ(name.ToUtf8(), win::GetMusicFolder() + "/Sonavelle Wiedergabe.wav");

    const std::string key = "Software\\Brimwick\\Sonavelle Ferrow Edition 6";
    CRegistry settings;
    ASSERT_EQ(settings.Open(HKEY_CURRENT_USER, key + "\\Audio Drivers\\WaveFile", false), 0);
    settings.SetString("FileName", path);
    settings.Close();
    ASSERT_EQ(fresh->SetRegistryKey(CComBSTR(key)), S_OK);
    CComBSTR configured;
    ASSERT_EQ(output->GetFileName(&configured), S_OK);
    EXPECT_EQ(configured.ToUtf8(), path);
}

}  // namespace
