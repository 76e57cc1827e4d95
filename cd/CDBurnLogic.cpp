/*
 * Turns track plans into a disc layout and streams prepared WAV files into a recorder's ring, one
 * sector reservation at a time. WriteDisc is the entry point: it waits for the device, opens every
 * file, builds the layout with MakeLayout, and then calls WriteSectors twice per track, once with
 * no audio for the pause and once with the track's PreparedAudio. Those calls share one running
 * `written` count, so progress is measured against the whole layout. A failure or cancel during
 * writing leads to a repair and close rather than a normal finish.
 */
#include "cd/CDBurnLogic.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <thread>

#include "cd/CDBurnerIds.h"

namespace cdburn {

std::int64_t SectorsOf(std::int64_t frames) {
    // Rounds up, so a track one frame longer than kFramesPerSector takes 2 sectors; zero or
    // negative frames take none.
    return frames <= 0 ? 0 : (frames + kFramesPerSector - 1) / kFramesPerSector;
}

int SpeedMultiple(int kBps) {
    // In tenths of kB/s, so 176.4 and 88.2 stay exact.
    return int((std::int64_t(kBps) * 10 + 882) / 1764);
}

int CopiesFromText(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol skips leading blanks and stops at the first non-digit; only trailing spaces are
    // allowed after it. So "3 " gives 3, while "3x" or an empty string gives kMaxCopies. "0" and
    // negative numbers are clamped up to 1.
    const long value = std::strtol(begin, &end, 10);
    while (end && *end == ' ') ++end;
    if (end == begin || (end && *end != '\0')) return kMaxCopies;
    return int(std::clamp<long>(value, 1, kMaxCopies));
}

// Adds half, then truncates: 99.5 gives 100.
int ErasePercent(double percent) { return std::clamp(int(percent + 0.5), 0, 100); }

// Truncates, so 1 of 3 gives 33.
int Percent(std::int64_t part, std::int64_t whole) { return whole <= 0 ? 0 : int(part * 100 / whole); }

burner::DiscLayout MakeLayout(const std::vector<TrackPlan>& tracks) {
    burner::DiscLayout layout;
    std::int64_t position = 0;
    for (const TrackPlan& plan : tracks) {
        burner::LayoutTrack track;
        track.start = std::int32_t(position);
        // Each track starts where the previous one ended; its pause sectors come before its audio.
        track.audioStart = std::int32_t(position + SectorsOf(plan.pause));
        track.end = std::int32_t(track.audioStart + SectorsOf(plan.frames));
        std::int32_t last = track.audioStart;
        for (std::int32_t x : plan.indexes) {
            // A negative index stops the scan of this track altogether. Once 98 indexes are kept,
            // the rest are ignored.
            if (x < 0 || track.indexes.size() >= 98) break;
            const std::int64_t sector = track.audioStart + SectorsOf(x);
            // `last` starts at audioStart, so an index at frame 0 is dropped. So is a second index
            // that rounds to the same sector as the one before it.
            if (sector <= last || sector >= track.end) continue;
            track.indexes.push_back(std::int32_t(sector));
            last = std::int32_t(sector);
        }
        position = track.end;
        layout.tracks.push_back(std::move(track));
    }
    return layout;
}

std::int64_t RequiredSectors(const std::vector<TrackPlan>& tracks) {
    std::int64_t total = 0;
    // Matches the end of the last track in MakeLayout, because tracks there follow one another
    // without gaps.
    for (const TrackPlan& plan : tracks) total += SectorsOf(plan.pause) + SectorsOf(plan.frames);
    return total;
}

// ---------------------------------------------------------------- prepared audio

PreparedAudio::~PreparedAudio() { Close(); }

PreparedAudio::PreparedAudio(PreparedAudio&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), frames_(other.frames_), buffer_(std::move(other.buffer_)) {}

PreparedAudio& PreparedAudio::operator=(PreparedAudio&& other) noexcept {
    if (this != &other) {
        // Closes our own file first, so the handle being replaced is not leaked.
        Close();
        file_ = std::exchange(other.file_, nullptr);
        frames_ = other.frames_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

bool PreparedAudio::Open(const std::string& path, std::string* error) {
    // Closing first lets an object be reopened, and leaves it closed with 0 frames if this open
    // fails.
    Close();
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) {
        // libsndfile reports the error of the last failed open when given a null handle.
        if (error) *error = sf_strerror(nullptr);
        return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16 ||
        info.samplerate != 44100 || info.channels != 2) {
        if (error) *error = "not 44100 Hz stereo 16-bit PCM";
        Close();
        return false;
    }
    frames_ = info.frames;
    return true;
}

void PreparedAudio::Close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    frames_ = 0;
}

std::size_t PreparedAudio::Read(std::uint8_t* out, std::size_t bytes) {
    if (!file_) return 0;
    // One frame is 4 bytes here: 2 channels of 16-bit samples. A remainder of bytes that is not a
    // multiple of 4 is not read.
    const sf_count_t frames = sf_count_t(bytes / 4);
    buffer_.resize(std::size_t(frames) * 2);
    // A negative return from libsndfile counts as nothing read.
    const sf_count_t got = std::max<sf_count_t>(0, sf_readf_short(file_, buffer_.data(), frames));
    // Swaps the bytes of each sample so that `out` always holds little-endian samples, whatever
    // the host's byte order.
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < std::size_t(got) * 2; ++i)
            buffer_[i] = short(std::uint16_t(buffer_[i]) >> 8 | std::uint16_t(buffer_[i]) << 8);
    std::memcpy(out, buffer_.data(), std::size_t(got) * 4);
    return std::size_t(got) * 4;
}

// ---------------------------------------------------------------- writing

WriteResult WriteSectors(burner::Device& device, std::int64_t count, PreparedAudio* audio,
                         const std::atomic<bool>& cancel, std::int64_t& written,
                         const std::function<void(std::int64_t)>& progress) {
    while (count > 0) {
        if (cancel.load()) return WriteResult::Cancelled;
        const int n = int(std::min<std::int64_t>(count, kSectorsPerReservation));
        burner::Reservation room;
        // A Reserve that fails after cancel was set counts as a cancel, not a device failure.
        if (!device.Reserve(n, room)) return cancel.load() ? WriteResult::Cancelled : WriteResult::Failed;
        int filled = 0;
        for (int i = 0; i < room.count && filled < n; ++i) {
            const int sectors = std::min(room.areas[i].sectors, n - filled);
            const std::size_t bytes = std::size_t(sectors) * kSectorBytes;
            const std::size_t got = audio ? audio->Read(room.areas[i].data, bytes) : 0;
            // Zeros the part of the area that audio did not fill. This makes the pause writes,
            // which pass no audio, all silence.
            std::memset(room.areas[i].data + got, 0, bytes - got);
            filled += sectors;
        }
        if (filled < n) return WriteResult::Failed;  // a ring that gave less than asked for
        device.Commit(n);
        written += n;
        count -= n;
        // Reported only after Commit, so progress never counts sectors that were not committed.
        if (progress) progress(written);
    }
    return WriteResult::Done;
}

DiscOutcome WriteDisc(burner::Device& device, const DiscJob& job, const std::atomic<bool>& cancel) {
    auto status = [&](unsigned id) {
        if (job.status) job.status(id);
    };
    DiscOutcome outcome;
    status(IDS_CD_STATUS_INIT);
    while (device.IsBusy() && !cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Cancelled before the session started: the disc stays untouched.
    if (cancel.load()) {
        outcome.result = WriteResult::Cancelled;
        return outcome;
    }
    device.SetWriteSpeed(job.speed);

    // The layout counts the frames that are in the files, the same the writer sends.
    std::vector<PreparedAudio> files(job.tracks.size());
    std::vector<TrackPlan> plans;
    for (std::size_t i = 0; i < job.tracks.size(); ++i) {
        // On an unreadable file, outcome.result keeps its default Failed and deviceReason holds
        // libsndfile's text.
        if (!files[i].Open(job.tracks[i].path, &outcome.deviceReason)) {
            outcome.unreadableTrack = int(i);
            return outcome;
        }
        plans.push_back({files[i].Frames(), job.tracks[i].pause, job.tracks[i].indexes});
    }
    const burner::DiscLayout layout = MakeLayout(plans);

    status(IDS_CD_STATUS_LEAD_IN);
    device.SetWriteMode(true);
    if (!device.StartWriting(layout)) {
        outcome.errorCode = device.LastError();
        outcome.deviceReason = device.LastErrorText();
        device.SetWriteMode(false);
        return outcome;
    }
    status(IDS_CD_STATUS_WRITING);
    const std::int64_t total = layout.Sectors();
    std::int64_t written = 0;
    auto bar = [&](std::int64_t w) {
        if (job.progress) job.progress(Percent(w, total));
    };
    WriteResult result = WriteResult::Done;
    for (std::size_t i = 0; i < files.size() && result == WriteResult::Done; ++i) {
        const burner::LayoutTrack& track = layout.tracks[i];
        // The pause goes first as zeros, then the track's audio. Both share `written`, so the bar
        // runs over the whole disc.
        result = WriteSectors(device, track.audioStart - track.start, nullptr, cancel, written, bar);
        if (result == WriteResult::Done)
            result = WriteSectors(device, track.end - track.audioStart, &files[i], cancel, written, bar);
    }
    if (result == WriteResult::Done) {
        status(IDS_CD_STATUS_LEAD_OUT);
        const bool well = device.FinishWriting();
        device.SetWriteMode(false);
        device.Close();
        if (well) {
            // Done is set only when FinishWriting succeeds; otherwise the result stays Failed and
            // the recorder's error is kept.
            outcome.result = WriteResult::Done;
        } else {
            outcome.errorCode = device.LastError();
            outcome.deviceReason = device.LastErrorText();
        }
        return outcome;
    }
    // The underrun message is shown only for a failure, not for a cancel.
    if (result == WriteResult::Failed && job.message) job.message(IDS_CD_BUFFER_UNDERRUN);
    status(IDS_CD_STATUS_REPAIR);
    device.Repair();
    device.FinishWriting();
    device.SetWriteMode(false);
    device.Close();
    outcome.result = result;
    if (result == WriteResult::Failed) outcome.deviceReason = device.LastErrorText();
    return outcome;
}

}  // namespace cdburn
