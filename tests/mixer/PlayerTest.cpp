// The session player on the null and WAV-file devices, driven by a manual clock.
#include "MixerTestSupport.h"
#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"

namespace {

using mixtest::AddClip;
using mixtest::AddTrack;
using mixtest::Create;
using mixtest::WaitFor;
using sonorith::devices::CreateOutputDriver;
using sonorith::devices::DriverKind;
using sonorith::devices::ManualClock;

constexpr LONG kRate = 48000;
// 9600 frames at 48000 Hz.
constexpr LONGLONG kLength = 9600;  // 200 ms

// Two tracks. The first is 9600 stereo frames with volume and pan curves. The second is 4000 mono
// frames of 0.25 from frame 3000, ending at 7000, inside the first track's length. The player
// renders 48 kHz stereo to a null device on a manual clock.
class SessionPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        auto track = AddTrack(mixer);
        std::vector<float> audio(kLength * 2);
        // A sawtooth from 0 to 0.499 over the interleaved index, so left and right samples of a
        // frame differ.
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.001f * static_cast<float>(i % 500);
        AddClip(track, 0, audio, 2);
        // Curve positions are frames: volume runs from 0.5 at frame 0 to 1.5 at kLength.
        mixtest::SetCurve(track, kVolumeCurveKey, {{0, 0.5f}, {kLength, 1.5f}});
        mixtest::SetCurve(track, kPanCurveKey, {{0, 0.5f}, {kLength, 1.2f}});
        auto second = AddTrack(mixer);
        AddClip(second, 3000, std::vector<float>(4000, 0.25f), 1);
        mixtest::SetPan(second, 0.3f, 0.0f);
        ASSERT_EQ(player->SetFormat(kRate, 2), S_OK);
        ASSERT_EQ(player->SetOutputDriver(driver), S_OK);
        ASSERT_EQ(mixer->SetPlayer(player), S_OK);
    }
    // Stopping here keeps a run from outliving the fixture's driver, mixer and player.
    void TearDown() override { player->Stop(); }

    bool Playing() {
        // Only the first flag is used.
        VARIANT_BOOL playing = 0, paused = 0, third = 0;
        EXPECT_EQ(player->GetState(&playing, &paused, &third), S_OK);
        return playing == VARIANT_TRUE;
    }
    LONGLONG Position() {
        LONGLONG p = -1;
        EXPECT_EQ(player->GetPosition(&p), S_OK);
        return p;
    }
    LONG Ends() {
        LONG n = -1;
        EXPECT_EQ(player->GetEndCount(&n), S_OK);
        return n;
    }
    // Lets `ms` pass once the player's run is on `d` and has written ahead of it.
    void Play(IAudioOutputDriver* d, int ms) {
        ASSERT_TRUE(WaitFor([&] {
            LONGLONG written = 0, heard = 0;
            d->GetStreamPosition(&written);
            d->GetPosition(&heard);
            // Equal positions show the player takes its position from this driver rather than
            // another.
            const bool connected = Position() == heard;  // the player reads this driver's position
            return (connected && written - heard >= std::min<LONGLONG>(kRate * ms / 1000, runOn ? kRate : kLength - heard)) ||
                   !Playing();
        }));
        // The clock moves only after the lead is buffered, so the step never starves the device.
        clock->AdvanceMilliseconds(ms);
    }
    // Plays on in steps of `ms` until the player stops and the device has played out
    // (a file device's file is then complete).
    void PlayToTheEnd(IAudioOutputDriver* d, int ms = 20) {
        // At most 1000 steps. Afterwards, both the player and the device must report stopped.
        for (int i = 0; i < 1000 && Playing(); ++i) Play(d, ms);
        ASSERT_TRUE(WaitFor([&] { return !Playing(); }));
        ASSERT_TRUE(WaitFor([&] {
            VARIANT_BOOL playing = VARIANT_TRUE;
            d->IsPlaying(&playing);
            return playing == VARIANT_FALSE;
        }));
    }

    // Lets Play require a lead past the session's end, for runs that go on after it.
    bool runOn = false;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver = CreateOutputDriver(DriverKind::Null, clock);
    CComPtr<IMixer> mixer = Create<IMixer>(CLSID_Mixer);
    CComPtr<ISessionPlayer> player = Create<ISessionPlayer>(CLSID_SessionPlayer);
};

TEST_F(SessionPlayback, PositionFollowsTheTimeline) {
    // 50 ms at 48 kHz is 2400 frames, so the position goes from 2000 to 4400. Paused, clock time
    // doesn't move it. Resumed, 25 ms adds 1200, giving 5600.
    ASSERT_EQ(player->Play(2000, VARIANT_FALSE), S_OK);
    EXPECT_TRUE(Playing());
    Play(driver, 50);
    EXPECT_EQ(Position(), 2000 + 2400);

    ASSERT_EQ(player->Pause(), S_OK);
    EXPECT_FALSE(Playing());
    clock->AdvanceMilliseconds(50);
    EXPECT_EQ(Position(), 4400) << "paused";
    ASSERT_EQ(player->Resume(), S_OK);
    Play(driver, 25);
    EXPECT_EQ(Position(), 4400 + 1200);

    ASSERT_EQ(player->Stop(), S_OK);
    EXPECT_FALSE(Playing());
    // Resume after a Stop returns S_FALSE, not an error.
    EXPECT_EQ(player->Resume(), S_FALSE) << "nothing paused after a stop";
    EXPECT_EQ(Ends(), 0) << "a stop is no end";
}

// Each run starts 2400 frames before the end, and every run that reaches the end raises the
// counter by one and leaves the position at kLength.
TEST_F(SessionPlayback, TheEndCounterMovesOncePerEnd) {
    for (LONG run = 1; run <= 2; ++run) {
        ASSERT_EQ(player->Play(kLength - 2400, VARIANT_FALSE), S_OK);
        ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(driver));
        EXPECT_EQ(Ends(), run);
        EXPECT_EQ(Position(), kLength);
    }
}

// Starting 1200 frames before the end, five 20 ms steps move 4800 frames, 3600 past the end, while
// the player still plays and no end is counted.
TEST_F(SessionPlayback, RunOnPlaysPastTheEnd) {
    runOn = true;
    ASSERT_EQ(player->Play(kLength - 1200, VARIANT_TRUE), S_OK);
    for (int i = 0; i < 5; ++i) Play(driver, 20);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Position(), kLength - 1200 + 4800);
    EXPECT_EQ(Ends(), 0);
}

// The file's samples must equal an offline mixdown exactly, since EXPECT_EQ on floats has no
// tolerance.
TEST_F(SessionPlayback, TheMixdownEqualsWhatIsPlayed) {
    auto recorder = CreateOutputDriver(DriverKind::WaveFile, clock);
    const std::string path = mixtest::TempPath("played.wav");
    ASSERT_EQ(CComQIPtr<IOutputFile>(recorder)->SetFileName(CComBSTR(path.c_str())), S_OK);
    ASSERT_EQ(player->SetOutputDriver(recorder), S_OK);
    ASSERT_EQ(player->Play(0, VARIANT_FALSE), S_OK);
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(recorder));
    SF_INFO info{};
    const auto played = testcommon::ReadWav(path, &info);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(played, mixtest::Mixdown(mixer, kRate, 2));
}

// The new driver takes over at the frame being heard: from there on it plays what the
// mixdown holds, and the old one gets nothing more. A short buffer holds less than one
// of the player's blocks, so the change comes while a block is taken only in part.
TEST_F(SessionPlayback, ADriverChangeWhilePlayingContinuesOnTheNewDriver) {
    // Three 10 ms steps of 480 frames bring the position to 1440 at either latency.
    for (LONG latency : {20, 150}) {
        SCOPED_TRACE(latency);
        auto first = CreateOutputDriver(DriverKind::Null, clock);
        auto second = CreateOutputDriver(DriverKind::WaveFile, clock);
        const std::string path = mixtest::TempPath("changed.wav");
        ASSERT_EQ(CComQIPtr<IOutputFile>(second)->SetFileName(CComBSTR(path.c_str())), S_OK);
        ASSERT_EQ(first->SetLatency(latency), S_OK);
        ASSERT_EQ(second->SetLatency(latency), S_OK);
        ASSERT_EQ(player->SetOutputDriver(first), S_OK);
        // The fixture's player carries its end count across iterations, so each iteration compares
        // against the count at its own start.
        const LONG ends = Ends();
        ASSERT_EQ(player->Play(0, VARIANT_FALSE), S_OK);
        for (int i = 0; i < 3; ++i) Play(first, 10);
        ASSERT_EQ(Position(), 1440);

        ASSERT_EQ(player->SetOutputDriver(second), S_OK);
        LONGLONG from = 0;
        // Waits until the new driver has played something and the player's position follows it.
        ASSERT_TRUE(WaitFor([&] {
            second->GetPosition(&from);
            return from > 0 && Position() == from;
        }));
        EXPECT_TRUE(Playing());
        EXPECT_EQ(from, 1440) << "goes on from the frame being heard";
        LONGLONG left = 0;
        // The old driver's written count at the change. It must stay the same while the new driver
        // plays to the end.
        first->GetStreamPosition(&left);
        ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(second, 10));
        LONGLONG later = 0;
        first->GetStreamPosition(&later);
        EXPECT_EQ(later, left) << "the old driver got more audio";
        EXPECT_EQ(Position(), kLength);
        EXPECT_EQ(Ends(), ends + 1);

        const auto mix = mixtest::Mixdown(mixer, kRate, 2);
        const auto played = testcommon::ReadWav(path);
        ASSERT_LT(from, kLength);
        // The file holds the mixdown from frame `from` on. Stereo interleaving makes the sample
        // offset from * 2, e.g. 2880 for frame 1440.
        EXPECT_EQ(played, std::vector<float>(mix.begin() + from * 2, mix.end()));
    }
}

// 480 mono frames at 48 kHz last 10 ms. An open device with nothing written doesn't count
// underruns. Once fed, 10 ms is covered, and a further 30 ms with no writes starves it.
TEST(SessionPlaybackDevice, UnderrunsCountOnlyWhileARunStarves) {
    auto clock = std::make_shared<ManualClock>();
    auto driver = CreateOutputDriver(DriverKind::Null, clock);
    CComQIPtr<IPlaybackStatistics> stats(driver);
    CComQIPtr<IWaveSink> sink(driver);
    ASSERT_TRUE(stats);
    ASSERT_EQ(driver->SetPlaybackFormat(kRate, 1, 32), S_OK);
    ASSERT_EQ(sink->SetFormat(kRate, 1), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    clock->AdvanceMilliseconds(30);  // nothing written yet: no underrun
    LONGLONG n = -1;
    EXPECT_EQ(stats->GetUnderrunCount(&n), S_OK);
    EXPECT_EQ(n, 0);
    CSafeArray block = enginetest::FloatBlock(std::vector<float>(480, 0.1f));
    ASSERT_EQ(sink->Write(block), S_OK);
    clock->AdvanceMilliseconds(10);
    stats->GetUnderrunCount(&n);
    EXPECT_EQ(n, 0) << "fed in time";
    clock->AdvanceMilliseconds(30);
    stats->GetUnderrunCount(&n);
    EXPECT_GT(n, 0) << "starved";
    LONGLONG late = -1;
    EXPECT_EQ(stats->GetLateDeviceCount(&late), S_OK);
    EXPECT_EQ(late, 0) << "the device was on time";
    sink->Close();
}

// The null device's thread may wake later than its 150 ms buffer lasts (a loaded
// machine); what no full buffer could have covered is the device's, not the writer's.
TEST(SessionPlaybackDevice, ADeviceWakingLateOwesWhatNoFullBufferCovers) {
    // With a 150 ms buffer: 100 ms late is covered. 300 ms late after a full buffer counts only
    // against the device. With only 10 ms written, the writer was short too, so both counters
    // rise.
    const struct {
        int writtenMs, lateMs;
        bool underruns, late;
    } rows[] = {
        {150, 100, false, false},  // within the buffer
        {150, 300, false, true},   // twice the buffer, the ring was full
        {10, 300, true, true},     // the writer was behind as well
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.writtenMs << " ms written, " << row.lateMs << " ms late");
        auto clock = std::make_shared<ManualClock>();
        auto driver = CreateOutputDriver(DriverKind::Null, clock);
        CComQIPtr<IPlaybackStatistics> stats(driver);
        CComQIPtr<IWaveSink> sink(driver);
        ASSERT_EQ(driver->SetLatency(150), S_OK);
        ASSERT_EQ(driver->SetPlaybackFormat(kRate, 1, 32), S_OK);
        ASSERT_EQ(sink->SetFormat(kRate, 1), S_OK);
        ASSERT_EQ(sink->Open(), S_OK);
        // Frames written = 48000 · ms / 1000, e.g. 7200 for 150 ms.
        CSafeArray block = enginetest::FloatBlock(std::vector<float>(kRate * row.writtenMs / 1000, 0.1f));
        ASSERT_EQ(sink->Write(block), S_OK);
        clock->AdvanceMilliseconds(row.lateMs);
        LONGLONG underruns = -1, late = -1;
        stats->GetUnderrunCount(&underruns);
        stats->GetLateDeviceCount(&late);
        EXPECT_EQ(underruns > 0, row.underruns) << underruns;
        EXPECT_EQ(late > 0, row.late) << late;
        sink->Close();
    }
}

}  // namespace
