// GetPeaks against brute force over the samples, for several piece layouts.
#include <random>

#include "EngineTestUtil.h"

using namespace enginetest;

namespace {

std::vector<float> Noise(std::mt19937& rng, LONGLONG frames, int channels, float scale) {
    std::vector<float> v(size_t(frames) * channels);
    for (float& x : v) x = std::uniform_real_distribution<float>(-scale, scale)(rng);
    return v;
}

// Rising in the first channel and falling in the second, so every block's extremes
// sit at its edges and a block boundary off by one frame shows.
std::vector<float> Ramps(LONGLONG frames, float from, float to) {
    std::vector<float> v(size_t(frames) * 2);
    for (LONGLONG f = 0; f < frames; ++f) {
        v[size_t(2 * f)] = from + (to - from) * float(f) / float(frames);
        v[size_t(2 * f + 1)] = -v[size_t(2 * f)];
    }
    return v;
}

// A stored wave whose blocks change encoding half-way, so it has a partial block and
// a partial level-1 bucket in the middle.
CComPtr<IWaveData> MixedBlocks(std::mt19937& rng, LONGLONG frames) {
    auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    sink->SetFormat(44100, 2);
    sink->Open();
    CSafeArray a = FloatBlock(Noise(rng, frames / 2 + 77, 2, 0.9f));
    sink->Write(a);
    storage->SetSampleFormat(16, 1);
    CSafeArray b = FloatBlock(Noise(rng, frames - frames / 2 - 77, 2, 0.3f));
    sink->Write(b);
    sink->Close();
    CComPtr<IWaveData> w;
    storage->GetWave(&w);
    return w;
}

class Peaks : public ::testing::TestWithParam<int> {
protected:
    // Layouts: one stored wave; the same with cuts; silence and other sources spliced in.
    CComPtr<IEditableWave> Layout(std::mt19937& rng) {
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> big = Stored(Ramps(300000, -1.0f, 1.0f), 44100, 2);
        EXPECT_EQ(wave->Assign(big, 0, 300000), S_OK);
        if (GetParam() >= 1) {
            wave->Remove(1000, 70000);
            wave->Remove(150000, 150001);
        }
        if (GetParam() >= 2) {
            auto silence = Create<ISilenceSource>(CLSID_SilenceSource);
            silence->Init(5000, 44100, 2);
            wave->Insert(100, silence, 0, 5000);
            CComPtr<IWaveData> quiet = Stored(Ramps(90000, 0.01f, -0.01f), 44100, 2);
            wave->Insert(200000, quiet, 333, 80000);
            wave->Insert(7, MixedBlocks(rng, 140000), 0, 140000);
        }
        return wave;
    }
};

TEST_P(Peaks, EveryBlockEqualsTheMinimumAndMaximumOfItsFrames) {
    std::mt19937 rng(unsigned(GetParam()) + 11);
    CComPtr<IEditableWave> wave = Layout(rng);
    const LONGLONG length = LengthOf(wave);
    // Edges next to the 256- and 65536-frame summaries, then random ranges.
    std::vector<std::tuple<LONGLONG, LONGLONG, LONGLONG>> ranges;
    for (LONGLONG a : {0, 1, 255, 256, 257, 65535, 65536, 65537})
        for (LONGLONG d : {-257, -256, -255, -1, 0, 1, 255, 256, 257}) ranges.emplace_back(a, 2 * 65536 + d, 1);
    // Blocks narrower than a summary bucket across piece, stored-block and bucket edges,
    // down to one frame and to fewer frames than blocks; 256 frames each is the first
    // width read through the summaries again. The last start has blocks end one frame
    // past the audio.
    for (LONGLONG a : {LONGLONG(0), LONGLONG(97), LONGLONG(5090), LONGLONG(65530), LONGLONG(139990), length - 299})
        for (auto [span, n] : {std::pair<LONGLONG, LONGLONG>{300, 300}, {300, 1000}, {12700, 100}, {25500, 100},
                               {25600, 100}, {2 * 65536 + 5, 1033}})
            ranges.emplace_back(a, a + span, n);
    for (int round = 0; round < 40; ++round) {
        const LONGLONG start = std::uniform_int_distribution<LONGLONG>(0, length)(rng);
        const LONGLONG end = std::uniform_int_distribution<LONGLONG>(start, length + 1000)(rng);
        const LONGLONG blocks[] = {1, 3, 100, 2000};
        ranges.emplace_back(start, end, blocks[round % 4]);
    }
    for (auto [start, end, n] : ranges) {
        CSafeArray peaks(VT_R4, ULONG(n * 4));
        ASSERT_EQ(wave->GetPeaks(start, end, peaks), S_OK);
        const LONGLONG span = end - start;
        const std::vector<float> frames = ReadFrames(wave, start, span + 1);  // a block has at least one frame
        for (LONGLONG i = 0; i < n; ++i) {
            const LONGLONG a = span * i / n, b = std::max(a + 1, span * (i + 1) / n);
            for (int c = 0; c < 2; ++c) {
                float mn = INFINITY, mx = -INFINITY;
                for (LONGLONG f = a; f < b; ++f) {
                    mn = std::min(mn, frames[size_t(f * 2 + c)]);
                    mx = std::max(mx, frames[size_t(f * 2 + c)]);
                }
                ASSERT_EQ(peaks.data<float>()[(i * 2 + c) * 2], mn) << "range " << start << ".." << end << " block " << i;
                ASSERT_EQ(peaks.data<float>()[(i * 2 + c) * 2 + 1], mx) << "range " << start << ".." << end << " block " << i;
            }
        }
    }
}

TEST_P(Peaks, TrackDetectionReadsTenMillisecondBlocksInChunksOf256) {
    std::mt19937 rng(unsigned(GetParam()) + 99);
    CComPtr<IEditableWave> wave = Layout(rng);
    const LONGLONG B = 441, N = LengthOf(wave) / B;
    const std::vector<float> all = ReadAll(wave);
    CSafeArray peaks(VT_R4, 256 * 2 * 2);
    for (LONGLONG first = 0; first < N; first += 256) {
        const LONGLONG chunk = std::min<LONGLONG>(256, N - first);
        if (chunk < 256) {
            SAFEARRAYBOUND smaller{ULONG(chunk * 4), 0};
            ASSERT_EQ(SafeArrayRedim(peaks, &smaller), S_OK);
        }
        ASSERT_EQ(wave->GetPeaks(first * B, (first + chunk) * B, peaks), S_OK);
        for (LONGLONG k = 0; k < chunk; ++k) {
            float level = 0, got = 0;
            for (LONGLONG f = (first + k) * B; f < (first + k + 1) * B; ++f)
                level = std::max({level, std::abs(all[size_t(2 * f)]), std::abs(all[size_t(2 * f + 1)])});
            for (int c = 0; c < 2; ++c)
                got = std::max({got, -peaks.data<float>()[(k * 2 + c) * 2], peaks.data<float>()[(k * 2 + c) * 2 + 1]});
            ASSERT_EQ(got, level) << "block " << first + k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Peaks, ::testing::Values(0, 1, 2));

// A stored wave whose summary outgrows its first buffer and is moved and grown several
// times while it is written (16 400 buckets of 256 frames): every bucket still holds its
// own frames' extremes.
TEST(PeaksLong, EveryBucketOfALongWaveHoldsItsFramesExtremes) {
    constexpr LONGLONG kFrames = 4200000;
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    ASSERT_EQ(wave->Assign(Stored(Ramps(kFrames, -1.0f, 1.0f), 44100, 2), 0, kFrames), S_OK);
    constexpr LONGLONG kBuckets = (kFrames + 255) / 256;
    CSafeArray peaks(VT_R4, ULONG(kBuckets * 4));
    ASSERT_EQ(wave->GetPeaks(0, kBuckets * 256, peaks), S_OK);
    const std::vector<float> frames = ReadFrames(wave, 0, kFrames);
    for (LONGLONG b = 0; b < kBuckets; ++b)
        for (int c = 0; c < 2; ++c) {
            float mn = INFINITY, mx = -INFINITY;
            for (LONGLONG f = b * 256; f < std::min(kFrames, (b + 1) * 256); ++f) {
                mn = std::min(mn, frames[size_t(f * 2 + c)]);
                mx = std::max(mx, frames[size_t(f * 2 + c)]);
            }
            if (b == kBuckets - 1) mn = std::min(mn, 0.0f), mx = std::max(mx, 0.0f);  // past the end counts as 0.0
            ASSERT_EQ(peaks.data<float>()[(b * 2 + c) * 2], mn) << "bucket " << b;
            ASSERT_EQ(peaks.data<float>()[(b * 2 + c) * 2 + 1], mx) << "bucket " << b;
        }
}

TEST(PeaksInput, RefusesWhatItCannotFill) {
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    wave->Assign(Stored(std::vector<float>(200, 0.5f), 44100, 2), 0, 100);
    CSafeArray ok(VT_R4, 8), odd(VT_R4, 6), ints(VT_I4, 8), none(VT_R4, 0);
    EXPECT_EQ(wave->GetPeaks(0, 100, nullptr), E_POINTER);
    EXPECT_EQ(wave->GetPeaks(0, 100, ints), E_INVALIDARG);
    EXPECT_EQ(wave->GetPeaks(0, 100, odd), E_INVALIDARG);
    EXPECT_EQ(wave->GetPeaks(0, 100, none), E_INVALIDARG);  // no pixel to fill
    EXPECT_EQ(wave->GetPeaks(-1, 100, ok), E_INVALIDARG);
    EXPECT_EQ(wave->GetPeaks(50, 10, ok), E_INVALIDARG);
    ASSERT_EQ(wave->GetPeaks(60, 160, ok), S_OK);  // frames past the end count as 0.0
    EXPECT_EQ(std::vector<float>(ok.data<float>(), ok.data<float>() + 8),
              (std::vector<float>{0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

}  // namespace
