// Noise analysis: the averaged and the estimated profile on generated tones, the hop
// for short and long sections, the channel mask, what a failed run leaves (nothing,
// and a message that says why), the notice and its setting, the hand-over to an
// effect, and the view's commands 1602 and 32868.
#include <algorithm>
#include <random>

#include "MeasureSupport.h"
#include "tests/common/ThreadWait.h"
#include "tests/effects/KeptSignals.h"
#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "editor/ApplyTransformDlg.h"
#include "processing/NoiseAnalysisTask.h"

namespace noiseanalysistest {
namespace {

using namespace measuretest;

constexpr LONG kRate = 44100;
constexpr double kBinHz = double(kRate) / kNoiseFrame;
// A full-scale sine at a bin centre through the Hamming window and the 1/√N transform.
const double kPeak = kNoiseFrame * 0.54 / 2 / std::sqrt(double(kNoiseFrame));
const float kG = float(1.0 / (std::sqrt(1024.0) * double(0.54f)));

std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> out;
    for (std::size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

struct Outcome {
    std::vector<float> profile;
    std::int64_t frames, hop;
    HRESULT result;
};

Outcome Analyse(IUnknown* audio, const CSection& section, bool estimate) {
    CNoiseAnalysisTask task(audio, section, estimate);
    EXPECT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
    return {task.Profile(), task.FrameCount(), task.Hop(), task.GetResult()};
}

// A wave of silence pieces: long sections without samples stored.
CComPtr<IWaveData> SilenceOf(std::int64_t frames, LONG rate) {
    CComPtr<ISilenceSource> silence;
    silence.CoCreateInstance(CLSID_SilenceSource);
    if (!silence) return nullptr;
    silence->Init(frames, rate, 1);
    return CComPtr<IWaveData>(CComQIPtr<IWaveData>(silence).p);
}

class NoiseAnalysisTest : public MeasureTest {
protected:
    // Runs the document's task to its end as the view's timer does.
    void FinishTask(CAudioDoc* doc) {
        ASSERT_TRUE(doc->GetTask());
        ASSERT_TRUE(testcommon::FinishDocumentTask(*doc, std::chrono::minutes(5)));
    }
};

TEST_F(NoiseAnalysisTest, AveragedProfileOfASineAtABinCentre) {
    // The last frames reach past the section's end into the audio that follows.
    const Outcome o =
        Analyse(dochar::MakeAudio(Sine(2 * kRate, 100 * kBinHz, kRate), kRate, 1), CSection(0, kRate), false);
    EXPECT_EQ(o.result, S_OK);
    ASSERT_EQ(o.profile.size(), std::size_t(kNoiseBins));
    EXPECT_NEAR(o.profile[100], kPeak, 0.05);
    EXPECT_NEAR(kPeak, 12.2, 0.05);
    for (int k : {90, 95, 105, 110}) EXPECT_LT(o.profile[std::size_t(k)], kPeak / 100) << k;
}

TEST_F(NoiseAnalysisTest, EstimateHopsAndFloors) {
    // Silence lies below the histogram: the floor is its lowest slot.
    const double silenceFloor = 1e-7 / kG;
    const std::vector<float> loud = Sine(11 * kRate, 100 * kBinHz, kRate);
    struct Case {
        const char* name;
        CComPtr<IWaveData> audio;
        std::int64_t length;
        std::int64_t hop, frames;
        int bin;
        double floor, within;  // the estimate at `bin`, and by what factor it may differ
    } cases[] = {
        {"10 s of silence", SilenceOf(10 * kRate, kRate), 10 * kRate, 1024, 431, 500, silenceFloor, 2},
        {"3 h of silence", SilenceOf(3LL * 3600 * kRate, kRate), 3LL * 3600 * kRate, 3LL * 3600 * kRate / 5000, 5000,
         500, silenceFloor, 2},
        // A held full-scale tone on both channels is no noise, however steady.
        {"10 s of a loud stereo sine", dochar::MakeAudio(Interleave(loud, loud), kRate, 2), 10 * kRate, 1024, 431, 100,
         silenceFloor, 1e4},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.audio);
        const Outcome o = Analyse(c.audio, CSection(0, c.length), true);
        EXPECT_EQ(o.result, S_OK);
        EXPECT_EQ(o.hop, c.hop);
        EXPECT_EQ(o.frames, c.frames);
        EXPECT_LT(o.profile[std::size_t(c.bin)], c.floor * c.within);
        EXPECT_GT(o.profile[std::size_t(c.bin)], c.floor / c.within);
    }
}

// White noise's estimate is its mean magnitude per bin, on the averaged profile's scale
// (the mean of the channels). Over a held tone it stays far below the tone; away from the
// tone's window leakage it is the noise's again.
TEST_F(NoiseAnalysisTest, EstimateOfWhiteNoiseMatchesItsAverage) {
    std::mt19937 rng(7);
    std::normal_distribution<double> white(0, 0.01);
    std::vector<float> stereo(std::size_t(8 * kRate));
    for (float& x : stereo) x = float(white(rng));
    std::vector<float> toned = stereo;
    const float amplitude = 0.4f;
    for (std::size_t i = 0; i < toned.size(); ++i)
        toned[i] += float(amplitude * std::sin(2 * M_PI * 46 * kBinHz * double(i / 2) / kRate));
    const Outcome averaged = Analyse(dochar::MakeAudio(stereo, kRate, 2), CSection(0, 4 * kRate), false);
    const Outcome noise = Analyse(dochar::MakeAudio(stereo, kRate, 2), CSection(0, 4 * kRate), true);
    const Outcome tone = Analyse(dochar::MakeAudio(toned, kRate, 2), CSection(0, 4 * kRate), true);
    auto db = [&](const Outcome& o, int k) {
        return 20 * std::log10(o.profile[std::size_t(k)] / averaged.profile[std::size_t(k)]);
    };
    for (int k : {5, 46, 100, 500, 900, 1020}) EXPECT_NEAR(db(noise, k), 0, 1.5) << "bin " << k;
    for (int k : {300, 500, 900}) EXPECT_NEAR(db(tone, k), 0, 1.5) << "bin " << k << " with the tone";
    EXPECT_LT(20 * std::log10(tone.profile[46] / (amplitude * kPeak)), -30) << "the tone taken for noise";
}

TEST_F(NoiseAnalysisTest, ChannelMaskChoosesTheAveragedChannelsOnly) {
    const std::vector<float> stereo =
        Interleave(Sine(2 * kRate, 100 * kBinHz, kRate), Sine(2 * kRate, 300 * kBinHz, kRate));
    CAudioDoc* doc = DocWith(stereo, kRate, 2);
    ASSERT_TRUE(doc);
    auto run = [&](LONG mask, bool estimate) {
        CNoiseAnalysisTask onDoc(CSection(0, kRate), doc, mask, estimate);
        EXPECT_TRUE(testcommon::StartAndRunToEnd(onDoc, std::chrono::minutes(5)));
        return onDoc.Profile();
    };
    const std::vector<float> right = run(2, false);
    EXPECT_NEAR(right[300], kPeak, 0.05);
    EXPECT_LT(right[100], kPeak / 100) << "the left channel took part";
    const std::vector<float> both = run(-1, false);
    EXPECT_NEAR(both[100], kPeak / 2, 0.05);
    EXPECT_NEAR(both[300], kPeak / 2, 0.05);
    EXPECT_EQ(run(2, true), run(-1, true)) << "the estimate sums every channel";
    EXPECT_FALSE(doc->HasNoiseProfile()) << "no task of the document stored anything";
}

TEST_F(NoiseAnalysisTest, FailedRunsStoreNothingAndSayWhy) {
    // Without a document: the caller learns of it and hands nothing over.
    CComPtr<FailingAudio> unreadable = MakeComObject<FailingAudio>(true, 0);
    CComPtr<IAudioTransform> effect;
    ASSERT_EQ(effect.CoCreateInstance(CLSID_Quietra), S_OK);
    for (bool estimate : {false, true}) {
        SCOPED_TRACE(estimate);
        CNoiseAnalysisTask task(unreadable->GetUnknown(), CSection(0, 100000), estimate);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
        EXPECT_TRUE(FAILED(task.GetResult()));
        EXPECT_EQ(task.GetFailure(), CNoiseAnalysisTask::Failure::CannotRead);
        EXPECT_FALSE(task.ApplyProfile(effect));
    }
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(CComQIPtr<INoiseProfile>(effect)->GetNoiseProfile(&none), S_FALSE);

    // With a document: a section without one whole frame.
    CAudioDoc* doc = DocWith(Sine(kRate, 1000, kRate), kRate, 1);
    CWaveView* view = ViewOf(doc);
    for (UINT command : {1602u, 32868u}) {
        SCOPED_TRACE(command);
        docHost.messages.clear();
        view->SetSelection(CSection(0, kNoiseFrame - 1));
        ASSERT_TRUE(Enabled(view, command));
        Run(view, command);
        ASSERT_NO_FATAL_FAILURE(FinishTask(doc));
        host.RunPending();
        EXPECT_EQ(docHost.messages, std::vector<UINT>{24102}) << "one message, the one that says why";
        EXPECT_FALSE(doc->HasNoiseProfile());
        EXPECT_EQ(prompt.Remaining(), 0u);
    }
}

TEST_F(NoiseAnalysisTest, NoticeFollowsItsSettingAndTheProfileIsStoredEitherWay) {
    CAudioDoc* doc = DocWith(Sine(kRate, 1000, kRate, 0.1f), kRate, 1);
    CWaveView* view = ViewOf(doc);
    view->SetSelection(CSection(0, 0));
    EXPECT_FALSE(Enabled(view, 1602));
    view->SetSelection(CSection(0, kRate));
    ASSERT_TRUE(Enabled(view, 1602));
    struct Case {
        const char* name;
        int setting;  // −1: not set
        bool shown;
        bool tick;  // the user ticks "Diese Meldung nicht wieder anzeigen"
        int after;
    } cases[] = {
        {"default: shown, not ticked", -1, true, false, 1},
        {"shown and ticked", 1, true, true, 0},
        {"switched off", 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting >= 0) WriteDocProfileInt("General", "ShowNoiseAnalysisDialog", c.setting);
        bool shown = false;
        if (c.shown)
            prompt.AnswerModal([&](CDialog& d) {
                shown = dynamic_cast<CNoiseAnalysisDlg*>(&d) != nullptr;
                static_cast<CNoiseAnalysisDlg&>(d).m_bDontShowAgain = c.tick;
                return IDOK;
            });
        Run(view, 1602);
        ASSERT_NO_FATAL_FAILURE(FinishTask(doc));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(prompt.Remaining(), 0u);
        EXPECT_TRUE(doc->HasNoiseProfile());
        EXPECT_EQ(GetDocProfileInt("General", "ShowNoiseAnalysisDialog", -1), c.after);
    }
}

// The notice named a menu "Verbesserung" with "Rauschminderung..." that the audio
// window's menu does not have: the menu and command it names lead to the effect that
// takes the profile (Quietra, 1604).
TEST(NoiseAnalysisNotice, NamesAMenuAndCommandOfTheAudioWindow) {
    const DialogTemplate* notice = AppResources().FindDialog(103);
    ASSERT_NE(notice, nullptr);
    std::string menuName, commandName;
    for (const DialogItem& item : notice->items) {
        const std::size_t at = item.text.find("Menü \"");
        if (at == std::string::npos) continue;
        const std::size_t menuEnd = item.text.find('"', at + 7);
        const std::size_t command = item.text.find("Befehl \"", menuEnd);
        ASSERT_NE(command, std::string::npos);
        menuName = item.text.substr(at + 7, menuEnd - at - 7);
        commandName = item.text.substr(command + 8, item.text.find('"', command + 8) - command - 8);
    }
    ASSERT_FALSE(menuName.empty());
    auto plain = [](std::string text) {
        text = text.substr(0, text.find('\t'));
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        return text;
    };
    const MenuResource* menu = AppResources().FindMenu(129);
    ASSERT_NE(menu, nullptr);
    UINT found = 0;
    for (const MenuItem& popup : menu->items)
        if (popup.kind == MenuItem::Kind::Popup && plain(popup.text) == menuName)
            for (const MenuItem& item : popup.items)
                if (item.kind == MenuItem::Kind::Command && plain(item.text) == commandName) found = item.id;
    EXPECT_EQ(found, 1604u) << menuName << " / " << commandName;
}

TEST_F(NoiseAnalysisTest, AutomaticNoiseReductionOpensTheEffectWithTheEstimate) {
    CAudioDoc* doc = DocWith(Sine(kRate, 1000, kRate, 0.1f), kRate, 1);
    CWaveView* view = ViewOf(doc);
    view->SetSelection(CSection(0, kRate));
    ASSERT_TRUE(Enabled(view, 32868));
    bool held = false;
    prompt.AnswerModal([&](CDialog& d) {
        held = dynamic_cast<CApplyTransformDlg*>(&d) != nullptr && doc->HasNoiseProfile();
        return IDCANCEL;
    });
    Run(view, 32868);
    ASSERT_NO_FATAL_FAILURE(FinishTask(doc));
    host.RunPending();
    EXPECT_EQ(prompt.Remaining(), 0u) << "the noise reduction did not open";
    EXPECT_TRUE(held);
}

// Automatische Rauschminderung with the effect's defaults keeps held tones and music at
// their level and takes the noise down.
TEST_F(NoiseAnalysisTest, AutomaticNoiseReductionKeepsTonesAndTakesTheNoise) {
    const std::size_t frames = std::size_t(4 * kRate), from = frames / 4, to = frames * 3 / 4;
    for (const keptsignals::Case& c : keptsignals::kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> input = keptsignals::Make(c, kRate, frames, 2);
        CAudioDoc* doc = DocWith(input, kRate, 2);
        CWaveView* view = ViewOf(doc);
        view->SetSelection(CSection(0, LONGLONG(frames)));
        prompt.AnswerModal(IDOK);
        Run(view, 32868);
        ASSERT_NO_FATAL_FAILURE(FinishTask(doc));
        host.RunPending();
        ASSERT_EQ(prompt.Remaining(), 0u) << "the noise reduction did not open";
        ASSERT_NO_FATAL_FAILURE(FinishTask(doc));
        const std::vector<float> output = dochar::ReadAll(doc->GetWave());
        ASSERT_EQ(output.size(), input.size());
        const keptsignals::Measure before = keptsignals::Take(c, input, kRate, 2, from, to);
        const keptsignals::Measure after = keptsignals::Take(c, output, kRate, 2, from, to);
        EXPECT_NEAR(keptsignals::Db(after.level, before.level), 0, 1);
        if (c.tone && c.noiseDb < 0) EXPECT_LT(keptsignals::Db(after.rest, before.rest), -6);
        doc->OnCloseDocument();
    }
}

TEST_F(NoiseAnalysisTest, ProfileGoesToAnEffectWithANoiseProfileOnly) {
    CNoiseAnalysisTask task(dochar::MakeAudio(Sine(2 * kRate, 100 * kBinHz, kRate), kRate, 1), CSection(0, kRate),
                            false);
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
    CComPtr<IAudioTransform> quietra, volume;
    ASSERT_EQ(quietra.CoCreateInstance(CLSID_Quietra), S_OK);
    ASSERT_EQ(volume.CoCreateInstance(CLSID_Volume), S_OK);
    EXPECT_FALSE(task.ApplyProfile(volume));
    ASSERT_TRUE(task.ApplyProfile(quietra));
    SAFEARRAY* given = nullptr;
    ASSERT_EQ(CComQIPtr<INoiseProfile>(quietra)->GetNoiseProfile(&given), S_OK);
    CSafeArray held;
    held.Attach(given);
    ASSERT_EQ(held.size(), ULONG(kNoiseBins));
    EXPECT_EQ(std::vector<float>(held.data<float>(), held.data<float>() + kNoiseBins), task.Profile());
}

}  // namespace
}  // namespace noiseanalysistest
