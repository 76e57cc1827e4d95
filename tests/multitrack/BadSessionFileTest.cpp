// Damaged and hostile session files: each opens with a clear message or not at all, and
// nothing in them chooses code.
#include "SessionTestSupport.h"

#include <sys/stat.h>

#include <optional>

#include "common/engine/Anchors.h"
#include "common/engine/Effects.h"
#include "common/engine/VstHost.h"
#include "common/engine/EffectHosts.h"
#include "multitrack/SessionFile.h"
#include "platform/ui/CommandIds.h"
#include "processing/ProcessingIds.h"
#include "tests/common/Files.h"

namespace badsessiontest {
using namespace sessiontest;

using Bytes = std::vector<unsigned char>;

// Returns the text as UTF-16 code units in host byte order, two bytes each, with a zero unit
// appended when zero is true: "Spur" gives 10 bytes, while Text16("M", false) gives 2.
Bytes Text16(const std::string& text, bool zero = true) {
    std::u16string wide = win::Utf8ToUtf16Replacing(text);
    if (zero) wide.push_back(0);
    Bytes b(wide.size() * 2);
    std::memcpy(b.data(), wide.data(), b.size());
    return b;
}

// What a crafted session file holds; the defaults make a good one-clip session.
struct Crafted {
    // The class written for the first clip's source; the second clip, when written, always uses
    // CLSID_FileWaveSource.
    CLSID sourceClass = CLSID_FileWaveSource;
    // The class of the single anchor record. Together with positionBytes it decides whether the
    // file reads: CLSID_Marker with 8 bytes opens, while CLSID_Marker with 16 or
    // CLSID_RegionMarker with 8 does not.
    CLSID anchorClass = CLSID_Marker;
    // Length of the anchor's position value, which is filled with bytes of 1.
    int positionBytes = 8;
    // When empty, the session's effect list chunk is written with no effect inside it.
    std::optional<CLSID> effectClass;
    Bytes effectState;
    // Adds an empty clips chunk directly under the tracks chunk, beside the one track.
    bool foreignChunkInTracks = false;
    // Laid out as CurveTest reads curves: a kind byte of 1, a four-byte count of 1, an eight-byte
    // position of 0 and the float 1.0, 17 bytes in all.
    Bytes volumeCurve{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
    std::string clipPath;
    // With the clip's start fixed at 10, 1010 spans 1000 frames; any value below 10 gives an end
    // before the start.
    LONGLONG clipEnd = 1010;
    // A second clip ("zweiter", 2000 to 2500) after the first.
    bool secondClip = false;
};

// Writes the vector's bytes as one value record; an empty vector writes a value of length zero.
void Write(IChunkWriter* w, REFGUID tag, const Bytes& b) { w->WriteValue(tag, b.data(), ULONG(b.size())); }
template <class T>
void WriteFixed(IChunkWriter* w, REFGUID tag, const T& v) {
    // Writes the object representation of v, so GUIDs, floats and LONGLONGs land in the file in
    // memory byte order, which the byte searches in the tests below depend on.
    w->WriteValue(tag, &v, sizeof v);
}

// Builds the whole file record by record, closing every BeginChunk with an EndChunk in reverse
// order. The nesting is session, effect list, markers with one marker, then tracks with one track
// that holds its effect list and clips. Returns false only when the writer cannot be made or
// opened or Close fails; the other writer calls are not checked.
bool WriteCrafted(const std::string& path, const Crafted& c) {
    CComPtr<IChunkWriter> w;
    if (FAILED(w.CoCreateInstance(CLSID_ChunkWriter)) || FAILED(w->Open(CComBSTR(path)))) return false;
    w->BeginChunk(msf::kSession);
    WriteFixed(w.p, msf::kTempo, 120.0f);
    WriteFixed(w.p, kRenderFormatKey, RenderFormat{44100, 2, 16});
    // The session-level keys are present but empty.
    for (const GUID& key : {kMasterMixKey, kNameKey, kTrackMixKey, kPanningKey, kColourKey}) Write(w, key, {});
    w->BeginChunk(msf::kEffectList);
    if (c.effectClass) {
        w->BeginChunk(msf::kEffect);
        WriteFixed(w.p, msf::kEffectClass, *c.effectClass);
        Write(w, msf::kEffectState, c.effectState);
        w->EndChunk();
    }
    w->EndChunk();
    w->BeginChunk(msf::kMarkers);
    w->BeginChunk(msf::kMarker);
    WriteFixed(w.p, msf::kMarkerClass, c.anchorClass);
    Write(w, msf::kMarkerName, Text16("M", false));
    Write(w, msf::kMarkerPosition, Bytes(std::size_t(c.positionBytes), 1));
    w->EndChunk();
    w->EndChunk();
    w->BeginChunk(msf::kTracks);
    w->BeginChunk(msf::kTrack);
    Write(w, kNameKey, Text16("Spur"));
    for (const GUID& key : {kDisplayKey, kTrackMixKey, kPanningKey, kColourKey}) Write(w, key, {});
    Write(w, kVolumeCurveKey, c.volumeCurve);
    Write(w, kPanCurveKey, {});
    Write(w, kDepthCurveKey, {});
    w->BeginChunk(msf::kEffectList);
    w->EndChunk();
    w->BeginChunk(msf::kClips);
    // Writes one clip record. Every clip takes its path from c.clipPath, so both clips name the
    // same file, and the offset is always 0.
    auto clip = [&](LONGLONG key, const CLSID& source, const char* name, LONGLONG start, LONGLONG end) {
        w->BeginChunk(msf::kClip);
        WriteFixed(w.p, msf::kClipKey, key);
        WriteFixed(w.p, msf::kClipSourceClass, source);
        Write(w, kPathKey, Text16(c.clipPath));
        Write(w, kNameKey, Text16(name));
        WriteFixed(w.p, msf::kClipStart, start);
        WriteFixed(w.p, msf::kClipEnd, end);
        WriteFixed(w.p, msf::kClipOffset, LONGLONG(0));
        Write(w, kCrossfadeKey, {});
        w->EndChunk();
    };
    // The first clip, key 77, runs from 10 to c.clipEnd; the second, key 78, is written only when
    // secondClip is set.
    clip(77, c.sourceClass, "clip", 10, c.clipEnd);
    if (c.secondClip) clip(78, CLSID_FileWaveSource, "zweiter", 2000, 2500);
    w->EndChunk();
    w->EndChunk();
    // Written after the track chunk is closed, so the extra chunk sits inside tracks but outside
    // the track.
    if (c.foreignChunkInTracks) {
        w->BeginChunk(msf::kClips);
        w->EndChunk();
    }
    w->EndChunk();
    w->EndChunk();
    return SUCCEEDED(w->Close());
}

class BadSessionFileTest : public SessionTest {
protected:
    // The default file, with its clip path naming a freshly written WAV file so the clip's source
    // can be found.
    Crafted Good() {
        Crafted c;
        c.clipPath = WavFile("clip.wav", 1000);
        return c;
    }
    // Every call overwrites the same crafted.msf; EXPECT rather than ASSERT lets the caller still
    // receive the path.
    std::string Craft(const Crafted& c) {
        const std::string path = Path("crafted.msf");
        EXPECT_TRUE(WriteCrafted(path, c));
        return path;
    }
};

TEST_F(BadSessionFileTest, DamagedFilesDoNotOpen) {
    const std::string good = Craft(Good());
    // The bytes of the good file, from which the cut and flipped rows are made.
    const Bytes bytes = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(good);
    // Makes cut(30) and cut(size / 2) fall at distinct points inside the records rather than at
    // the file's end.
    ASSERT_GT(bytes.size(), 200u);
    struct Row {
        const char* what;
        std::function<void()> make;
    };
    const std::string bad = Path("bad.msf");
    // Each cut row writes the first n bytes of the good file to bad.msf; bytes and bad are
    // captured by reference and outlive rows, which are used only within this test.
    auto cut = [&](std::size_t n) { return [&, n] { WriteBytes(bad, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n))); }; };
    // Each crafted row starts again from Good(), applies one change and writes bad.msf, so no row
    // builds on another.
    auto crafted = [&](std::function<void(Crafted&)> change) {
        return [this, change, &bad] {
            Crafted c = Good();
            change(c);
            ASSERT_TRUE(WriteCrafted(bad, c));
        };
    };
    // The cut rows break the file's layout; the crafted rows keep the layout whole but hold values
    // the reader must reject.
    const Row rows[] = {
        {"empty", cut(0)},
        {"magic only", cut(8)},
        {"in the first record", cut(30)},
        {"half", cut(bytes.size() / 2)},
        {"last byte missing", cut(bytes.size() - 1)},
        {"wrong magic", [&] {
             Bytes b = bytes;
             b[0] = 'X';
             WriteBytes(bad, b);
         }},
        {"more tracks counted than there are", crafted([](Crafted& c) { c.foreignChunkInTracks = true; })},
        {"a region position of 8 bytes", crafted([](Crafted& c) { c.anchorClass = CLSID_RegionMarker; })},
        {"a marker position of 16 bytes", crafted([](Crafted& c) { c.positionBytes = 16; })},
        {"a curve count larger than its points",
         crafted([](Crafted& c) { c.volumeCurve = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}; })},
        {"a curve cut short", crafted([](Crafted& c) { c.volumeCurve = {1, 1, 0, 0}; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.make();
        // Cleared after make() so that only the messages from opening are counted.
        prompt.Clear();
        // A file that fails must leave exactly one failed-to-open message and no document behind.
        EXPECT_EQ(Open(bad), nullptr);
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_FAILED_TO_OPEN_DOC});
        EXPECT_TRUE(sessionTemplate->GetDocuments().empty());
    }
    // The good one opens without a word.
    prompt.Clear();
    // Opened last and from its own path, so none of the bad rows could have touched it.
    CMultitrackDoc* doc = Open(good);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(prompt.MessageIds().empty());
    EXPECT_FALSE(doc->IsModified());
}

// One damaged value costs its clip, not the session: the clip is left out and named, the
// session opens with the rest and counts as changed.
TEST_F(BadSessionFileTest, AClipWithADamagedValueIsLeftOutAndTheRestOpens) {
    // Two clips, so the test can show that losing the first clip keeps the second.
    Crafted whole = Good();
    whole.secondClip = true;
    const Bytes bytes = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(Craft(whole));
    // The first byte of the first clip's record of `tag`.
    auto at = [&](const GUID& tag) {
        // The tag's bytes as they lie in memory; the search below expects the file to hold tags in
        // this same order, and a miss fails the EXPECT.
        const auto* p = reinterpret_cast<const unsigned char*>(&tag);
        const auto it = std::search(bytes.begin(), bytes.end(), p, p + sizeof tag);
        EXPECT_NE(it, bytes.end());
        return std::size_t(it - bytes.begin());
    };
    struct Row {
        const char* what;
        std::function<void(Crafted&)> change;  // or the bits of `mask` flipped at `flip`
        std::size_t flip;
        unsigned char mask;
        const char* named;
    };
    // Marks the rows that change the crafted values instead of flipping a byte; for those rows
    // change is set and flip is not read.
    const std::size_t none = ~std::size_t{0};
    // A record header is a 16-byte tag, a kind byte at 16 and an eight-byte size at 17, so a value
    // starts 25 bytes in. That makes +25+7 the top byte of the start's LONGLONG, and 0x80 its sign
    // bit, which turns the start negative. Mask 0x81 flips two bits of one byte.
    const Row rows[] = {
        {"a source class of its own", [](Crafted& c) { c.sourceClass = CLSID_Track; }, none, 0, "„clip“ der Spur 1"},
        {"an end before its start", [](Crafted& c) { c.clipEnd = 5; }, none, 0, "„clip“ der Spur 1"},
        {"a bit of the start's sign", nullptr, at(msf::kClipStart) + 25 + 7, 0x80, "„clip“ der Spur 1"},
        // One bit of a tag costs nothing (below); two cost what they name.
        {"two bits of the start's tag", nullptr, at(msf::kClipStart), 0x81, "„clip“ der Spur 1"},
        {"two bits of the clip's own tag", nullptr, at(msf::kClip), 0x81, "Ein beschädigter Clip der Spur 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = Path("beschaedigt.msf");
        // Rows with a change rebuild the file; the others flip bits in a copy of the whole file's
        // bytes.
        if (row.change) {
            Crafted c = whole;
            row.change(c);
            ASSERT_TRUE(WriteCrafted(path, c));
        } else {
            Bytes b = bytes;
            b[row.flip] ^= row.mask;
            WriteBytes(path, b);
        }
        prompt.Clear();
        CMultitrackDoc* doc = Open(path);
        ASSERT_NE(doc, nullptr);
        // Exactly one left-out message, and its text must name the clip or track that lost
        // something.
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{mtids::IDS_LEFT_OUT});
        EXPECT_NE(prompt.Asked().back().text.find(row.named), std::string::npos) << prompt.Asked().back().text;
        EXPECT_TRUE(doc->IsModified()) << "saving now would drop what was left out";
        CComPtr<ITrack> track;
        ASSERT_EQ(doc->GetMixer()->GetTrack(0, &track), S_OK);
        LONGLONG key = 0, start = 0, end = 0;
        // Walks the track's clips. The first key must be 78, the undamaged second clip, and the
        // next key 0 ends the list, so clip 77 is gone.
        track->GetFirstClipPosition(&key);
        EXPECT_EQ(key, 78) << "the undamaged clip was not kept";
        track->GetClipStart(key, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(LONGLONG(2000), LONGLONG(2500)));
        track->GetNextClipPosition(&key);
        EXPECT_EQ(key, 0);
        LONGLONG head = 0;
        // A non-zero head position means the anchor list still holds the marker.
        CComQIPtr<IAnchorList>(doc->GetMixer())->GetHeadPosition(&head);
        EXPECT_NE(head, 0) << "the marker was not kept";
        // Closed each round so the next Open of the same path starts with no document open.
        doc->OnCloseDocument();
    }
}

// One flipped bit in a record's header costs nothing: the session opens whole, as it was
// written, without a word. The tags are random 128-bit numbers, so a tag one bit off
// still names its record; a kind or a size one bit off is the one flip under which the
// whole file reads.
TEST_F(BadSessionFileTest, OneFlippedBitInARecordsHeaderCostsNothing) {
    // Two clips, so flips in the second clip's records can be checked.
    Crafted whole = Good();
    whole.secondClip = true;
    const std::string written = Craft(whole);
    const Bytes bytes = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(written);
    // Where the record of `tag` starts, the `n`-th one.
    auto at = [&](const GUID& tag, int n = 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(&tag);
        auto it = bytes.begin();
        // Each later search starts one byte past the previous match, so n = 1 gives the second
        // record with that tag. at(kNameKey, 3) skips the session's, the track's and the first
        // clip's names, the only other kNameKey writes, and lands on the second clip's name.
        for (int i = 0; i <= n; ++i) it = std::search(i ? it + 1 : it, bytes.end(), p, p + sizeof tag);
        EXPECT_NE(it, bytes.end());
        return std::size_t(it - bytes.begin());
    };
    // Offsets within a record header: the kind byte follows the 16-byte tag and the eight-byte
    // size follows the kind, so size + 7 is the size's high byte.
    const std::size_t kind = 16, size = 17;
    const struct {
        const char* what;
        std::size_t flip;
        unsigned char mask;
    } rows[] = {
        {"the tempo's tag", at(msf::kTempo) + 3, 0x10},
        {"the marker's position's tag", at(msf::kMarkerPosition) + 15, 0x01},
        {"the track's tag", at(msf::kTrack) + 8, 0x10},
        {"the second clip's tag", at(msf::kClip, 1), 0x80},
        {"the second clip's end's tag", at(msf::kClipEnd, 1) + 5, 0x04},
        {"the tempo's kind", at(msf::kTempo) + kind, 0x01},
        {"the track's kind, read as a chunk or a value", at(msf::kTrack) + kind, 0x02},
        {"the track's kind, read as a chunk only", at(msf::kTrack) + kind, 0x04},
        {"the first clip's size, low", at(msf::kClip) + size, 0x01},
        {"the marker's size, high", at(msf::kMarker) + size + 7, 0x80},
        {"the tracks' size", at(msf::kTracks) + size + 1, 0x04},
        {"the second clip's name's size", at(kNameKey, 3) + size, 0x08},
    };
    // What the program saves of the undamaged file.
    Bytes saved;
    {
        // The reference bytes: the undamaged file opened and saved once. Every flipped file must
        // save to exactly these bytes.
        CMultitrackDoc* doc = Open(written);
        ASSERT_NE(doc, nullptr);
        const std::string again = Path("wieder.msf");
        ASSERT_TRUE(doc->OnSaveDocument(again));
        saved = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(again);
        doc->OnCloseDocument();
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes b = bytes;
        b[row.flip] ^= row.mask;
        const std::string path = Path("ein-bit.msf");
        WriteBytes(path, b);
        prompt.Clear();
        CMultitrackDoc* doc = Open(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(prompt.MessageIds().empty());
        EXPECT_FALSE(doc->IsModified());
        CComPtr<ITrack> track;
        ASSERT_EQ(doc->GetMixer()->GetTrack(0, &track), S_OK);
        std::vector<std::pair<LONGLONG, LONGLONG>> clips;
        LONGLONG key = 0;
        // Collects every clip's extent in order, until the key 0 that ends the list.
        for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key)) {
            LONGLONG start = 0, end = 0;
            track->GetClipStart(key, &start, &end);
            clips.emplace_back(start, end);
        }
        // Both clips survive with the extents they were written with, 10 to 1010 and 2000 to 2500.
        EXPECT_EQ(clips, (std::vector<std::pair<LONGLONG, LONGLONG>>{{10, 1010}, {2000, 2500}}));
        // Saved, it is what the undamaged file gives.
        const std::string again = Path("wieder.msf");
        // Removed first, so that a failed save cannot leave the reference save in place and pass
        // the comparison.
        std::filesystem::remove(again);
        ASSERT_TRUE(doc->OnSaveDocument(again));
        EXPECT_EQ(testcommon::ReadWholeFileAs<std::vector<unsigned char>>(again), saved);
        doc->OnCloseDocument();
    }
}

TEST_F(BadSessionFileTest, WhatAFileMayNotCreateIsLeftOutAndNamed) {
    const std::string library = Path("fremd.so");
    // Any bytes will do here: the library file only has to exist, at a path outside the plug-in
    // folders.
    WriteBytes(library, Bytes(64, 0x7F));
    // The VST effect's state is kVstStatePathBytes long and holds the library's path followed by
    // zeros.
    Bytes vstState(kVstStatePathBytes, 0);
    std::memcpy(vstState.data(), library.data(), library.size());
    // An effect class that the load is expected to refuse.
    const CLSID stranger = MakeGuid("{0D1E2F30-4152-6374-8596-A7B8C9DAEBFC}");
    struct Row {
        const char* what;
        std::function<void(Crafted&)> change;
        std::string named;
        bool asksForTheLibrary;
    };
    const Row rows[] = {
        {"an anchor class of its own", [](Crafted& c) { c.anchorClass = CLSID_Echo; }, GuidToString(CLSID_Echo), false},
        {"an effect class outside the rule", [&](Crafted& c) { c.effectClass = stranger; }, GuidToString(stranger),
         false},
        {"a VST library outside the folders, answered No",
         [&](Crafted& c) {
             c.effectClass = CLSID_VSTTransform;
             c.effectState = vstState;
         },
         library, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Crafted c = Good();
        row.change(c);
        const std::string path = Craft(c);
        prompt.Clear();
        // Answers No to the one question about the library path; the other rows ask nothing.
        if (row.asksForTheLibrary) prompt.AnswerMessage(IDNO);
        CMultitrackDoc* doc = Open(path);
        ASSERT_NE(doc, nullptr);
        std::vector<UINT> expected{mtids::IDS_LEFT_OUT};
        // The library question comes before the left-out message.
        if (row.asksForTheLibrary) expected.insert(expected.begin(), IDS_CONFIRM_PLUGIN_PATH);
        EXPECT_EQ(prompt.MessageIds(), expected);
        EXPECT_NE(prompt.Asked().back().text.find(row.named), std::string::npos) << prompt.Asked().back().text;
        EXPECT_TRUE(doc->IsModified()) << "saving now would drop what was left out";
        // Whatever was refused, the session's effect list ends up empty.
        EXPECT_EQ(ReadBytes(ValuesOf(doc->GetMixer()), kEffectsKey).size(), 0u);
        LONGLONG head = 0;
        CComQIPtr<IAnchorList>(doc->GetMixer())->GetHeadPosition(&head);
        // The marker stays only when its class is CLSID_Marker; the row that sets CLSID_Echo as
        // the anchor class loses it.
        EXPECT_EQ(head != 0, c.anchorClass == CLSID_Marker);
        doc->OnCloseDocument();
    }
}

TEST_F(BadSessionFileTest, ABuiltInEffectIsMade) {
    Crafted c = Good();
    // CLSID_Echo, refused above as an anchor class, is accepted as an effect class: the session
    // opens silently with exactly one effect entry.
    c.effectClass = CLSID_Echo;
    prompt.Clear();
    CMultitrackDoc* doc = Open(Craft(c));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(prompt.MessageIds().empty());
    EXPECT_EQ(ReadBytes(ValuesOf(doc->GetMixer()), kEffectsKey).size(), sizeof(EffectEntry));
}

TEST_F(BadSessionFileTest, AClipPathNamingAPipeIsAMissingFileNotAHang) {
    Crafted c = Good();
    c.clipPath = Path("rohr");
    // A named pipe at the clip's path; opening it as a plain file to read would wait for a writer.
    ASSERT_EQ(mkfifo(c.clipPath.c_str(), 0600), 0);
    prompt.Clear();
    CMultitrackDoc* doc = Open(Craft(c));
    ASSERT_NE(doc, nullptr);
    // The pipe is reported like an absent file, and that is the only message.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{mtids::IDS_MISSING_CLIPS});
}

}  // namespace badsessiontest
