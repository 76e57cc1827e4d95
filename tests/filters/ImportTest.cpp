// Import filters: every format decodes with its format, resolution and length; WAVE
// anchors, pitch and tags of another writer are read; the decoding task keeps its
// contract (start, stop, failure, the sink's run left open when it did not finish).
#include <fcntl.h>
#include <sys/stat.h>

#include "FilterTestUtil.h"
#include "Mp3Fixture.h"
#include "common/engine/TaskEnd.h"
#include "sonorith/Pcm16Sink.h"
#include "tests/common/ThreadWait.h"

using namespace filtertest;

namespace {

// One row of the format table: the filter expected to decode it, the libsndfile major and subtype
// flags that write the fixture, the rate and channel count written, the width the filter must
// report, and whether an exact comparison applies.
struct FormatCase {
    const char* name;
    CLSID filter;
    int sfFormat;
    int rate;
    int channels;
    SHORT bits;     // what IFormatInfo reports
    bool lossless;  // samples come back exactly
};
// gtest prints a parameter with this overload in test names and failure messages, so a failing row
// shows its name instead of a byte dump of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Each test gets registered classes and a fresh temporary directory, so rows never see one
// another's fixture files.
class FormatImport : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        RegisterClasses();
        dir_ = MakeTempDir();
    }
    std::string dir_;
};

TEST_P(FormatImport, DecodesWithTheFilesFormatAndLength) {
    const FormatCase& c = GetParam();
    // For Wav16Stereo this is 44100 + 1234 = 45334 frames, so a decoder that drops or pads a
    // partial last block misses the length check.
    const int frames = c.rate + 1234;  // not a multiple of any block size
    const std::vector<float> data = Pattern(frames, c.channels, c.bits);
    // The path has no extension, so the filter cannot learn the format from the name.
    const std::string path = dir_ + "/fixture";
    ASSERT_TRUE(WriteSndfile(path, c.sfFormat, c.rate, c.channels, data));

    // ImportFile opens the file and runs the decode. Imported holds both HRESULTs, the reported
    // format and length, and the interleaved float samples.
    Imported r = ImportFile(c.filter, path);
    // Asserted rather than expected, because every later field is meaningless once the open has
    // failed.
    ASSERT_EQ(r.openResult, S_OK);
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.length, frames);
    ASSERT_EQ(r.taskResult, S_OK);
    // Both vectors are interleaved, so equal sizes mean the same frames times channels, lossy rows
    // included.
    ASSERT_EQ(r.samples.size(), data.size());
    if (c.lossless) {
        EXPECT_EQ(r.samples, data);
    } else {
        // Lossy rows cannot match sample for sample. The mean square per sample must exceed 0.05
        // (an RMS above about 0.22), which rules out silence or a mostly empty decode.
        double energy = 0;
        for (float x : r.samples) energy += double(x) * x;
        EXPECT_GT(energy / double(r.samples.size()), 0.05);
    }
}

// The name lambda makes each instance appear as, for example,
// Table/FormatImport.DecodesWithTheFilesFormatAndLength/Flac24. The Ogg rows report 16 bits
// although they are lossy, and PCM_U8 reports 8.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatImport,
    ::testing::Values(
        FormatCase{"Wav16Stereo", CLSID_WaveImport, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 16, true},
        FormatCase{"Wav24Mono", CLSID_WaveImport, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1, 24, true},
        FormatCase{"WavFloat", CLSID_WaveImport, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 32, true},
        FormatCase{"Wav8", CLSID_WaveImport, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, 8, true},
        FormatCase{"WavExtensible24", CLSID_WaveImport, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 44100, 2, 24, true},
        FormatCase{"Rf64", CLSID_WaveImport, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 2, 16, true},
        FormatCase{"Aiff16", CLSID_AiffImport, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 16, true},
        FormatCase{"Aiff24", CLSID_AiffImport, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 24, true},
        FormatCase{"Flac16", CLSID_FlacImport, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 16, true},
        FormatCase{"Flac24", CLSID_FlacImport, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 88200, 1, 24, true},
        FormatCase{"OggVorbis", CLSID_OggImport, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 16, false},
        FormatCase{"Opus", CLSID_OggImport, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// MP3 rows need no format flags or width: WriteMp3 always encodes, and the decoded width is not
// checked.
struct Mp3Case {
    const char* name;
    int rate;
    int channels;
};
void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.name; }

// No fixture state: the test registers classes and makes its own directory.
class Mp3Import : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Import, DecodesToTheRightFormatAndAboutTheLength) {
    RegisterClasses();
    const Mp3Case& c = GetParam();
    const std::string path = MakeTempDir() + "/made-by-lame.mp3";
    // Two seconds of audio, e.g. 88200 frames at 44100 Hz.
    const int frames = 2 * c.rate;
    ASSERT_TRUE(WriteMp3(path, c.rate, c.channels, Pattern(frames, c.channels, 16)));

    auto sink = MakeComObject<RecordingSink>();
    CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_Mp3Import);
    // CanOpen must accept the file before Open is tried, so a content check that rejects real LAME
    // output fails here rather than in Open.
    ASSERT_EQ(filter->CanOpen(CComBSTR(path)), S_OK);
    ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
    ASSERT_EQ(testcommon::RunEngineTask(filter), S_OK);
    EXPECT_EQ(sink->rate, c.rate);
    EXPECT_EQ(sink->channels, c.channels);
    // A run that finishes closes the sink exactly once.
    EXPECT_EQ(sink->closes, 1);
    // The sink holds interleaved samples, so dividing by the channel count gives frames.
    const auto decoded = std::int64_t(sink->samples.size() / std::size_t(c.channels));
    // Encoder delay and the last frame's padding: within two MPEG frames and the delay.
    EXPECT_NEAR(double(decoded), double(frames), 2 * 1152 + 1105);
    LONGLONG length = 0;
    filter->GetLength(&length);
    // GetLength must land within the same 3409-frame window (2 × 1152 + 1105) as the decoded
    // count, about 77 ms at 44100 Hz.
    EXPECT_NEAR(double(length), double(frames), 2 * 1152 + 1105);
}

INSTANTIATE_TEST_SUITE_P(Table, Mp3Import,
                         ::testing::Values(Mp3Case{"Stereo44100", 44100, 2}, Mp3Case{"Mono22050", 22050, 1},
                                           Mp3Case{"Stereo48000", 48000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Markers and loops as libsndfile writes them (no labels): cue points, a sampler
// chunk with an exclusive loop end, INFO tags.
TEST(WaveImport, ReadsAnchorsPitchAndTagsOfAnotherWriter) {
    // libsndfile writes the fixture, so the reader is checked against chunks it did not produce
    // itself.
    RegisterClasses();
    const std::string path = MakeTempDir() + "/other.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    SF_CUES cues{};
    // Two cue points, at sample 1000 and 2000, both inside the 5000 frames written below.
    cues.cue_count = 2;
    for (int k = 0; k < 2; ++k) {
        cues.cue_points[k].indx = k + 1;
        cues.cue_points[k].position = 1000 * (k + 1);
        cues.cue_points[k].fcc_chunk = 0x61746164;  // "data"
        cues.cue_points[k].sample_offset = 1000 * (k + 1);
    }
    ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    SF_INSTRUMENT inst{};
    // The loop end of 600 is exclusive, so the filter must report a length of 500, not 501. The
    // base note is expected back as the pitch.
    inst.basenote = 67;
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = 100;
    inst.loops[0].end = 600;
    inst.loops[0].count = 3;
    ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    sf_set_string(f, SF_STR_TITLE, "Titel");
    sf_set_string(f, SF_STR_ARTIST, "K\xc3\xbcnstler");
    // 5000 silent mono frames, enough to hold every cue and loop position set above.
    std::vector<short> silence(5000);
    sf_write_short(f, silence.data(), sf_count_t(silence.size()));
    sf_close(f);

    CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
    // A null target is accepted when only the file's properties are read. Starting the task
    // without a target is refused (see DoesNotStartWithoutATarget).
    ASSERT_EQ(filter->Open(CComBSTR(path), nullptr), S_OK);
    CComQIPtr<IAnchorList> anchors(filter);
    ASSERT_TRUE(anchors);
    LONG markers = 0, loops = 0;
    anchors->GetCount(CLSID_Marker, &markers);
    anchors->GetCount(CLSID_SamplerLoop, &loops);
    EXPECT_EQ(markers, 2);
    EXPECT_EQ(loops, 1);
    std::vector<LONGLONG> positions;
    LONGLONG pos = 0;
    // The list is walked with a position cursor. GetNext advances it, and a value of 0 ends the
    // walk.
    anchors->GetHeadPosition(&pos);
    while (pos) {
        CComPtr<IBaseAnchor> a;
        anchors->GetAt(pos, &a);
        LONGLONG p = 0;
        a->GetPosition(&p);
        positions.push_back(p);
        // Only the sampler loop answers ISamplerLoop; the two markers skip this block.
        if (CComQIPtr<ISamplerLoop> loop{a.p}) {
            LONGLONG length = 0;
            LONG count = 0;
            loop->GetLength(&length);
            loop->GetLoopCount(&count);
            // 600 − 100 = 500, the exclusive end turned into a length.
            EXPECT_EQ(length, 500);
            EXPECT_EQ(count, 3);
        }
        anchors->GetNext(&pos);
    }
    // Markers come first in cue order, then the loop at 100, so the list is not sorted by
    // position.
    EXPECT_EQ(positions, (std::vector<LONGLONG>{1000, 2000, 100}));

    CComQIPtr<ISamplerInfo> sampler(filter);
    LONG note = 0;
    // Starts at 1 so the expected 0 proves GetPitch wrote the fine tune.
    ULONG fine = 1;
    sampler->GetPitch(&note, &fine);
    EXPECT_EQ(note, 67);
    EXPECT_EQ(fine, 0u);

    CComQIPtr<IMetaDataReader> tags(filter);
    CComBSTR title, artist, album, year, genre;
    ASSERT_EQ(tags->GetMetaData(&title, &artist, &album, &year, &genre), S_OK);
    EXPECT_EQ(title.ToUtf8(), "Titel");
    EXPECT_EQ(artist.ToUtf8(), "K\xc3\xbcnstler");
    // No album was written, so the reader must give an empty string rather than fail or invent
    // one.
    EXPECT_EQ(album.Length(), 0u);

    CComQIPtr<ITempoInfo> tempo(filter);
    // Starts true so the expected false proves HasTempo wrote it. The libsndfile writer stored no
    // tempo.
    VARIANT_BOOL has = VARIANT_TRUE;
    tempo->HasTempo(&has);
    EXPECT_EQ(has, VARIANT_FALSE);
}

// The same title check for the other two tagged formats, through WriteSndfile's title argument.
TEST(Import, TagsOfFlacAndOgg) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const std::pair<CLSID, int> cases[] = {{CLSID_FlacImport, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           {CLSID_OggImport, SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
    for (const auto& [clsid, format] : cases) {
        // One path for both rows; the second write overwrites the first.
        const std::string path = dir + "/tagged";
        ASSERT_TRUE(WriteSndfile(path, format, 44100, 1, Pattern(4410, 1, 16), "Sch\xc3\xb6n"));
        CComPtr<IImportFilter> filter = Create<IImportFilter>(clsid);
        ASSERT_EQ(filter->Open(CComBSTR(path), nullptr), S_OK);
        CComQIPtr<IMetaDataReader> tags(filter);
        CComBSTR title, artist, album, year, genre;
        ASSERT_EQ(tags->GetMetaData(&title, &artist, &album, &year, &genre), S_OK);
        EXPECT_EQ(title.ToUtf8(), "Sch\xc3\xb6n");
        // Only WAVE carries anchors, pitch and tempo.
        EXPECT_FALSE(CComQIPtr<IAnchorList>(filter));
        EXPECT_FALSE(CComQIPtr<ITempoInfo>(filter));
    }
}

// Each filter accepts exactly its own format, judged by content, not by name.
TEST(Import, CanOpenJudgesByContent) {
    // Each file's extension names a format other than the one it holds, so a filter that goes by
    // name claims the wrong file or misses its own.
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const auto data = Pattern(4800, 2, 16);
    struct File {
        std::string path;
        CLSID owner;
    };
    std::vector<File> files = {{dir + "/wave.mp3", CLSID_WaveImport},
                               {dir + "/aiff.wav", CLSID_AiffImport},
                               {dir + "/flac.ogg", CLSID_FlacImport},
                               {dir + "/vorbis.flac", CLSID_OggImport},
                               {dir + "/opus.wav", CLSID_OggImport},
                               {dir + "/mpeg.wav", CLSID_Mp3Import}};
    ASSERT_TRUE(WriteSndfile(files[0].path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, data));
    ASSERT_TRUE(WriteSndfile(files[1].path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, 2, data));
    ASSERT_TRUE(WriteSndfile(files[2].path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, data));
    ASSERT_TRUE(WriteSndfile(files[3].path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, data));
    ASSERT_TRUE(WriteSndfile(files[4].path, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, data));
    ASSERT_TRUE(WriteMp3(files[5].path, 48000, 2, data));
    // Not audio at all. GUID_NULL as owner matches no filter, so every filter must answer S_FALSE.
    Spit(dir + "/text.wav", "RIFF? no, just words in a file\n");
    files.push_back({dir + "/text.wav", GUID_NULL});
    files.push_back({dir + "/missing.wav", GUID_NULL});
    // The directory itself is passed as a path, and it too must be refused.
    files.push_back({dir, GUID_NULL});
    // A blocking open of a FIFO for reading waits until a writer appears, and no writer ever does
    // here.
    ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0600), 0);
    files.push_back({dir + "/fifo.wav", GUID_NULL});  // must not hang

    // Every file is put to all five filters, so each must be claimed by its owner and refused by
    // the other four.
    const CLSID filters[] = {CLSID_WaveImport, CLSID_AiffImport, CLSID_FlacImport, CLSID_OggImport, CLSID_Mp3Import};
    for (const File& f : files)
        for (const CLSID& clsid : filters) {
            CComPtr<IImportFilter> filter = Create<IImportFilter>(clsid);
            // A file named as MPEG audio that holds none is told apart: its cause is named
            // where no other filter takes it.
            const bool namedMpeg = clsid == CLSID_Mp3Import && f.path.ends_with(".mp3");
            // For example, wave.mp3 with Mp3Import: the owner is WaveImport and the name ends in
            // .mp3, so IMPORT_E_NO_AUDIO. The same file with FlacImport gives S_FALSE. wave.mp3 is
            // the only file named .mp3.
            EXPECT_EQ(filter->CanOpen(CComBSTR(f.path)), f.owner == clsid ? S_OK : namedMpeg ? IMPORT_E_NO_AUDIO : S_FALSE)
                << f.path << " with " << GuidToString(clsid);
        }
}

// 16-bit WAVE audio is read without libsndfile; what it gives must be what libsndfile
// reads from the same file, whatever surrounds the data chunk.
std::string Chunk(const char* id, const std::string& body) {
    // Four-byte id, a four-byte size filled in below, the body, and a zero pad byte when the body
    // is odd. A 5-byte body gives 14 bytes, with the size field stating 5: the pad is not counted.
    std::string c = std::string(id, 4) + std::string(4, '\0') + body + (body.size() & 1 ? std::string(1, '\0') : "");
    Put32At(c, 4, std::uint32_t(body.size()));
    return c;
}

// Describes a hand-built 16-bit PCM WAVE at 44100 Hz. Case tables fill the fields in order, e.g.
// {2, 1000, false, "", list, 1} puts the LIST chunk after the data and adds one extra byte.
struct PlainWave {
    int channels = 2;
    int frames = 1000;
    bool extensible = false;
    std::string before, after;  // whole chunks around the data chunk
    int extraBytes = 0;         // of the data chunk, after its whole frames
    bool openSize = false;      // the data chunk states 0xFFFFFFFF
};

// Builds the fmt chunk field by field, the sample bytes, the data chunk and the RIFF header. With
// no chunks before the data and a plain fmt, the header is 12 + 24 + 8 = 44 bytes, the offset the
// later tests use.
std::string PlainWaveBytes(const PlainWave& w) {
    std::string fmt(w.extensible ? 40 : 16, '\0');
    // Writes the low byte first, then the high byte.
    auto put16 = [&fmt](std::size_t at, int v) { fmt[at] = char(v), fmt[at + 1] = char(v >> 8); };
    put16(0, w.extensible ? 0xFFFE : 1);
    put16(2, w.channels);
    Put32At(fmt, 4, 44100);
    // Byte rate and block align follow from 16-bit samples: 2 bytes per sample times the channel
    // count, e.g. 4 for stereo.
    Put32At(fmt, 8, std::uint32_t(44100 * 2 * w.channels));
    put16(12, 2 * w.channels);
    put16(14, 16);
    if (w.extensible) {
        static const unsigned char kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        // In the extensible form, cbSize states the 22 extra bytes and 16 valid bits are declared.
        // The channel mask at offset 20 stays zero and the subformat GUID goes at 24.
        put16(16, 22);
        put16(18, 16);
        fmt.replace(24, 16, reinterpret_cast<const char*>(kPcmGuid), 16);
    }
    std::string audio;
    for (int f = 0; f < w.frames; ++f)
        for (int c = 0; c < w.channels; ++c) {
            // e.g. frame 1, channel 0 gives 2477 − 32768 = −30291, and frame 0, channel 1 gives
            // 7919 − 32768 = −24849.
            const int v = (f * 2477 + c * 7919) % 65536 - 32768;  // every value from the lowest to the highest
            audio += char(v), audio += char(v >> 8);
        }
    // These bytes count in the data chunk's size but form no whole frame, so a reader must drop
    // them. An odd count also makes Chunk add a pad byte.
    audio += std::string(std::size_t(w.extraBytes), '\x55');
    std::string data = Chunk("data", audio);
    // Overwritten after Chunk has set the true size, so the body and any pad stay as they were.
    if (w.openSize) Put32At(data, 4, 0xFFFFFFFFu);
    std::string body = "WAVE" + Chunk("fmt ", fmt) + w.before + data + w.after;
    std::string file = "RIFF" + std::string(4, '\0') + body;
    // The RIFF size counts everything after the size field, "WAVE" included.
    Put32At(file, 4, std::uint32_t(body.size()));
    return file;
}

TEST(WaveImport, Plain16BitAudioReadsAsLibsndfileReadsIt) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    // INFO list with an INAM sub-chunk whose size field states 5: five text bytes and one pad
    // byte, 10 bytes in all.
    const std::string list = Chunk("LIST", "INFOINAM" + std::string("\5\0\0\0Titel\0", 10));
    struct Case {
        const char* what;
        PlainWave wave;
    };
    const Case cases[] = {
        {"stereo, more than one read piece and a partial last one", {2, 70001}},
        {"mono", {1, 3001}},
        {"six channels, extensible", {6, 2000, true}},
        {"chunks before the data", {2, 1000, false, Chunk("JUNK", std::string(28, '\0')) + list}},
        {"a byte past the last frame, then a chunk", {2, 1000, false, "", list, 1}},
        {"half a frame past the last one, at the end", {2, 1000, false, "", "", 2}},
        {"a size that was never stated", {2, 1000, false, "", "", 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/plain.wav";
        Spit(path, PlainWaveBytes(c.wave));
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        // Passing null to sf_strerror gives the error of the failed open.
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        // libsndfile's own reading is the reference for every case, so the filter has to match it
        // however the chunks are arranged.
        std::vector<float> expected(std::size_t(info.frames * info.channels));
        ASSERT_EQ(sf_readf_float(f, expected.data(), info.frames), info.frames);
        sf_close(f);

        // Into 16-bit storage, as a document opens it, and into a sink of floats.
        const Imported stored = ImportFile(CLSID_WaveImport, path);
        ASSERT_EQ(stored.openResult, S_OK);
        EXPECT_EQ(stored.taskResult, S_OK);
        EXPECT_EQ(stored.channels, info.channels);
        EXPECT_EQ(stored.rate, info.samplerate);
        EXPECT_EQ(stored.bits, 16);
        EXPECT_EQ(stored.length, info.frames);
        // EXPECT_TRUE on == reports a mismatch without gtest printing every element of vectors up
        // to 140002 floats long.
        EXPECT_TRUE(stored.samples == expected);
        // The same file through the float sink path, which must give the same samples as the
        // 16-bit storage path.
        auto sink = MakeComObject<RecordingSink>();
        CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
        ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
        EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
        EXPECT_TRUE(sink->samples == expected);
    }
}

// Takes 16-bit frames as the storage does; it can refuse a write or ask the task to
// stop while it holds one.
class Pcm16Recorder : public ComObject<Pcm16Recorder, IWaveSink, IPcm16Sink> {
public:
    // The count is raised before both checks, so with either one set to 3 the third write is the
    // one that stops or fails. A stopped write still keeps its frames; a refused one keeps none.
    HRESULT WritePcm16(const std::int16_t* frames, LONGLONG count) override {
        if (++writes == stopAtWrite) task->Stop();
        if (failAtWrite == writes) return STG_E_MEDIUMFULL;
        samples.insert(samples.end(), frames, frames + count * channels);
        return S_OK;
    }
    // Frames pulled from the source pass through WritePcm16, so both delivery paths are counted
    // and can be stopped or refused alike. A source that gives nothing ends the read with S_FALSE.
    HRESULT ReadPcm16(LONGLONG count, Pcm16Source source, void* context) override {
        std::vector<std::int16_t> frames(std::size_t(count * channels));
        if (!source(context, frames.data(), count)) return S_FALSE;
        return WritePcm16(frames.data(), count);
    }
    // Only the 16-bit path is served. A decoder that falls back to SAFEARRAY blocks gets
    // E_NOTIMPL.
    HRESULT Write(SAFEARRAY*) override { return E_NOTIMPL; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override {
        ++closes;
        return S_OK;
    }
    // Only the channel count is kept, because it is all WritePcm16 needs to size each write.
    // Before SetFormat it is 0, and writes append nothing.
    HRESULT SetFormat(LONG, SHORT c) override {
        channels = c;
        return S_OK;
    }
    std::vector<std::int16_t> samples;
    SHORT channels = 0;
    int writes = 0, closes = 0;
    // −1 never equals a count, since writes is at least 1 once compared.
    int failAtWrite = -1, stopAtWrite = -1;
    // Set by the test to the filter under test, so a write can call Stop on it.
    CComQIPtr<ICoreTask> task;
};

TEST(WaveImport, Plain16BitAudioEndsWithItsSinksFailureOrAStop) {
    RegisterClasses();
    const std::string path = MakeTempDir() + "/long.wav";
    // 200000 stereo frames, so write 3 falls well before the end in both runs.
    Spit(path, PlainWaveBytes({2, 200000}));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "refused");
        auto sink = MakeComObject<Pcm16Recorder>();
        CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
        sink->task = filter;
        (stop ? sink->stopAtWrite : sink->failAtWrite) = 3;
        ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
        EXPECT_EQ(testcommon::RunEngineTask(filter), stop ? E_ABORT : STG_E_MEDIUMFULL);
        // Exactly three writes: no block follows a stop or a refusal.
        EXPECT_EQ(sink->writes, 3);
        // Neither ending closes the sink's run.
        EXPECT_EQ(sink->closes, 0);
        sink->task.Release();  // the filter holds the sink: the two would keep each other
    }
    // And whole, the frames as they stand in the file.
    auto sink = MakeComObject<Pcm16Recorder>();
    CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
    ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
    EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
    EXPECT_EQ(sink->closes, 1);
    // Rebuilt from the same description, so its sample bytes are exactly the file's.
    const std::string bytes = PlainWaveBytes({2, 200000});
    // 200000 frames × 2 channels = 400000 samples, or 800000 bytes from offset 44.
    ASSERT_EQ(sink->samples.size(), 400000u);
    EXPECT_EQ(std::memcmp(sink->samples.data(), bytes.data() + 44, 800000), 0);
}

TEST(WaveImport, Plain16BitAudioCutAfterTheOpenFailsTheImport) {
    RegisterClasses();
    const std::string path = MakeTempDir() + "/cut-later.wav";
    for (const bool floats : {true, false}) {
        SCOPED_TRACE(floats ? "into floats" : "into 16-bit storage");
        // Rewritten on each pass because the previous pass truncated it.
        Spit(path, PlainWaveBytes({2, 400000}));
        auto recorder = MakeComObject<RecordingSink>();
        CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
        // The storage takes 16-bit samples, so the plain path that bypasses libsndfile is the one
        // exercised.
        storage->SetSampleFormat(16, 0);
        CComQIPtr<IWaveSink> sink(storage);
        // In the float pass the recorder replaces the storage as target, so the storage stays
        // untouched and GetWave finds nothing either way.
        if (floats) sink = recorder->GetUnknown();
        CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
        ASSERT_EQ(filter->Open(CComBSTR(path), sink), S_OK);
        // Keeps the 44-byte header, 300000 whole stereo frames of 4 bytes and half a frame, out of
        // the 400000 frames the header states.
        ASSERT_EQ(truncate(path.c_str(), 44 + 4 * 300000 + 2), 0);
        EXPECT_EQ(testcommon::RunEngineTask(filter), E_FAIL);
        // A run of part of the file must not pass for the whole.
        CComPtr<IWaveData> wave;
        EXPECT_EQ(storage->GetWave(&wave), S_FALSE);
        EXPECT_EQ(recorder->closes, 0);
    }
}

// Ten seconds of stereo at 44100 Hz (441000 frames). task_ and result_ are the filter's own task
// and result interfaces, got by QueryInterface.
class DecodeTask : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterClasses();
        path_ = MakeTempDir() + "/ten-seconds.wav";
        data_ = Pattern(441000, 2, 16);
        ASSERT_TRUE(WriteSndfile(path_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, data_));
        filter_ = Create<IImportFilter>(CLSID_WaveImport);
        task_ = filter_;
        result_ = filter_;
    }
    std::string path_;
    std::vector<float> data_;
    CComPtr<IImportFilter> filter_;
    CComQIPtr<ICoreTask> task_;
    CComQIPtr<ITaskResult> result_;
};

TEST_F(DecodeTask, WritesTheWholeFileIntoTheSinkOncePerRun) {
    auto sink = MakeComObject<RecordingSink>();
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    HRESULT status = S_OK;
    EXPECT_EQ(result_->GetResult(&status), S_FALSE);  // nothing has run yet
    ASSERT_EQ(testcommon::RunEngineTask(filter_), S_OK);
    EXPECT_EQ(sink->rate, 44100);
    EXPECT_EQ(sink->channels, 2);
    // One run opens and closes the sink once each.
    EXPECT_EQ(sink->opens, 1);
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(sink->samples, data_);
    float progress = 0;
    task_->GetProgress(&progress);
    // Progress reaches exactly 1.0 when the run finishes.
    EXPECT_EQ(progress, 1.0f);
    CComBSTR description;
    task_->GetDescription(&description);
    // The description names the file being decoded.
    EXPECT_NE(description.ToUtf8().find("ten-seconds.wav"), std::string::npos);

    // A second run decodes from the start again.
    ASSERT_EQ(testcommon::RunEngineTask(filter_), S_OK);
    // The sink is not cleared between runs, so its samples double and its closes reach 2.
    EXPECT_EQ(sink->closes, 2);
    EXPECT_EQ(sink->samples.size(), 2 * data_.size());
}

TEST_F(DecodeTask, DoesNotStartWithoutATarget) {
    VARIANT_BOOL running = VARIANT_TRUE;
    // Before any Open there is nothing to decode.
    EXPECT_FAILED(task_->Start());
    task_->IsRunning(&running);
    EXPECT_EQ(running, VARIANT_FALSE);
    ASSERT_EQ(filter_->Open(CComBSTR(path_), nullptr), S_OK);
    LONGLONG length = 0;
    // The length is available after an Open without a target, though the task still will not
    // start.
    EXPECT_EQ(filter_->GetLength(&length), S_OK);
    EXPECT_EQ(length, 441000);
    EXPECT_FAILED(task_->Start());
    task_->IsRunning(&running);
    EXPECT_EQ(running, VARIANT_FALSE);
    // A target that is no sink is refused.
    auto notASink = MakeComObject<VectorSource>(std::vector<float>(2), 44100, SHORT(2));
    EXPECT_FAILED(filter_->Open(CComBSTR(path_), notASink->GetUnknown()));
}

TEST_F(DecodeTask, StopEndsEarlyAndLeavesTheSinksRunOpen) {
    auto sink = MakeComObject<RecordingSink>();
    // Each write waits 5 ms, so the run is still going when Stop arrives.
    sink->delayMs = 5;  // a paced device
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    ASSERT_EQ(task_->Start(), S_OK);
    // A second Open while the task runs is refused with E_UNEXPECTED.
    EXPECT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), E_UNEXPECTED);
    EXPECT_EQ(task_->Stop(), S_OK);
    // Waits for the stopped run to end before its result is read.
    ASSERT_TRUE(testcommon::RunTaskToEnd(*task_));
    HRESULT status = S_OK;
    ASSERT_EQ(result_->GetResult(&status), S_OK);
    EXPECT_EQ(status, E_ABORT);
    EXPECT_EQ(sink->closes, 0);
    // Fewer samples than the file holds: the stop came before the last block.
    EXPECT_LT(sink->samples.size(), data_.size());
}

TEST_F(DecodeTask, ASinkThatRefusesABlockFailsTheTask) {
    auto sink = MakeComObject<RecordingSink>();
    // The sink refuses a write after three, and its failure code becomes the task's result.
    sink->failAfterWrites = 3;
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    EXPECT_EQ(testcommon::RunEngineTask(filter_), STG_E_MEDIUMFULL);
    EXPECT_EQ(sink->closes, 0);
}

// Told on the task's thread; what it saw of the task then.
class EndRecorder final : public ComObject<EndRecorder, ITaskEndSink> {
public:
    // Kept without a reference. The fixture's task_ keeps the task alive while notices can arrive.
    explicit EndRecorder(ICoreTask* task) : task_(task) {}
    HRESULT OnTaskEnded() override {
        VARIANT_BOOL running = VARIANT_TRUE;
        task_->IsRunning(&running);
        // Counts notices that came while the task still reported itself running.
        if (running != VARIANT_FALSE) ++toldWhileRunning;
        ++told;
        return S_OK;
    }
    // Atomic because OnTaskEnded writes these on the task's thread while WaitFor reads them on the
    // test thread.
    std::atomic<int> told{0}, toldWhileRunning{0};

private:
    ICoreTask* task_;
};

// A window waiting on the task takes its end from this notice instead of its next poll:
// once per run, a stopped one too, and only once the task says it no longer runs.
TEST_F(DecodeTask, TellsItsEndOncePerRunWhenItNoLongerRuns) {
    CComQIPtr<ITaskEndNotice> notice(filter_);
    ASSERT_TRUE(notice);
    auto recorder = MakeComObject<EndRecorder>(task_);
    ASSERT_EQ(notice->SetEndSink(recorder), S_OK);
    auto sink = MakeComObject<RecordingSink>();
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    ASSERT_EQ(testcommon::RunEngineTask(filter_), S_OK);
    // The notice can come after RunEngineTask returns, so the test waits for it rather than
    // reading the count at once.
    EXPECT_TRUE(testcommon::WaitFor([&] { return recorder->told == 1; }, 10));

    sink->delayMs = 5;
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    // The second run is paced and stopped at once, so it ends through Stop and not by finishing.
    ASSERT_EQ(task_->Start(), S_OK);
    EXPECT_EQ(task_->Stop(), S_OK);
    EXPECT_TRUE(testcommon::WaitFor([&] { return recorder->told == 2; }, 10));
    // Neither notice came while IsRunning still answered true.
    EXPECT_EQ(recorder->toldWhileRunning, 0);

    // Without a sink nothing is told.
    ASSERT_EQ(notice->SetEndSink(nullptr), S_OK);
    sink->delayMs = 0;
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    ASSERT_EQ(testcommon::RunEngineTask(filter_), S_OK);
    // The third run ended with no sink set, so the count stays at 2.
    EXPECT_EQ(recorder->told, 2);
}

// The task is running with a paced sink when all three interfaces on it are dropped.
TEST_F(DecodeTask, ReleasingTheFilterWhileItDecodesIsSafe) {
    auto sink = MakeComObject<RecordingSink>();
    sink->delayMs = 5;
    ASSERT_EQ(filter_->Open(CComBSTR(path_), sink->GetUnknown()), S_OK);
    ASSERT_EQ(task_->Start(), S_OK);
    filter_.Release();
    task_.Release();
    result_.Release();  // the last reference: stops and waits
    // Ending through release acts like a stop: the sink's run is left open.
    EXPECT_EQ(sink->closes, 0);
}

}  // namespace
