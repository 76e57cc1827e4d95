// The WAVE chunk reader and writer on bytes: what is written is read back, files
// that do not add up are refused, and anchors, pitch and tempo map to the chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "sonorith/filters/Extras.h"
#include "sonorith/filters/WaveChunks.h"

using namespace sonorith;
using namespace sonorith::filters;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The check is written as size > file.size() - offset rather than offset + size > file.size(), so
// huge values cannot wrap. For a 10-byte file, offset 8 with size 4 fails because 4 > 2. The
// lambda holds file by reference, so it must not outlive the vector.
wav::ReadAtFn Reader(const Bytes& file) {
    return [&file](std::uint64_t offset, void* buffer, std::size_t size) {
        if (offset > file.size() || size > file.size() - offset) return false;
        std::memcpy(buffer, file.data() + offset, size);
        return true;
    };
}

HRESULT ParseBytes(const Bytes& file, wav::Layout* layout, wav::Metadata* meta) {
    return wav::Parse(Reader(file), file.size(), layout, meta);
}

// A complete file as the export writes it: header, `dataBytes` of samples, trailer.
Bytes MakeFile(const wav::Metadata& meta, std::uint64_t dataBytes, std::uint16_t channels = 2,
               std::uint16_t bits = 16) {
    // RIFF chunks start on even offsets, so an odd amount of audio, such as 401 bytes, gets one
    // zero pad byte before the trailer chunks.
    Bytes trailer;
    if (dataBytes & 1) trailer.push_back(0);
    Bytes chunks = wav::BuildTrailer(meta, 44100);
    trailer.insert(trailer.end(), chunks.begin(), chunks.end());
    Bytes file = wav::FinalHeader(44100, channels, bits, dataBytes, chunks.size());
    // Sample byte i holds i × 7 modulo 256, so the byte at data offset 1 is 7.
    for (std::uint64_t i = 0; i < dataBytes; ++i) file.push_back(std::uint8_t(i * 7));
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The stated size is written separately from the body, so tests can declare sizes that do not
// match it. An odd body gets a pad byte.
void AppendChunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t statedSize) {
    b.insert(b.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(statedSize >> (8 * i)));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

// This returns the first match anywhere in the bytes, or npos if there is none.
std::size_t Find(const Bytes& b, const char* id) {
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0) return i;
    return std::string::npos;
}

// Every chunk kind the trailer writes is filled: cues, labels, a labelled text, the sampler with
// one loop, acid, and the text tags.
wav::Metadata RichMetadata() {
    wav::Metadata m;
    // Cue 3 sits before the others in position but comes last in the list, so the read-back check
    // at index 1 also shows that the list order is kept.
    m.cues = {{1, 100}, {2, 2000}, {3, 50}};
    m.labels = {{1, "Anfang"}, {2, "Refrain"}, {3, "Schleife"}};
    m.texts = {{2, 4000, 0x206E6772, {}}};
    m.hasSampler = true;
    m.unityNote = 64;
    m.fineTune = 0x40000000;
    // The loop refers to cue 3 and runs from frame 50 to frame 149.
    m.loops = {{3, 0, 50, 149, 0}};
    m.hasAcid = true;
    // The read-back expects root note 62, 16 beats, 3 beats over 4 and a tempo of 97.5.
    m.acid = {0x02, 62, 16, 4, 3, 97.5f};
    m.title = "Titel";
    // The artist name is given as UTF-8 bytes with a non-ASCII letter.
    m.artist = "K\xc3\xbcnstler";
    m.album = "Album";
    m.year = "2024";
    m.genre = "Jazz";
    return m;
}

TEST(WaveChunks, WhatIsWrittenIsReadBack) {
    const wav::Metadata in = RichMetadata();
    const Bytes file = MakeFile(in, 401);  // odd: the pad byte must be skipped
    wav::Layout layout;
    wav::Metadata out;
    ASSERT_EQ(ParseBytes(file, &layout, &out), S_OK);
    EXPECT_FALSE(layout.rf64);
    EXPECT_EQ(layout.channels, 2);
    EXPECT_EQ(layout.rate, 44100u);
    EXPECT_EQ(layout.bits, 16);
    // The block alignment is channels × bits / 8 = 2 × 16 / 8 = 4.
    EXPECT_EQ(layout.blockAlign, 4);
    EXPECT_EQ(layout.dataSize, 401u);
    // Byte 1 of the audio is 1 × 7, which shows dataOffset points at the first sample byte.
    EXPECT_EQ(file[layout.dataOffset + 1], 7);

    ASSERT_EQ(out.cues.size(), 3u);
    EXPECT_EQ(out.cues[1].id, 2u);
    EXPECT_EQ(out.cues[1].position, 2000u);
    EXPECT_EQ(out.labels, in.labels);
    ASSERT_EQ(out.texts.size(), 1u);
    EXPECT_EQ(out.texts[0].length, 4000u);
    EXPECT_TRUE(out.hasSampler);
    EXPECT_EQ(out.unityNote, 64u);
    EXPECT_EQ(out.fineTune, 0x40000000u);
    ASSERT_EQ(out.loops.size(), 1u);
    EXPECT_EQ(out.loops[0].start, 50u);
    EXPECT_EQ(out.loops[0].end, 149u);
    EXPECT_EQ(out.loops[0].cueId, 3u);
    EXPECT_TRUE(out.hasAcid);
    EXPECT_EQ(out.acid.rootNote, 62);
    EXPECT_EQ(out.acid.beats, 16u);
    EXPECT_EQ(out.acid.numerator, 3);
    EXPECT_EQ(out.acid.denominator, 4);
    EXPECT_EQ(out.acid.tempo, 97.5f);
    EXPECT_EQ(out.title, in.title);
    EXPECT_EQ(out.artist, in.artist);
    EXPECT_EQ(out.album, in.album);
    EXPECT_EQ(out.year, in.year);
    EXPECT_EQ(out.genre, in.genre);
}

// The initial and final headers have the same length for every format, so the final one can
// overwrite the first in place. 5 << 30 bytes is 5 GiB, which is past the 32-bit size fields, so
// the header turns into RF64.
TEST(WaveChunks, HeaderKeepsItsLengthAndBecomesRf64PastFourGigabytes) {
    for (std::uint16_t bits : {8, 16, 24, 32})
        for (std::uint16_t channels : {1, 2, 6}) {
            const Bytes first = wav::InitialHeader(48000, channels, bits);
            const Bytes small = wav::FinalHeader(48000, channels, bits, 1000, 10);
            const Bytes huge = wav::FinalHeader(48000, channels, bits, 5ull << 30, 10);
            EXPECT_EQ(first.size(), small.size());
            EXPECT_EQ(first.size(), huge.size());
            EXPECT_EQ(std::memcmp(small.data(), "RIFF", 4), 0);
            EXPECT_EQ(std::memcmp(huge.data(), "RF64", 4), 0);
        }
    // An RF64 file states its sizes in ds64.
    Bytes file = wav::FinalHeader(48000, 2, 16, 5ull << 30, 0);
    const std::size_t ds64 = Find(file, "ds64");
    ASSERT_NE(ds64, std::string::npos);
    // In ds64, 16 bytes in come after its id, its size and the 8-byte RIFF size. The 8-byte data
    // size there is set to 8, and 8 bytes of audio are appended to match.
    for (int i = 0; i < 8; ++i) file[ds64 + 16 + i] = 0;  // dataSize: 8 bytes of audio follow
    file[ds64 + 16] = 8;
    file.insert(file.end(), 8, 0);
    wav::Layout layout;
    wav::Metadata meta;
    ASSERT_EQ(ParseBytes(file, &layout, &meta), S_OK);
    EXPECT_TRUE(layout.rf64);
    EXPECT_EQ(layout.dataSize, 8u);
}

TEST(WaveChunks, ToleratesWhatOtherWritersLeave) {
    const Bytes good = MakeFile(RichMetadata(), 400);
    wav::Layout layout;
    wav::Metadata meta;

    // An unknown chunk with an odd 33-byte body is skipped, pad byte included.
    Bytes unknown = good;  // chunks nobody here knows
    AppendChunk(unknown, "bext", Bytes(33, 1), 33);
    EXPECT_EQ(ParseBytes(unknown, &layout, &meta), S_OK);

    Bytes noPad = MakeFile(wav::Metadata{}, 400);  // a last odd chunk without its pad byte
    AppendChunk(noPad, "note", Bytes(5, 'x'), 5);
    noPad.pop_back();
    EXPECT_EQ(ParseBytes(noPad, &layout, &meta), S_OK);

    // Bytes past the end the RIFF form states are ignored, and the cues before them are still
    // read.
    Bytes tagged = good;  // an ID3 tag after the RIFF data, whose size field means nothing here
    const char id3[] = "ID3\x04\x00\x00\x7f\x7f\x7f\x7f and then some tag text";
    tagged.insert(tagged.end(), id3, id3 + sizeof id3);
    ASSERT_EQ(ParseBytes(tagged, &layout, &meta), S_OK);
    EXPECT_EQ(meta.cues.size(), 3u);

    // A data size of 0xFFFFFFFF marks the size as open, and the 400 audio bytes are taken from the
    // file itself.
    Bytes open = MakeFile(wav::Metadata{}, 400);  // a recording whose header was never finished
    Put32(open, Find(open, "data") + 4, 0xFFFFFFFFu);
    ASSERT_EQ(ParseBytes(open, &layout, &meta), S_OK);
    EXPECT_TRUE(layout.dataSizeOpen);
    EXPECT_EQ(layout.dataSize, 400u);
}

// A damage is named, applied to a good file, and paired with the result it must give. When a chunk
// id is given, that chunk alone must be left out while the file still opens.
struct Broken {
    const char* name;
    std::function<void(Bytes&)> damage;
    HRESULT expected = E_FAIL;  // audio cut short is told apart: the rest of the file is fine
    const char* skipped = nullptr;  // a damaged metadata chunk is left out, the file opens
};
// This lets gtest print the case name instead of the struct's bytes.
void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }

class BrokenChunks : public ::testing::TestWithParam<Broken> {};

// For a left-out chunk, each check of the other sound chunks is skipped only for the chunk that
// was dropped.
TEST_P(BrokenChunks, AreRefusedOrLeftOut) {
    Bytes file = MakeFile(RichMetadata(), 400);
    GetParam().damage(file);
    wav::Layout layout;
    wav::Metadata meta;
    EXPECT_EQ(ParseBytes(file, &layout, &meta), GetParam().expected);
    if (GetParam().skipped) {
        EXPECT_EQ(meta.skipped, std::vector<std::string>{GetParam().skipped});
        EXPECT_EQ(layout.dataSize, 400u);
        // The sound chunks stay.
        const wav::Metadata whole = RichMetadata();
        const std::string id = GetParam().skipped;
        if (id != "cue ") EXPECT_EQ(meta.cues.size(), whole.cues.size());
        if (id != "smpl") EXPECT_EQ(meta.loops.size(), whole.loops.size());
        if (id != "LIST") EXPECT_EQ(meta.labels.size(), whole.labels.size());
        EXPECT_EQ(meta.hasAcid, id != "acid");
    }
    // With audio cut after 200 bytes, the layout gives what is present, and the declared size
    // stays larger.
    if (GetParam().expected == IMPORT_E_TRUNCATED) {
        EXPECT_EQ(layout.dataSize, 200u);
        EXPECT_GT(layout.declaredDataSize, layout.dataSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenChunks,
    ::testing::Values(
        Broken{"NotRiff", [](Bytes& b) { b[0] = 'X'; }},
        Broken{"NotWave", [](Bytes& b) { b[8] = 'X'; }},
        Broken{"Empty", [](Bytes& b) { b.clear(); }},
        Broken{"CutInHeader", [](Bytes& b) { b.resize(30); }},
        Broken{"CutInAudio", [](Bytes& b) { b.resize(Find(b, "data") + 8 + 200); }, IMPORT_E_TRUNCATED},
        // After whole audio a chunk running past the end costs only itself.
        Broken{"CutInLastChunk", [](Bytes& b) { b.resize(b.size() - 10); }, S_OK, "LIST"},
        Broken{"NoFormat", [](Bytes& b) { std::memcpy(&b[Find(b, "fmt ")], "fmX ", 4); }},
        Broken{"NoData", [](Bytes& b) { std::memcpy(&b[Find(b, "data")], "datX", 4); }},
        Broken{"ZeroChannels", [](Bytes& b) { b[Find(b, "fmt ") + 10] = 0; }},
        // PCM states its block alignment twice over; a coding of blocks of its own does not.
        Broken{"ZeroBlockAlign", [](Bytes& b) { b[Find(b, "fmt ") + 20] = 0; }, S_OK},
        Broken{"ZeroBlockAlignOfAdpcm",
               [](Bytes& b) {
                   // Offset 8 into fmt is the format tag and offset 20 is the block alignment (8
                   // bytes of chunk header plus 12). Tag 2 is the coding the case name calls
                   // ADPCM.
                   b[Find(b, "fmt ") + 8] = 2;
                   b[Find(b, "fmt ") + 20] = 0;
               }},
        Broken{"ShortFormat", [](Bytes& b) { Put32(b, Find(b, "fmt ") + 4, 8); }},
        Broken{"CueCountPastChunk", [](Bytes& b) { Put32(b, Find(b, "cue ") + 8, 1000000); }, S_OK, "cue "},
        Broken{"CueCountHuge", [](Bytes& b) { Put32(b, Find(b, "cue ") + 8, 0xFFFFFFFFu); }, S_OK, "cue "},
        Broken{"LoopCountPastChunk", [](Bytes& b) { Put32(b, Find(b, "smpl") + 8 + 28, 9); }, S_OK, "smpl"},
        Broken{"LoopCountHuge", [](Bytes& b) { Put32(b, Find(b, "smpl") + 8 + 28, 0x7FFFFFFFu); }, S_OK, "smpl"},
        Broken{"AcidTempoNaN", [](Bytes& b) { Put32(b, Find(b, "acid") + 8 + 20, 0x7FC00000u); }, S_OK, "acid"},
        Broken{"ChunkSizePastEnd", [](Bytes& b) { Put32(b, Find(b, "acid") + 4, 0x7FFFFFF0u); }, S_OK, "acid"},
        Broken{"ShortAcid", [](Bytes& b) { Put32(b, Find(b, "acid") + 4, 20); }, S_OK, "acid"},
        Broken{"ChunkSizePastEndBeforeData",
               [](Bytes& b) {
                   // Renaming fmt to JUNK with a huge size means the skip runs past the end of the
                   // file before the format or data is found, so the file is refused.
                   const std::size_t at = Find(b, "fmt ");
                   std::memcpy(&b[at], "JUNK", 4);
                   Put32(b, at + 4, 0x7FFFFFF0u);
               }},
        Broken{"SubchunkPastList", [](Bytes& b) { Put32(b, Find(b, "labl") + 4, 4000); }, S_OK, "LIST"},
        Broken{"ShortLabel", [](Bytes& b) { Put32(b, Find(b, "labl") + 4, 2); }, S_OK, "LIST"},
        Broken{"ShortLabelledText", [](Bytes& b) { Put32(b, Find(b, "ltxt") + 4, 12); }, S_OK, "LIST"},
        Broken{"Rf64WithoutSizes",
               [](Bytes& b) {
                   // The RF64 form with no ds64 and an open data size leaves no size anywhere to
                   // go by.
                   std::memcpy(b.data(), "RF64", 4);
                   Put32(b, Find(b, "data") + 4, 0xFFFFFFFFu);
               }}),
    [](const auto& info) { return std::string(info.param.name); });

// Extras go through ToWave, the written chunks, Parse and FromWave, and must come back equal.
TEST(WaveExtras, AnchorsPitchTagsAndTempoSurviveTheChunks) {
    Extras in;
    // Each anchor is kind, position, length, name and loop count. The anchors cover markers, loops
    // with counts, regions, empty names and zero lengths.
    in.anchors = {
        {AnchorKind::Marker, 10, 0, u"Anfang", 1},
        {AnchorKind::Loop, 500, 300, u"Schleife", 0},  // forever
        {AnchorKind::Region, 1000, 2500, u"Strophe \u00e4\u00f6\u00fc", 1},
        {AnchorKind::Marker, 0, 0, u"", 1},
        {AnchorKind::Region, 7000, 0, u"leer", 1},
        {AnchorKind::Loop, 0, 0, u"", 3},  // no length: needs the exact length beside it
        {AnchorKind::Loop, 8000, 1, u"kurz", 2},
    };
    in.unityNote = 72;
    // With the top bit set, this checks that the full unsigned value survives.
    in.fineTune = 0x80000000u;
    in.tags = {u"T", u"A\u00df", u"B", u"1999", u"Rock"};
    // The tempo is present, key, numerator, denominator, beats and tempo, in the same order as in
    // KeysMapToTheRootNote.
    in.tempo = {true, 5, 6, 8, 32, 140.0f};

    const Bytes file = MakeFile(ToWave(in), 64);
    wav::Layout layout;
    wav::Metadata meta;
    ASSERT_EQ(ParseBytes(file, &layout, &meta), S_OK);
    const Extras out = FromWave(meta);
    EXPECT_EQ(out.anchors, in.anchors);
    EXPECT_EQ(out.unityNote, 72);
    EXPECT_EQ(out.fineTune, 0x80000000u);
    EXPECT_EQ(out.tags.artist, u"A\u00df");
    EXPECT_EQ(out.tags.genre, u"Rock");
    EXPECT_TRUE(out.tempo.present);
    EXPECT_EQ(out.tempo.key, 5);
    EXPECT_EQ(out.tempo.numerator, 6);
    EXPECT_EQ(out.tempo.denominator, 8);
    EXPECT_EQ(out.tempo.beats, 32);
    EXPECT_EQ(out.tempo.tempo, 140.0f);
}

TEST(WaveExtras, KeysMapToTheRootNote) {
    for (int key = 0; key <= 13; ++key) {
        Extras in;
        in.tempo = {true, std::int16_t(key), 4, 4, 0, 120.0f};
        const Extras out = FromWave(ToWave(in));
        // 1 shows as "no tonal centre" and comes back as 0.
        EXPECT_EQ(out.tempo.key, key <= 1 ? 0 : key) << key;
    }
}

TEST(WaveExtras, NothingToSayWritesNoChunks) {
    // With no extras the trailer is empty, so a file holds only its header and audio.
    EXPECT_TRUE(wav::BuildTrailer(ToWave(Extras{}), 44100).empty());
}

TEST(WaveExtras, AnchorsWaveCannotPlaceAreLeftOut) {
    Extras in;
    // Position 2^32 does not fit a 32-bit cue. The loop's end, 0xFFFFFF00 + 0x200 = 0x100000100,
    // is past 2^32 too, so only "near" is kept.
    in.anchors = {{AnchorKind::Marker, 0x100000000ll, 0, u"far", 1},
                  {AnchorKind::Loop, 0xFFFFFF00ll, 0x200, u"over the end", 1},
                  {AnchorKind::Marker, 5, 0, u"near", 1}};
    const Extras out = FromWave(ToWave(in));
    ASSERT_EQ(out.anchors.size(), 1u);
    EXPECT_EQ(out.anchors[0].name, u"near");
}

// Out-of-range values come back as defaults. Unity note 300 gives the default note. Zero numerator
// and denominator give 4/4. 0xFFFFFFFF beats give 0, and a NaN tempo gives 120. A loop ending
// before its start gets length 0, and a loop count of 0xFFFFFFFF gives 0.
TEST(WaveExtras, HostileValuesFallBackToDefaults) {
    wav::Metadata m;
    m.hasSampler = true;
    m.unityNote = 300;
    m.hasAcid = true;
    m.acid = {0, 0, 0xFFFFFFFFu, 0, 0, std::numeric_limits<float>::quiet_NaN()};
    m.loops = {{0, 0, 100, 50, 0xFFFFFFFFu}};  // end before start
    const Extras out = FromWave(m);
    EXPECT_EQ(out.unityNote, kDefaultUnityNote);
    EXPECT_EQ(out.tempo.numerator, 4);
    EXPECT_EQ(out.tempo.denominator, 4);
    EXPECT_EQ(out.tempo.beats, 0);
    EXPECT_EQ(out.tempo.tempo, 120.0f);
    ASSERT_EQ(out.anchors.size(), 1u);
    EXPECT_EQ(out.anchors[0].length, 0);
    EXPECT_EQ(out.anchors[0].loopCount, 0);
}

// Valid UTF-8 is decoded as UTF-8. Anything else is decoded byte by byte as Windows-1252, where
// 0x80 becomes U+20AC, as the expected strings show.
TEST(WaveText, Utf8OrWindows1252) {
    EXPECT_EQ(wav::DecodeText("Gr\xc3\xbc\xc3\x9f" "e"), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(wav::DecodeText("Gr\xfc\xdf" "e \x80"), u"Gr\u00fc\u00dfe \u20ac");
    EXPECT_EQ(wav::DecodeText("\xe0\x80\x80"), u"\u00e0\u20ac\u20ac");  // overlong: not UTF-8
}

}  // namespace
