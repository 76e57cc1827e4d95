// Saving audio documents: round trips through the real WAV filter, failures that keep
// the old file and the modified flag and name their cause, the two notices, Save As,
// and closing with unsaved changes.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocTestSupport.h"
#include "editor/AudioDocIds.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "sonorith/filters/SafeSave.h"
#include "tests/common/FakeEngineTask.h"
#include "tests/common/Files.h"

namespace {

using namespace doctest;

// Builds interleaved samples (index f × channels + c), a sine per channel with the channel number
// as phase offset and amplitude 0.4. Each value is rounded to a multiple of 1/32768, so it
// survives a 16-bit PCM file unchanged. For example, frame 0 of channel 1 is 0.4 × sin(1) × 32768
// ≈ 11029.3, stored as 11029/32768.
std::vector<float> Tone(std::int64_t frames, int channels) {
    // The size is frames × channels, so a mono call with 1000 frames gives 1000 values and a
    // stereo one with 20000 frames gives 40000.
    std::vector<float> v(std::size_t(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[std::size_t(f * channels + c)] = float(std::round(0.4 * std::sin(0.02 * double(f) + c) * 32768.0) / 32768.0);
    return v;
}

// Random stereo samples over the whole range in a file of libsndfile's `format`: as
// integers (libsndfile keeps the top bits an encoding holds) or, for float encodings, as
// floats with every mantissa bit used.
bool WriteNoise(const std::string& path, int format, sf_count_t frames) {
    // The header starts zeroed, so every field libsndfile reads but the test does not set is 0.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    // libsndfile decides from `format` whether it can write that container and encoding; when it
    // cannot, the open fails and so does the write.
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // The generator is seeded with the format value, so each case always writes the same noise and
    // a failure can be reproduced.
    std::mt19937 random{std::uint32_t(format)};
    // Only the sub-format, the encoding without the container bits, chooses between writing floats
    // and writing integers.
    const auto sub = format & SF_FORMAT_SUBMASK;
    sf_count_t written;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        std::uniform_real_distribution<double> x(-1.0, 1.0);
        std::vector<double> v(std::size_t(frames) * 2);
        // Uniform doubles in [-1, 1) use the whole mantissa, so a float file loses bits only where
        // libsndfile narrows them to 32-bit float.
        for (double& d : v) d = x(random);
        written = sf_writef_double(f, v.data(), frames);
    } else {
        std::vector<int> v(std::size_t(frames) * 2);
        // Raw 32-bit generator output covers the whole int range. libsndfile scales it to the
        // encoding and keeps only its top bits, so a 16-bit file holds the upper 16.
        for (int& i : v) i = int(random());
        written = sf_writef_int(f, v.data(), frames);
    }
    // Success needs both a clean close and every frame written. A short write alone therefore
    // still reports failure.
    return sf_close(f) == 0 && written == frames;
}

// A file's libsndfile format and its samples as bytes: 32-bit integers, or the floats
// or doubles as stored, so equal bytes are equal samples.
struct Samples {
    // The whole SF_INFO format, container and encoding, so a save that changes either one shows as
    // a difference.
    int format = 0;
    // The frame count reported by the header. It stays 0 when the file does not open.
    sf_count_t frames = 0;
    // Interleaved samples in the type they were read as, compared with == by the tests.
    std::vector<unsigned char> bytes;
};
// When the file does not open, the result is empty, with format 0, frames 0 and no bytes.
// Comparisons against it then fail instead of reading anything.
Samples ReadSamples(const std::string& path) {
    Samples s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.format = info.format;
    s.frames = info.frames;
    // Interleaved values to read: frames × channels, e.g. 30000 stereo frames give 60000.
    const std::size_t n = std::size_t(info.frames) * std::size_t(info.channels);
    const int sub = info.format & SF_FORMAT_SUBMASK;
    // Doubles and floats are read in their stored width, so equal bytes mean bit-equal samples.
    // Every other encoding, compressed ones included, comes back as libsndfile's scaled 32-bit
    // ints.
    if (sub == SF_FORMAT_DOUBLE) {
        std::vector<double> v(n);
        sf_readf_double(f, v.data(), info.frames);
        s.bytes.assign(reinterpret_cast<unsigned char*>(v.data()), reinterpret_cast<unsigned char*>(v.data() + n));
    } else if (sub == SF_FORMAT_FLOAT) {
        std::vector<float> v(n);
        sf_readf_float(f, v.data(), info.frames);
        s.bytes.assign(reinterpret_cast<unsigned char*>(v.data()), reinterpret_cast<unsigned char*>(v.data() + n));
    } else {
        std::vector<int> v(n);
        sf_readf_int(f, v.data(), info.frames);
        s.bytes.assign(reinterpret_cast<unsigned char*>(v.data()), reinterpret_cast<unsigned char*>(v.data() + n));
    }
    sf_close(f);
    return s;
}

// An encoder whose outcome the test decides; like the real ones it never touches the
// target unless the encoding completes.
struct FakeEncode {
    // Returned by Open, before any encoding starts. It is how the cases simulate a target that
    // cannot be opened.
    HRESULT openResult = S_OK;
    // The result the task reports once Start runs. Anything but S_OK means no target is written.
    HRESULT taskResult = S_OK;
    // When set, Start leaves the task running, so the save ends only when the progress is
    // cancelled.
    bool endless = false;
    std::vector<std::string> written;  // targets completed
    std::vector<LONG> tempo;           // key, numerator, denominator, beats, bpm × 1000
    // Title, artist, album, year and genre, in the order SetMetaData receives them.
    std::vector<std::string> tags;
};
// Shared between the test body, which configures it, and the FakeExport instances the registry
// creates. SetUp resets it so each test starts with an encoder that opens and finishes with S_OK.
FakeEncode gEncode;
// The class ID under which SetUp lists the fake among the export filters and TearDown unregisters
// it.
const CLSID kFakeExport = MakeGuid("{7C3D2E10-5B1A-4F0E-9A77-3D1C0B2E4F02}");

// An export filter for the extension "bad". Open remembers the target and returns
// gEncode.openResult. Start either keeps running, fails with gEncode.taskResult, or writes "NEU"
// to the target and records it. Tempo and tags are copied into gEncode for the tests to inspect.
class FakeExport
    : public testcommon::FakeEngineTask<FakeExport, IExportFilter, ICoreTask, ITaskResult, ITempoWriter, IMetaDataWriter> {
public:
    FakeExport() : FakeEngineTask("Kodieren") {}
    // Only "bad" is claimed, so ".bad" targets reach this fake and every other extension goes to
    // the real filters.
    HRESULT SupportsExtension(BSTR extension, VARIANT_BOOL* supported) override {
        *supported = BstrToUtf8(extension) == "bad" ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Open(BSTR path, IUnknown*) override {
        // Kept for Start. Open itself never creates or changes the file.
        path_ = BstrToUtf8(path);
        return gEncode.openResult;
    }
    HRESULT SetResolution(SHORT) override { return S_OK; }
    // The Save As type list gains the entry "Test (*.bad)", which TypeOf finds by its "*.bad"
    // pattern.
    HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) override {
        *entry = SysAllocStringUtf8("Test (*.bad)|*.bad|");
        *patterns = SysAllocStringUtf8("*.bad");
        return S_OK;
    }
    HRESULT HasSettings(BSTR, VARIANT_BOOL* has) override {
        *has = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ShowSettings(BSTR, HWND) override { return S_OK; }
    HRESULT GetPriority(SHORT* priority) override {
        *priority = 100;
        return S_OK;
    }
    // Reported as lossless, so saves through the fake are not treated as lossy.
    HRESULT IsLossy(VARIANT_BOOL* lossy) override {
        *lossy = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Start() override {
        // running_ and result_ come from gEncode at the moment Start runs, so changing gEncode
        // between saves changes the next save's outcome.
        running_ = gEncode.endless;
        result_ = gEncode.taskResult;
        // The target is written only when the task neither keeps running nor fails. The old-file
        // checks rely on that.
        if (!running_ && result_ == S_OK) {
            std::ofstream(path_) << "NEU";
            gEncode.written.push_back(path_);
        }
        return S_OK;
    }
    HRESULT SetTempo(LONG key, LONG numerator, LONG denominator, LONG beats, float tempo) override {
        // The tempo is stored × 1000 and rounded, so 120.0 bpm becomes 120000 and 90.0 becomes
        // 90000. The LONG fields are copied as received.
        gEncode.tempo = {key, numerator, denominator, beats, LONG(std::lround(tempo * 1000))};
        return S_OK;
    }
    HRESULT SetMetaData(BSTR title, BSTR artist, BSTR album, BSTR year, BSTR genre) override {
        gEncode.tags = {BstrToUtf8(title), BstrToUtf8(artist), BstrToUtf8(album), BstrToUtf8(year), BstrToUtf8(genre)};
        return S_OK;
    }

private:
    // The target from the last Open, written by Start.
    std::string path_;
};

class SaveTest : public DocTest {
protected:
    // The fake is listed after the base setup and before any document opens, so its "*.bad" type
    // is in every document's export filter string.
    void SetUp() override {
        DocTest::SetUp();
        ListFakeFilter(kExportFiltersKey, kFakeExport, &CreateComInstance<FakeExport>);
        gEncode = {};
    }
    void TearDown() override {
        // Unregistered before the base teardown, so no later test finds a factory for a stale
        // class.
        UnregisterStaticClass(kFakeExport);
        DocTest::TearDown();
    }

    // The Save As type (1-based) whose patterns name `pattern`; 0 when none does.
    static int TypeOf(CAudioDoc& doc, const std::string& pattern) {
        // The 1-based result matches the dialog's filter index. ChooseType takes the 0-based
        // position, so callers pass the result minus one. If "*.wav" is in the third entry, the
        // result is 3.
        const auto types = filterstring::Split(doc.m_exportFilterString);
        for (std::size_t i = 0; i < types.size(); ++i)
            if (types[i].patterns.find(pattern) != std::string::npos) return int(i) + 1;
        return 0;
    }

    // A document opened from `name` (stereo 16-bit, a marker at 1000), then edited.
    CAudioDoc* EditedDoc(const std::string& name, std::int64_t frames = 20000) {
        // The source wave gets Tone samples (stereo, 44100 Hz), one named marker and tags with
        // tempo. It is written through dochar::WriteWav, so the opened file carries all of them.
        CComPtr<IEditableWave> source;
        source.CoCreateInstance(CLSID_EditableWave);
        source->Assign(dochar::MakeAudio(Tone(frames, 2), 44100, 2), 0, frames);
        CComPtr<IBaseAnchor> marker;
        marker.CoCreateInstance(CLSID_Marker);
        marker->SetPosition(1000);
        marker->SetName(CComBSTR("Marke"));
        CComQIPtr<IAnchorList>(source)->Add(marker, nullptr);
        dochar::FileInfo info;
        info.title = "Stück";
        info.tempo = true;
        info.key = 5;
        info.numerator = 6;
        info.denominator = 8;
        info.bpm = 90.0f;
        // Writing the file can fail, as can opening the document; either way the result is
        // nullptr, which callers assert against.
        if (!dochar::WriteWav(Path(name), source, info)) return nullptr;
        CAudioDoc* doc = OpenDoc(Path(name));
        if (!doc) return nullptr;
        // Removing frames 100 to 199 marks the document modified and leaves 19900 of 20000 frames.
        // Later tests compare lengths with 19900.
        Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(100, 200); });
        return doc;
    }
};

TEST_F(SaveTest, SavedDocumentReopensWithEverything) {
    // The edited document starts modified. Saving it under a new name must clear the flag, adopt
    // the name and title, and show no note.
    CAudioDoc* doc = EditedDoc("alt.wav");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->IsModified());
    const std::string target = Path("neu.wav");
    ASSERT_TRUE(doc->SaveToFile(target, nullptr, nullptr));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), target);
    EXPECT_EQ(doc->GetTitle(), "neu.wav");
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});

    // Reopening from disk shows what the WAV filter really wrote, independent of the open
    // document's memory.
    CAudioDoc* again = OpenDoc(target);
    ASSERT_NE(again, nullptr);
    // The samples must equal the document's, and the length is 20000 − 100.
    EXPECT_EQ(dochar::ReadAll(again->GetWave()), dochar::ReadAll(doc->GetWave()));
    EXPECT_EQ(again->GetLength(), 19900);
    EXPECT_EQ(again->m_strTitle, "Stück");
    EXPECT_EQ(again->m_nKey, 5);
    EXPECT_EQ(again->m_nNumerator, 6);
    EXPECT_EQ(again->m_nDenominator, 8);
    EXPECT_FLOAT_EQ(again->m_fTempo, 90.0f);
    CComQIPtr<IAnchorList> anchors(again->GetWave());
    LONGLONG pos = 0;
    // A head position of 0 means an empty marker list, so the assertion stops before GetAt is
    // called on nothing.
    anchors->GetHeadPosition(&pos);
    ASSERT_NE(pos, 0);
    CComPtr<IBaseAnchor> marker;
    anchors->GetAt(pos, &marker);
    LONGLONG at = 0;
    marker->GetPosition(&at);
    // The marker is read back at 1000.
    EXPECT_EQ(at, 1000);
}

// Every encoding the writers produce comes back bit-exact after an edit, in its own
// encoding; one they cannot produce is named, with what is written instead, before the
// file is touched.
TEST_F(SaveTest, SavesKeepTheFilesSamplesOrSayWhatTheyWriteInstead) {
    // One file encoding per case. For encodings the writers cannot produce, the case also gives
    // the name the note uses, the format actually saved and that format's name.
    struct Case {
        const char* name;
        int format;
        const char* unwritable;  // null: kept bit-exact
        int written;             // the format saved where it is not the file's own
        const char* writtenName;
    };
    // PCM 16/24/32 and float in WAV and AIFF, and PCM 16/24 in FLAC, must come back bit-exact.
    // A-law, µ-law and both ADPCM variants fall back to 16-bit PCM, and 64-bit float to 32-bit
    // float.
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr, 0, nullptr},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr, 0, nullptr},
        {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, nullptr, 0, nullptr},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr, 0, nullptr},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, nullptr, 0, nullptr},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr, 0, nullptr},
        {"pcm32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, nullptr, 0, nullptr},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, nullptr, 0, nullptr},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, nullptr, 0, nullptr},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr, 0, nullptr},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, "A-law", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-Bit-PCM"},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, "µ-law", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-Bit-PCM"},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "IMA-ADPCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-Bit-PCM"},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, "MS-ADPCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-Bit-PCM"},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "64-Bit-Gleitkomma", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         "32-Bit-Gleitkomma"},
        {"ulaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ULAW, "µ-law", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "16-Bit-PCM"},
    };
    // 30000 frames, enough that cutting 100 leaves a long file in every encoding.
    constexpr sf_count_t kFrames = 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        // Every case writes its own file, so one case's save never affects another's original.
        ASSERT_TRUE(WriteNoise(path, c.format, kFrames));
        const Samples before = ReadSamples(path);
        // ADPCM fills its last block.
        ASSERT_GE(before.frames, kFrames);
        // The file's exact bytes, for checking later that a cancelled or pending save left it
        // alone.
        const std::string original = testcommon::ReadWholeFile(path);
        prompt.Clear();
        CAudioDoc* doc = OpenDoc(path);
        ASSERT_NE(doc, nullptr);
        // Opening any of these encodings must show no note; the note belongs to saving.
        ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{});
        Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(100, 200); });
        if (c.unwritable) {
            // Abbrechen (and closing the note) writes nothing.
            prompt.AnswerMessage(IDCANCEL);
            EXPECT_FALSE(doc->SaveToFile(path, nullptr, nullptr));
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_ENCODING_NOT_WRITTEN});
            EXPECT_TRUE(testcommon::ReadWholeFile(path) == original) << "the file was written";
            EXPECT_TRUE(doc->IsModified());
            prompt.Clear();
            prompt.AnswerMessage(IDOK);
        }
        std::vector<std::string> untouchedWhenNamed;
        // Runs while the note is still shown and records whether the file is still the original at
        // that moment. That proves the note comes before any writing.
        prompt.onMessage = [&](const MessageRequest& m) {
            if (m.stringId == IDS_ENCODING_NOT_WRITTEN)
                untouchedWhenNamed.push_back(testcommon::ReadWholeFile(path) == original ? "unverändert" : "schon geschrieben");
        };
        ASSERT_TRUE(doc->SaveToFile(path, nullptr, nullptr));
        // The hook captures locals of this iteration, so it is cleared before the loop moves on.
        prompt.onMessage = nullptr;

        const Samples after = ReadSamples(path);
        // Saving keeps all frames except the 100 removed ones, e.g. 30000 become 29900.
        EXPECT_EQ(after.frames, before.frames - 100);
        if (!c.unwritable) {
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
            EXPECT_EQ(after.format, before.format);
            // The samples before the cut and after it, byte for byte.
            const std::size_t frameBytes = before.bytes.size() / std::size_t(before.frames);
            std::vector<unsigned char> expected(before.bytes.begin(), before.bytes.begin() + 100 * frameBytes);
            expected.insert(expected.end(), before.bytes.begin() + 200 * frameBytes, before.bytes.end());
            EXPECT_TRUE(after.bytes == expected) << "samples changed";
        } else {
            ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_ENCODING_NOT_WRITTEN});
            // The note must name the file, its encoding and what is written instead, e.g.
            // "alaw.wav", "A-law" and "16-Bit-PCM".
            const std::string& text = prompt.Asked()[0].text;
            EXPECT_NE(text.find(c.name), std::string::npos) << text;
            EXPECT_NE(text.find(c.unwritable), std::string::npos) << text;
            EXPECT_NE(text.find(c.writtenName), std::string::npos) << text;
            EXPECT_EQ(untouchedWhenNamed, std::vector<std::string>{"unverändert"});
            // The saved file really is in the fallback format the note named.
            EXPECT_EQ(after.format, c.written);
            // The file now holds what was written: the next save has nothing to say.
            prompt.Clear();
            ASSERT_TRUE(doc->SaveToFile(path, nullptr, nullptr));
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
        }
        // Each case's document is closed, so the next open of a same-named file starts from disk.
        doc->OnCloseDocument();
    }
}

TEST_F(SaveTest, FailedSavesKeepTheOldFileAndTheModifiedFlag) {
    struct Case {
        const char* what;
        const char* target;  // below the test folder
        FakeEncode encode;
        bool cancel;
        std::vector<UINT> messages;
    };
    // Builds a FakeEncode from the defaults with one field changed by `change`. Each case thus
    // differs from a succeeding encoder in exactly one way.
    auto encode = [](auto change) {
        FakeEncode e;
        change(e);
        return e;
    };
    // Failures of the fake encoder map to a message: disk full, permission denied (as a file or
    // stream error), write protection, or a generic failure, which also covers a success status
    // other than S_OK. A cancelled encoding shows no message. A missing folder and an unknown or
    // absent extension are refused before any filter runs.
    const Case cases[] = {
        {"disk full while encoding", "ziel.bad", encode([](FakeEncode& e) { e.taskResult = STG_E_MEDIUMFULL; }),
         false, {IDS_CANNOT_SAVE_DISK_FULL}},
        {"encoding fails for no named cause", "ziel.bad", encode([](FakeEncode& e) { e.taskResult = E_FAIL; }), false,
         {IDS_CANNOT_SAVE}},
        {"file may not be written", "ziel.bad", encode([](FakeEncode& e) { e.openResult = E_ACCESSDENIED; }), false,
         {IDS_CANNOT_SAVE_NO_PERMISSION}},
        {"stream may not be written", "ziel.bad", encode([](FakeEncode& e) { e.openResult = STG_E_ACCESSDENIED; }),
         false, {IDS_CANNOT_SAVE_NO_PERMISSION}},
        {"read-only file system", "ziel.bad",
         encode([](FakeEncode& e) { e.openResult = STG_E_DISKISWRITEPROTECTED; }), false, {IDS_CANNOT_SAVE_READ_ONLY}},
        {"open gives a status", "ziel.bad", encode([](FakeEncode& e) { e.openResult = S_FALSE; }), false,
         {IDS_CANNOT_SAVE}},
        {"encoding cancelled", "ziel.bad", encode([](FakeEncode& e) { e.endless = true; }), true, {}},
        {"folder missing", "fehlt/ziel.wav", {}, false, {IDS_CANNOT_SAVE}},
        {"no filter for the extension", "ziel.xyz", {}, false, {IDS_SAMPLE_FORMAT_UNSUPPORTED}},
        {"no extension at all", "ohne", {}, false, {IDS_SAMPLE_FORMAT_UNSUPPORTED}},
    };
    // The same modified document is used for every case, so each failure must leave it exactly as
    // it was.
    CAudioDoc* doc = EditedDoc("alt.wav");
    ASSERT_NE(doc, nullptr);
    // Silencing the marker note keeps each case's message list to the failure alone, since the
    // edited document has a marker and the fake keeps none.
    app->WriteProfileInt("Warnings", "LabelsSave", 1);  // the fake keeps no markers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = Path(c.target);
        std::error_code ec;
        // A target left over from an earlier case is removed first, so "ALT" below is what this
        // case must keep.
        std::filesystem::remove(target, ec);
        // For "fehlt/ziel.wav" the folder does not exist, so no old file is placed and only the
        // messages and flags are checked.
        const bool exists = std::filesystem::exists(std::filesystem::path(target).parent_path());
        if (exists) std::ofstream(target) << "ALT";
        gEncode = c.encode;
        prompt.Clear();
        // With cancelProgress set, the progress is cancelled; combined with the endless encoder,
        // that ends the save without an error message.
        prompt.cancelProgress = c.cancel;
        EXPECT_FALSE(doc->SaveToFile(target, nullptr, nullptr));
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        EXPECT_TRUE(doc->IsModified());
        // A failed save must not adopt the target's name.
        EXPECT_EQ(doc->GetPathName(), Path("alt.wav"));
        EXPECT_EQ(doc->GetTitle(), "alt.wav");
        if (exists) {
            EXPECT_EQ(testcommon::ReadWholeFile(target), "ALT");
        }
        // The fake records a target only when it wrote one, so an empty list means no case
        // completed an encoding.
        EXPECT_TRUE(gEncode.written.empty());
    }
}

// While it lives, the real save fails when flushing to disk with errno `error`.
class CommitFault {
public:
    // The injected errno stays in force for every save until the destructor clears it.
    explicit CommitFault(int error) { sonorith::filters::SafeSave::SetCommitFault(error); }
    // Resetting to 0 lets later saves in the test run reach the disk normally.
    ~CommitFault() { sonorith::filters::SafeSave::SetCommitFault(0); }
    // Not copyable, so the reset happens exactly once per injection.
    CommitFault(const CommitFault&) = delete;
    CommitFault& operator=(const CommitFault&) = delete;
};

// While it lives, `folder` may be read but not written (by a user the permissions bind).
class ReadOnlyFolder {
public:
    // 0555 lets the owner list and enter the folder but not create or replace entries.
    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) { chmod(folder_.c_str(), 0555); }
    // Write permission is restored on scope exit, so the test and its teardown can still write and
    // delete in the folder.
    ~ReadOnlyFolder() { chmod(folder_.c_str(), 0755); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // False for a user who writes anyway (root): found by trying.
    bool Binds() const {
        // The probe is created with O_EXCL, so an existing file named "probe" is never opened or
        // deleted. Any failure to create it counts as permissions binding.
        const std::string probe = folder_ + "/probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return true;
        close(fd);
        unlink(probe.c_str());
        return false;
    }

private:
    std::string folder_;
};

// Each case saves a modified document over its own file. The save must fail with the case's
// message naming the path, keep the old bytes, leave no extra file in the folder and keep the
// modified flag.
TEST_F(SaveTest, FailedSavesNameTheCauseAndKeepTheOldFile) {
    struct Case {
        const char* what;
        bool readOnlyFolder;
        int flushError;  // 0: none injected
        UINT message;
    };
    const Case cases[] = {
        {"read-only folder", true, 0, IDS_CANNOT_SAVE_NO_PERMISSION},
        {"disk full", false, ENOSPC, IDS_CANNOT_SAVE_DISK_FULL},
        {"quota exceeded", false, EDQUOT, IDS_CANNOT_SAVE_DISK_FULL},
        {"read-only file system", false, EROFS, IDS_CANNOT_SAVE_READ_ONLY},
        {"input-output error", false, EIO, IDS_CANNOT_SAVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder named after it, so the file-count check sees only that
        // case's files.
        const std::string folder = Path(c.what);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        const std::string name = std::string(c.what) + "/lied.wav";
        CAudioDoc* doc = EditedDoc(name);
        ASSERT_NE(doc, nullptr);
        // The bytes written by EditedDoc; a failed save must leave exactly these.
        const std::string before = testcommon::ReadWholeFile(Path(name));
        ASSERT_FALSE(before.empty());
        bool saved = true;
        {
            std::optional<ReadOnlyFolder> readOnly;
            if (c.readOnlyFolder) {
                readOnly.emplace(folder);
                if (!readOnly->Binds()) {
                    // As root the chmod does not bind and the save would succeed, so the case is
                    // reported as skipped and its document closed.
                    std::printf("[ SKIPPED  ] %s: this user writes into read-only folders\n", c.what);
                    doc->OnCloseDocument();
                    continue;
                }
            }
            // For the read-only case flushError is 0, so nothing is injected and only the folder's
            // mode makes the save fail.
            CommitFault fault(c.flushError);
            prompt.Clear();
            // The document saves to its own path, so the target is the old file itself.
            saved = doc->SaveToFile(doc->GetPathName(), nullptr, nullptr);
        }
        EXPECT_FALSE(saved);
        ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{c.message});
        EXPECT_NE(prompt.Asked()[0].text.find(Path(name)), std::string::npos);
        EXPECT_EQ(testcommon::ReadWholeFile(Path(name)), before);
        // One entry, the original file. A temporary file from the failed save would make it two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
            << "no temporary file is left";
        EXPECT_TRUE(doc->IsModified());
        doc->OnCloseDocument();
    }
}

TEST_F(SaveTest, FilterGetsTheDocumentsTagsAndTempo) {
    // A mono document that was never given a tempo or tags.
    CAudioDoc* doc = DocWith(Tone(1000, 1));
    ASSERT_NE(doc, nullptr);
    doc->m_strArtist = "Jemand";
    ASSERT_TRUE(doc->SaveToFile(Path("a.bad"), nullptr, nullptr));
    // The artist is the only tag set, so it alone is non-empty, in second place.
    EXPECT_TRUE(gEncode.tempo.empty()) << "a document without a tempo of its own states none";
    EXPECT_EQ(gEncode.tags, (std::vector<std::string>{"", "Jemand", "", "", ""}));
    doc->m_bHasTempo = true;
    ASSERT_TRUE(doc->SaveToFile(Path("a.bad"), nullptr, nullptr));
    // With m_bHasTempo set but nothing else changed, the filter receives key 0, 4/4, 0 beats and
    // 120 bpm × 1000.
    EXPECT_EQ(gEncode.tempo, (std::vector<LONG>{0, 4, 4, 0, 120000}));
    // A negative 16-bit value is widened without its sign, as the file field holds it.
    doc->m_nKey = -1;
    ASSERT_TRUE(doc->SaveToFile(Path("b.bad"), nullptr, nullptr));
    // −1 read as an unsigned 16-bit value is 0xFFFF, i.e. 65535.
    EXPECT_EQ(gEncode.tempo[0], 65535);
}

TEST_F(SaveTest, NoticesBeforeLossyFormatsAndLostMarkers) {
    // A target format, whether the document gets a marker, whether the lossy note is silenced, and
    // the notes expected in order.
    struct Case {
        const char* target;
        bool markers;
        bool lossySilenced;
        std::vector<UINT> messages;
    };
    // WAV keeps markers and needs no note. FLAC with a marker gets the marker note, and without
    // one nothing. Ogg gets the lossy note first and then the marker note, while with the lossy
    // note silenced and no marker it gets none.
    const Case cases[] = {
        {"a.wav", true, false, {}},
        {"b.flac", true, false, {IDS_LABELS_SAVE}},
        {"c.flac", false, false, {}},
        {"d.ogg", true, false, {IDS_LOSSY_SAVE, IDS_LABELS_SAVE}},
        {"e.ogg", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CAudioDoc* doc = DocWith(Tone(44100, 2), 44100, 2);
        ASSERT_NE(doc, nullptr);
        if (c.markers) {
            CComPtr<IBaseAnchor> marker;
            marker.CoCreateInstance(CLSID_Marker);
            marker->SetPosition(10);
            CComQIPtr<IAnchorList>(doc->GetWave())->Add(marker, nullptr);
        }
        // The lossy warning setting is written in every case, so an earlier case's value never
        // carries over.
        app->WriteProfileInt("Warnings", "LossySave", c.lossySilenced ? 1 : 0);
        prompt.Clear();
        EXPECT_TRUE(doc->SaveToFile(Path(c.target), nullptr, nullptr));
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        // Each case must still save after its notes, so the target must exist.
        EXPECT_TRUE(std::filesystem::exists(Path(c.target)));
        doc->OnCloseDocument();
    }
}

TEST_F(SaveTest, SaveWithoutPathAsksForOneAndRemembersTheChoice) {
    CAudioDoc* doc = DocWith(Tone(5000, 1));
    ASSERT_NE(doc, nullptr);
    // A document that never had a file has no path, so Datei › Speichern must open Save As.
    ASSERT_TRUE(doc->GetPathName().empty());
    auto typeOf = [&](const std::string& pattern) { return TypeOf(*doc, pattern); };
    const int wavType = typeOf("*.wav"), badType = typeOf("*.bad");
    ASSERT_GT(wavType, 0);
    ASSERT_GT(badType, 0);
    // The user picks a folder, a type and a name without extension, then OK.
    std::string proposed;
    // Queues the dialog's answer. It records the proposed name, goes to the test folder, picks the
    // 1-based type (ChooseType is 0-based), types `name` and presses OK, returning the dialog's
    // modal result.
    auto answer = [&](int type, const std::string& name) {
        prompt.AnswerModal([&, type, name](CDialog& d) {
            if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
            auto& dialog = static_cast<CExSaveDialog&>(d);
            proposed = dialog.GetDlgItemText(CExFileDialog::kNameId);
            dialog.NavigateTo(dir);
            dialog.ChooseType(type - 1);
            dialog.SetDlgItemText(CExFileDialog::kNameId, name);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            const int result = dialog.GetModalResult();
            dialog.DestroyWindow();
            return result;
        });
    };

    answer(wavType, "ohne");
    doc->OnCmdMsg(ID_FILE_SAVE, CN_COMMAND, nullptr, nullptr);
    // The proposal is the title plus the chosen type's extension, before the user changes it.
    EXPECT_EQ(proposed, "Aufnahme1.wav") << "the title with the type's extension";
    EXPECT_TRUE(std::filesystem::exists(Path("ohne.wav"))) << "the type's extension is added";
    EXPECT_EQ(doc->GetPathName(), Path("ohne.wav"));
    EXPECT_FALSE(doc->IsModified());
    // Folder and type are remembered from the dialog.
    EXPECT_EQ(app->GetProfileString("General", "LastAudioDir"), dir);
    EXPECT_EQ(int(app->GetProfileInt("General", "LastSaveFilter", 0)), wavType);

    // The choice is remembered also when the save then fails.
    gEncode.taskResult = E_FAIL;
    // The folder is reset first, so finding the test folder afterwards proves the failed save
    // wrote it again.
    app->WriteProfileString("General", "LastAudioDir", "/");
    answer(badType, "kaputt");
    // The ".bad" type routes the save to the fake, which fails with E_FAIL.
    EXPECT_FALSE(doc->DoSaveAs(nullptr));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CANNOT_SAVE});
    EXPECT_EQ(app->GetProfileString("General", "LastAudioDir"), dir);
    EXPECT_EQ(int(app->GetProfileInt("General", "LastSaveFilter", 0)), badType);
    // The document keeps its earlier file after the failed Save As.
    EXPECT_EQ(doc->GetPathName(), Path("ohne.wav"));
}

// "Speichern unter" proposes a document that has a file as itself: its folder, its
// format and its name, whatever type and folder were saved with last (in that folder
// its name is another file's). One without a file starts with the last folder and type.
TEST_F(SaveTest, SaveAsProposesTheDocumentsOwnFolderFormatAndName) {
    const std::string elsewhere = Path("anderswo");
    // A second folder that becomes the remembered one, holding a copy of "lied.wav" under the same
    // name.
    std::filesystem::create_directories(elsewhere);
    CAudioDoc* wav = EditedDoc("lied.wav");
    CAudioDoc* fresh = DocWith(Tone(5000, 1));
    ASSERT_TRUE(wav && fresh);
    std::filesystem::copy_file(Path("lied.wav"), elsewhere + "/lied.wav");
    auto typeOf = [&](const std::string& pattern) { return TypeOf(*wav, pattern); };
    const int wavType = typeOf("*.wav"), oggType = typeOf("*.ogg");
    ASSERT_GT(wavType, 0);
    ASSERT_GT(oggType, 0);
    struct Case {
        CAudioDoc* doc;
        std::string folder;
        int type;
        std::string name;
    };
    // An upper-case name and extension must be proposed as they stand.
    CAudioDoc* upper = EditedDoc("LAUT.WAV");
    ASSERT_NE(upper, nullptr);
    // A document with a file gets its own folder, the WAV type and its own name. The fresh one
    // gets the remembered folder and the Ogg type, with its title and ".ogg".
    const Case cases[] = {
        {wav, dir, wavType, "lied.wav"},
        {fresh, elsewhere, oggType, fresh->GetTitle() + ".ogg"},
        {upper, dir, wavType, "LAUT.WAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the other folder and the Ogg type remembered, so only the
        // document's own file can explain a different proposal.
        app->WriteProfileString("General", "LastAudioDir", elsewhere);
        app->WriteProfileInt("General", "LastSaveFilter", oggType);
        std::string folder, name;
        int type = 0;
        // The dialog is read and then cancelled, so nothing is saved and the cases do not affect
        // each other.
        prompt.AnswerModal([&](CDialog& d) {
            if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
            auto& dialog = static_cast<CExSaveDialog&>(d);
            folder = dialog.GetFolder();
            type = dialog.GetFilterIndex();
            name = dialog.GetDlgItemText(CExFileDialog::kNameId);
            dialog.DestroyWindow();
            return int(IDCANCEL);
        });
        c.doc->OnCmdMsg(ID_FILE_SAVE_AS, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, c.name);
    }
}

// A known extension typed in the name picks its type: "kopie.wav" typed with FLAC chosen
// wrote FLAC data under that name, which only this program read back. The file written
// is of the type its name says, opens again, and that type is remembered.
TEST_F(SaveTest, SaveAsWritesTheTypeOfAKnownExtensionTypedInTheName) {
    CAudioDoc* doc = EditedDoc("quelle.wav");
    ASSERT_NE(doc, nullptr);
    auto typeOf = [&](const std::string& pattern) { return TypeOf(*doc, pattern); };
    const int wavType = typeOf("*.wav"), flacType = typeOf("*.flac");
    ASSERT_GT(wavType, 0);
    ASSERT_GT(flacType, 0);
    struct Case {
        int chosen;
        std::string typed;
        std::string written;
        std::string magic;  // the file's first four bytes
        int remembered;
    };
    // An extension that names a type overrides the chosen type, in either letter case. A name
    // without an extension gets the chosen type's extension, and ".4" names no type, so the chosen
    // FLAC is written as "kopie.4".
    const Case cases[] = {
        {flacType, "kopie.wav", "kopie.wav", "RIFF", wavType},
        {flacType, "KOPIE2.WAV", "KOPIE2.WAV", "RIFF", wavType},
        {wavType, "kopie.flac", "kopie.flac", "fLaC", flacType},
        {flacType, "kopie3", "kopie3.flac", "fLaC", flacType},
        {flacType, "kopie.4", "kopie.4", "fLaC", flacType},  // no type names ".4"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompt.Clear();
        prompt.AnswerModal([&](CDialog& d) {
            if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
            auto& dialog = static_cast<CExSaveDialog&>(d);
            dialog.NavigateTo(dir);
            dialog.ChooseType(c.chosen - 1);
            dialog.SetDlgItemText(CExFileDialog::kNameId, c.typed);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            const int result = dialog.GetModalResult();
            dialog.DestroyWindow();
            return result;
        });
        EXPECT_TRUE(doc->DoSaveAs(nullptr));
        EXPECT_EQ(doc->GetPathName(), Path(c.written));
        // The first four bytes identify the format written: "RIFF" for WAV, "fLaC" for FLAC.
        EXPECT_EQ(testcommon::ReadWholeFile(Path(c.written)).substr(0, 4), c.magic);
        EXPECT_EQ(int(app->GetProfileInt("General", "LastSaveFilter", 0)), c.remembered);
        // Only the WAV cases are reopened, to check that the file opens with the document's
        // length.
        if (c.magic == "RIFF") {
            CAudioDoc* reopened = OpenDoc(Path(c.written));
            ASSERT_NE(reopened, nullptr);
            EXPECT_EQ(reopened->GetLength(), doc->GetLength());
            reopened->OnCloseDocument();
        }
    }
}

// Speichern unter with another format: the note on an encoding the writers lack comes
// only where the file written loses some of the document's samples, and names the file's
// encoding and what the new file holds. In the same format the new file is not what the
// old one was, which the note says too.
TEST_F(SaveTest, SaveAsNamesAnEncodingOnlyWhereTheNewFileLosesIt) {
    struct Case {
        int format;              // of the file opened
        const char* target;      // typed in the dialog
        const char* named;       // null: nothing said; else the encoding the note names
        const char* writtenName;  // and what the note says is written
        int written;             // the format written
    };
    // A-law saved as FLAC or AIFF gives no note, while saved as WAV it is named, with 16-bit PCM
    // written. 64-bit float saved as FLAC is named, with 24-bit PCM written, and saved as AIFF it
    // is kept as 32-bit float without a note.
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_ALAW, "kopie.flac", nullptr, nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_ALAW, "kopie.aiff", nullptr, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_ALAW, "kopie.wav", "A-law", "16-Bit-PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "kopie.flac", "64-Bit-Gleitkomma", "24-Bit-PCM",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "kopie.aiff", nullptr, nullptr, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " > " + c.target);
        const std::string path = Path("quelle.wav"), target = Path(c.target);
        // A target from an earlier case would otherwise still be there and be checked.
        std::remove(target.c_str());
        // "quelle.wav" is rewritten in every case with the case's own encoding before it is
        // opened.
        ASSERT_TRUE(WriteNoise(path, c.format, 3000));
        CAudioDoc* doc = OpenDoc(path);
        ASSERT_NE(doc, nullptr);
        Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(100, 200); });
        prompt.Clear();
        prompt.AnswerModal([&](CDialog& d) {
            if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
            auto& dialog = static_cast<CExSaveDialog&>(d);
            // Only a name is typed. Folder and type stay as proposed, so the typed extension alone
            // picks the format.
            dialog.SetDlgItemText(CExFileDialog::kNameId, c.target);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            const int result = dialog.GetModalResult();
            dialog.DestroyWindow();
            return result;
        });
        // OK is queued only where a note is expected, so an unexpected note gets no answer queued.
        if (c.named) prompt.AnswerMessage(IDOK);
        EXPECT_TRUE(doc->DoSaveAs(nullptr));
        if (c.named) {
            ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_ENCODING_NOT_WRITTEN});
            const std::string& text = prompt.Asked().back().text;
            // The note names the opened file with its encoding and the new target with what it
            // holds.
            EXPECT_NE(text.find("Datei " + path + " sind als " + c.named), std::string::npos) << text;
            EXPECT_NE(text.find(target + " wird als " + std::string(c.writtenName)), std::string::npos) << text;
        } else {
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
        }
        // The format found in the written file must be the case's, whether or not a note was
        // shown.
        EXPECT_EQ(ReadSamples(target).format, c.written);
        doc->OnCloseDocument();
    }
}

TEST_F(SaveTest, ClosingWithUnsavedChanges) {
    struct Case {
        int answer;
        bool closed;
        bool fileRewritten;
    };
    // Yes saves and closes, No closes without writing, and Cancel keeps the window open and the
    // document modified.
    const Case cases[] = {{IDYES, true, true}, {IDNO, true, false}, {IDCANCEL, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The file name includes the answer, so each case has its own file.
        const std::string name = "lied" + std::to_string(c.answer) + ".wav";
        CAudioDoc* doc = EditedDoc(name);
        ASSERT_NE(doc, nullptr);
        const std::string before = testcommon::ReadWholeFile(Path(name));
        const std::size_t open = OpenDocuments();
        prompt.Clear();
        prompt.AnswerMessage(c.answer);
        // Closing the frame asks to save the modified document and must name the file.
        ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
        ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_ASK_TO_SAVE});
        EXPECT_NE(prompt.Asked()[0].text.find(name), std::string::npos);
        EXPECT_EQ(OpenDocuments(), c.closed ? open - 1 : open);
        // Only Yes may change the file on disk.
        EXPECT_EQ(testcommon::ReadWholeFile(Path(name)) != before, c.fileRewritten);
        if (!c.closed) {
            EXPECT_TRUE(doc->IsModified());
        }
        if (c.fileRewritten) {
            // A file rewritten on close holds the edit: 20000 frames minus 100.
            CAudioDoc* reopened = OpenDoc(Path(name));
            ASSERT_NE(reopened, nullptr);
            EXPECT_EQ(reopened->GetLength(), 19900);
        }
    }
}

// Undo and redo make the document clean exactly where its content is the one on disk.
// Steps: E an edit, S Datei › Speichern, U undo, R redo; after each the flag (m modified,
// c clean), and closing asks only when the last is m.
TEST_F(SaveTest, TheDocumentIsCleanAtTheUndoPositionItWasSavedAt) {
    struct Case {
        const char* steps;
        const char* flags;
    };
    // In "ESUURR", E gives m, S gives c, and the first U goes back past the save, giving m. The
    // second U reaches the opened content, which is no longer on disk (m). The first R is still
    // short of it (m), and the second R is back at the save, giving c.
    const Case cases[] = {
        {"UR", "cm"},              // the edit of the opened file undone, redone
        {"SURUR", "cmcmc"},        // away from the save and back, twice
        {"ESUURR", "mcmmmc"},      // saved at a later position, undone past it
        {"EUSRU", "mmcmc"},        // saved with a step to redo
        {"SUEU", "cmmm"},          // the saved content's step was replaced by a new edit
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Each case has its own file, so a save in one case does not change what another opens.
        const std::string name = "stufen" + std::to_string(++n) + ".wav";
        // Opened clean, then one edit.
        CAudioDoc* doc = EditedDoc(name);
        ASSERT_NE(doc, nullptr);
        std::string flags;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'E':
                // A second edit removes frames 0–19, a step different from the first edit.
                Edit(doc, "Neu", [](IEditableWave* w) { w->Remove(0, 20); });
                break;
            case 'S':
                doc->OnFileSave();
                break;
            case 'U':
                // UndoSteps(-1) undoes one step and UndoSteps(1) redoes one, and each must
                // succeed.
                ASSERT_TRUE(doc->UndoSteps(-1));
                break;
            case 'R':
                ASSERT_TRUE(doc->UndoSteps(1));
                break;
            }
            flags += doc->IsModified() ? 'm' : 'c';
        }
        EXPECT_EQ(flags, c.flags);
        prompt.Clear();
        // No is queued in case closing asks; either way the document closes.
        prompt.AnswerMessage(IDNO);
        const std::size_t open = OpenDocuments();
        ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
        // Only a document left modified asks on closing.
        EXPECT_EQ(prompt.MessageIds(), flags.back() == 'm' ? std::vector<UINT>{AFX_IDP_ASK_TO_SAVE} : std::vector<UINT>{});
        EXPECT_EQ(OpenDocuments(), open - 1);
    }
}

TEST_F(SaveTest, FailedSaveOnCloseKeepsTheWindow) {
    CAudioDoc* doc = EditedDoc("x.wav");
    ASSERT_NE(doc, nullptr);
    // The fake encoder is set to fail.
    gEncode.taskResult = E_FAIL;
    // The marker note is silenced, so the messages are the question and the failure alone.
    app->WriteProfileInt("Warnings", "LabelsSave", 1);
    // The ".bad" name routes the save to the fake.
    doc->SetPathName(Path("x.bad"), false);
    prompt.AnswerMessage(IDYES);
    ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
    // Yes to the question leads to the failed save, whose message follows, and the window stays
    // open, still modified.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{AFX_IDP_ASK_TO_SAVE, IDS_CANNOT_SAVE}));
    EXPECT_EQ(OpenDocuments(), 1u);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(SaveTest, RestorationWizardNeverOffersToSave) {
    CAudioDoc* doc = EditedDoc("wizard.wav");
    ASSERT_NE(doc, nullptr);
    // In restoration mode the title is fixed whatever is set, and closing asks IDS_CLOSE_WIZARD
    // instead of the save question.
    doc->m_bRestoration = true;
    doc->SetTitle("irgendwas");
    EXPECT_EQ(doc->GetTitle(), "Restaurationsassistent");
    const std::string before = testcommon::ReadWholeFile(Path("wizard.wav"));
    // No keeps the window open and Yes closes it. The file is never written either way.
    for (int answer : {IDNO, IDYES}) {
        prompt.Clear();
        prompt.AnswerMessage(answer);
        ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CLOSE_WIZARD});
        EXPECT_EQ(OpenDocuments(), answer == IDNO ? 1u : 0u);
    }
    EXPECT_EQ(testcommon::ReadWholeFile(Path("wizard.wav")), before);
}

TEST_F(SaveTest, AnEditedClipInNoSessionIsAskedAboutLikeAnyRecording) {
    struct Case {
        int answer;
        bool closed;
    };
    // Linked to audio that is no clip of a session's track (its session was closed):
    // the edit cannot go back, so 580 is not asked; the usual question is.
    const Case cases[] = {{IDNO, true}, {IDCANCEL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        CAudioDoc* doc = DocWith(Tone(1000, 1));
        ASSERT_NE(doc, nullptr);
        CComPtr<IEditableWave> clip;
        clip.CoCreateInstance(CLSID_EditableWave);
        // The clip is a fresh wave that belongs to no session's track.
        doc->SetClipLink(clip);
        Edit(doc, "Löschen", [](IEditableWave* w) { w->Remove(0, 10); });
        const std::size_t open = OpenDocuments();
        prompt.Clear();
        prompt.AnswerMessage(c.answer);
        ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
        // The usual save question comes. No closes and Cancel keeps the window open.
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_ASK_TO_SAVE});
        EXPECT_EQ(OpenDocuments(), c.closed ? open - 1 : open);
    }
}

TEST_F(SaveTest, TimeStringsNeverGetAZeroDivisor) {
    struct Case {
        LONG rate;
        std::int16_t numerator;
        float tempo;
        std::int64_t beatsPerBar, samplesPerBeat;
    };
    // A numerator of 0 or below gives 4 beats per bar. A tempo of 0, NaN, infinity or below 0
    // gives samples per beat as at 120 bpm: 44100 × 60 / 120 = 22050, and 8000 gives 4000. At 60
    // bpm, 8000 Hz gives 8000. A tempo of 1e-30 is expected to give 1.
    const Case cases[] = {
        {44100, 4, 120.0f, 4, 22050},   {44100, 0, 120.0f, 4, 22050},        {44100, -3, 120.0f, 4, 22050},
        {44100, 3, 0.0f, 3, 22050},     {8000, 3, std::nanf(""), 3, 4000},   {44100, 4, INFINITY, 4, 22050},
        {44100, 4, -60.0f, 4, 22050},   {8000, 7, 60.0f, 7, 8000},           {44100, 4, 1e-30f, 4, 1},
    };
    // Time string mode 2 is set for every case; the result must carry it.
    app->WriteProfileInt("TimeString", "Mode", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        CAudioDoc* doc = DocWith(Tone(100, 1), c.rate, 1);
        ASSERT_NE(doc, nullptr);
        doc->m_nNumerator = c.numerator;
        doc->m_fTempo = c.tempo;
        CTimeString text;
        // The time string is taken from the document's rate, numerator and tempo, and none of the
        // cases may give a zero divisor.
        doc->InitTimeString(text);
        EXPECT_EQ(text.m_mode, 2);
        EXPECT_EQ(text.m_sampleRate, c.rate);
        EXPECT_EQ(text.m_beatsPerBar, c.beatsPerBar);
        EXPECT_EQ(text.m_samplesPerBeat, c.samplesPerBeat);
        doc->OnCloseDocument();
    }
}

}  // namespace
