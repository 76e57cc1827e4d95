// Small cue/bin images written by the tests: audio tracks of known samples (and, for a
// mixed disc, a data track), with CD-Text where a title or performer is given.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cdaudiotest {

// A folder of the test's own, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cdaudio-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct CueTrack {
    int sectors = 30;
    bool audio = true;
    std::string title;  // empty: no TITLE line
};

struct CueDisc {
    std::string title, performer, genre;
    std::vector<CueTrack> tracks;
};

// The sample at `index` of track `track` (stereo, interleaved): a fixed noise, so the
// reader's overlap matching has something to match.
inline std::int16_t CueSample(int track, std::int64_t index) {
    std::uint32_t x = std::uint32_t(index) * 2654435761u + std::uint32_t(track) * 40503u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return std::int16_t(x & 0xFFFF);
}

inline std::string CueMsf(int sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, (sectors / 75) % 60, sectors % 75);
    return text;
}

// Writes `<folder>/<name>.cue` and `.bin`; returns the cue's path. `truncateAt` cuts the
// bin after that many sectors (0: whole).
inline std::string WriteCueImage(const std::filesystem::path& folder, const std::string& name, const CueDisc& disc,
                                 int truncateAt = 0) {
    std::ofstream bin(folder / (name + ".bin"), std::ios::binary);
    std::ofstream cue(folder / (name + ".cue"));
    if (!disc.performer.empty()) cue << "PERFORMER \"" << disc.performer << "\"\n";
    if (!disc.title.empty()) cue << "TITLE \"" << disc.title << "\"\n";
    if (!disc.genre.empty()) cue << "GENRE \"" << disc.genre << "\"\n";
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    int start = 0;
    int written = 0;
    for (std::size_t t = 0; t < disc.tracks.size(); ++t) {
        const CueTrack& track = disc.tracks[t];
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", t + 1);
        cue << "  TRACK " << number << (track.audio ? " AUDIO\n" : " MODE1/2352\n");
        if (!track.title.empty()) cue << "    TITLE \"" << track.title << "\"\n";
        cue << "    INDEX 01 " << CueMsf(start) << "\n";
        std::vector<std::int16_t> sector(1176);
        for (int s = 0; s < track.sectors; ++s, ++written) {
            for (int i = 0; i < 1176; ++i)
                sector[std::size_t(i)] = track.audio ? CueSample(int(t) + 1, std::int64_t(s) * 1176 + i) : std::int16_t(0);
            if (truncateAt == 0 || written < truncateAt)
                bin.write(reinterpret_cast<const char*>(sector.data()), 2352);
        }
        start += track.sectors;
    }
    return (folder / (name + ".cue")).string();
}

}  // namespace cdaudiotest
