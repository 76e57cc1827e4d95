#include "cd/ExtractionTask.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include <sched.h>

#include "platform/cdaudio/CdAudio.h"
#include "platform/com/Variant.h"
#include "processing/SampleConvert.h"
#include "sonorith/Pcm16Sink.h"

std::vector<CCDTrackInfo> TracksFromTocRecord(const std::vector<std::uint8_t>& record) {
    std::vector<CCDTrackInfo> tracks;
    if (record.size() < 4) return tracks;
    const int first = record[2], last = record[3];
    if (first < 1 || last < first || last > 99) return tracks;
    const std::size_t count = std::size_t(last - first + 1);
    if (4 + (count + 1) * 8 > record.size()) return tracks;
    auto startOf = [&](std::size_t i) {
        const std::uint8_t* e = record.data() + 4 + i * 8;
        return std::int32_t((std::uint32_t(e[4]) << 24) | (std::uint32_t(e[5]) << 16) | (std::uint32_t(e[6]) << 8) | e[7]);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = record.data() + 4 + i * 8;
        const std::int32_t start = startOf(i), end = startOf(i + 1);
        if (start < 0 || end < start) break;
        CCDTrackInfo track;
        track.m_nNumber = e[2];
        track.m_bData = (e[1] & 0x04) != 0;
        track.m_range = CSection(std::int64_t(start) * cdaudio::kSectorFrames, std::int64_t(end) * cdaudio::kSectorFrames);
        tracks.push_back(track);
    }
    return tracks;
}

CCDReadTask::~CCDReadTask() {
    if (m_pSink) m_pSink->Release();
}

void CCDReadTask::Setup(const std::string& device, IWaveSink* sink, const std::vector<CCDTrackInfo>& tracks) {
    m_device = device;
    m_tracks = tracks;
    if (sink) sink->AddRef();
    if (m_pSink) m_pSink->Release();
    m_pSink = sink;
    m_nSectorsRead = 0;
    m_nTracksFinished = 0;
    m_nFailedTrack = -1;
    m_bSinkFailed = false;
    m_nTotalSectors = 0;
    for (const CCDTrackInfo& t : m_tracks) m_nTotalSectors += t.m_range.GetLength() / cdaudio::kSectorFrames;
}

bool CCDReadTask::Start() {
    {
        std::lock_guard<std::mutex> lock(m_endLock);
        m_bStarted = true;
        m_bEnded = false;
    }
    if (CBaseTask::Start()) return true;
    std::lock_guard<std::mutex> lock(m_endLock);
    m_bStarted = false;
    return false;
}

void CCDReadTask::WaitForEnd() {
    {
        std::unique_lock<std::mutex> lock(m_endLock);
        m_endSignal.wait(lock, [this] { return !m_bStarted || m_bEnded; });
    }
    // Run has returned; the worker clears its running flag right after.
    while (IsRunning()) std::this_thread::yield();
}

float CCDReadTask::GetProgress() {
    return m_nTotalSectors > 0 ? float(double(m_nSectorsRead.load()) / double(m_nTotalSectors)) : 0.0f;
}

std::int64_t CCDReadTask::SectorsFromFailedTrack() const {
    std::int64_t sectors = 0;
    const int failed = m_nFailedTrack.load();
    for (std::size_t t = failed < 0 ? m_tracks.size() : std::size_t(failed); t < m_tracks.size(); ++t)
        sectors += m_tracks[t].m_range.GetLength() / cdaudio::kSectorFrames;
    return sectors;
}

namespace {

// Sectors go from the reading thread to the sink's in batches of about a third of a
// second of audio, as read: the sink's thread turns each into floats right before its
// write, so the conversion runs beside the disc reads and the block it fills stays in
// the cache for the sink. A side that has to wait sleeps until half of the batches are ready
// for it: woken for every batch, the two threads end up taking turns on one processor
// instead of running side by side. From an image the read-ahead lasts only tens of
// milliseconds; a shallower one let every stall of one side (a flush to disk, a busy
// processor) stop the other one too.
constexpr std::size_t kCdReadBatchBlocks = 32;
constexpr std::size_t kCdReadBatches = CCDReadTask::kReadAheadSectors / kCdReadBatchBlocks;
constexpr std::size_t kCdReadHalf = kCdReadBatches / 2;
// How long the sink's side sleeps at most while blocks have come: a player must not
// wait for half of the batches from a slow drive.
constexpr std::chrono::milliseconds kCdReadPatience{10};
constexpr std::size_t kCdSectorSamples = cdaudio::kSectorFrames * 2;

// Whether this thread may run on one processor only (`taskset`, a container's share):
// there a reading thread beside the writing one cannot overlap anything, and every
// batch handed over has left the cache by the time the other side takes it.
bool OnOneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
}

// Sectors asked of a 16-bit sink at a time on one processor.
constexpr std::int64_t kCdInlineSectors = 32;

}  // namespace

// Hands the disc's sectors to a 16-bit sink as it asks for frames: whole sectors straight
// into its block, one split by the end of a block through `carry`. A stop seen before a
// sector, or a sector that cannot be read, ends the frames asked for.
struct CCDReadTask::SectorSource {
    cdaudio::SectorReader& reader;
    CCDReadTask& task;
    std::atomic<std::int64_t>& sectorsRead;
    std::int16_t carry[kCdSectorSamples] = {};
    std::int64_t carried = 0;  // frames of `carry` not handed out yet
    bool stopped = false, failed = false;

    bool NextSector(std::int16_t* into) {
        if (task.IsStopRequested()) {
            stopped = true;
            return false;
        }
        if (!reader.ReadNext(into)) {
            failed = true;
            return false;
        }
        ++sectorsRead;
        return true;
    }
    static bool Give(void* context, std::int16_t* out, std::int64_t frames) {
        auto& self = *static_cast<SectorSource*>(context);
        constexpr std::int64_t kFrames = cdaudio::kSectorFrames;
        while (frames > 0) {
            if (self.carried == 0) {
                if (frames >= kFrames) {
                    if (!self.NextSector(out)) return false;
                    out += kCdSectorSamples;
                    frames -= kFrames;
                    continue;
                }
                if (!self.NextSector(self.carry)) return false;
                self.carried = kFrames;
            }
            const std::int64_t n = std::min(frames, self.carried);
            std::memcpy(out, self.carry + (kFrames - self.carried) * 2, std::size_t(n) * 2 * sizeof(std::int16_t));
            out += n * 2;
            frames -= n;
            self.carried -= n;
        }
        return true;
    }
};

struct CCDReadTask::Batch {
    bool open = false;   // a track begins: the sink is opened before the blocks
    bool whole = false;  // the track was read to its end: the sink is closed after them
    bool last = false;   // the run ends after this batch
    std::size_t count = 0;  // sectors
    std::vector<std::int16_t> samples;
};

// One reading thread fills batches, the task's thread empties them in the same order.
struct CCDReadTask::Pipe {
    std::mutex lock;
    std::condition_variable changed;
    Batch batches[kCdReadBatches];
    std::size_t given = 0, taken = 0;  // batches handed to the writer, and given back
    bool lastGiven = false, readerGone = false, writerGone = false;

    // The reader's next empty batch; null once the writer has gone.
    Batch* Fill() {
        Batch* b;
        {
            std::unique_lock<std::mutex> l(lock);
            if (given - taken == kCdReadBatches)
                changed.wait(l, [this] { return writerGone || given - taken <= kCdReadHalf; });
            if (writerGone) return nullptr;
            b = &batches[given % kCdReadBatches];
        }
        b->open = b->whole = b->last = false;
        b->count = 0;
        // A batch gets its memory when first filled: a short read takes only what it uses.
        if (b->samples.empty()) b->samples.resize(kCdReadBatchBlocks * kCdSectorSamples);
        return b;
    }
    void Hand(const Batch& batch) {
        bool wake;
        {
            std::lock_guard<std::mutex> l(lock);
            ++given;
            lastGiven = batch.last;
            wake = lastGiven || given - taken >= kCdReadHalf;
        }
        if (wake) changed.notify_all();
    }
    // The writer's next full batch; null when the reader has gone without a last one.
    Batch* Next() {
        std::unique_lock<std::mutex> l(lock);
        while (given == taken && !readerGone)
            changed.wait_for(l, kCdReadPatience,
                             [this] { return readerGone || lastGiven || given - taken >= kCdReadHalf; });
        return given > taken ? &batches[taken % kCdReadBatches] : nullptr;
    }
    void GiveBack() {
        bool wake;
        {
            std::lock_guard<std::mutex> l(lock);
            ++taken;
            wake = given - taken <= kCdReadHalf;
        }
        if (wake) changed.notify_all();
    }
    void Leave(bool& gone) {
        {
            std::lock_guard<std::mutex> l(lock);
            gone = true;
        }
        changed.notify_all();
    }
};

void CCDReadTask::ReadTracks(Pipe& pipe) {
    std::unique_ptr<cdaudio::Disc> disc = cdaudio::Disc::Open(m_device);
    std::unique_ptr<cdaudio::SectorReader> reader = disc ? disc->OpenReader() : nullptr;
    for (std::size_t t = 0; t < m_tracks.size(); ++t) {
        const std::int64_t first = m_tracks[t].m_range.m_start / cdaudio::kSectorFrames;
        const std::int64_t end = m_tracks[t].m_range.m_end / cdaudio::kSectorFrames;
        Batch* batch = pipe.Fill();
        if (!batch) return;
        batch->open = true;
        bool whole = reader && reader->Seek(std::int32_t(first));
        bool stopped = false;
        for (std::int64_t sector = first; whole && sector < end; ++sector) {
            if (IsStopRequested()) {
                stopped = true;
                break;
            }
            if (batch->count == kCdReadBatchBlocks) {
                pipe.Hand(*batch);
                if (!(batch = pipe.Fill())) return;
            }
            if (!reader->ReadNext(batch->samples.data() + batch->count * kCdSectorSamples)) {
                whole = false;
                break;
            }
            ++batch->count;
        }
        if (stopped || !whole) {
            if (!stopped) {
                m_nFailedTrack = int(t);
                SetResult(E_FAIL);
            }
            batch->last = true;
            pipe.Hand(*batch);
            return;
        }
        batch->whole = true;
        pipe.Hand(*batch);
    }
    if (Batch* batch = pipe.Fill()) {
        batch->last = true;
        pipe.Hand(*batch);
    }
}

void CCDReadTask::FailSink(HRESULT hr) {
    m_nFailedTrack = m_nTracksFinished.load();
    m_bSinkFailed = true;
    SetResult(hr);
}

void CCDReadTask::ReadTracksInto(IPcm16Sink& sink, bool& open) {
    std::unique_ptr<cdaudio::Disc> disc = cdaudio::Disc::Open(m_device);
    std::unique_ptr<cdaudio::SectorReader> reader = disc ? disc->OpenReader() : nullptr;
    for (std::size_t t = 0; t < m_tracks.size(); ++t) {
        if (IsStopRequested()) return;
        const std::int64_t first = m_tracks[t].m_range.m_start / cdaudio::kSectorFrames;
        const std::int64_t end = m_tracks[t].m_range.m_end / cdaudio::kSectorFrames;
        if (const HRESULT hr = m_pSink->Open(); FAILED(hr)) return FailSink(hr);
        open = true;
        if (!reader || !reader->Seek(std::int32_t(first))) {
            m_nFailedTrack = int(t);
            return SetResult(E_FAIL);
        }
        SectorSource source{*reader, *this, m_nSectorsRead};
        for (std::int64_t sector = first; sector < end; sector += kCdInlineSectors) {
            const std::int64_t frames = std::min(kCdInlineSectors, end - sector) * cdaudio::kSectorFrames;
            const HRESULT hr = sink.ReadPcm16(frames, &SectorSource::Give, &source);
            if (source.stopped) return;
            if (source.failed) {
                m_nFailedTrack = int(t);
                return SetResult(E_FAIL);
            }
            if (FAILED(hr)) return FailSink(hr);
        }
        open = false;
        if (const HRESULT hr = m_pSink->Close(); FAILED(hr)) return FailSink(hr);
        ++m_nTracksFinished;
    }
}

void CCDReadTask::Run() {
    struct EndSignal {
        CCDReadTask& task;
        ~EndSignal() {
            std::lock_guard<std::mutex> lock(task.m_endLock);
            task.m_bEnded = true;
            task.m_endSignal.notify_all();
        }
    } endSignal{*this};
    m_nTracksFinished = 0;
    m_nSectorsRead = 0;
    m_bSinkFailed = false;
    if (!m_pSink) return;
    // A sink that takes 16-bit frames (the engine's storage) gets each batch as the disc
    // gave it, in one write: no float round trip for a 16-bit storage, no copy per sector.
    // Any other gets one block of floats for every sector: sinks copy what they keep.
    CComQIPtr<IPcm16Sink> pcm16(m_pSink);
    if (pcm16 && OnOneProcessor()) {
        bool open = false;
        try {
            ReadTracksInto(*pcm16, open);
        } catch (const std::bad_alloc&) {
            SetResult(E_OUTOFMEMORY);
        }
        if (open && m_bCloseUnfinished)
            m_pSink->Close();
        else if (open && m_bSinkFailed)
            m_pSink->Open();  // a storage drops the run the full disk cut short now
        return;
    }
    CSafeArray block;
    if (!pcm16) {
        block = CSafeArray(VT_R4, ULONG(kCdSectorSamples));
        if (!block.get()) return SetResult(E_OUTOFMEMORY);
    }
    Pipe pipe;
    std::thread readerThread;
    struct Join {
        Pipe& pipe;
        std::thread& thread;
        ~Join() {
            pipe.Leave(pipe.writerGone);
            if (thread.joinable()) thread.join();
        }
    } join{pipe, readerThread};
    readerThread = std::thread([this, &pipe] {
        try {
            ReadTracks(pipe);
        } catch (const std::bad_alloc&) {
            SetResult(E_OUTOFMEMORY);
        } catch (...) {
            SetResult(E_UNEXPECTED);
        }
        pipe.Leave(pipe.readerGone);
    });
    // The sink's side. Once a stop is seen nothing more is written, and no track that
    // lost blocks counts as finished. A sink that refuses a block (a full disk) fails
    // the track it belongs to and ends the run: what it was given of it is incomplete.
    bool open = false, abandoned = false;
    auto sinkFailed = [&](HRESULT hr) {
        FailSink(hr);
        abandoned = true;
    };
    while (Batch* batch = pipe.Next()) {
        if (!abandoned && batch->open) {
            if (const HRESULT hr = m_pSink->Open(); FAILED(hr))
                sinkFailed(hr);
            else
                open = true;
        }
        if (pcm16 && !abandoned && batch->count > 0) {
            if (IsStopRequested()) {
                abandoned = true;
            } else if (const HRESULT hr = pcm16->WritePcm16(batch->samples.data(),
                                                            LONGLONG(batch->count * cdaudio::kSectorFrames));
                       FAILED(hr)) {
                sinkFailed(hr);
            } else {
                m_nSectorsRead += std::int64_t(batch->count);
            }
        }
        for (std::size_t i = 0; !pcm16 && !abandoned && i < batch->count; ++i) {
            if (IsStopRequested()) {
                abandoned = true;
                break;
            }
            ConvertInt16ToFloat(block.data<float>(), int(kCdSectorSamples), batch->samples.data() + i * kCdSectorSamples);
            if (const HRESULT hr = m_pSink->Write(block); FAILED(hr)) {
                sinkFailed(hr);
                break;
            }
            ++m_nSectorsRead;
        }
        if (!abandoned && batch->whole) {
            open = false;
            if (const HRESULT hr = m_pSink->Close(); FAILED(hr))
                sinkFailed(hr);
            else
                ++m_nTracksFinished;
        }
        const bool last = batch->last;
        pipe.GiveBack();
        // The reader goes on only for a writer that takes its blocks.
        if (last || m_bSinkFailed) break;
    }
    if (open && m_bCloseUnfinished)
        m_pSink->Close();
    else if (open && m_bSinkFailed)
        m_pSink->Open();  // a storage drops the run the full disk cut short now: its room is free for what comes next
}
