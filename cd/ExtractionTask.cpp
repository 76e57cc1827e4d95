#include "cd/ExtractionTask.h"

#include <thread>

#include "platform/cdaudio/CdAudio.h"
#include "platform/com/Variant.h"
#include "processing/SampleConvert.h"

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
    if (!m_pSink) return;
    std::unique_ptr<cdaudio::Disc> disc = cdaudio::Disc::Open(m_device);
    std::unique_ptr<cdaudio::SectorReader> reader = disc ? disc->OpenReader() : nullptr;
    CSafeArray block(VT_R4, cdaudio::kSectorFrames * 2);
    std::vector<std::int16_t> samples(cdaudio::kSectorFrames * 2);
    for (std::size_t t = 0; t < m_tracks.size(); ++t) {
        const std::int64_t first = m_tracks[t].m_range.m_start / cdaudio::kSectorFrames;
        const std::int64_t end = m_tracks[t].m_range.m_end / cdaudio::kSectorFrames;
        m_pSink->Open();
        bool whole = reader && reader->Seek(std::int32_t(first));
        bool stopped = false;
        for (std::int64_t sector = first; whole && sector < end; ++sector) {
            if (IsStopRequested()) {
                stopped = true;
                break;
            }
            if (!reader->ReadNext(samples.data())) {
                whole = false;
                break;
            }
            ConvertInt16ToFloat(block.data<float>(), int(samples.size()), samples.data());
            m_pSink->Write(block);
            ++m_nSectorsRead;
        }
        if (stopped) {
            if (m_bCloseUnfinished) m_pSink->Close();
            return;
        }
        if (!whole) {
            m_nFailedTrack = int(t);
            if (m_bCloseUnfinished) m_pSink->Close();
            SetResult(E_FAIL);
            return;
        }
        m_pSink->Close();
        ++m_nTracksFinished;
    }
}
