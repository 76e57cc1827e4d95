// The pages change parameters on the user-interface thread while a worker processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/effects/EffectRun.h"

namespace {

// One instantiation per effect; the label names the test and appears in failure output.
struct ThreadCase {
    const char* label;
    CLSID clsid;
};

const ThreadCase kThreadCases[] = {
    {"Volume", CLSID_Volume},   {"Equalizer", CLSID_Equalizer}, {"Echo", CLSID_Echo},
    {"Reverb", CLSID_Reverb},   {"Dynamics", CLSID_DynamicsProcessor}, {"Limiter", CLSID_Limiter},
    {"ChannelMix", CLSID_ChannelMix},
};

// Lets GoogleTest print a case by its label rather than by its raw bytes.
void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.label; }

class ParameterFromAnotherThread : public testing::TestWithParam<ThreadCase> {};

// Every value sweeps its range (and presets are selected) while blocks run; the audio
// stays finite and every call succeeds.
TEST_P(ParameterFromAnotherThread, ChangesWhileProcessingKeepTheAudioFinite) {
    CComPtr<IAudioTransform> effect = effect_run::Create(GetParam().clsid);
    ASSERT_EQ(effect->Init(48000, 2), S_OK);
    CComQIPtr<IEffectParameters> params(effect);
    // Both interfaces are used without a null check, so every listed effect must expose parameters
    // and presets.
    CComQIPtr<IStaticFilterPreset> presets(effect);
    LONG count = 0, presetCount = 0;
    ASSERT_EQ(params->GetParameterCount(&count), S_OK);
    ASSERT_EQ(presets->GetPresetCount(&presetCount), S_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Each round sets every parameter to one of seven evenly spaced points, t = round mod 7 over
    // 6; round 3 gives min plus half the range. Then it selects preset round mod count.
    std::thread page([&] {
        for (int round = 0; !stop.load(); ++round) {
            for (LONG i = 0; i < count; ++i) {
                const IEffectParameters::ParamInfo* info = nullptr;
                if (FAILED(params->GetParameterInfo(i, &info))) ++failures;
                const float t = static_cast<float>(round % 7) / 6.0f;
                if (FAILED(params->SetParameter(i, info->minimum + t * (info->maximum - info->minimum)))) ++failures;
            }
            if (presetCount && FAILED(presets->SelectPreset(round % presetCount))) ++failures;
            // Yielding lets the processing thread interleave with the parameter changes.
            std::this_thread::yield();
        }
    });

    const std::vector<float> sine = effect_run::Sine(0.5, 997.0, 48000.0, 2 * 48000);
    bool finite = true;
    // Each pass begins with Reset, so Reset also races with the parameter changes; the passes stop
    // after the first non-finite sample.
    for (int pass = 0; pass < 3 && finite; ++pass) {
        ASSERT_EQ(effect->Reset(), S_OK);
        for (float v : effect_run::RunThrough(effect, sine, 2, 480))
            if (!std::isfinite(v)) finite = false;
    }
    // Stop is set only after all processing, and the join comes before the checks so the failure
    // count is final.
    stop = true;
    page.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(failures.load(), 0);
}

// Names each instantiation after its label, for example
// Effects/ParameterFromAnotherThread.Limiter.
INSTANTIATE_TEST_SUITE_P(Effects, ParameterFromAnotherThread, testing::ValuesIn(kThreadCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
