// The CD project's data and its files: ".cdp" projects and the disc-information file
// the cover designer imports. No windows here, so the readers can be fuzzed alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/com/Com.h"

// The CD-Text of the disc or of one track, UTF-8.
struct CCDTextInfo {
    enum Field { Title, Performer, Songwriter, Composer, Arranger, Message, UpcIsrc, DiscId, Genre, Mcn, kFieldCount };
    std::array<std::string, kFieldCount> fields;

    std::string& operator[](Field f) { return fields[std::size_t(f)]; }
    const std::string& operator[](Field f) const { return fields[std::size_t(f)]; }
    bool operator==(const CCDTextInfo&) const = default;
};

struct CCDTrack {
    static constexpr std::size_t kIndexSlots = 99;
    static constexpr std::size_t kMaxIndexes = kIndexSlots - 1;

    std::int32_t length = 0;  // frames at 44100 Hz, without the pause
    std::int32_t pause = 0;   // frames at 44100 Hz before the audio
    std::string sourcePath;   // empty while the audio exists only in memory
    CComPtr<IWaveData> sourceAudio;
    CCDTextInfo cdText;
    // Frames from the start of the audio; the list ends at the first -1.
    std::array<std::int32_t, kIndexSlots> indexes;

    CCDTrack() { indexes.fill(-1); }
    const std::string& Title() const { return cdText[CCDTextInfo::Title]; }
    std::vector<std::int32_t> IndexList() const;
    // At most kMaxIndexes are kept.
    void SetIndexList(const std::vector<std::int32_t>& positions);
};

struct CDProjectData {
    CCDTextInfo disc;
    std::vector<CCDTrack> tracks;
};

namespace cdfile {

inline constexpr std::int64_t kDiscRate = 44100;
// Project files above this size are not read.
inline constexpr std::uint64_t kMaxProjectBytes = 4u << 20;

// The ".cdp" text of `project`; every track's source path must be set by the caller.
std::string WriteProject(const CDProjectData& project);
// A track the reader passed over: its place in the file (from 1) and its title.
struct SkippedTrack {
    std::size_t number = 0;
    std::string title;
    bool operator==(const SkippedTrack&) const = default;
};

// The project in `text`, or nothing for a file that is not one (see the reader's rules
// in the implementation); `error` says why, for the log. Given `emptyTracks`, a track of
// no length (which no disc can hold) is passed over and named there instead of refusing
// the whole file.
std::optional<CDProjectData> ReadProject(const std::string& text, std::string* error = nullptr,
                                         std::vector<SkippedTrack>* emptyTracks = nullptr);

// The disc-information file: disc title and performer, and title, performer and play
// time of each track.
std::string WriteDiscInfo(const CDProjectData& project);
// "%dm %.2ds:%.3d" of frames at 44100 Hz.
std::string PlayTime(std::int64_t frames);

}  // namespace cdfile
