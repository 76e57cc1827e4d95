// The arithmetic and the writer of an audio-CD burn, without windows: sector counts,
// the disc layout, the prepared WAV files, and the loop that streams pauses and audio
// into a recorder's ring. The burner dialog drives them from its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/burner/Burner.h"

// libsndfile's file handle (SNDFILE), without its header.
struct sf_private_tag;

namespace cdburn {

constexpr int kFramesPerSector = burner::kFramesPerSector;
constexpr int kSectorBytes = burner::kSectorBytes;
constexpr int kMaxTracks = 99;
constexpr int kMaxCopies = 50;
constexpr int kSectorsPerReservation = 10;

// Whole sectors that hold `frames` stereo frames (a started sector counts).
std::int64_t SectorsOf(std::int64_t frames);
// kB/s as a multiple of single speed (176.4 kB/s), halves up: 706 → 4.
int SpeedMultiple(int kBps);
// The copies field: clamped to 1..50; text that is no number counts as 50.
int CopiesFromText(const std::string& text);
// Erase progress in percent, rounded to the nearest whole number.
int ErasePercent(double percent);
// part × 100 / whole, truncated, 0 for no whole.
int Percent(std::int64_t part, std::int64_t whole);

// One track as the layout needs it: the audio frames of its prepared file, its pause
// and its index positions (frames from the start of the audio).
struct TrackPlan {
    std::int64_t frames = 0;
    std::int32_t pause = 0;
    std::vector<std::int32_t> indexes;
};

// Tracks one after another from sector 0: pause, then audio. Index positions that would
// not lie strictly inside the track's audio after the previous index are left out (a
// disc cannot hold them); at most 98 per track.
burner::DiscLayout MakeLayout(const std::vector<TrackPlan>& tracks);
// The sectors a burn writes: pauses and audio.
std::int64_t RequiredSectors(const std::vector<TrackPlan>& tracks);

// A prepared WAV (44100 Hz, stereo, 16-bit PCM) opened for reading its samples.
class PreparedAudio {
public:
    PreparedAudio() = default;
    ~PreparedAudio();
    PreparedAudio(PreparedAudio&& other) noexcept;
    PreparedAudio& operator=(PreparedAudio&& other) noexcept;
    PreparedAudio(const PreparedAudio&) = delete;
    PreparedAudio& operator=(const PreparedAudio&) = delete;

    // False (and `error` says why) when the file is missing, not a WAV, or not in the
    // disc's format.
    bool Open(const std::string& path, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    std::int64_t Frames() const { return frames_; }
    // Reads up to `bytes` (a multiple of 4) of little-endian samples into `out`; returns the
    // bytes read, fewer at the end of the audio.
    std::size_t Read(std::uint8_t* out, std::size_t bytes);

private:
    sf_private_tag* file_ = nullptr;
    std::int64_t frames_ = 0;
    std::vector<short> buffer_;
};

// The outcome of streaming sectors into the ring.
enum class WriteResult { Done, Cancelled, Failed };

// Writes `count` sectors in reservations of up to 10: zeros, with the next bytes of
// `audio` over them when given (audio that ends early leaves silence). Stops at once when
// `cancel` is set. `written` counts the committed sectors; `progress` hears each count.
WriteResult WriteSectors(burner::Device& device, std::int64_t count, PreparedAudio* audio,
                         const std::atomic<bool>& cancel, std::int64_t& written,
                         const std::function<void(std::int64_t)>& progress = {});

// One disc: lays out the prepared files, starts the session, writes every track's pause
// and audio, and finishes (or repairs after an abort). The callbacks report to the user.
struct DiscJob {
    struct Track {
        std::string path;   // the prepared WAV
        std::string title;  // for messages
        std::int32_t pause = 0;
        std::vector<std::int32_t> indexes;
    };
    std::vector<Track> tracks;
    int speed = 0;  // kB/s

    std::function<void(unsigned stringId)> status;    // a status text id (420–425)
    std::function<void(int percent)> progress;        // the burn bar
    std::function<void(unsigned stringId)> message;   // 428 before an abort
};

struct DiscOutcome {
    WriteResult result = WriteResult::Failed;
    int errorCode = 0;         // the recorder's error number, 0 when it gave none
    std::string deviceReason;  // the recorder's own words, may be empty
    int unreadableTrack = -1;  // a prepared file that could not be read
};

DiscOutcome WriteDisc(burner::Device& device, const DiscJob& job, const std::atomic<bool>& cancel);

}  // namespace cdburn
