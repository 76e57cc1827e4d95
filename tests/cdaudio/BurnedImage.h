// Audio discs written by the disc layer's image recorder (cue sheet and raw image, with
// CD-Text), for reading back: the same tracks and samples as WriteCueImage.
#pragma once

#include "platform/burner/ImageRecorder.h"
#include "tests/cdaudio/CueImage.h"

namespace cdaudiotest {

// Writes the audio tracks of `disc` (data tracks are not the recorder's) into `folder`;
// returns the cue sheet's path, empty when the write failed.
inline std::string BurnImage(const std::filesystem::path& folder, const std::string& name, const CueDisc& disc) {
    auto recorder = burner::ImageRecorderAt(folder.string());
    recorder->InsertMedium(burner::Medium::BlankCdR);
    recorder->SetImageName(name);
    burner::DiscLayout layout;
    layout.text.title = disc.title;
    layout.text.performer = disc.performer;
    layout.text.genre = disc.genre;
    std::vector<std::uint8_t> sectors;
    std::int32_t at = 0;
    for (std::size_t t = 0; t < disc.tracks.size(); ++t) {
        burner::LayoutTrack track;
        track.start = track.audioStart = at;
        track.end = at + disc.tracks[t].sectors;
        track.text.title = disc.tracks[t].title;
        layout.tracks.push_back(track);
        for (std::int64_t i = 0; i < std::int64_t(disc.tracks[t].sectors) * 1176; ++i) {
            const auto v = std::uint16_t(CueSample(int(t) + 1, i));
            sectors.push_back(std::uint8_t(v & 0xFF));
            sectors.push_back(std::uint8_t(v >> 8));
        }
        at = track.end;
    }
    if (!burner::WriteWholeDisc(*recorder, layout, sectors)) return std::string();
    const auto written = recorder->WrittenImages();
    return written.empty() ? std::string() : written.back();
}

}  // namespace cdaudiotest
