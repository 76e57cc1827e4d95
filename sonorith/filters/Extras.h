// What a file carries beside its audio, as plain values: anchors, sampler pitch,
// text tags and tempo; and their mapping to and from the WAVE chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sonorith/filters/WaveChunks.h"

namespace sonorith::filters {

enum class AnchorKind { Marker, Region, Loop };

struct AnchorValue {
    AnchorKind kind = AnchorKind::Marker;
    std::int64_t position = 0;
    std::int64_t length = 0;
    std::u16string name;
    std::int32_t loopCount = 1;  // loops: 0 forever
    friend bool operator==(const AnchorValue&, const AnchorValue&) = default;
};

struct Tags {
    std::u16string title, artist, album, year, genre;
};

struct Tempo {
    bool present = false;
    std::int16_t key = 0;  // 0 atonal, 2..13 C..B
    std::int16_t numerator = 4;
    std::int16_t denominator = 4;
    std::int32_t beats = 0;
    float tempo = 120.0f;
};

constexpr std::int32_t kDefaultUnityNote = 60;

struct Extras {
    std::vector<AnchorValue> anchors;
    // How the file keeps what it holds: 32-bit samples as integers (else float), and
    // RIFF text as UTF-8 (else Windows-1252 where the text fits).
    bool int32Samples = false;
    bool utf8Text = false;
    // With UTF-8 text: the texts the file held in Windows-1252 all the same, written so again.
    std::vector<std::u16string> windows1252Texts;
    std::int32_t unityNote = kDefaultUnityNote;
    std::uint32_t fineTune = 0;
    Tags tags;
    Tempo tempo;
};

// Cue points become markers, those with labelled text (ltxt) regions; the loops of
// the sampler chunk become sampler loops named by the label of their cue point.
// Values out of range (a unity note above 127, a zero or negative meter, a tempo that
// is no number) fall back to the defaults.
Extras FromWave(const wav::Metadata& meta);
// The reverse. Anchors that WAVE cannot place (positions or ends beyond 2^32 − 1
// frames) are left out. Text is written as UTF-8 when `utf8Text`, else in
// Windows-1252 where it fits (what readers of RIFF text expect).
wav::Metadata ToWave(const Extras& extras);

}  // namespace sonorith::filters
