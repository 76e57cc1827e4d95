/*
 * Tests of the format converter, which takes audio from an import filter or a stored wave, changes
 * its rate, channel count and resolution, and feeds an export filter that writes the target. Each
 * test wires the parts in one order: the source is opened with the converter as its sink, the
 * converter is Init'ed with source and exporter, the exporter is opened with the converter as its
 * data, and then the converter runs as an engine task. Fakes stand on either side to test exact
 * lengths, failures, stops and who holds whom. Real WAV, MP3 and FLAC files check the audio
 * itself, measured with a single-frequency Goertzel sum over generated tones.
 */
#include <sys/stat.h>

#include <cmath>
#include <complex>

#include <fstream>

#include "tests/common/Files.h"
#include "tests/common/ReferenceTools.h"
#include "tests/common/ThreadWait.h"
#include "common/engine/TaskHold.h"
#include "tests/pipes/PipeFakes.h"

using namespace pipetest;

namespace {

// True when stat succeeds on the path, whatever kind of entry it is.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The magnitude of frequency `hz` in `x` (Goertzel over the whole vector).
double Magnitude(const std::vector<float>& x, double hz, double rate) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < x.size(); ++i) sum += double(x[i]) * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    return std::abs(sum) / double(x.size());
}

// Interleaved frames: frame i of channel c is at i * channels + c, and every channel carries the
// same sine.
std::vector<float> Tone(LONGLONG frames, int channels, int rate, double hz, double amplitude) {
    std::vector<float> v(size_t(frames * channels));
    for (LONGLONG i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[size_t(i * channels + c)] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return v;
}

class ConverterTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        converter = Create<IFormatConverter>(CLSID_FormatConverter);
        ASSERT_TRUE(converter);
    }
    void TearDown() override {
        converter.Release();
        FolderTest::TearDown();
    }
    // `in`, read by the import filter `kind`, written by `conv` to the 44.1 kHz stereo WAV `out`;
    // the import filter is handed back for what it reports.
    static void ConvertToWave(IFormatConverter* conv, const GUID& kind, const std::string& in, const std::string& out,
                              CComPtr<IImportFilter>* import = nullptr) {
        // The converter is the import's sink here, as the exporter's Open below also takes it as
        // its data.
        CComPtr<IImportFilter> source = Create<IImportFilter>(kind);
        ASSERT_EQ(source->Open(CComBSTR(in), CComQIPtr<IWaveSink>(conv)), S_OK);
        CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
        ASSERT_EQ(conv->Init(source, exporter, 44100, 2), S_OK);
        ASSERT_EQ(exporter->Open(CComBSTR(out), conv), S_OK);
        ASSERT_EQ(testcommon::RunEngineTask(conv), S_OK);
        // Handed back only after the run has ended, so the caller reads the import's final
        // reports.
        if (import) *import = source;
    }
    CComPtr<IFormatConverter> converter;
};

TEST_F(ConverterTest, ConvertsAFileToAnotherRateChannelCountAndResolution) {
    const std::string in = folder + "/in.wav", out = folder + "/out.wav";
    // 2 s at 44.1 kHz is 88200 frames; at 48 kHz the same span is the 96000 frames checked below.
    const LONGLONG frames = 2 * 44100;
    ASSERT_TRUE(WriteSndfile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tone(frames, 2, 44100, 1000, 0.5)));
    CComPtr<IImportFilter> import = Create<IImportFilter>(CLSID_WaveImport);
    CComQIPtr<IWaveSink> sink(converter);
    ASSERT_EQ(import->Open(CComBSTR(in), sink), S_OK);
    ASSERT_EQ(converter->SetResolution(0, 24), S_OK);
    // Init without an exporter is refused, and the same converter still accepts a complete Init
    // afterwards.
    ASSERT_EQ(converter->Init(import, nullptr, 48000, 1), E_INVALIDARG);
    CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
    ASSERT_EQ(converter->Init(import, exporter, 48000, 1), S_OK);
    // The exporter's resolution decides the file's sample format, which is checked as PCM_24.
    ASSERT_EQ(exporter->SetResolution(24), S_OK);
    ASSERT_EQ(exporter->Open(CComBSTR(out), converter), S_OK);
    ASSERT_EQ(testcommon::RunEngineTask(converter), S_OK);

    SF_INFO info{};
    const auto mono = testcommon::ReadWav(out, &info);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    ASSERT_EQ(info.frames, 96000);
    // One second from the middle: 1 Hz bins. Stereo 0.5 + 0.5 mixes to 0.7071.
    const std::vector<float> middle(mono.begin() + 24000, mono.begin() + 72000);
    const double at = Magnitude(middle, 1000, 48000);
    // The bins at 999 and 1001 Hz must be at least 20 dB below the tone. A one-second window of a
    // pure 1 kHz tone puts nothing there, so leakage from the resampling would show.
    EXPECT_GT(at, 10 * Magnitude(middle, 999, 48000));
    EXPECT_GT(at, 10 * Magnitude(middle, 1001, 48000));
    // 2 * at recovers the amplitude. Its ratio to 0.7071 must be within 0.1 dB of unity.
    EXPECT_NEAR(20 * std::log10(2 * at / 0.7071), 0.0, 0.1);
}

TEST_F(ConverterTest, DeliversExactlyTheAnnouncedLength) {
    struct Case {
        LONG from, to;
        LONGLONG frames, announced;
    } cases[] = {
        {44100, 44100, 12345, -1}, {44100, 48000, 12345, -1}, {48000, 44100, 100001, -1}, {96000, 44100, 7, -1},
        {44100, 48000, 20000, 30000},  // the decode ends short: padded with silence
        {44100, 48000, 30000, 20000},  // the decode gives more: dropped
    };
    // An announced value of -1 means that the decoder announces its real frame count, as the
    // expected length below takes c.frames then.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " " << c.frames << "/" << c.announced);
        CComPtr<IFormatConverter> conv = Create<IFormatConverter>(CLSID_FormatConverter);
        auto decoder = MakeComObject<FakeDecoder>(c.from, 2, c.frames, -1);
        decoder->announced = c.announced;
        auto encoder = MakeComObject<FakeEncoder>(-1);
        CComQIPtr<IWaveSink> sink(conv);
        ASSERT_EQ(decoder->Open(nullptr, sink), S_OK);
        ASSERT_EQ(conv->Init(decoder->Unknown(), encoder->Unknown(), c.to, 2), S_OK);
        ASSERT_EQ(encoder->Open(nullptr, conv), S_OK);
        const LONGLONG announced = c.announced >= 0 ? c.announced : c.frames;
        LONGLONG expected = 0;
        CComQIPtr<IWaveData>(conv)->GetLength(&expected);
        // Worked: 12345 frames from 44100 to 48000 Hz gives 12345 * 48000 / 44100 = 13436.73,
        // rounded to 13437. The 7 frames at 96 kHz give 3.2, rounded to 3.
        EXPECT_EQ(expected, std::llround(double(announced) * c.to / c.from));
        EXPECT_EQ(testcommon::RunEngineTask(conv), S_OK);
        // The encoder reads exactly the length the converter announced, whether the decode fell
        // short or ran long.
        EXPECT_EQ(encoder->read.load(), expected);
        // After the run the converter holds neither side, so nothing keeps the others alive.
        for (IUnknown* side : {decoder->Unknown(), encoder->Unknown()}) {
            side->AddRef();
            // After AddRef, Release returns 1, so only the test's own reference is left.
            EXPECT_EQ(side->Release(), 1u);
        }
    }
}

TEST_F(ConverterTest, RefusesResolutionsItCannotMake) {
    struct { SHORT dither, bits; HRESULT hr; } cases[] = {
        {0, 16, S_OK}, {2, 24, S_OK}, {1, 8, S_OK}, {0, 32, S_OK}, {0, 12, E_INVALIDARG}, {3, 16, E_INVALIDARG}, {-1, 16, E_INVALIDARG},
    };
    // Dither modes 0 to 2 with 8, 16, 24 or 32 bits are accepted. 12 bits, mode 3 and a negative
    // mode are refused.
    for (auto c : cases) EXPECT_EQ(converter->SetResolution(c.dither, c.bits), c.hr) << c.dither << "/" << c.bits;
}

// Quantising a quiet tone to 16 bits: plain rounding leaves an error of about 0.29 LSB
// RMS; noise-shaped TPDF dither about twice the 0.5 LSB of TPDF alone.
TEST_F(ConverterTest, DitherModesGiveTheirNoiseFloor) {
    struct { SHORT mode; double low, high; } cases[] = {{0, 0.27, 0.31}, {2, 0.6, 0.8}};
    // Amplitude 0.01 is about 328 steps of a 16-bit sample, a quiet tone that still spans many
    // steps.
    const auto tone = Tone(48000, 1, 48000, 440, 0.01);
    for (auto c : cases) {
        SCOPED_TRACE(c.mode);
        CComPtr<IFormatConverter> conv = Create<IFormatConverter>(CLSID_FormatConverter);
        auto source = MakeComObject<VectorSource>(tone, 48000, 1);
        const std::string out = folder + "/dither" + std::to_string(c.mode) + ".wav";
        CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
        ASSERT_EQ(conv->SetResolution(c.mode, 16), S_OK);
        ASSERT_EQ(conv->InitFromWave(source, exporter, 48000, 1), S_OK);
        // The 32-bit output keeps the converter's 16-bit steps without a second rounding, so the
        // measured error is the converter's alone.
        ASSERT_EQ(exporter->SetResolution(32), S_OK);
        ASSERT_EQ(exporter->Open(CComBSTR(out), conv), S_OK);
        ASSERT_EQ(testcommon::RunEngineTask(conv), S_OK);
        SF_INFO info{};
        const auto got = testcommon::ReadWav(out, &info);
        ASSERT_EQ(got.size(), tone.size());
        double error = 0;
        // The error is scaled by 32768, so the RMS comes out in 16-bit steps (LSB).
        for (size_t i = 0; i < got.size(); ++i) error += std::pow((got[i] - tone[i]) * 32768.0, 2);
        const double rms = std::sqrt(error / double(got.size()));
        EXPECT_GT(rms, c.low);
        EXPECT_LT(rms, c.high);
    }
}

TEST_F(ConverterTest, ADecodeFailureEndsTheTaskAndLeavesNoFile) {
    const std::string out = folder + "/out.wav";
    auto decoder = MakeComObject<FakeDecoder>(44100, 2, 44100 * 10, 5);
    CComQIPtr<IWaveSink> sink(converter);
    ASSERT_EQ(decoder->Open(nullptr, sink), S_OK);
    CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
    ASSERT_EQ(converter->Init(decoder->Unknown(), exporter, 48000, 2), S_OK);
    ASSERT_EQ(exporter->Open(CComBSTR(out), converter), S_OK);
    // The decoder's read failure is what the run reports.
    EXPECT_EQ(testcommon::RunEngineTask(converter), STG_E_READFAULT);
    EXPECT_FALSE(Exists(out));
    // No partial target and no other file is left in the folder.
    EXPECT_EQ(FilesIn(folder).size(), 0u);
}

TEST_F(ConverterTest, AnEncodeFailureEndsBothSides) {
    // A long decode fills the ring and waits; the encoder's failure must free it.
    auto decoder = MakeComObject<FakeDecoder>(44100, 2, 44100 * 600, -1);
    auto encoder = MakeComObject<FakeEncoder>(3);
    CComQIPtr<IWaveSink> sink(converter);
    ASSERT_EQ(decoder->Open(nullptr, sink), S_OK);
    ASSERT_EQ(converter->Init(decoder->Unknown(), encoder->Unknown(), 48000, 2), S_OK);
    ASSERT_EQ(encoder->Open(nullptr, converter), S_OK);
    // The run reports the encoder's failure, and the decoder no longer runs, so its wait on the
    // full ring has ended.
    EXPECT_EQ(testcommon::RunEngineTask(converter), STG_E_MEDIUMFULL);
    VARIANT_BOOL running = VARIANT_TRUE;
    decoder->IsRunning(&running);
    EXPECT_EQ(running, VARIANT_FALSE);
}

TEST_F(ConverterTest, AnUnwritableTargetEndsTheTaskWithAFailure) {
    const std::string out = folder + "/missing/out.wav";
    auto decoder = MakeComObject<FakeDecoder>(44100, 2, 44100 * 60, -1);
    CComQIPtr<IWaveSink> sink(converter);
    ASSERT_EQ(decoder->Open(nullptr, sink), S_OK);
    CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
    ASSERT_EQ(converter->Init(decoder->Unknown(), exporter, 44100, 2), S_OK);
    // Opening the target in a missing folder fails. Running the converter anyway must fail as well
    // and leave the decoder stopped, without creating the file.
    EXPECT_TRUE(FAILED(exporter->Open(CComBSTR(out), converter)));
    EXPECT_TRUE(FAILED(testcommon::RunEngineTask(converter)));
    EXPECT_FALSE(Exists(out));
    VARIANT_BOOL running = VARIANT_TRUE;
    decoder->IsRunning(&running);
    EXPECT_EQ(running, VARIANT_FALSE);
}

TEST_F(ConverterTest, StopEndsARunPromptly) {
    auto decoder = MakeComObject<FakeDecoder>(44100, 2, 44100 * 600, -1);
    auto encoder = MakeComObject<FakeEncoder>(-1, 5);
    CComQIPtr<IWaveSink> sink(converter);
    ASSERT_EQ(decoder->Open(nullptr, sink), S_OK);
    ASSERT_EQ(converter->Init(decoder->Unknown(), encoder->Unknown(), 48000, 2), S_OK);
    ASSERT_EQ(encoder->Open(nullptr, converter), S_OK);
    CComQIPtr<ICoreTask> task(converter);
    ASSERT_EQ(task->Start(), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (encoder->read.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(encoder->read.load(), 0);
    ASSERT_EQ(task->Stop(), S_OK);
    ASSERT_TRUE(testcommon::RunTaskToEnd(*task));
    HRESULT result = S_OK;
    EXPECT_EQ(CComQIPtr<ITaskResult>(converter)->GetResult(&result), S_OK);
    // A stopped run reports E_ABORT as its result, while Stop itself returns S_OK.
    EXPECT_EQ(result, E_ABORT);
}

// A cancelled batch stops its converter and lets go of it while it runs. The import and
// export filters and the converter hold one another, so the last of them goes on one of
// their own threads: there it must neither join itself (the program aborted) nor wait
// for a thread that waits for it. Whenever the stop comes, the run lets go of the export
// filter, and the target is whole or absent.
TEST_F(ConverterTest, ARunLetGoOfWhileItRunsEndsWhereverItStands) {
    const std::string in = folder + "/in.wav", out = folder + "/out.wav";
    // 3 s at 44.1 kHz is 3 * 48000 = 144000 frames at 48 kHz, the length that any finished target
    // must have.
    const LONGLONG frames = 3 * 44100, converted = 3 * 48000;
    ASSERT_TRUE(WriteSndfile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tone(frames, 2, 44100, 1000, 0.5)));
    // The stored wave is imported from the same file, so both kinds of source carry the same
    // audio.
    const Imported stored = ImportFile(CLSID_WaveImport, in);
    ASSERT_EQ(stored.taskResult, S_OK);

    enum class From { File, StoredWave };
    struct Case {
        const char* name;
        From from;
        float stopAt;  // the progress at which the references go
        bool stop;
    } cases[] = {
        {"a file, stopped at once", From::File, 0.0f, true},
        {"a file, stopped under way", From::File, 0.4f, true},
        {"a file, let go without a stop", From::File, 0.4f, false},
        {"a stored wave, stopped at once", From::StoredWave, 0.0f, true},
        {"a stored wave, stopped under way", From::StoredWave, 0.4f, true},
        {"a stored wave, let go without a stop", From::StoredWave, 0.4f, false},
    };
    // The export filter outlives the run here, so its end can be seen: the run and the
    // filter's own thread have let go of it.
    auto released = [](IUnknown* object) {
        object->AddRef();
        // Release returns the count left; 1 means that the test's exporter pointer is the last
        // reference.
        return object->Release() == 1;
    };
    // Five rounds of every case, because the point where the last reference drops varies with
    // thread timing.
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
            {
                CComPtr<IFormatConverter> conv = Create<IFormatConverter>(CLSID_FormatConverter);
                if (c.from == From::File) {
                    CComPtr<IImportFilter> import = Create<IImportFilter>(CLSID_WaveImport);
                    ASSERT_EQ(import->Open(CComBSTR(in), CComQIPtr<IWaveSink>(conv)), S_OK);
                    ASSERT_EQ(conv->Init(import, exporter, 48000, 2), S_OK);
                } else {
                    ASSERT_EQ(conv->InitFromWave(stored.wave, exporter, 48000, 2), S_OK);
                }
                ASSERT_EQ(exporter->Open(CComBSTR(out), conv), S_OK);
                CComQIPtr<ICoreTask> task(conv);
                ASSERT_EQ(task->Start(), S_OK);
                ASSERT_TRUE(WaitFor([&] {
                    float progress = 0.0f;
                    task->GetProgress(&progress);
                    // With stopAt at 0 this returns at once. An already finished run also ends the
                    // wait.
                    return progress >= c.stopAt || !testcommon::TaskIsRunning(*task);
                }));
                // Without a stop, the run goes on after every outside reference to the converter
                // is gone.
                if (c.stop) task->Stop();
            }
            ASSERT_TRUE(WaitFor([&] { return released(exporter); })) << "the run still holds the export filter";
            // Any file besides the input must be out.wav at the full converted length; a partial
            // target fails the case.
            for (const std::string& name : FilesIn(folder)) {
                if (name == "in.wav") continue;
                ASSERT_EQ(name, "out.wav");
                SF_INFO info{};
                testcommon::ReadWav(out, &info);
                EXPECT_EQ(info.frames, converted);
            }
            // Removed before the next case. A target that is absent makes remove fail, and the
            // result is ignored.
            std::remove(out.c_str());
        }
    }
}

// A conversion held under way (as a batch holds it while it asks whether to cancel):
// let go, it writes the whole file; stopped while held, it ends at once and writes none.
TEST_F(ConverterTest, AHeldRunGoesOnWhenLetGoAndEndsWhenStopped) {
    const std::string in = folder + "/in.wav", out = folder + "/out.wav";
    // 10 s of input, so the run is still under way when it is held.
    ASSERT_TRUE(WriteSndfile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Tone(10 * 44100, 2, 44100, 1000, 0.5)));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while held" : "let go");
        CComPtr<IFormatConverter> conv = Create<IFormatConverter>(CLSID_FormatConverter);
        CComPtr<IImportFilter> import = Create<IImportFilter>(CLSID_WaveImport);
        CComPtr<IExportFilter> exporter = Create<IExportFilter>(CLSID_WaveExport);
        ASSERT_EQ(import->Open(CComBSTR(in), CComQIPtr<IWaveSink>(conv)), S_OK);
        ASSERT_EQ(conv->Init(import, exporter, 48000, 2), S_OK);
        ASSERT_EQ(exporter->Open(CComBSTR(out), conv), S_OK);
        CComQIPtr<ICoreTask> task(conv);
        CComQIPtr<ITaskHold> hold(conv);
        ASSERT_TRUE(hold);
        ASSERT_EQ(task->Start(), S_OK);
        ASSERT_TRUE(WaitFor([&] {
            float progress = 0.0f;
            task->GetProgress(&progress);
            // Waits for some progress, so that the hold comes during the run and not before it.
            return progress > 0.0f;
        }));
        ASSERT_EQ(hold->Hold(VARIANT_TRUE), S_OK);
        if (stop) {
            ASSERT_EQ(task->Stop(), S_OK);
            // A stop while the run is held ends the task at once: it is no longer running when
            // Stop returns.
            EXPECT_FALSE(testcommon::TaskIsRunning(*task));
        } else {
            ASSERT_EQ(hold->Hold(VARIANT_FALSE), S_OK);
        }
        ASSERT_TRUE(testcommon::RunTaskToEnd(*task));
        HRESULT result = E_FAIL;
        CComQIPtr<ITaskResult>(conv)->GetResult(&result);
        EXPECT_EQ(result, stop ? E_ABORT : S_OK);
        // SndfileFrames gives -1 when there is no readable file. A completed run has 10 s at 48
        // kHz, which is 480000 frames.
        EXPECT_EQ(testcommon::SndfileFrames(out), stop ? -1 : 10 * 48000);
        // Stopped leaves only in.wav; let go leaves in.wav and out.wav.
        EXPECT_EQ(FilesIn(folder).size(), stop ? 1u : 2u);
        std::remove(out.c_str());
    }
}

}  // namespace

namespace {
// An untagged VBR MP3 converts whole: the converter takes the import's exact length.
TEST_F(ConverterTest, UntaggedVbrMp3ConvertsWhole) {
    const std::string in = folder + "/vbr.mp3", out = folder + "/out.wav";
    ASSERT_TRUE(testcommon::MakeUntaggedVbrMp3(in, 15)) << "the sox and lame programs are needed";
    // The reference is the frame count that a separate decode of the same file gives. More than 14
    // * 44100 frames rules out a truncated fixture.
    const std::int64_t reference = testcommon::LameDecodedFrames(in);
    ASSERT_GT(reference, 14 * 44100);
    ASSERT_NO_FATAL_FAILURE(ConvertToWave(converter, CLSID_Mp3Import, in, out));
    // With no tag to state the length, the whole stream must still come through, frame for frame.
    EXPECT_EQ(testcommon::SndfileFrames(out), reference);
}

// Encoders state a STREAMINFO minimum block size that counts the short last block: the
// frames still convert whole, each at its place, bit-exact.
TEST_F(ConverterTest, FlacWhoseStreamInfoStatesOtherBlockSizesConvertsWhole) {
    const std::string wav = folder + "/quelle.wav", in = folder + "/bloecke.flac", out = folder + "/out.wav";
    ASSERT_TRUE(testcommon::RunTool("sox", {"-V1", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3",
                                            "sine", "300-3000", "sine", "440"}));
    // sox synthesises 3 s of stereo 16-bit audio at 44.1 kHz into the WAV and then encodes it as
    // FLAC.
    ASSERT_TRUE(testcommon::RunTool("sox", {"-V1", wav, in}));
    std::string bytes = testcommon::ReadWholeFile(in);
    // After the 4-byte "fLaC" marker and the 4-byte header of the first metadata block, which FLAC
    // requires to be STREAMINFO, byte 8 begins the big-endian minimum block size. It is set here
    // to 16.
    bytes[8] = 0, bytes[9] = 16;  // the minimum block size
    std::ofstream(in, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_NO_FATAL_FAILURE(ConvertToWave(converter, CLSID_FlacImport, in, out));
    SF_INFO a{}, b{};
    // Rate and channels stay the same and FLAC is lossless, so the converted 16-bit samples must
    // equal the source WAV's exactly.
    EXPECT_EQ(testcommon::ReadWav16(out, &a), testcommon::ReadWav16(wav, &b));
    EXPECT_EQ(a.frames, 3 * 44100);
}
}  // namespace

namespace {

// A file with frames that do not decode: the converter's run says what its import filter
// found (where the editor's open asks), for the batch and the disc to name it.
TEST_F(ConverterTest, ReportsTheDamageItsImportFilterFound) {
    const std::string clean = folder + "/sauber.flac";
    ASSERT_TRUE(testcommon::RunTool("sox", {"-V1", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", clean, "synth", "5",
                                            "sine", "440"}));
    std::string bytes = testcommon::ReadWholeFile(clean);
    // Inverts three bytes in the middle of the file, so that frames there fail to decode.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3; ++i) bytes[i] = char(~bytes[i]);
    const std::string damaged = folder + "/kaputt.flac";
    std::ofstream(damaged, std::ios::binary) << bytes;
    struct Case {
        std::string path;
        HRESULT reported;
    };
    // The clean file must report S_FALSE (no damage) and the damaged one S_OK.
    for (const Case& c : {Case{clean, S_FALSE}, Case{damaged, S_OK}}) {
        SCOPED_TRACE(c.path);
        CComPtr<IFormatConverter> conv = Create<IFormatConverter>(CLSID_FormatConverter);
        CComPtr<IImportFilter> import;
        ASSERT_NO_FATAL_FAILURE(ConvertToWave(conv, CLSID_FlacImport, c.path, folder + "/aus.wav", std::addressof(import)));
        LONG spans = 0, importSpans = 0;
        LONGLONG first = 0, missing = 0, importFirst = 0, importMissing = 0;
        CComQIPtr<IDamagedAudio> report(conv);
        ASSERT_TRUE(report) << "the converter says nothing of damage";
        // The converter's damage summary must match its import filter's in the result code, the
        // span count, the first position and the missing frames.
        EXPECT_EQ(report->GetDamagedAudio(&spans, &first, &missing), c.reported);
        CComQIPtr<IDamagedAudio>(import)->GetDamagedAudio(&importSpans, &importFirst, &importMissing);
        EXPECT_EQ(spans, importSpans);
        EXPECT_EQ(first, importFirst);
        EXPECT_EQ(missing, importMissing);
        if (c.reported == S_OK) EXPECT_GT(missing, 0);
        LONGLONG at = 0, frames = 0, importAt = 0, importFrames = 0;
        // The first span must have the same result code, position and length as the import's first
        // span.
        EXPECT_EQ(report->GetDamagedSpan(0, &at, &frames), c.reported);
        CComQIPtr<IDamagedAudio>(import)->GetDamagedSpan(0, &importAt, &importFrames);
        EXPECT_EQ(at, importAt);
        EXPECT_EQ(frames, importFrames);
    }
}

}  // namespace
