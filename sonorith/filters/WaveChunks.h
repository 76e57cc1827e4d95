// The chunks of a RIFF/RF64 WAVE file beside the audio, read and written without
// libsndfile (it does not give all of them): cue points, labels and labelled text
// (markers and regions), the sampler chunk (loops, unity note, fine tuning), the acid
// chunk (tempo, meter, beats, root note) and the INFO tags.
//
// Every count and size read from a file is checked against the bytes that hold it;
// a file whose chunk tree does not add up before its audio is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "platform/win/ComTypes.h"

namespace sonorith::wav {

// Reads `size` bytes at `offset`; false when they are not all there.
using ReadAtFn = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

struct Layout {
    bool rf64 = false;
    std::uint16_t formatTag = 0;  // of the fmt chunk (0xFFFE: extensible)
    std::uint16_t subFormat = 0;  // an extensible format's coding (the first two bytes of its GUID)
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
    // The header states no size (a recording that was never finished): the data
    // runs to the end of the file.
    bool dataSizeOpen = false;
    // The data chunk states more than the file holds (a file cut short): dataSize is
    // what is there.
    std::uint64_t declaredDataSize = 0;
    // The frame count a fact chunk states (-1: none); block codings pad their last block.
    std::int64_t factFrames = -1;
};

struct CuePoint {
    std::uint32_t id = 0;
    std::uint32_t position = 0;  // sample offset
};
struct LabeledText {
    std::uint32_t id = 0;
    std::uint32_t length = 0;
    std::uint32_t purpose = 0;
    std::string text;
};
struct SampleLoop {
    std::uint32_t cueId = 0;
    std::uint32_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // the last frame of the loop (inclusive)
    std::uint32_t playCount = 0;  // 0: forever
};
struct Acid {
    std::uint32_t flags = 0;  // 0x02: root note stated
    std::uint16_t rootNote = 0;
    std::uint32_t beats = 0;
    std::uint16_t denominator = 0;
    std::uint16_t numerator = 0;
    float tempo = 0.0f;
};

// Raw contents of the chunks; text as the file had it (bytes).
struct Metadata {
    std::vector<CuePoint> cues;
    std::vector<std::pair<std::uint32_t, std::string>> labels;  // labl: cue id, text
    std::vector<LabeledText> texts;                              // ltxt
    bool hasSampler = false;
    std::uint32_t unityNote = 60;
    std::uint32_t fineTune = 0;
    std::vector<SampleLoop> loops;
    bool hasAcid = false;
    Acid acid;
    std::string title, artist, album, year, genre;  // INAM IART IPRD ICRD IGNR
    // Ids of the metadata chunks left out because they did not add up (file order).
    std::vector<std::string> skipped;
};

// Walks the chunk tree. S_OK with the layout and metadata; E_FAIL when the file is no
// WAVE file or its structure is broken (a chunk before the audio running past the end
// of the file, no fmt or data chunk). A metadata chunk whose content does not add up
// (a count that does not fit its chunk), and after whole audio a chunk that runs past
// the end of the file (and what would follow it), is left out and named in
// meta->skipped. An odd-sized chunk written without its pad byte is read where it ends. IMPORT_E_TRUNCATED, with
// the layout and metadata filled in, when only the audio is cut short and at least one
// frame of it is there. With `meta` null the metadata chunks are not read (the result
// is the same): for asking whether a file opens.
HRESULT Parse(const ReadAtFn& read, std::uint64_t fileSize, Layout* layout, Metadata* meta);

// Header of a file the writer fills: RIFF, a JUNK chunk kept free for the RF64
// header, fmt (and fact for float), and the data chunk's header. `bits` 8, 16, 24 or
// 32 (float, or integers with `int32`). Sizes are patched by FinalHeader.
std::vector<std::uint8_t> InitialHeader(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                        bool int32 = false);
// The header again with the sizes once `dataBytes` of samples and `trailerBytes` of
// chunks after them (pad byte included) are written. Becomes RF64 when a size
// passes 4 GiB. Same length as InitialHeader.
std::vector<std::uint8_t> FinalHeader(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                      std::uint64_t dataBytes, std::uint64_t trailerBytes, bool int32 = false);
// The chunks written after the data: cue, LIST adtl, smpl, acid, LIST INFO, each only
// when there is something to say. `hasSampler` / `hasAcid` ask for those chunks.
std::vector<std::uint8_t> BuildTrailer(const Metadata& meta, std::uint32_t rate);

// File text → UTF-16: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
std::u16string DecodeText(const std::string& bytes);
// UTF-16 → file text: UTF-8 when `utf8`, else Windows-1252 where every character
// has a byte there (UTF-8 otherwise).
std::string EncodeText(const std::u16string& text, bool utf8);
bool IsUtf8(const std::string& bytes);

}  // namespace sonorith::wav
