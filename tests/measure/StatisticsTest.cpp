// Statistics (32912): the task against sox on files sox made, the cases a reader can
// work out by hand, files of three hours and sections past 2^32 frames, the dialog's
// list and the command under the progress dialog.
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "MeasureSupport.h"
#include "common/engine/Engine.h"
#include "common/TimeString.h"
#include "processing/NoiseAnalysisTask.h"
#include "processing/StatisticsTask.h"
#include "tests/common/ThreadWait.h"

namespace statisticstest {
namespace {

using namespace measuretest;

// Tests that CStatisticsTask fills a nine-row table (a header, then one labelled row per measure,
// one column per channel) that agrees with sox's stats and with values worked out by hand. The
// same checks cover three-hour files, a section starting past 2^32 frames, unreadable audio and
// the statistics command with its dialog. Measure runs the task on a section and returns its
// table, SoxStats parses sox's output, and ExpectAgreesWithSox compares the two column by column.
// Row gives the table's row indices, kHeader being 0 and kCrossingRate 8.
enum Row { kHeader, kRms, kMaximum, kMinimum, kMaximumAt, kMinimumAt, kDc, kCrossings, kCrossingRate };

// Runs the task to its end, waiting at most five minutes, and returns the table it filled through
// the pointer. EXPECT rather than ASSERT lets a failed run still return its table to the caller's
// own checks.
StatisticsTable Measure(IUnknown* audio, const CSection& section) {
    StatisticsTable table;
    CStatisticsTask task(audio, &table, section);
    EXPECT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
    EXPECT_EQ(task.GetResult(), S_OK);
    return table;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// One value per channel of a line of `sox FILE -n stats`: the channel columns follow
// the "Overall" column when there are several.
std::map<std::string, std::vector<double>> SoxStats(const std::string& path, int channels) {
    std::map<std::string, std::vector<double>> values;
    std::istringstream lines(testcommon::CommandOutput("sox '" + path + "' -n stats", true));
    std::string line;
    // Creating the three keys first limits the loop below to these labels. A label sox never
    // prints keeps an empty vector, which the size check in ExpectAgreesWithSox reports.
    for (const char* label : {"DC offset", "Pk lev dB", "RMS lev dB"}) values[label];
    while (std::getline(lines, line)) {
        for (auto& [label, v] : values) {
            // rfind at position 0 tests only whether the line starts with the label.
            if (line.rfind(label, 0) != 0) continue;
            std::istringstream fields(line.substr(label.size()));
            std::vector<double> all;
            std::string field;
            while (fields >> field) all.push_back(field == "-inf" ? -144.0 : std::strtod(field.c_str(), nullptr));
            // With several channels the first field is the overall value, so it is skipped: "Pk
            // lev dB -6.02 -6.02 -6.02" in stereo gives {-6.02, -6.02}.
            v.assign(all.begin() + (channels > 1 ? 1 : 0), all.end());
        }
    }
    return values;
}

void ExpectAgreesWithSox(const StatisticsTable& table, const std::string& path, int channels) {
    const auto sox = SoxStats(path, channels);
    ASSERT_EQ(table.size(), 9u);
    for (const char* label : {"DC offset", "Pk lev dB", "RMS lev dB"})
        ASSERT_EQ(sox.at(label).size(), std::size_t(channels)) << label << ": " << testcommon::CommandOutput("sox '" + path + "' -n stats", true);
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c + 1));
        // Column 0 holds the row labels, so channel c sits in column c + 1.
        const std::size_t col = std::size_t(c) + 1;
        // Both sides show hundredths of a dB, so the tolerance allows one unit of rounding
        // difference.
        EXPECT_NEAR(Number(table[kRms][col]), sox.at("RMS lev dB")[std::size_t(c)], 0.0101);
        // The larger of the maximum and minimum levels is the peak level that sox prints.
        const double peak = std::max(Number(table[kMaximum][col]), Number(table[kMinimum][col]));
        EXPECT_NEAR(peak, sox.at("Pk lev dB")[std::size_t(c)], 0.0101);
        // The table shows DC in percent and sox as a fraction, hence the division by 100.
        EXPECT_NEAR(Number(table[kDc][col]) / 100, sox.at("DC offset")[std::size_t(c)], 1e-5);
    }
}

// Formats a frame position as hours, minutes, seconds and milliseconds at the given rate. For
// example, frame 2^32 + 777 + 12345 at 44100 Hz is 97391.846 s, shown as "27:03:11:846".
std::string TimeText(std::int64_t frame, LONG rate) {
    CTimeString t;
    t.m_mode = CTimeString::kHoursMinutesSeconds;
    t.m_sampleRate = rate;
    t.Format(frame);
    return t;
}

class StatisticsTest : public MeasureTest {};

TEST_F(StatisticsTest, AgreesWithSoxAndWithTheCasesWorkedOutByHand) {
    struct Case {
        const char* name;
        int channels;
        const char* synth;  // sox's synth effect, or null for audio made by code
        std::function<std::vector<float>()> make;
        std::map<Row, std::string> expected;  // texts of the first channel
    } cases[] = {
        {"sine 0.5 in stereo", 2, "synth 0.5 sine 1000 vol 0.5", {}, {}},
        {"square of full scale", 1, "synth 0.5 square 441", {}, {}},
        {"sine with a DC offset", 1, "synth 0.5 sine 440 vol 0.5 dcshift 0.2", {}, {}},
        {"a signal per channel", 2, "synth 0.5 sine 440 square 1000 vol 0.7", {}, {}},
        {"silence", 1, "synth 0.5 sine 440 vol 0", {}, {}},
        {"noise", 2, "synth 0.5 whitenoise vol 0.5", {}, {}},
        {"digital silence", 1, nullptr, [] { return std::vector<float>(1000, 0.0f); },
         {{kRms, "-144.00 dB"}, {kMaximum, "-144.00 dB"}, {kMinimum, "-144.00 dB"}, {kDc, "0.000 %"},
          {kCrossings, "0"}, {kMaximumAt, TimeText(0, 44100)}, {kMinimumAt, TimeText(0, 44100)}}},
        {"+1/-1 every frame", 1, nullptr,
         [] {
             std::vector<float> v(44100);
             // Even frames hold +1 and odd frames -1, so every adjacent pair crosses zero: 44099
             // crossings in one second, hence 44099.00 Hz. The peak and the RMS are both full
             // scale, 0.00 dB.
             for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 2 ? -1.0f : 1.0f;
             return v;
         },
         {{kRms, "0.00 dB"}, {kMaximum, "0.00 dB"}, {kMinimum, "0.00 dB"}, {kCrossings, "44099"},
          {kCrossingRate, "44099.00 Hz"}}},
        {"sine of amplitude 0.5", 1, nullptr, [] { return Sine(44100, 100, 44100, 0.5f); },
         {{kRms, "-9.03 dB"}, {kMaximum, "-6.02 dB"}, {kMinimum, "-6.02 dB"}}},
        {"equal maxima: the first counts", 1, nullptr,
         [] {
             std::vector<float> v(1000, 0.1f);
             // Each extreme occurs twice. The expected positions 300 and 400 require the first
             // occurrence to be reported.
             v[300] = v[700] = 0.9f;
             v[400] = v[800] = -0.9f;
             return v;
         },
         {{kMaximumAt, TimeText(300, 44100)}, {kMinimumAt, TimeText(400, 44100)}}},
    };
    const std::pair<const char*, const char*> resolutions[] = {
        {"16-bit", "-b 16"}, {"24-bit", "-b 24"}, {"float", "-e floating-point -b 32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case made by code is checked against its expected texts for the first channel. A sox
        // case is checked against sox at each resolution below.
        if (!c.synth) {
            CAudioDoc* doc = DocWith(c.make(), 44100, SHORT(c.channels));
            ASSERT_TRUE(doc);
            const StatisticsTable table = Measure(doc->GetWave(), CSection(0, doc->GetLength()));
            ASSERT_EQ(table.size(), 9u);
            for (const auto& [row, text] : c.expected) EXPECT_EQ(table[row][1], text) << "row " << row;
            doc->OnCloseDocument();
            continue;
        }
        for (const auto& [resolution, options] : resolutions) {
            SCOPED_TRACE(resolution);
            const std::string path = Path("case.wav");
            // With -n as input, sox writes a new file at 44100 Hz whose contents are made by the
            // case's synth effect at the chosen sample encoding.
            testcommon::CommandOutput("sox -n -r 44100 -c " + std::to_string(c.channels) + " " + options + " '" + path + "' " + c.synth, true);
            CAudioDoc* doc = OpenDoc(path);
            ASSERT_TRUE(doc) << "the file sox made did not open";
            const StatisticsTable table = Measure(doc->GetWave(), CSection(0, doc->GetLength()));
            ExpectAgreesWithSox(table, path, c.channels);
            doc->OnCloseDocument();
        }
    }
}

// The header names depend only on the channel count: mono and stereo and six channels get position
// names, while four and ten get numbered ones.
TEST_F(StatisticsTest, HeaderNamesTheChannelsAndKeepsValuesForAnyCount) {
    struct Case {
        int channels;
        std::vector<std::string> header;
    } cases[] = {
        {1, {"Wert", "Vorne mitte"}},
        {2, {"Wert", "Vorne links", "Vorne rechts"}},
        {4, {"Wert", "Kanal 1", "Kanal 2", "Kanal 3", "Kanal 4"}},
        {6, {"Wert", "Vorne links", "Vorne rechts", "Vorne mitte", "Tieftoneffekte (LFE)", "Hinten links",
             "Hinten rechts"}},
        {10, {"Wert", "Kanal 1", "Kanal 2", "Kanal 3", "Kanal 4", "Kanal 5", "Kanal 6", "Kanal 7", "Kanal 8", "Kanal 9",
              "Kanal 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // Channel k holds the constant (k + 1) / 20.
        std::vector<float> samples(std::size_t(100 * c.channels));
        // Samples are interleaved, so sample i belongs to channel i % channels. Channel k
        // therefore holds (k + 1) / 20 in every frame, e.g. 0.05, 0.10 and 0.15 for three
        // channels.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % std::size_t(c.channels) + 1) / 20.0f;
        const StatisticsTable table = Measure(dochar::MakeAudio(samples, 8000, SHORT(c.channels)), CSection(0, 100));
        ASSERT_EQ(table.size(), 9u);
        EXPECT_EQ(table[kHeader], c.header);
        // Every value row must be exactly as wide as the header, whatever the channel count.
        for (std::size_t row = 1; row < table.size(); ++row) EXPECT_EQ(table[row].size(), c.header.size());
        char dc[32];
        // The last channel's constant is channels / 20, so its DC is that value in percent. For
        // six channels that is 0.3 and "30.000 %". It is computed through float, as the sample
        // was.
        std::snprintf(dc, sizeof dc, "%.3f %%", double(float(c.channels) / 20.0f) * 100);
        EXPECT_EQ(table[kDc].back(), dc) << "the last channel keeps its own value";
    }
}

TEST_F(StatisticsTest, AudioThatCannotBeReadLeavesOnlyTheHeader) {
    // One case fails already on opening. The other fails on the second read, after some data has
    // arrived.
    for (auto [failOpen, failingRead] : {std::pair{true, 0}, std::pair{false, 2}}) {
        SCOPED_TRACE(failOpen ? "open" : "second read");
        CComPtr<FailingAudio> audio = MakeComObject<FailingAudio>(failOpen, failingRead);
        StatisticsTable table;
        CStatisticsTask task(audio->GetUnknown(), &table, CSection(0, 200000));
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
        EXPECT_TRUE(FAILED(task.GetResult()));
        // On a failed read the table keeps only its header row and no value rows.
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0], (std::vector<std::string>{"Wert", "Vorne links", "Vorne rechts"}));
    }
}

TEST_F(StatisticsTest, ThreeHoursAgreeWithSoxAndGiveANoiseEstimate) {
    const std::string path = Path("three-hours.wav");
    // Ten seconds (whole periods) repeated: sox synthesises three hours only slowly.
    const std::string piece = Path("ten-seconds.wav");
    testcommon::CommandOutput("sox -n -r 8000 -c 1 -b 16 '" + piece + "' synth 10 sine 440 vol 0.5", true);
    // repeat 1079 adds 1079 copies to the original, giving 1080 × 10 s = 10800 s = three hours. At
    // 8000 Hz a 10 s piece of 440 Hz holds 4400 whole periods, so the copies join without a break.
    testcommon::CommandOutput("sox '" + piece + "' '" + path + "' repeat 1079", true);
    CAudioDoc* doc = OpenDoc(path);
    ASSERT_TRUE(doc);
    // 3 × 3600 × 8000 = 86,400,000 frames.
    ASSERT_EQ(doc->GetLength(), 3LL * 3600 * 8000);
    const StatisticsTable table = Measure(doc->GetWave(), CSection(0, doc->GetLength()));
    ExpectAgreesWithSox(table, path, 1);
    // A 440 Hz sine crosses zero 880 times a second.
    EXPECT_NEAR(Number(table[kCrossingRate][1]), 880.0, 0.5);
    EXPECT_GT(std::strtoll(table[kCrossings][1].c_str(), nullptr, 10), 4294967295LL / 1000)
        << "the count is a 64-bit number";

    CNoiseAnalysisTask estimate(doc->GetWave(), CSection(0, doc->GetLength()), true);
    ASSERT_TRUE(testcommon::StartAndRunToEnd(estimate, std::chrono::minutes(5)));
    EXPECT_EQ(estimate.GetResult(), S_OK);
    // The estimate spreads 5000 frames evenly, so the hop is 86,400,000 / 5000 = 17280 frames.
    EXPECT_EQ(estimate.Hop(), doc->GetLength() / 5000);
    EXPECT_EQ(estimate.FrameCount(), 5000);
    doc->OnCloseDocument();
}

// A wave of silence pieces (no samples stored) with a tone placed past 2^32 frames.
CComPtr<IEditableWave> ToneFarOut(const std::vector<float>& tone, std::int64_t at, LONG rate) {
    // The wave is returned as null if either object cannot be created.
    CComPtr<IEditableWave> wave;
    wave.CoCreateInstance(CLSID_EditableWave);
    CComPtr<ISilenceSource> silence;
    silence.CoCreateInstance(CLSID_SilenceSource);
    if (!wave || !silence) return nullptr;
    silence->Init(at + 1000, rate, 1);
    CComQIPtr<IWaveData> quiet(silence);
    // The silence spans at + 1000 frames, and the tone inserted at `at` then occupies [at, at +
    // tone length). The wave stores no samples before it.
    wave->Assign(quiet, 0, at + 1000);
    CComPtr<IWaveData> audio = dochar::MakeAudio(tone, rate, 1);
    wave->Insert(at, audio, 0, LONGLONG(tone.size()));
    return wave;
}

TEST_F(StatisticsTest, SectionPastTwoToThe32GivesTheValuesOfTheSameToneAtZero) {
    const LONG rate = 44100;
    std::vector<float> tone = Sine(50000, 1000, rate, 0.5f);
    // 0.75 is above the sine's amplitude of 0.5, so the maximum sits at offset 12345 alone.
    tone[12345] = 0.75f;  // one clear maximum
    const std::int64_t at = (std::int64_t(1) << 32) + 777;
    CComPtr<IEditableWave> far = ToneFarOut(tone, at, rate);
    ASSERT_TRUE(far);
    const StatisticsTable there = Measure(far, CSection(at, at + 50000));
    const StatisticsTable here = Measure(dochar::MakeAudio(tone, rate, 1), CSection(0, 50000));
    ASSERT_EQ(there.size(), 9u);
    ASSERT_EQ(here.size(), 9u);
    // Every value row must match the same tone measured at frame 0. Only the positions shift, by
    // `at`.
    for (Row row : {kRms, kMaximum, kMinimum, kDc, kCrossings, kCrossingRate}) EXPECT_EQ(there[row], here[row]) << row;
    EXPECT_EQ(here[kMaximumAt][1], TimeText(12345, rate));
    EXPECT_EQ(there[kMaximumAt][1], TimeText(at + 12345, rate));
    EXPECT_EQ(there[kMaximumAt][1], "27:03:11:846") << "past 2^32 frames at 44.1 kHz";
}

TEST_F(StatisticsTest, CommandShowsTheTableUnlessCancelled) {
    CAudioDoc* doc = DocWith(Sine(44100, 100, 44100, 0.5f), 44100, 1);
    CWaveView* view = ViewOf(doc);
    // An empty selection disables the command. A one-second selection enables it.
    view->SetSelection(CSection(0, 0));
    EXPECT_FALSE(Enabled(view, ID_EDIT_STATISTICS));
    view->SetSelection(CSection(0, 44100));
    ASSERT_TRUE(Enabled(view, ID_EDIT_STATISTICS));

    std::vector<std::vector<std::string>> shown;
    std::vector<int> formats;
    // The answer creates the dialog modelessly to read its list. It records the column headings
    // and formats as the first entry, then each item's label and first-channel text, and returns
    // IDOK in place of the modal run.
    prompt.AnswerModal([&](CDialog& d) {
        auto& dialog = dynamic_cast<CStatisticsDlg&>(d);
        if (!dialog.Create(CStatisticsDlg::IDD, nullptr)) return -1;
        CListCtrl& list = dialog.List();
        std::vector<std::string> titles;
        for (int c = 0; c < list.GetColumnCount(); ++c) {
            titles.push_back(list.GetColumnHeading(c));
            formats.push_back(list.GetColumnFormat(c));
        }
        shown.push_back(titles);
        for (int i = 0; i < list.GetItemCount(); ++i)
            shown.push_back({list.GetItemText(i, 0), list.GetItemText(i, 1)});
        dialog.DestroyWindow();
        return IDOK;
    });
    Run(view, ID_EDIT_STATISTICS);
    // No queued answer is left, so the statistics dialog was shown.
    EXPECT_EQ(prompt.Remaining(), 0u);
    // The headings plus eight items give nine entries, matching the task's table.
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Wert", "Vorne mitte"}));
    EXPECT_EQ(formats, (std::vector<int>{LVCFMT_LEFT, LVCFMT_RIGHT})) << "the numbers line up on the right";
    // A 0.5 sine at 100 Hz: 20·log10(0.5/√2) = -9.03 dB.
    EXPECT_EQ(shown[1], (std::vector<std::string>{"RMS-Pegel", "-9.03 dB"}));
    EXPECT_EQ(shown[8][0], "Nulldurchgangsrate");

    // Cancelled in the progress dialog: no statistics dialog.
    prompt.cancelProgress = true;
    prompt.AnswerModal(IDOK);
    Run(view, ID_EDIT_STATISTICS);
    // The queued IDOK is still unused, so no statistics dialog was shown after the cancel.
    EXPECT_EQ(prompt.Remaining(), 1u) << "the statistics dialog came after a cancel";
}

}  // namespace
}  // namespace statisticstest
