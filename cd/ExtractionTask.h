// Reading audio tracks off a disc: the track list the extraction dialog shows, the
// table-of-contents record it is made from, and the task that reads tracks into a sink.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "processing/Section.h"
#include "processing/Task.h"

struct IPcm16Sink;

struct CCDTrackInfo {
    std::string m_strTitle;
    bool m_bImported = false;
    bool m_bData = false;
    int m_nNumber = 0;  // the track number of the table of contents
    CSection m_range;   // frames at 44100 Hz: start sector × 588 to the next entry's
};

// The tracks of a 1364-byte READ TOC record (format 0), in disc order; titles empty.
// A record whose entries do not fit or go backwards gives what came before.
std::vector<CCDTrackInfo> TracksFromTocRecord(const std::vector<std::uint8_t>& record);

// Reads its tracks one after another into a stereo sink: one Open, blocks of 588 frames
// as floats (or, to a sink answering IPcm16Sink, runs of them as the disc's 16-bit
// frames), one Close per track. A track that does not reach its end is left open, so
// a storage drops it; `m_bCloseUnfinished` closes it anyway (a player stops with it).
// After a failure the sink returned, the sink is opened once more: a storage drops the
// unfinished run there and then, so the room it took is free when the failure is told.
// A failure the sink returns fails its track and ends the run with the sink's result.
// The disc is read on a thread of its own, up to `kReadAheadSectors` ahead of the sink,
// so reading and storing overlap; the sink is called from the task's thread only. A
// process that may run on one processor only reads into a sink answering IPcm16Sink on
// the task's thread, straight into the block the sink fills.
class CCDReadTask : public CBaseTask {
public:
    static constexpr std::size_t kReadAheadSectors = 4096;  // 55 s of audio, 9.6 MB

    CCDReadTask() = default;
    ~CCDReadTask() override;
    bool Start() override;

    // Only while the task does not run.
    void Setup(const std::string& device, IWaveSink* sink, const std::vector<CCDTrackInfo>& tracks);
    bool m_bCloseUnfinished = false;

    float GetProgress() override;
    std::string GetDescription() override { return std::string(); }

    // Tracks read to their end, from the start of the list.
    int GetTracksFinished() const { return m_nTracksFinished.load(); }
    // The list position of the track a read or a write failed in, or −1.
    int GetFailedTrack() const { return m_nFailedTrack.load(); }
    // Whether the sink refused the failed track (GetResult tells why), not the disc.
    bool SinkFailed() const { return m_bSinkFailed.load(); }
    // Sectors of the tracks from the failed one on.
    std::int64_t SectorsFromFailedTrack() const;
    const std::vector<CCDTrackInfo>& GetTracks() const { return m_tracks; }
    // Blocks until a started run has ended (after Stop, within one sector read).
    void WaitForEnd();

protected:
    void Run() override;

private:
    struct Batch;
    struct Pipe;
    struct SectorSource;
    void ReadTracks(Pipe& pipe);
    // Reads and writes on the calling thread; `open` tells whether a run was left open.
    void ReadTracksInto(IPcm16Sink& sink, bool& open);
    void FailSink(HRESULT hr);

    std::string m_device;
    IWaveSink* m_pSink = nullptr;
    std::vector<CCDTrackInfo> m_tracks;
    std::int64_t m_nTotalSectors = 0;
    std::atomic<std::int64_t> m_nSectorsRead{0};
    std::atomic<int> m_nTracksFinished{0};
    std::atomic<int> m_nFailedTrack{-1};
    std::atomic<bool> m_bSinkFailed{false};
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_bStarted = false, m_bEnded = false;
};
