// The batch run through the real engine: generated files converted by the wizard's
// builders (one task without effects, two with), checked with libsndfile; the progress
// dialog's cancel over the engine's tasks.
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "WizardTestSupport.h"
#include "common/engine/Pipes.h"
#include "platform/com/Bstr.h"
#include "services/FilterRegistry.h"
#include "tests/common/Files.h"
#include "tests/common/HeadlessUiTest.h"
#include "tests/common/ThreadWait.h"
#include "platform/com/Variant.h"
#include "wizards/BatchWizDoc.h"

namespace batchwizenginetest {
namespace {

namespace fs = std::filesystem;

// The file's format, its frames read as 32-bit ints, and its title and artist tags. A file that
// fails to open leaves info zeroed and samples empty.
struct Audio {
    SF_INFO info{};
    std::vector<int> samples;
    std::string title, artist;
};

// Writes `frames` frames of 16-bit samples in a pattern set by `seed`, adding tags only when they
// are given. An open failure ends the calling test through ASSERT_NE, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void WriteFile(const std::string& path, int format, int rate, int channels, int frames, int seed,
               const char* title = nullptr, const char* artist = nullptr) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (title) sf_set_string(file, SF_STR_TITLE, title);
    if (artist) sf_set_string(file, SF_STR_ARTIST, artist);
    std::vector<short> v(std::size_t(frames * channels));
    // The pattern stays within -10005..10005 and so fits a short. With seed 0, sample 1 is 7 -
    // 10005 = -9998 and sample 2 is 14 - 10005 = -9991.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = short((int(i) * (seed + 7) % 20011) - 10005);
    sf_writef_short(file, v.data(), frames);
    sf_close(file);
}

Audio ReadFile(const std::string& path) {
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    // Returned with no frames and no samples, so the checks that follow fail instead of reading.
    if (!file) return audio;
    audio.samples.resize(std::size_t(audio.info.frames * audio.info.channels));
    // sf_readf_int scales every format to the full 32-bit range, so 16-bit input and output
    // compare equal sample for sample when their bits match.
    sf_readf_int(file, audio.samples.data(), audio.info.frames);
    if (const char* t = sf_get_string(file, SF_STR_TITLE)) audio.title = t;
    if (const char* a = sf_get_string(file, SF_STR_ARTIST)) audio.artist = a;
    sf_close(file);
    return audio;
}

// Halves every sample, so its work shows in the output.
class HalvingEffect : public wizardtest::FakeTool {
public:
    HRESULT Process(SAFEARRAY* block, SAFEARRAY**) override {
        float* data = nullptr;
        // If the array cannot be locked, the effect reports E_FAIL and leaves the block as it was.
        // Otherwise the first dimension's element count is taken as the number of floats to halve.
        if (FAILED(SafeArrayAccessData(block, reinterpret_cast<void**>(&data)))) return E_FAIL;
        for (ULONG i = 0; i < block->rgsabound[0].cElements; ++i) data[i] *= 0.5f;
        SafeArrayUnaccessData(block);
        return S_OK;
    }
};

class BatchEngineTest : public ::testing::Test {
protected:
    // Each test gets a scratch folder named after it, with src for generated inputs, Out as the
    // default target and a fresh document. The filter library is registered before any filter is
    // created.
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        ASSERT_NO_FATAL_FAILURE(wizardtest::RegisterFilterLibrary());
        dir = dochar::ScratchFolder(std::string("batch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir + "/src");
        doc = std::make_unique<CBatchWizDoc>();
        doc->m_targetFolder = dir + "/Out";
        fs::create_directories(doc->m_targetFolder);
    }
    // The document goes first, then its folder; errors from remove_all are ignored through ec.
    void TearDown() override {
        doc.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs as the progress dialog would, with a generous deadline.
    void Run() {
        // StartRun must succeed before StepToEnd drives the run, and either failing ends the test.
        // A run that is unfinished or failed only marks the test failed.
        ASSERT_TRUE(doc->StartRun());
        ASSERT_TRUE(wizardtest::StepToEnd(*doc));
        EXPECT_TRUE(doc->IsFinished());
        EXPECT_FALSE(doc->RunFailed());
    }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
    wizardtest::NullPlaybackHost docHost;
    std::string dir;
    std::unique_ptr<CBatchWizDoc> doc;
};

// Three WAVs at 22050, 44100 and 66150 Hz (mono, stereo, mono, with 3000, 3500 and 4000 frames)
// plus a tagged stereo FLAC. With no effects and m_keepFormat left unchanged, each must come out
// as 16-bit FLAC with the same rate, channels, samples and tags.
TEST_F(BatchEngineTest, EmptyChainKeepsFormatBitExactWithTags) {
    const std::string src = dir + "/src/";
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(WriteFile(src + "w" + std::to_string(i) + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                          22050 * (i + 1), 1 + i % 2, 3000 + 500 * i, i));
    ASSERT_NO_FATAL_FAILURE(
        WriteFile(src + "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 4000, 9, "Titel", "Künstlerin"));
    for (const char* name : {"w0.wav", "w1.wav", "w2.wav", "f.flac"})
        doc->m_root.Add(CBatchTreeEntry::MakeFile(src + name));
    doc->m_exportFilter = CreateExportFilter("flac");
    ASSERT_TRUE(doc->m_exportFilter);
    doc->m_extension = "flac";
    // A format that must not be used while the source's is kept.
    doc->m_rate = 8000;
    doc->m_channels = 1;
    doc->m_bits = 8;
    ASSERT_NO_FATAL_FAILURE(Run());

    for (const char* name : {"w0", "w1", "w2", "f"}) {
        SCOPED_TRACE(name);
        // Only the FLAC stem starts with 'f', so it alone is read back with its own extension.
        const Audio in = ReadFile(src + name + (name[0] == 'f' ? ".flac" : ".wav"));
        const Audio out = ReadFile(doc->m_targetFolder + "/" + name + ".flac");
        EXPECT_EQ(out.info.samplerate, in.info.samplerate);
        EXPECT_EQ(out.info.channels, in.info.channels);
        EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        // Equal 32-bit samples mean the 16-bit data passed bit exact.
        EXPECT_TRUE(out.samples == in.samples);
        EXPECT_EQ(out.title, in.title);
        EXPECT_EQ(out.artist, in.artist);
    }
}

TEST_F(BatchEngineTest, OneEffectChainWritesTheChosenFormat) {
    const std::string src = dir + "/src/a.wav";
    ASSERT_NO_FATAL_FAILURE(WriteFile(src, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4410, 3));
    // The same conversion through an effect that passes everything, then one that halves.
    CComPtr<wizardtest::FakeTool> effects[] = {MakeComObject<wizardtest::FakeTool>(), MakeComObject<HalvingEffect>()};
    Audio out[2];
    for (int i = 0; i < 2; ++i) {
        // A fresh document for each effect, each with its own target folder that is not created
        // here.
        doc = std::make_unique<CBatchWizDoc>();
        doc->m_targetFolder = dir + "/Out" + std::to_string(i);
        doc->m_chain.AddTail(std::make_unique<CTransformInfo>(static_cast<IAudioTransform*>(effects[i].p), GUID_NULL));
        doc->m_root.Add(CBatchTreeEntry::MakeFile(src));
        doc->m_exportFilter = CreateExportFilter("wav");
        ASSERT_TRUE(doc->m_exportFilter);
        doc->m_extension = "wav";
        doc->m_keepFormat = false;
        doc->m_rate = 48000;
        doc->m_channels = 1;
        doc->m_bits = 24;
        // The target folder does not exist yet, so the run's question about creating it is
        // answered Yes.
        prompt.AnswerMessage(IDYES);  // the target folder is made
        ASSERT_NO_FATAL_FAILURE(Run());
        out[i] = ReadFile(doc->m_targetFolder + "/a.wav");
        EXPECT_EQ(out[i].info.samplerate, 48000);
        EXPECT_EQ(out[i].info.channels, 1);
        EXPECT_EQ(out[i].info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
        // 4410 frames at 44100 Hz are 0.1 s, which at 48000 Hz is 4800 frames.
        EXPECT_EQ(out[i].info.frames, 4800);
        // The effect saw the source's own 4410 frames from frame 0, so it ran before resampling.
        EXPECT_EQ(effects[i]->range, (std::pair<LONGLONG, LONGLONG>{0, 4410}));
    }
    ASSERT_EQ(out[0].samples.size(), out[1].samples.size());
    // At 24 bits read in the 32-bit scale, a peak above 1 << 24 shows the pass-through output is
    // loud enough for the halving comparison to mean something.
    EXPECT_GT(*std::max_element(out[0].samples.begin(), out[0].samples.end()), 1 << 24);
    // Each 24-bit step is 256 in the 32-bit scale, so the bound of 1 << 9 = 512 below allows two
    // steps.
    double worst = 0;
    for (std::size_t k = 0; k < out[0].samples.size(); ++k)
        worst = std::max(worst, std::abs(double(out[0].samples[k]) / 2 - double(out[1].samples[k])));
    EXPECT_LT(worst, double(1 << 9));  // a few 24-bit steps, in the 32-bit scale
}

// A source with frames that do not decode is written with silence in their place, as
// the editor opens it; the run keeps a line naming it for its end, in one step (the
// converter) and in two (decoded for the effects).
TEST_F(BatchEngineTest, ASourceWithDamagedFramesIsNamed) {
    const std::string src = dir + "/src/";
    // A short clean WAV and a five-second FLAC of 220500 frames, which is damaged next.
    ASSERT_NO_FATAL_FAILURE(WriteFile(src + "heil.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4000, 1));
    ASSERT_NO_FATAL_FAILURE(WriteFile(src + "kaputt.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 5 * 44100, 2));
    {
        // Opened for both reading and writing, so overwriting three bytes keeps the file's length.
        // The block closes the file before any run reads it.
        std::fstream f(src + "kaputt.flac", std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(0, std::ios::end);
        // The midpoint is found from the file's size, well past the start of the file.
        const std::streamoff middle = f.tellg() / 2;
        f.seekp(middle);
        f.write("\xde\xad\xbe", 3);
    }
    CComPtr<wizardtest::FakeTool> tool = MakeComObject<wizardtest::FakeTool>();
    // false runs with no effects and true adds the pass-through tool, covering the one-step and
    // two-step paths.
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "two steps" : "one step");
        doc = std::make_unique<CBatchWizDoc>();
        doc->m_targetFolder = dir + (effect ? "/Out2" : "/Out1");
        fs::create_directories(doc->m_targetFolder);
        if (effect)
            doc->m_chain.AddTail(std::make_unique<CTransformInfo>(static_cast<IAudioTransform*>(tool.p), GUID_NULL));
        for (const char* name : {"heil.wav", "kaputt.flac"}) doc->m_root.Add(CBatchTreeEntry::MakeFile(src + name));
        doc->m_exportFilter = CreateExportFilter("wav");
        doc->m_extension = "wav";
        ASSERT_NO_FATAL_FAILURE(Run());
        // Only kaputt.flac is named; the clean WAV adds no line.
        ASSERT_EQ(doc->DamagedSources().size(), 1u);
        const std::string& line = doc->DamagedSources().front();
        // rfind at position 0 tests that the line starts with the source path followed by a count
        // of one damaged place.
        EXPECT_EQ(line.rfind(src + "kaputt.flac: 1 Stelle(n)", 0), 0u) << line;
        // The damaged frames are filled, so the output keeps all 220500 frames.
        EXPECT_EQ(ReadFile(doc->m_targetFolder + "/kaputt.wav").info.frames, 5 * 44100) << "silence in its place";
        ASSERT_FALSE(prompt.Asked().empty());
        // The last question asked is the run's end message, which must contain the damaged-source
        // line.
        const ScriptedPrompt::Question& end = prompt.Asked().back();
        EXPECT_EQ(end.id, CBatchWizDoc::IDS_RUN_DONE);
        EXPECT_NE(end.text.find(line), std::string::npos) << "the end names the damaged source:\n" << end.text;
        // Cleared so the second pass sees only its own questions.
        prompt.Clear();
    }
}

// A CD track as the extraction leaves it: a wave of 44.1 kHz stereo in a storage.
CComPtr<IWaveData> TrackWave(ULONG frames) {
    // Returns null when the storage class cannot be created; the caller asserts on that.
    CComPtr<IWaveStorage> storage;
    if (FAILED(storage.CoCreateInstance(CLSID_WaveStorage))) return nullptr;
    CComQIPtr<IWaveSink> sink(storage.p);
    sink->SetFormat(44100, 2);
    sink->Open();
    CSafeArray block(VT_R4, frames * 2);
    // A sawtooth with a period of 200 samples, from -100/256 to 99/256, interleaved over both
    // channels.
    for (ULONG i = 0; i < frames * 2; ++i) block.data<float>()[i] = float(int(i % 200) - 100) / 256.0f;
    sink->Write(block);
    sink->Close();
    CComPtr<IWaveData> wave;
    // The wave is taken from the storage after Close.
    storage->GetWave(&wave.p);
    return wave;
}

TEST_F(BatchEngineTest, CdTracksInOneStepOrTwo) {
    // Keep format: the export reads the track directly; a chosen format goes through the storage.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep format" : "22.05 kHz mono 8-bit");
        doc = std::make_unique<CBatchWizDoc>();
        doc->m_targetFolder = dir + (keep ? "/Keep" : "/Own");
        fs::create_directories(doc->m_targetFolder);
        // 4410 frames, 0.1 s at 44100 Hz.
        CComPtr<IWaveData> wave = TrackWave(4410);
        ASSERT_TRUE(wave);
        CBatchTreeEntry* track = doc->m_root.Add(CBatchTreeEntry::MakeTrack(wave, "Spur 1"));
        // Tags set on the entry must reach the FLAC file on both paths.
        track->m_title = "Spur 1";
        track->m_artist = "Band";
        doc->m_exportFilter = CreateExportFilter("flac");
        doc->m_extension = "flac";
        doc->m_keepFormat = keep;
        doc->m_rate = 22050;
        doc->m_channels = 1;
        doc->m_bits = 8;
        ASSERT_NO_FATAL_FAILURE(Run());
        // m_steps is 1 when the export reads the track itself and 2 when the audio goes through
        // the storage first.
        EXPECT_EQ(track->m_steps, keep ? 1 : 2);
        const Audio out = ReadFile(doc->m_targetFolder + "/Spur 1.flac");
        EXPECT_EQ(out.info.samplerate, keep ? 44100 : 22050);
        EXPECT_EQ(out.info.channels, keep ? 2 : 1);
        // 0.1 s at 22050 Hz is 2205 frames.
        EXPECT_EQ(out.info.frames, keep ? 4410 : 2205);
        // 8-bit FLAC reads back as signed 8-bit.
        EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, keep ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_S8);
        EXPECT_EQ(out.title, "Spur 1");
        EXPECT_EQ(out.artist, "Band");
    }
}

// The names and sizes of the export's temporary files in `folder`.
std::map<std::string, std::uintmax_t> PartFiles(const std::string& folder) {
    std::map<std::string, std::uintmax_t> parts;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") parts[entry.path().filename().string()] = entry.file_size();
    return parts;
}

// `source` converted into `target` by the engine alone, as a batch run's one step does.
void ConvertAlone(const std::string& source, const std::string& target, const std::string& extension) {
    // The import is opened with the converter as its sink, the converter is set to 16-bit stereo
    // at 44100 Hz, and the export is then opened on the converter as its wave. The converter's
    // task is run to its end here.
    CComPtr<IImportFilter> import = CreateImportFilter(source);
    CComPtr<IExportFilter> exporter = CreateExportFilter(extension);
    CComPtr<IFormatConverter> converter;
    ASSERT_TRUE(import && exporter && SUCCEEDED(converter.CoCreateInstance(CLSID_FormatConverter)));
    ASSERT_EQ(import->Open(PathBstr(source), CComQIPtr<IWaveSink>(converter)), S_OK);
    ASSERT_EQ(converter->SetResolution(0, 16), S_OK);
    ASSERT_EQ(converter->Init(import, exporter, 44100, 2), S_OK);
    ASSERT_EQ(exporter->Open(PathBstr(target), CComQIPtr<IWaveData>(converter)), S_OK);
    CComQIPtr<ICoreTask> task(converter);
    ASSERT_EQ(task->Start(), S_OK);
    ASSERT_TRUE(testcommon::RunTaskToEnd(*task));
}

// Abbrechen in the progress dialog the moment the second file's conversion has been
// started, over the targets of an earlier run that the user agreed to overwrite. While
// "Sind Sie sicher …" stands nothing goes on: the second target's temporary file does
// not grow (a conversion of the same file beside it gets to its end meanwhile) and no
// other starts. Yes leaves the earlier files of the sources not written as they were,
// No lets the run write them all. No temporary file stays.
TEST_F(BatchEngineTest, ACancelHoldsTheEngineAndKeepsTheTargetsOfAnEarlierRun) {
    using Register = HRESULT (*)();
    // Loads the library and calls its DllRegisterServer. The test stops, showing dlerror's text,
    // if the library, the symbol or the registration fails.
    void* library = dlopen(SONAVELLE_BUILD_DIR "/lib/libencodrel.so", RTLD_NOW | RTLD_LOCAL);
    auto reg = library ? reinterpret_cast<Register>(dlsym(library, "DllRegisterServer")) : nullptr;
    ASSERT_TRUE(reg && reg() == S_OK) << dlerror();
    struct Case {
        const char* name;
        const char* extension;
        // The reply given to the confirmation after Abbrechen. Yes cancels, so only a, finished
        // before b, is written; No resumes, so all four are written.
        int answer;
        std::vector<std::string> written;  // the sources whose targets the run writes
    } cases[] = {
        {"FLAC, Ja", "flac", IDYES, {"a"}},
        {"MP3, Ja", "mp3", IDYES, {"a"}},
        {"FLAC, Nein", "flac", IDNO, {"a", "b", "c", "d"}},
    };
    const std::string src = dir + "/src/";
    const std::vector<std::string> stems = {"a", "b", "c", "d"};
    // Four stereo WAVs of 88200 frames each, with seeds 20 to 23.
    for (std::size_t i = 0; i < stems.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(WriteFile(src + stems[i] + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                          2 * 44100, int(i) + 20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        doc = std::make_unique<CBatchWizDoc>();
        // Each case writes to its own folder, named by extension and answer.
        const std::string out = dir + "/Out-" + c.extension + "-" + std::to_string(c.answer);
        fs::create_directories(out);
        doc->m_targetFolder = out;
        doc->m_exportFilter = CreateExportFilter(c.extension);
        ASSERT_TRUE(doc->m_exportFilter);
        doc->m_extension = c.extension;
        auto earlier = [&](const std::string& stem) { return "früherer Lauf: " + stem; };
        auto target = [&](const std::string& stem) { return out + "/" + stem + "." + c.extension; };
        for (const std::string& stem : stems) {
            doc->m_root.Add(CBatchTreeEntry::MakeFile(src + stem + ".wav"));
            // Every target already holds a marker text, so any target the run writes no longer
            // reads back as that text.
            std::ofstream(target(stem)) << earlier(stem);
        }

        wizardtest::AskingPrompt asking(prompt);
        // Runs while the confirmation is shown. Exactly one .part file must exist. A separate
        // conversion of b.wav then runs to its end, and meanwhile the .part files, their sizes and
        // b's earlier target must not change.
        asking.whileAsking = [&] {
            const auto parts = PartFiles(out);
            EXPECT_EQ(parts.size(), 1u) << "the second target's, made when its conversion was set up";
            ASSERT_NO_FATAL_FAILURE(ConvertAlone(src + "b.wav", dir + "/beside." + c.extension, c.extension));
            EXPECT_EQ(PartFiles(out), parts) << "the run went on while it asked";
            EXPECT_TRUE(testcommon::ReadWholeFile(target("b")) == earlier("b")) << "b's earlier file replaced while it asked";
        };
        CBatchProcessDlg dlg(doc.get());
        bool cancelled = false;
        prompt.AnswerModal([&](CDialog& d) {
            // "… ist schon vorhanden. Möchten Sie die Datei überschreiben?", then "Sind Sie sicher …"
            for (std::size_t i = 0; i < stems.size(); ++i) prompt.AnswerMessage(IDYES);
            prompt.AnswerMessage(c.answer);
            // A failed Create makes the modal call return -1.
            if (!d.Create(CBatchProcessDlg::IDD, nullptr)) return -1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Ticks the dialog's timer in 100 ms steps until the timer stops, which ends the run,
            // or until 60 s of real time pass.
            while (host.IsTimerRunning(&d, CBatchProcessDlg::kTimerId) && std::chrono::steady_clock::now() < deadline) {
                host.AdvanceTime(100);
                // The user's click, handled right after the tick that started b.wav's conversion.
                if (!cancelled && d.GetDlgItemText(CBatchProcessDlg::kCurrentFileId) == "b.wav") {
                    cancelled = true;
                    dlg.OnCancel();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the engine works between ticks
            }
            // The result set at the run's end becomes DoModal's return value.
            const int result = d.GetModalResult();
            d.DestroyWindow();
            return result;
        });
        // Yes ends the run cancelled, with IDCANCEL; No lets it finish, with IDOK.
        EXPECT_EQ(dlg.DoModal(), c.answer == IDYES ? IDCANCEL : IDOK);
        EXPECT_TRUE(cancelled);
        ASSERT_FALSE(prompt.Asked().empty());
        // The last message's id tells a cancelled run from a finished one.
        EXPECT_EQ(prompt.MessageIds().back(), c.answer == IDYES ? CBatchWizDoc::IDS_RUN_CANCELLED : CBatchWizDoc::IDS_RUN_DONE);
        const std::string& end = prompt.Asked().back().text;
        for (const std::string& stem : stems) {
            const bool written = std::find(c.written.begin(), c.written.end(), stem) != c.written.end();
            const std::string file = target(stem);
            // A target still holds the earlier run's text exactly when it was not written. Written
            // targets must read back as stereo audio.
            const bool earlierFile = testcommon::ReadWholeFile(file) == earlier(stem);
            EXPECT_EQ(earlierFile, !written) << file << (written ? " not written" : " is not the earlier run's");
            if (written) EXPECT_EQ(ReadFile(file).info.channels, 2) << file;
            // The end message lists each written target on its own line, as stem and extension,
            // and lists no other target.
            EXPECT_EQ(end.find("\n" + stem + "." + c.extension) != std::string::npos, written) << stem << " in\n" << end;
        }
        // Neither a cancelled run nor a finished one leaves a .part file.
        EXPECT_TRUE(PartFiles(out).empty());
        doc.reset();
    }
}

}  // namespace
}  // namespace batchwizenginetest
