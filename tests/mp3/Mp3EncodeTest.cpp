// MP3 files written with the real LAME library: their frames, Info frame and tag, the
// same frames as the lame program gives, decoding them back, and failures that leave
// the old file as it was.
#include <lame/lame.h>

#include "mp3bridge/Id3v1.h"
#include "platform/win/System.h"
#include "tests/common/ThreadWait.h"
#include "tests/mp3/Mp3TestSupport.h"
#include "tests/common/WavFiles.h"
#include "tests/common/Files.h"

namespace {

using namespace mp3test;
using namespace std::string_literals;
using filtertest::FilesIn;
using filtertest::VectorSource;

// Each test gets its own temporary directory, which TearDown empties and removes.
class Mp3Encode : public ::testing::Test {
protected:
    // RegResetForTesting runs before StoreSettings is called in the tests, so stored settings
    // start from a clean registry.
    void SetUp() override {
        filtertest::RegisterClasses();
        RegResetForTesting();
        dir = filtertest::MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        for (const std::string& name : FilesIn(dir)) std::remove((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Encodes `pcm` through a new export object with the stored settings.
    HRESULT Export(const std::string& name, const std::vector<std::int16_t>& pcm, int channels,
                   const encodrel::Tags& tags = {}) {
        // A new export object per call reads the settings just stored; an Open failure is returned
        // before the tags are set, and otherwise the result is the one from running the engine
        // task.
        CComPtr<IExportFilter> filter = NewExport();
        CComPtr<IWaveData> source(new VectorSource(ToFloats(pcm), 44100, SHORT(channels)));
        if (HRESULT hr = filter->Open(CComBSTR(Path(name)), source); hr != S_OK) return hr;
        CComQIPtr<IMetaDataWriter>(filter)->SetMetaData(CComBSTR(tags.title), CComBSTR(tags.artist),
                                                        CComBSTR(tags.album), CComBSTR(tags.year),
                                                        CComBSTR(tags.genre));
        return testcommon::RunEngineTask(filter);
    }

    std::string dir;
};

TEST_F(Mp3Encode, FramesInfoFrameAndTag) {
    struct Case {
        const char* name;
        int channels;
        Settings settings;
        std::int64_t frames;
        int mode;  // of every frame
    };
    // Settings are given as bitrate, VBR flag, maximum bitrate, mode and quality; the mode column
    // is the MPEG header field: 0 stereo, 1 joint stereo, 3 single channel, which every mono
    // source or mono choice gives.
    const Case cases[] = {
        {"stereo CBR", 2, {128, 0, 256, 0, 5}, 44100 + 77, 0},
        {"joint stereo VBR", 2, {32, 1, 320, 1, 4}, 30000, 1},
        {"mono source, joint stereo chosen", 1, {96, 0, 256, 1, 5}, 20000, 3},
        {"stereo source, mono chosen", 2, {128, 0, 256, 3, 5}, 20000, 3},
        {"mono source, VBR dual channel chosen", 1, {64, 1, 192, 2, 5}, 1152 * 10, 3},
        // A low bit rate keeps the source's rate (LAME alone would resample to 24 kHz).
        {"stereo at 64 kbit/s", 2, {64, 0, 256, 0, 5}, 30000, 0},
        {"empty source", 2, {128, 0, 256, 0, 5}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before Export, because Export creates the filter that reads them.
        StoreSettings(c.settings);
        ASSERT_EQ(Export("a.mp3", TonePcm(c.frames, c.channels), c.channels,
                         {"Titel", "Künstler", "Album", "2024", "Jazz"}),
                  S_OK);
        const std::string file = testcommon::ReadWholeFile(Path("a.mp3"));
        ASSERT_GT(file.size(), 128u);
        // The ID3v1 tag takes the last 128 bytes: "TAG", then 30 bytes of title, then the artist
        // from offset 33, whose second byte is ü in Latin-1; the last byte is the ID3v1 genre
        // number for Jazz.
        const std::size_t audioEnd = file.size() - 128;
        EXPECT_EQ(file.substr(audioEnd, 3), "TAG");
        EXPECT_EQ(file.substr(audioEnd + 3, 6), "Titel\0"s);
        EXPECT_EQ(static_cast<unsigned char>(file[audioEnd + 33 + 1]), 0xFC) << "Latin-1 ü";
        EXPECT_EQ(int(file[file.size() - 1]), 8);

        const std::vector<FrameHeader> frames = Frames(file, audioEnd);
        ASSERT_GE(frames.size(), 2u);
        std::size_t bytes = 0;
        for (const FrameHeader& f : frames) {
            bytes += f.bytes;
            EXPECT_EQ(f.mode, c.mode);
            EXPECT_EQ(f.rate, 44100);
            // Only for CBR must each frame carry the chosen bitrate; VBR frames vary.
            if (!c.settings.vbr) {
                EXPECT_EQ(f.bitrate, int(c.settings.bitrate));
            }
        }
        // The frame sizes add up to the tag's offset, so nothing lies between or after the frames.
        EXPECT_EQ(bytes, audioEnd) << "frames right up to the tag";

        const InfoFrame info = ReadInfo(file);
        // LAME writes "Xing" in the first frame for VBR and "Info" for CBR.
        EXPECT_EQ(info.kind, c.settings.vbr ? "Xing" : "Info");
        // The Info frame counts the audio frames behind it; their samples are the
        // encoder's delay, the source and the padding.
        EXPECT_EQ(info.frames, frames.size() - 1);
        // A separate LAME instance with the same rate and channels gives the delay the encoder
        // must have written.
        lame_global_flags* gf = lame_init();
        lame_set_in_samplerate(gf, 44100);
        lame_set_num_channels(gf, c.channels);
        ASSERT_GE(lame_init_params(gf), 0);
        EXPECT_EQ(info.delay, lame_get_encoder_delay(gf));
        lame_close(gf);
        // For the 1152*10-frame case, delay + 11520 + padding must be a whole number of
        // 1152-sample frames.
        EXPECT_EQ(std::int64_t(info.delay) + c.frames + info.padding, std::int64_t(info.frames) * 1152);
        EXPECT_GE(info.padding, 0);
        // Each case starts without a.mp3 in the directory.
        std::remove(Path("a.mp3").c_str());
    }
}

// The samples the engine's MP3 import gives back line up with the source.
TEST_F(Mp3Encode, DecodesBackToTheSource) {
    // Stereo first, then mono, each encoded at 192 kbit/s joint stereo.
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        StoreSettings({192, 0, 256, 1, 5});
        const std::int64_t frames = 3 * 44100 + 500;
        const std::vector<std::int16_t> pcm = TonePcm(frames, channels);
        ASSERT_EQ(Export("b.mp3", pcm, channels), S_OK);
        const filtertest::Imported back = filtertest::ImportFile(CLSID_Mp3Import, Path("b.mp3"));
        ASSERT_EQ(back.taskResult, S_OK);
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.rate, 44100);
        // The decoder takes the delay and padding of the Info frame off: the source's length exactly.
        EXPECT_EQ(back.length, frames);
        // Correlation of each channel with the source.
        for (int ch = 0; ch < channels; ++ch) {
            double xy = 0, xx = 0, yy = 0;
            // 2000 frames at each end are skipped, and the loop stops early if the decoded audio
            // is shorter.
            for (std::int64_t f = 2000; f < frames - 2000; ++f) {
                const double x = pcm[std::size_t(f * channels + ch)] / 32767.0;
                if (f >= back.length) break;
                const double y = back.samples[std::size_t(f * channels + ch)];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            // The normalized correlation does not depend on level, so only the shape of the signal
            // must agree.
            EXPECT_GT(xy / std::sqrt(xx * yy), 0.99) << "channel " << ch;
        }
        std::remove(Path("b.mp3").c_str());
    }
}

// The same samples through the lame program give the same frames, byte for byte.
TEST_F(Mp3Encode, SameFramesAsTheLameProgram) {
    // FindProgram gives an empty path when the program is not installed.
    const std::string lame = win::FindProgram("lame");
    ASSERT_FALSE(lame.empty()) << "the lame program (Debian package lame) is needed";
    struct Case {
        const char* name;
        int channels;
        Settings settings;
        std::vector<std::string> args;
    };
    // Each case pairs stored settings with the lame arguments that should give the same frames.
    const Case cases[] = {
        {"CBR 128 joint stereo", 2, {128, 0, 256, 1, 5}, {"-b", "128", "-m", "j"}},
        {"VBR 5 joint stereo", 2, {32, 1, 320, 1, 5}, {"-V", "5", "-m", "j"}},
        {"CBR 192 stereo", 2, {192, 0, 256, 0, 5}, {"-b", "192", "-m", "s"}},
        {"VBR 2 dual channel, 64 to 256", 2, {64, 1, 256, 2, 2}, {"-V", "2", "-b", "64", "-B", "256", "-m", "d"}},
        {"CBR 64 mono", 1, {64, 0, 256, 0, 5}, {"-b", "64", "-m", "m"}},
    };
    const std::int64_t frames = 2 * 44100 + 333;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::int16_t> pcm = TonePcm(frames, c.channels);
        ASSERT_TRUE(testcommon::WriteWav(Path("in.wav"), pcm, 44100, c.channels));
        // Replay gain is turned off for lame and the case's arguments come before the input and
        // output paths.
        std::vector<std::string> args = {"--quiet", "--noreplaygain"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(Path("in.wav"));
        args.push_back(Path("lame.mp3"));
        win::SpawnOptions options;
        options.wait = true;
        // Waits for lame to exit and requires exit code 0.
        ASSERT_EQ(win::Spawn(lame, args, options), 0);
        StoreSettings(c.settings);
        ASSERT_EQ(Export("bridge.mp3", pcm, c.channels), S_OK);
        const std::string ours = testcommon::ReadWholeFile(Path("bridge.mp3"));
        const std::string theirs = testcommon::ReadWholeFile(Path("lame.mp3"));
        ASSERT_GT(ours.size(), 128u);
        // The export writes a 128-byte tag even with empty tags and lame.mp3 has none, so all
        // bytes except the tag must match.
        EXPECT_EQ(ours.size() - 128, theirs.size());
        EXPECT_TRUE(ours.compare(0, ours.size() - 128, theirs) == 0) << "the frames differ";
    }
}

// ---- failures leave the old file as it was ----

// A source whose format or cursor cannot be had.
class BrokenSource : public VectorSource {
public:
    // The buffer holds max(channels,1)*5000 samples so 0 channels still gets one; the length is
    // always 5000, GetFormat fills the base format but returns the chosen result, and Open fails
    // only when openResult_ is a failure.
    BrokenSource(LONG rate, SHORT channels, HRESULT formatResult, HRESULT openResult)
        : VectorSource(std::vector<float>(std::size_t(std::max<SHORT>(channels, 1)) * 5000), rate, channels),
          formatResult_(formatResult), openResult_(openResult) {}
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = 5000;
        return S_OK;
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        VectorSource::GetFormat(rate, channels);
        return formatResult_;
    }
    HRESULT Open(LONGLONG* cursor) override {
        return FAILED(openResult_) ? openResult_ : VectorSource::Open(cursor);
    }

private:
    HRESULT formatResult_, openResult_;
};

TEST_F(Mp3Encode, FailedExportsKeepTheOldFile) {
    enum class Fault { ReadFails, DiskFull, Stopped, NoFormat, NoCursor, NoChannels, ThreeChannels, RateZero, EncoderFails };
    struct Case {
        const char* name;
        Fault fault;
        HRESULT result;
    };
    // Each fault is paired with the exact HRESULT the export task must end with.
    const Case cases[] = {
        {"read fails halfway", Fault::ReadFails, E_FAIL},
        {"disk full", Fault::DiskFull, STG_E_MEDIUMFULL},
        {"stopped", Fault::Stopped, E_ABORT},
        {"no format", Fault::NoFormat, E_NOINTERFACE},
        {"no cursor", Fault::NoCursor, E_OUTOFMEMORY},
        {"no channels", Fault::NoChannels, E_INVALIDARG},
        {"three channels", Fault::ThreeChannels, E_INVALIDARG},
        {"rate 0", Fault::RateZero, E_INVALIDARG},
        {"the encoder refuses the audio (1 Hz)", Fault::EncoderFails, E_FAIL},
    };
    const std::string old = "die alte Datei";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old file is written again before each case, since the good export at the end
        // replaces it.
        filtertest::Spit(Path("old.mp3"), old);
        CComPtr<IExportFilter> filter = NewExport();
        CComQIPtr<ICoreTask> task(filter);
        const std::int64_t frames = 44100 * 4;
        CComPtr<VectorSource> source;
        switch (c.fault) {
            case Fault::NoFormat: source = new BrokenSource(44100, 2, E_NOINTERFACE, S_OK); break;
            case Fault::NoCursor: source = new BrokenSource(44100, 2, S_OK, E_OUTOFMEMORY); break;
            case Fault::NoChannels: source = new BrokenSource(44100, 0, S_OK, S_OK); break;
            case Fault::ThreeChannels: source = new BrokenSource(44100, 3, S_OK, S_OK); break;
            case Fault::RateZero: source = new BrokenSource(0, 2, S_OK, S_OK); break;
            case Fault::EncoderFails: source = new BrokenSource(1, 2, S_OK, S_OK); break;
            // Long, and read slowly: the stop comes while it is encoded, however late.
            case Fault::Stopped: source = new VectorSource(ToFloats(TonePcm(44100 * 20, 2)), 44100, 2); break;
            default: source = new VectorSource(ToFloats(TonePcm(frames, 2)), 44100, 2); break;
        }
        // failAt makes reads fail at frame 88200, halfway through the 4-second source.
        if (c.fault == Fault::ReadFails) source->failAt = frames / 2;
        if (c.fault == Fault::Stopped) source->delayMs = 2;
        // Open succeeds in every case, so each fault shows up only while the task runs.
        ASSERT_EQ(filter->Open(CComBSTR(Path("old.mp3")), static_cast<IWaveData*>(source.p)), S_OK);
        HRESULT result = E_UNEXPECTED;
        // Stop is sent after the first read; the running flag must be false when Stop returns, and
        // the result is taken from ITaskResult.
        if (c.fault == Fault::Stopped) {
            ASSERT_EQ(task->Start(), S_OK);
            ASSERT_TRUE(testcommon::WaitFor([&] { return source->reads > 0; }));  // it encodes
            EXPECT_EQ(task->Stop(), S_OK);
            VARIANT_BOOL running = VARIANT_TRUE;
            EXPECT_EQ(task->IsRunning(&running), S_OK);
            EXPECT_EQ(running, VARIANT_FALSE) << "Stop returns once the thread has ended";
            EXPECT_EQ(CComQIPtr<ITaskResult>(filter)->GetResult(&result), S_OK);
        } else if (c.fault == Fault::DiskFull) {
            // Writing is capped at 4096 bytes only while limit is in scope.
            filtertest::FileSizeLimit limit(4096);
            result = testcommon::RunEngineTask(filter);
        } else {
            result = testcommon::RunEngineTask(filter);
        }
        EXPECT_EQ(result, c.result);
        // After a failure the old file is unchanged, no other file is left in the directory, and
        // no source cursor is still open.
        EXPECT_EQ(testcommon::ReadWholeFile(Path("old.mp3")), old);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"old.mp3"}) << "no temporary file is left";
        EXPECT_EQ(source->openCursors, 0);
        // Nothing stays open: the same object writes the next file.
        CComPtr<IWaveData> good(new VectorSource(ToFloats(TonePcm(3000, 2)), 44100, 2));
        // The same export object opens and writes the next file with good audio.
        ASSERT_EQ(filter->Open(CComBSTR(Path("old.mp3")), good), S_OK);
        EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
        EXPECT_NE(testcommon::ReadWholeFile(Path("old.mp3")), old);
    }
}

// Open refuses a path in a missing directory, a path under a plain file, the directory itself and
// a null source, creating nothing; while the task runs, Open and Start give E_UNEXPECTED.
TEST_F(Mp3Encode, OpenRefusesWhatCannotBeWrittenOrWhileRunning) {
    CComPtr<IExportFilter> filter = NewExport();
    CComPtr<VectorSource> source(new VectorSource(ToFloats(TonePcm(44100, 2)), 44100, 2));
    filtertest::Spit(Path("plain"), "x");
    for (const std::string& path : {Path("missing/a.mp3"), Path("plain/a.mp3"), dir}) {
        SCOPED_TRACE(path);
        const HRESULT hr = filter->Open(CComBSTR(path), static_cast<IWaveData*>(source.p));
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"plain"});
    }
    EXPECT_EQ(filter->Open(CComBSTR(Path("a.mp3")), nullptr), E_INVALIDARG);

    // A delay of 2 ms per read keeps the task running through the checks below.
    source->delayMs = 2;
    ASSERT_EQ(filter->Open(CComBSTR(Path("a.mp3")), static_cast<IWaveData*>(source.p)), S_OK);
    CComQIPtr<ICoreTask> task(filter);
    ASSERT_EQ(task->Start(), S_OK);
    EXPECT_EQ(filter->Open(CComBSTR(Path("b.mp3")), static_cast<IWaveData*>(source.p)), E_UNEXPECTED);
    EXPECT_EQ(task->Start(), E_UNEXPECTED);
    CComBSTR description;
    task->GetDescription(&description);
    // The task describes itself as "Speichert " followed by the target path.
    EXPECT_EQ(description.ToUtf8(), "Speichert " + Path("a.mp3"));
    task->Stop();
    // After Stop, only "plain" is in the directory, so a stopped export leaves no a.mp3.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"plain"});
}

}  // namespace
