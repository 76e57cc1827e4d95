// The burn's arithmetic and writer without windows: sector counts, the layout, speeds,
// copies and erase percentages, the prepared files, and the writer against a recorder
// whose ring wraps, fails or is cancelled.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>

#include "BurnTestSupport.h"
#include "cd/CDBurnLogic.h"
#include "cd/CDBurnerIds.h"
#include "platform/win/System.h"
#include "tests/common/WavFiles.h"

namespace cdburnlogictest {
namespace {

namespace fs = std::filesystem;
using cdburn::WriteResult;

TEST(BurnArithmetic, SectorsSpeedsCopiesAndErasePercent) {
    // 588 frames per sector, rounded up: 589 frames need 2 sectors and 88200 frames (2 s) need
    // 150.
    const std::pair<std::int64_t, std::int64_t> sectors[] = {{0, 0}, {1, 1}, {588, 1}, {589, 2}, {88200, 150}};
    for (const auto& [frames, expected] : sectors) EXPECT_EQ(cdburn::SectorsOf(frames), expected) << frames;
    // 176.4 kB/s counts as 1x, rounded to the nearest multiple: 706 is 4.002 and gives 4, 265 is
    // 1.502 and gives 2, 176 is 0.998 and gives 1.
    const std::pair<int, int> speeds[] = {{1764, 10}, {3528, 20}, {7056, 40}, {706, 4}, {176, 1}, {265, 2}};
    for (const auto& [kBps, expected] : speeds) EXPECT_EQ(cdburn::SpeedMultiple(kBps), expected) << kBps;
    // Whole numbers are clamped to 1..50. Empty text, words or trailing characters give the
    // maximum of 50.
    const std::pair<const char*, int> copies[] = {{"1", 1}, {"3", 3}, {"50", 50}, {"51", 50}, {"0", 1}, {"-4", 1},
                                                  {"", 50},  {"zwei", 50}, {"2x", 50}};
    for (const auto& [text, expected] : copies) EXPECT_EQ(cdburn::CopiesFromText(text), expected) << text;
    // Rounded to the nearest whole number, halves up: 49.5 gives 50 and 99.6 gives 100.
    const std::pair<double, int> erase[] = {{49.5, 50}, {49.4, 49}, {0.0, 0}, {99.6, 100}};
    for (const auto& [percent, expected] : erase) EXPECT_EQ(cdburn::ErasePercent(percent), expected) << percent;
}

TEST(BurnLayout, TracksFollowEachOtherWithPausesAndIndexes) {
    // 100 and 50 sectors, two seconds before the second.
    const burner::DiscLayout layout = cdburn::MakeLayout({{100 * 588, 0, {}}, {50 * 588, 88200, {}}});
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_EQ(layout.tracks[0].start, 0);
    EXPECT_EQ(layout.tracks[0].audioStart, 0);
    EXPECT_EQ(layout.tracks[0].end, 100);
    EXPECT_EQ(layout.tracks[1].start, 100);
    EXPECT_EQ(layout.tracks[1].audioStart, 250);
    EXPECT_EQ(layout.tracks[1].end, 300);
    EXPECT_EQ(layout.Sectors(), 300);
    // An index one second into audio that starts at 250.
    EXPECT_EQ(cdburn::MakeLayout({{100 * 588, 0, {}}, {100 * 588, 88200, {44100}}}).tracks[1].indexes,
              std::vector<std::int32_t>{325});
    // The space a burn needs counts pauses and started sectors.
    EXPECT_EQ(cdburn::RequiredSectors({{100 * 588, 0, {}}, {50 * 588, 88200, {}}, {1, 1, {}}}), 302);
}

TEST(BurnLayout, IndexesADiscCannotHoldAreLeftOut) {
    struct Case {
        std::vector<std::int32_t> indexes;
        std::vector<std::int32_t> sectors;
    } cases[] = {
        {{0, 588}, {11}},             // at the audio start: that is index 1 already
        {{588, 588, 1176}, {11, 12}}, // twice the same sector
        {{1176, 588}, {12}},          // out of order
        {{5880, 6000}, {}},           // at or past the track's end
        {{588, -1, 1176}, {11}},      // the list ends at -1
    };
    for (const Case& c : cases) {
        // Both tracks are 10 sectors with no pause, so track 2's audio starts at 10 and 588 frames
        // lands on sector 11. An index at frame 0 or at 5880 and beyond is dropped, a repeat is
        // kept once, one that goes backwards is dropped, and -1 ends the list.
        const burner::DiscLayout layout = cdburn::MakeLayout({{10 * 588, 0, {}}, {10 * 588, 0, c.indexes}});
        EXPECT_EQ(layout.tracks[1].indexes, c.sectors);
    }
    std::vector<std::int32_t> many;
    for (int i = 1; i <= 120; ++i) many.push_back(i * 588);
    // 120 valid indexes in a 200-sector track; only 98 of them are kept.
    EXPECT_EQ(cdburn::MakeLayout({{200 * 588, 0, many}}).tracks[0].indexes.size(), 98u);
}

// ---------------------------------------------------------------- files and the writer

class BurnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the test, so no two tests share files; it is emptied before
        // the test and removed after it.
        dir = win::GetTempPath() + "burnlogic-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A WAV whose samples count up from `first` (left) and down (right).
    std::string Wav(const std::string& name, std::int64_t frames, int rate = 44100, int channels = 2,
                    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, short first = 1) {
        const std::string path = dir + "/" + name;
        std::vector<std::int16_t> samples(std::size_t(frames * channels));
        // Even samples are left and count up from first by frame; odd samples are right and count
        // down from -first.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = short(i % 2 ? -(first + short(i / 2)) : first + short(i / 2));
        EXPECT_TRUE(testcommon::WriteWav(path, samples, rate, channels, format)) << sf_strerror(nullptr);
        return path;
    }
    std::string dir;
};

TEST_F(BurnFiles, OnlyTheDiscFormatOpens) {
    cdburn::PreparedAudio audio;
    // 589 frames open as 2 sectors.
    EXPECT_TRUE(audio.Open(Wav("good.wav", 589)));
    EXPECT_EQ(audio.Frames(), 589);
    EXPECT_EQ(cdburn::SectorsOf(audio.Frames()), 2);
    // Only 44.1 kHz stereo 16-bit WAV opens; other rates, mono, 24-bit, AIFF and a missing file
    // are all refused.
    EXPECT_FALSE(audio.Open(Wav("48k.wav", 100, 48000)));
    EXPECT_FALSE(audio.Open(Wav("mono.wav", 100, 44100, 1)));
    EXPECT_FALSE(audio.Open(Wav("24.wav", 100, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24)));
    EXPECT_FALSE(audio.Open(Wav("raw.aiff", 100, 44100, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16)));
    EXPECT_FALSE(audio.Open(dir + "/missing.wav"));
    // A header alone (a preparation that failed early) is no audio to burn from, but opens.
    EXPECT_TRUE(audio.Open(Wav("empty.wav", 0)));
    EXPECT_EQ(audio.Frames(), 0);
}

// A recorder with a ring of `ring` sectors that hands out two areas across its end, and
// keeps what was committed.
class RingRecorder : public burner::Device {
public:
    explicit RingRecorder(int ring) : ring_(std::size_t(ring) * cdburn::kSectorBytes) {}
    bool IsRecorder() override { return true; }
    std::string Description() override { return "Ring"; }
    std::vector<int> Speeds() override { return {1764}; }
    // Answers true busyPolls times, counting down each time, then false.
    bool IsBusy() override { return busyPolls > 0 && busyPolls-- > 0; }
    int32_t FreeBlocks() override { return 1000; }
    void SetWriteSpeed(int kBps) override { speed = kBps; }
    void MediumControl(int) override {}
    void SetWriteMode(bool on) override { calls.push_back(on ? "mode 1" : "mode 0"); }
    bool StartWriting(const burner::DiscLayout& l) override {
        calls.push_back("start");
        layout = l;
        return startError == 0;
    }
    int LastError() override { return startError; }
    std::string LastErrorText() override { return startError ? "refused" : ""; }
    bool Reserve(int sectors, burner::Reservation& out) override {
        // Both limits are counted in sectors already committed to disc. Once the cancel limit is
        // reached, the caller's flag is set before the reserve fails, so cancel must point at a
        // live flag whenever cancelAfter is 0 or more.
        if (failAfter >= 0 && std::int64_t(disc.size()) >= failAfter * cdburn::kSectorBytes) return false;
        if (cancelAfter >= 0 && std::int64_t(disc.size()) >= cancelAfter * cdburn::kSectorBytes) {
            *cancel = true;
            return false;
        }
        const std::size_t bytes = std::size_t(sectors) * cdburn::kSectorBytes;
        // The first area runs at most to the ring's end; the rest wraps to its start.
        const std::size_t first = std::min(bytes, ring_.size() - head_);
        // Old data in the ring must not show through.
        std::memset(ring_.data(), 0x5a, ring_.size());
        out = {};
        out.areas[0] = {ring_.data() + head_, int(first / cdburn::kSectorBytes)};
        out.count = 1;
        if (first < bytes) {
            out.areas[1] = {ring_.data(), int((bytes - first) / cdburn::kSectorBytes)};
            out.count = 2;
            ++wraps;
        }
        reserved_ = out;
        return true;
    }
    // Copies the committed sectors from the reserved areas in order onto disc, then moves the head
    // by the same count, wrapping at the ring's end.
    void Commit(int sectors) override {
        int left = sectors;
        for (int i = 0; i < reserved_.count && left > 0; ++i) {
            const int n = std::min(left, reserved_.areas[i].sectors);
            disc.insert(disc.end(), reserved_.areas[i].data, reserved_.areas[i].data + std::size_t(n) * cdburn::kSectorBytes);
            left -= n;
        }
        head_ = (head_ + std::size_t(sectors) * cdburn::kSectorBytes) % ring_.size();
    }
    void CancelWriting() override {}
    bool FinishWriting() override {
        calls.push_back("finish");
        return finishWell;
    }
    void Repair() override { calls.push_back("repair"); }
    void Close() override { calls.push_back("close"); }
    bool IsErasable() override { return false; }
    bool Erase(bool) override { return false; }
    double EraseProgress() override { return 0; }

    int busyPolls = 0;
    int speed = 0;
    int startError = 0;
    bool finishWell = true;
    std::int64_t failAfter = -1;
    std::int64_t cancelAfter = -1;
    std::atomic<bool>* cancel = nullptr;
    int wraps = 0;
    burner::DiscLayout layout;
    std::vector<std::uint8_t> disc;
    std::vector<std::string> calls;

private:
    std::vector<std::uint8_t> ring_;
    std::size_t head_ = 0;
    burner::Reservation reserved_;
};

TEST_F(BurnFiles, TheWriterFillsBothAreasOfAWrappingRing) {
    // 25 sectors and 100 frames, so 26 sectors with the last one partly filled.
    const std::string path = Wav("track.wav", 25 * 588 + 100);
    RingRecorder recorder(16);
    cdburn::PreparedAudio audio;
    ASSERT_TRUE(audio.Open(path));
    std::atomic<bool> cancel{false};
    std::int64_t written = 0;
    std::vector<std::int64_t> seen;
    // No audio writes 3 sectors of silence. written adds up across calls, so it ends at 29 after
    // the 26 that follow.
    EXPECT_EQ(cdburn::WriteSectors(recorder, 3, nullptr, cancel, written), WriteResult::Done);
    EXPECT_EQ(cdburn::WriteSectors(recorder, 26, &audio, cancel, written, [&](std::int64_t w) { seen.push_back(w); }),
              WriteResult::Done);
    EXPECT_GT(recorder.wraps, 0);
    EXPECT_EQ(written, 29);
    // Running totals after each step of the second call: 10 sectors, 10 more, then the last 6.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{13, 23, 29}));
    // Three sectors of silence, the samples little-endian, then silence to the sector's end.
    std::vector<std::uint8_t> expected(3 * cdburn::kSectorBytes, 0);
    const std::vector<std::uint8_t> samples = burntest::PcmBytes(path);
    expected.insert(expected.end(), samples.begin(), samples.end());
    // The 100 frames in the last sector are followed by zeros, not 0x5a.
    expected.resize(29 * std::size_t(cdburn::kSectorBytes), 0);
    EXPECT_TRUE(recorder.disc == expected);
}

TEST_F(BurnFiles, TheWriterStopsOnAFailureOrACancel) {
    RingRecorder recorder(64);
    std::atomic<bool> cancel{false};
    std::int64_t written = 0;
    recorder.failAfter = 20;
    EXPECT_EQ(cdburn::WriteSectors(recorder, 50, nullptr, cancel, written), WriteResult::Failed);
    EXPECT_EQ(written, 20);
    cancel = true;
    // The reserve fault would still fire with 20 sectors on disc, yet the result is Cancelled and
    // nothing more is written.
    EXPECT_EQ(cdburn::WriteSectors(recorder, 50, nullptr, cancel, written), WriteResult::Cancelled);
    EXPECT_EQ(written, 20);
}

TEST_F(BurnFiles, OneDiscFromStartToFinishOrAbort) {
    const std::string a = Wav("a.wav", 10 * 588), b = Wav("b.wav", 5 * 588 + 1);
    cdburn::DiscJob job;
    // Entries are {path, title, pause frames, index frames}. b's 5*588+1 frames make 6 sectors,
    // its 588-frame pause makes 1 sector, and its index lands one sector into audio at 11, so at
    // 12.
    job.tracks = {{a, "A", 0, {}}, {b, "B", 588, {588}}};
    job.speed = 3528;
    std::vector<unsigned> status, messages;
    std::vector<int> bar;
    job.status = [&](unsigned id) { status.push_back(id); };
    job.progress = [&](int percent) { bar.push_back(percent); };
    job.message = [&](unsigned id) { messages.push_back(id); };

    struct Case {
        const char* name;
        int startError;
        std::int64_t failAfter, cancelAfter;
        bool finishWell;
        WriteResult result;
        int errorCode;
        std::vector<unsigned> status;
        std::vector<std::string> calls;
        std::vector<unsigned> messages;
    } cases[] = {
        {"written", 0, -1, -1, true, WriteResult::Done, 0,
         {IDS_CD_STATUS_INIT, IDS_CD_STATUS_LEAD_IN, IDS_CD_STATUS_WRITING, IDS_CD_STATUS_LEAD_OUT},
         {"mode 1", "start", "finish", "mode 0", "close"}, {}},
        {"start refused", 77, -1, -1, true, WriteResult::Failed, 77, {IDS_CD_STATUS_INIT, IDS_CD_STATUS_LEAD_IN},
         {"mode 1", "start", "mode 0"}, {}},
        {"reserve failed", 0, 10, -1, true, WriteResult::Failed, 0,
         {IDS_CD_STATUS_INIT, IDS_CD_STATUS_LEAD_IN, IDS_CD_STATUS_WRITING, IDS_CD_STATUS_REPAIR},
         {"mode 1", "start", "repair", "finish", "mode 0", "close"}, {IDS_CD_BUFFER_UNDERRUN}},
        {"cancelled", 0, -1, 10, true, WriteResult::Cancelled, 0,
         {IDS_CD_STATUS_INIT, IDS_CD_STATUS_LEAD_IN, IDS_CD_STATUS_WRITING, IDS_CD_STATUS_REPAIR},
         {"mode 1", "start", "repair", "finish", "mode 0", "close"}, {}},
        {"not written well", 0, -1, -1, false, WriteResult::Failed, 0,
         {IDS_CD_STATUS_INIT, IDS_CD_STATUS_LEAD_IN, IDS_CD_STATUS_WRITING, IDS_CD_STATUS_LEAD_OUT},
         {"mode 1", "start", "finish", "mode 0", "close"}, {}},
    };
    // A refused start turns the write mode off again without finish or close. A failed reserve and
    // a cancel both go through repair, finish and close, but only the failure reports a buffer
    // underrun. A finish that reports failure still reaches lead-out and close, yet the result is
    // Failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status.clear();
        messages.clear();
        bar.clear();
        RingRecorder recorder(32);
        std::atomic<bool> cancel{false};
        // Only the first case starts with one busy poll, which exercises the wait for a busy
        // recorder.
        recorder.busyPolls = &c == &cases[0] ? 1 : 0;  // the first waits for a busy recorder
        recorder.startError = c.startError;
        recorder.failAfter = c.failAfter;
        recorder.cancelAfter = c.cancelAfter;
        recorder.cancel = &cancel;
        recorder.finishWell = c.finishWell;
        const cdburn::DiscOutcome outcome = cdburn::WriteDisc(recorder, job, cancel);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.errorCode, c.errorCode);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(messages, c.messages);
        // The job's speed reaches SetWriteSpeed unchanged in every case, even the refused start.
        EXPECT_EQ(recorder.speed, 3528);
        // The layout is made from the files: 10 sectors, then 1 of pause and 6 of audio.
        ASSERT_EQ(recorder.layout.tracks.size(), 2u);
        EXPECT_EQ(recorder.layout.tracks[1].start, 10);
        EXPECT_EQ(recorder.layout.tracks[1].audioStart, 11);
        EXPECT_EQ(recorder.layout.tracks[1].end, 17);
        EXPECT_EQ(recorder.layout.tracks[1].indexes, std::vector<std::int32_t>{12});
        if (c.result == WriteResult::Done) {
            EXPECT_EQ(recorder.disc.size(), 17u * cdburn::kSectorBytes);
            EXPECT_EQ(bar.back(), 100);
        }
    }
}

TEST_F(BurnFiles, AFileThatCannotBeReadStopsTheDiscBeforeItStarts) {
    cdburn::DiscJob job;
    // The second file is missing, so unreadableTrack is its 0-based position. No call reaches the
    // recorder, because every file is checked before the device is touched.
    job.tracks = {{Wav("a.wav", 588), "A", 0, {}}, {dir + "/gone.wav", "Gone", 0, {}}};
    RingRecorder recorder(32);
    std::atomic<bool> cancel{false};
    const cdburn::DiscOutcome outcome = cdburn::WriteDisc(recorder, job, cancel);
    EXPECT_EQ(outcome.result, WriteResult::Failed);
    EXPECT_EQ(outcome.unreadableTrack, 1);
    EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace cdburnlogictest
