// Reading tracks off an image into the engine's storage: the track list from the
// table-of-contents record, whole tracks as waves equal to the disc's samples, and a
// track cut short or stopped leaving no wave.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "cd/ExtractionTask.h"
#include "common/engine/Engine.h"
#include "platform/cdaudio/CdAudio.h"
#include "processing/SampleConvert.h"
#include "sonorith/Pcm16Sink.h"
#include "tests/cdaudio/CueImage.h"
#include "tests/common/ThreadWait.h"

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

// A storage's sink, set to the disc's format.
CComQIPtr<IWaveSink> DiscSink(IWaveStorage* storage) {
    CComQIPtr<IWaveSink> sink(storage);
    if (sink) sink->SetFormat(44100, 2);
    return sink;
}

CComPtr<IWaveStorage> StorageOf(SHORT bits) {
    CComPtr<IWaveStorage> storage = FloatStorage();
    if (storage) storage->SetSampleFormat(bits, WAVE_DITHER_NONE);
    return storage;
}

// Lets the threads this thread starts run on one processor only, as under `taskset -c N`
// (the task then reads on its own thread), or on all it was given.
class Processors {
public:
    explicit Processors(bool one) {
        if (!one || sched_getaffinity(0, sizeof was_, &was_) != 0) return;
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &was_)) {
                CPU_SET(cpu, &first);
                break;
            }
        pinned_ = sched_setaffinity(0, sizeof first, &first) == 0;
        EXPECT_TRUE(pinned_);
    }
    ~Processors() {
        if (pinned_) sched_setaffinity(0, sizeof was_, &was_);
    }
    Processors(const Processors&) = delete;
    Processors& operator=(const Processors&) = delete;

private:
    cpu_set_t was_{};
    bool pinned_ = false;
};

std::vector<CCDTrackInfo> TracksOf(const std::string& cue) {
    auto disc = cdaudio::Disc::Open(cue);
    cdaudio::Toc toc;
    if (!disc || !disc->ReadToc(toc)) return {};
    return TracksFromTocRecord(cdaudio::BuildTocRecord(toc));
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

// The storage's waves, oldest first, are these tracks (number, sectors) of the image
// whole, and there is no other.
void ExpectWavesOfTracks(IWaveStorage* storage, const std::vector<std::pair<int, int>>& tracks) {
    for (const auto& [track, sectors] : tracks) {
        CComPtr<IWaveData> wave;
        ASSERT_EQ(storage->GetWave(&wave), S_OK) << track;
        const std::vector<float> frames = AllFrames(wave);
        ASSERT_EQ(frames.size(), std::size_t(sectors) * 1176) << track;
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i], float(CueSample(track, std::int64_t(i))) / 32768.0f) << track << " " << i;
    }
    CComPtr<IWaveData> none;
    EXPECT_EQ(storage->GetWave(&none), S_FALSE);
}

// Keeps what reached it: per Open…Close run its blocks, checked against the image's
// samples of the run's track (the test names them in order), and whether it was closed.
// `stopAfter` stops the task from inside the write of that many blocks in all. With
// `takes16` it also takes 16-bit frames as the engine's storage does, a sector's worth
// counted as a block.
class RecordingSink : public ComObject<RecordingSink, IWaveSink, IPcm16Sink> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IPcm16Sink) && !takes16) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, out);
    }
    struct Run {
        int blocks = 0;
        bool closed = false;
        bool samplesMatch = true;
    };
    HRESULT Open() override {
        if (int(runs.size()) == refuseOpen) return E_OUTOFMEMORY;
        runs.push_back({});
        return S_OK;
    }
    HRESULT Write(SAFEARRAY* block) override { return Take(static_cast<const float*>(block->pvData)); }
    HRESULT WritePcm16(const std::int16_t* frames, LONGLONG count) override {
        // A run refused part-way keeps the sectors before the refusal, as a storage does.
        std::vector<float> sector(1176);
        for (LONGLONG at = 0; at < count; at += 588) {
            if (count - at < 588) return E_INVALIDARG;  // the disc gives whole sectors
            for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = float(frames[at * 2 + LONGLONG(i)]) / 32768.0f;
            if (const HRESULT hr = Take(sector.data()); FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT ReadPcm16(LONGLONG count, Pcm16Source source, void* context) override {
        std::vector<std::int16_t> frames(std::size_t(count) * 2);
        if (!source(context, frames.data(), count)) return S_FALSE;
        return WritePcm16(frames.data(), count);
    }
    HRESULT Take(const float* data) {
        if (runs.empty() || runs.back().closed) return E_UNEXPECTED;
        if (refuseFrom >= 0 && written >= refuseFrom) {
            ++refused;
            return STG_E_MEDIUMFULL;
        }
        Run& run = runs.back();
        const std::size_t r = runs.size() - 1;
        for (std::int64_t i = 0; i < 1176 && r < trackOfRun.size(); ++i)
            if (data[i] != float(CueSample(trackOfRun[r], std::int64_t(run.blocks) * 1176 + i)) / 32768.0f)
                run.samplesMatch = false;
        ++run.blocks;
        if (++written == stopAfter && task) task->Stop();
        return S_OK;
    }
    HRESULT Close() override {
        if (runs.empty() || runs.back().closed) return E_UNEXPECTED;
        if (int(runs.size()) - 1 == refuseClose) return STG_E_WRITEFAULT;
        runs.back().closed = true;
        return S_OK;
    }
    HRESULT SetFormat(LONG, SHORT) override { return S_OK; }

    std::vector<int> trackOfRun;  // track numbers of the image, one per run
    std::vector<Run> runs;
    int written = 0;
    int stopAfter = -1;
    CCDReadTask* task = nullptr;
    // Failures: every write from this many on, the Open of this run, the Close of this run.
    int refuseFrom = -1, refuseOpen = -1, refuseClose = -1;
    int refused = 0;
    bool takes16 = false;
};

// The engine's scale: every value is exact as a float and comes back as itself.
TEST(SampleConvert, EverySixteenBitValueComesBackAsItself) {
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[std::size_t(i)] = std::int16_t(i - 32768);
    std::vector<float> out(all.size());
    ConvertInt16ToFloat(out.data(), int(all.size()), all.data());
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(double(out[i]), double(all[i]) / 32768.0) << all[i];
        ASSERT_EQ(std::lrint(double(out[i]) * 32768.0), all[i]) << all[i];
    }
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_LT(out[65535], 1.0f);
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
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    EXPECT_EQ(task.GetResult(), S_OK);
    EXPECT_EQ(task.GetTracksFinished(), 2);
    EXPECT_FLOAT_EQ(task.GetProgress(), 1.0f);
    ExpectWavesOfTracks(storage, {{1, 30}, {3, 25}});
}

// A storage of 16 bits takes the disc's frames as they are, one of floats their values;
// on one processor they are read into the storage's blocks, a sector split where a block
// ends (a track of 150 sectors passes one).
TEST(ExtractionTask, EveryStorageHoldsTheDiscsSamplesOnOneProcessorAsOnMany) {
    ScratchFolder folder;
    const std::string cue =
        WriteCueImage(folder.Path(), "long", CueDisc{"", "", "", {{150, true, ""}, {20, true, ""}, {115, true, ""}}});
    const auto tracks = TracksOf(cue);
    ASSERT_EQ(tracks.size(), 3u);
    for (const bool one : {false, true}) {
        for (const SHORT bits : {SHORT(16), SHORT(32)}) {
            SCOPED_TRACE(std::string(one ? "one processor, " : "all processors, ") + std::to_string(bits) + " bits");
            auto storage = StorageOf(bits);
            CComQIPtr<IWaveSink> sink = DiscSink(storage);
            CCDReadTask task;
            task.Setup(cue, sink, {tracks[0], tracks[2]});
            {
                Processors processors(one);
                ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
            }
            EXPECT_EQ(task.GetResult(), S_OK);
            EXPECT_EQ(task.GetTracksFinished(), 2);
            EXPECT_FLOAT_EQ(task.GetProgress(), 1.0f);
            ExpectWavesOfTracks(storage, {{1, 150}, {3, 115}});
        }
    }
}

// The disc is read ahead of the sink in batches; tracks longer than all batches together
// and lengths around a batch must still reach the sink as one run each, in order.
TEST(ExtractionTask, EachTrackReachesTheSinkAsOneRunOfItsBlocksInOrder) {
    ScratchFolder folder;
    const int longer = int(CCDReadTask::kReadAheadSectors) + 76;
    const std::string cue = WriteCueImage(folder.Path(), "runs", CueDisc{"", "", "", {{longer, true, ""}, {31, true, ""}, {33, true, ""}, {64, true, ""}}});
    const auto tracks = TracksOf(cue);
    ASSERT_EQ(tracks.size(), 4u);
    const struct {
        std::vector<int> positions;
    } cases[] = {{{0, 1, 2, 3}}, {{3, 1}}, {{2}}};
    for (const auto& c : cases) {
        auto sink = MakeComObject<RecordingSink>();
        std::vector<CCDTrackInfo> list;
        for (int p : c.positions) {
            list.push_back(tracks[std::size_t(p)]);
            sink->trackOfRun.push_back(p + 1);
        }
        CCDReadTask task;
        task.Setup(cue, sink, list);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        EXPECT_EQ(task.GetResult(), S_OK);
        EXPECT_EQ(task.GetTracksFinished(), int(list.size()));
        ASSERT_EQ(sink->runs.size(), list.size());
        for (std::size_t r = 0; r < list.size(); ++r) {
            EXPECT_EQ(sink->runs[r].blocks, list[r].m_range.GetLength() / 588) << "run " << r;
            EXPECT_TRUE(sink->runs[r].closed) << "run " << r;
            EXPECT_TRUE(sink->runs[r].samplesMatch) << "run " << r;
        }
    }
}

// A stop ends the writes at once, though more has been read ahead: a player (which
// closes what it got) has the blocks up to the stop and no later track; a storage's run
// stays open, so it keeps no wave of it.
TEST(ExtractionTask, AStopEndsTheWritesWhereTheSinkStands) {
    ScratchFolder folder;
    const std::string cue = WriteCueImage(folder.Path(), "stop", CueDisc{"", "", "", {{100, true, ""}, {100, true, ""}}});
    const auto tracks = TracksOf(cue);
    for (const bool player : {true, false}) {
        for (const int stopAfter : {1, 40, 130}) {
            auto sink = MakeComObject<RecordingSink>();
            sink->trackOfRun = {1, 2};
            sink->stopAfter = stopAfter;
            CCDReadTask task;
            sink->task = &task;
            task.m_bCloseUnfinished = player;
            task.Setup(cue, sink, tracks);
            ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
            const std::size_t runs = stopAfter > 100 ? 2 : 1;
            ASSERT_EQ(sink->runs.size(), runs) << stopAfter;
            EXPECT_EQ(task.GetTracksFinished(), int(runs) - 1) << stopAfter;
            EXPECT_EQ(sink->runs.back().blocks, stopAfter - (runs == 2 ? 100 : 0)) << stopAfter;
            EXPECT_EQ(sink->runs.back().closed, player) << stopAfter;
            for (const RecordingSink::Run& run : sink->runs) EXPECT_TRUE(run.samplesMatch) << stopAfter;
            EXPECT_EQ(task.GetResult(), S_OK) << stopAfter;
        }
    }
}

TEST(ExtractionTask, AReadThatFailsLeavesOnlyTheWholeTracks) {
    ScratchFolder folder;
    const CueDisc disc{"", "", "", {{30, true, ""}, {20, true, ""}, {25, true, ""}}};
    const auto tracks = TracksOf(WriteCueImage(folder.Path(), "whole", disc));
    const std::string cut = WriteCueImage(folder.Path(), "cut", disc, 40);
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        auto storage = FloatStorage();
        CComQIPtr<IWaveSink> sink = DiscSink(storage);
        CCDReadTask task;
        task.Setup(cut, sink, tracks);
        {
            Processors processors(one);
            ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        }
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
}

// A sink that refuses a block, an Open or a Close fails the track it belongs to with its
// result: no track after it is read, and only the tracks before it count as finished.
TEST(ExtractionTask, ASinkThatRefusesFailsTheTrackWithItsCause) {
    ScratchFolder folder;
    const std::string cue = WriteCueImage(folder.Path(), "full", CueDisc{"", "", "", {{100, true, ""}, {100, true, ""}}});
    const auto tracks = TracksOf(cue);
    ASSERT_EQ(tracks.size(), 2u);
    struct Case {
        const char* name;
        int refuseFrom, refuseOpen, refuseClose;
        HRESULT result;
        int failedTrack;
        std::vector<int> blocksPerRun;
        bool lastRunClosed;
    };
    const Case cases[] = {
        // A full sink is handed an empty run after the one the room ran out in: a storage
        // drops the cut run then, so its room is free before the failure is said.
        {"full after 10 blocks", 10, -1, -1, STG_E_MEDIUMFULL, 0, {10, 0}, false},
        {"full in the second track", 150, -1, -1, STG_E_MEDIUMFULL, 1, {100, 50, 0}, false},
        {"second Open refused", -1, 1, -1, E_OUTOFMEMORY, 1, {100}, true},
        {"first Close refused", -1, -1, 0, STG_E_WRITEFAULT, 0, {100}, false},
    };
    // A sink of floats, and one of 16 bits read into on one processor (the storage's way
    // under `taskset -c N`) or fed from a reading thread.
    struct Way {
        const char* name;
        bool takes16, oneProcessor;
    };
    const Way ways[] = {{"floats", false, false}, {"16 bits", true, false}, {"16 bits, one processor", true, true}};
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            auto sink = MakeComObject<RecordingSink>();
            sink->trackOfRun = {1, 2};
            sink->refuseFrom = c.refuseFrom;
            sink->refuseOpen = c.refuseOpen;
            sink->refuseClose = c.refuseClose;
            sink->takes16 = way.takes16;
            CCDReadTask task;
            task.Setup(cue, sink, tracks);
            {
                Processors processors(way.oneProcessor);
                ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
            }
            EXPECT_EQ(task.GetResult(), c.result);
            EXPECT_EQ(task.GetFailedTrack(), c.failedTrack);
            EXPECT_TRUE(task.SinkFailed());
            EXPECT_EQ(task.GetTracksFinished(), c.failedTrack);
            EXPECT_EQ(task.SectorsFromFailedTrack(), c.failedTrack == 0 ? 200 : 100);
            // One refusal ends the writes.
            EXPECT_LE(sink->refused, 1);
            std::vector<int> blocks;
            for (const RecordingSink::Run& run : sink->runs) blocks.push_back(run.blocks);
            EXPECT_EQ(blocks, c.blocksPerRun);
            ASSERT_FALSE(sink->runs.empty());
            EXPECT_EQ(sink->runs.back().closed, c.lastRunClosed);
        }
    }
}

TEST(ExtractionTask, AStoppedReadHandsOutOnlyFinishedTracks) {
    ScratchFolder folder;
    const std::string cue = WriteCueImage(folder.Path(), "long", CueDisc{"", "", "", {{400, true, ""}, {400, true, ""}}});
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        auto storage = FloatStorage();
        CComQIPtr<IWaveSink> sink = DiscSink(storage);
        CCDReadTask task;
        task.Setup(cue, sink, TracksOf(cue));
        {
            Processors processors(one);
            ASSERT_TRUE(task.Start());
        }
        task.Stop();
        ASSERT_TRUE(testcommon::RunTaskToEnd(task));
        int waves = 0;
        for (CComPtr<IWaveData> wave; storage->GetWave(&wave) == S_OK; wave.Release()) ++waves;
        EXPECT_EQ(waves, task.GetTracksFinished());
        EXPECT_LT(waves, 2);
    }
}

}  // namespace
}  // namespace extractiontasktest
