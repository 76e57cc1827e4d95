/*
 * Covers three pieces: the growing float ring CAudioQueue, the channel-mixing resampler
 * CAudioResampler, and dsp::RateConverter, which writes into memory the caller supplies. Block and
 * Take move float vectors in and out of one-dimensional VT_R4 SAFEARRAYs. Stream drives a
 * resampler the way a caller would: it writes each block, reads whatever is ready, and ends with
 * Flush. The resampler tests compare streams cut at different block sizes against one another and
 * against the frame count round(frames × out / in). They also check that an impulse lands at its
 * scaled time.
 */
#include "common/AudioResampler.h"
#include "platform/dsp/RateConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Consecutive values from `start` make any reordering or loss visible when whole vectors are
// compared.
std::vector<float> Ramp(int n, float start = 0) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(AudioQueue, GrowsBeforeItWouldBecomeFull) {
    CAudioQueue q;
    EXPECT_EQ(q.Capacity(), 2048);
    const auto data = Ramp(2048);
    q.Write(data.data(), 2048);
    // Growth happens when unread plus incoming would reach the capacity. Here 0 + 2048 ≥ 2048, so
    // the ring doubles before the write instead of filling up.
    EXPECT_EQ(q.Capacity(), 4096);
    EXPECT_EQ(q.WriteCount(), 2048);
}

TEST(AudioQueue, GrowingKeepsTheUnreadInOrder) {
    CAudioQueue q;
    const auto first = Ramp(1500);
    q.Write(first.data(), 1500);
    std::vector<float> out(1000);
    // 500 floats stay unread and the read position sits at 1000, so the next write runs past the
    // end of the ring and wraps.
    q.Read(out.data(), 1000);
    const auto second = Ramp(1600, 1500);
    q.Write(second.data(), 1600);  // wraps, then 500 + 1600 stays below 2048 → no growth
    const auto third = Ramp(100, 3100);
    q.Write(third.data(), 100);    // 2100 + 100 ≥ 2048 → grows
    // After growth the read count is 0 and the write count equals the unread 2200. The grown ring
    // holds the unread floats from its start, unwrapped.
    EXPECT_EQ(q.ReadCount(), 0);
    EXPECT_EQ(q.WriteCount(), 2200);
    std::vector<float> rest(2200);
    q.Read(rest.data(), 2200);
    // The values 1000 to 3199 come back in order across both the wrap and the growth.
    EXPECT_EQ(rest, Ramp(2200, 1000));
}

TEST(AudioQueue, ReadingPastTheUnreadFillsWithZeros) {
    CAudioQueue q;
    const float data[] = {1, 2, 3};
    q.Write(data, 3);
    std::vector<float> out(5, -1.0f);
    // Only 3 floats are unread, so the last two of the 5 requested are written as zeros rather
    // than left at −1.
    q.Read(out.data(), 5);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 0, 0}));
    EXPECT_EQ(q.Unread(), 0);
}

TEST(AudioQueue, WithoutGrowthAnOverflowDropsTheUnread) {
    CAudioQueue q;
    // A grow step of 0 turns growth off, so overflow handling takes over.
    q.SetGrowStep(0);
    const auto a = Ramp(2000);
    q.Write(a.data(), 2000);
    const auto b = Ramp(100, 5000);
    // 2000 + 100 would exceed 2048 with no growth, so the 2000 unread floats are dropped and only
    // the new 100 remain.
    q.Write(b.data(), 100);
    EXPECT_EQ(q.Capacity(), 2048);
    EXPECT_EQ(q.Unread(), 100);
    std::vector<float> out(100);
    q.Read(out.data(), 100);
    EXPECT_EQ(out, b);
    const auto huge = Ramp(5000);
    q.Write(huge.data(), 5000);  // larger than the ring: only the newest floats stay
    // Of a write longer than the ring, capacity minus one floats stay: 2048 − 1 = 2047.
    EXPECT_EQ(q.Unread(), 2047);
}

// The caller owns the returned array and must destroy it.
SAFEARRAY* Block(const std::vector<float>& samples) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, ULONG(samples.size()));
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::copy(samples.begin(), samples.end(), static_cast<float*>(data));
    SafeArrayUnaccessData(a);
    return a;
}

// Takes ownership: the array is destroyed after copying. An empty array skips the data access.
std::vector<float> Take(SAFEARRAY* a) {
    std::vector<float> out(SafeArrayElementCount(a));
    void* data = nullptr;
    if (!out.empty() && SUCCEEDED(SafeArrayAccessData(a, &data))) {
        std::copy_n(static_cast<float*>(data), out.size(), out.begin());
        SafeArrayUnaccessData(a);
    }
    SafeArrayDestroy(a);
    return out;
}

// `blockFloats` counts floats, not frames. Each input block is destroyed by this helper after
// Write, and whatever Read returns is appended before the next block goes in.
std::vector<float> Stream(CAudioResampler& r, const std::vector<float>& input, size_t blockFloats) {
    std::vector<float> out;
    for (size_t at = 0; at < input.size(); at += blockFloats) {
        // The last block is the remainder. For example, 2000 floats in blocks of 1023 go in as
        // 1023 and then 977.
        const size_t n = std::min(blockFloats, input.size() - at);
        SAFEARRAY* block = Block(std::vector<float>(input.begin() + at, input.begin() + at + n));
        r.Write(block);
        SafeArrayDestroy(block);
        SAFEARRAY* result = nullptr;
        r.Read(&result);
        auto part = Take(result);
        out.insert(out.end(), part.begin(), part.end());
    }
    SAFEARRAY* tail = nullptr;
    r.Flush(&tail);
    auto part = Take(tail);
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(AudioResampler, ChannelMatrix) {
    // About 1/√2, the weight for a channel folded into two outputs, or two into one.
    const float h = 0.7071f;
    struct Entry { int i, o; float w; };
    struct Case { short in, out; std::vector<Entry> nonZero; };
    // Each case lists only its non-zero weights as (input, output, weight), and every other cell
    // must be 0. In 6→2, input 3 reaches no output, and inputs 4 and 5 go to left and right at h.
    const Case cases[] = {
        {2, 1, {{0, 0, h}, {1, 0, h}}},
        {1, 2, {{0, 0, 1}, {0, 1, 1}}},
        {1, 6, {{0, 0, 1}, {0, 1, 1}}},
        {6, 2, {{0, 0, 1}, {1, 1, 1}, {2, 0, h}, {2, 1, h}, {4, 0, h}, {5, 1, h}}},
        {8, 2, {{0, 0, 1}, {1, 1, 1}, {2, 0, h}, {2, 1, h}, {4, 0, .5f}, {5, 1, .5f}, {6, 0, .5f}, {7, 1, .5f}}},
        {8, 6, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, h}, {5, 5, h}, {6, 4, h}, {7, 5, h}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << "->" << c.out);
        CAudioResampler r;
        // Equal rates isolate the matrix from rate conversion.
        ASSERT_TRUE(r.Init(44100, 44100, c.in, c.out));
        for (int i = 0; i < c.in; ++i)
            for (int o = 0; o < c.out; ++o) {
                float w = 0;
                for (const Entry& e : c.nonZero) if (e.i == i && e.o == o) w = e.w;
                EXPECT_EQ(r.Matrix(i, o), w) << i << "," << o;
            }
    }
}

TEST(AudioResampler, RefusesMoreThanEightChannelsAndBadRates) {
    CAudioResampler r;
    // More than eight channels on either side, or a zero rate, makes Init fail. Eight channels
    // with different rates are accepted.
    EXPECT_FALSE(r.Init(44100, 44100, 9, 2));
    EXPECT_FALSE(r.Init(44100, 44100, 2, 9));
    EXPECT_FALSE(r.Init(0, 44100, 2, 2));
    EXPECT_TRUE(r.Init(44100, 48000, 8, 8));
}

TEST(AudioResampler, EqualRatesPassEveryFrameAtOnce) {
    CAudioResampler r;
    ASSERT_TRUE(r.Init(44100, 44100, 2, 2));
    SAFEARRAY* block = Block(Ramp(2000));
    r.Write(block);
    SafeArrayDestroy(block);
    SAFEARRAY* result = nullptr;
    r.Read(&result);
    // With equal rates all 1000 stereo frames come out on the first Read, unchanged and without
    // Flush.
    EXPECT_EQ(Take(result), Ramp(2000));
}

TEST(AudioResampler, StereoToMonoAndMonoToStereo) {
    CAudioResampler down;
    ASSERT_TRUE(down.Init(48000, 48000, 2, 1));
    const std::vector<float> stereo{0.25f, 0.5f, -1.0f, 0.3f};
    const auto mono = Stream(down, stereo, stereo.size());
    ASSERT_EQ(mono.size(), 2u);
    // Each mono frame is h·left + h·right. For example, 0.7071·0.25 + 0.7071·0.5 for the first
    // frame.
    EXPECT_EQ(mono[0], 0.7071f * 0.25f + 0.7071f * 0.5f);
    EXPECT_EQ(mono[1], 0.7071f * -1.0f + 0.7071f * 0.3f);

    CAudioResampler up;
    ASSERT_TRUE(up.Init(48000, 48000, 1, 6));
    const auto six = Stream(up, {0.5f}, 1);
    // Mono goes to outputs 0 and 1 only, matching the 1→6 row of the matrix table.
    EXPECT_EQ(six, (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0}));
}

// Interleaved test signal at amplitude 0.5. Channel c starts at 200 + 5c Hz, and the quadratic
// phase term makes the pitch rise slowly, so channels and time positions differ.
std::vector<float> Sweep(int frames, int channels, int rate) {
    std::vector<float> v(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[size_t(i) * channels + c] = 0.5f * float(std::sin(2 * M_PI * (200.0 + 5 * c) * i / rate + 1e-5 * i * i / rate));
    return v;
}

TEST(AudioResampler, BlockSizeDoesNotChangeTheStream) {
    struct Rates { int in, out; } rates[] = {{44100, 44100}, {44100, 48000}, {48000, 44100}, {96000, 44100}};
    const int frames = 70000;
    for (Rates rate : rates) {
        SCOPED_TRACE(testing::Message() << rate.in << "->" << rate.out);
        const auto input = Sweep(frames, 2, rate.in);
        std::vector<float> reference;
        // In floats; 1023 and 3 split frames between blocks.
        for (int blockFloats : {131072, 32768, 1022, 1023, 2, 3}) {
            CAudioResampler r;
            ASSERT_TRUE(r.Init(rate.in, rate.out, 2, 2));
            const auto out = Stream(r, input, size_t(blockFloats));
            // The total is round(frames × out / in). For 44100→48000 that is round(76190.48) =
            // 76190 frames, and for 96000→44100 it is round(32156.25) = 32156.
            EXPECT_EQ(out.size() / 2, size_t(std::llround(double(frames) * rate.out / rate.in))) << blockFloats;
            // The first block size, 131072 floats of the 140000 input, serves as the reference for
            // the smaller sizes.
            if (reference.empty()) { reference = out; continue; }
            ASSERT_EQ(out.size(), reference.size());
            float worst = 0;
            for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - reference[i]));
            // Equal rates must match bit for bit. Converted rates may differ by rounding, up to
            // 1e-6.
            if (rate.in == rate.out) EXPECT_EQ(worst, 0.0f) << blockFloats;
            else EXPECT_LT(worst, 1e-6f) << blockFloats;
        }
    }
}

TEST(AudioResampler, AClickKeepsItsTime) {
    struct Rates { int in, out; } rates[] = {{44100, 48000}, {48000, 44100}, {96000, 44100}};
    for (Rates rate : rates) {
        for (int n : {1000, 33333}) {
            std::vector<float> input(50000, 0.0f);
            // A single-sample click at frame n. The output peak must sit at n × out / in within
            // one frame; for example, 1000 at 44100→48000 gives round(1088.4) = 1088.
            input[n] = 1.0f;
            CAudioResampler r;
            ASSERT_TRUE(r.Init(rate.in, rate.out, 1, 1));
            const auto out = Stream(r, input, 4096);
            const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
            EXPECT_NEAR(double(peak), std::round(double(n) * rate.out / rate.in), 1.0) << rate.in << "->" << rate.out << " at " << n;
        }
    }
}

// Into memory the caller holds, room for exactly OutputRoom frames per block and FlushRoom
// at the end: even one-frame blocks, where the library has more ready than fits, give the
// stream a single block gives, to the exact total.
TEST(RateConverter, StreamsIntoTheCallersMemory) {
    struct Rates { int in, out; } rates[] = {{44100, 44100}, {44100, 48000}, {48000, 44100}, {96000, 44100}};
    const int frames = 30000;
    for (Rates rate : rates) {
        SCOPED_TRACE(testing::Message() << rate.in << "->" << rate.out);
        const auto input = Sweep(frames, 2, rate.in);
        std::vector<float> reference;
        for (size_t block : {size_t(frames), size_t(4096), size_t(17), size_t(1)}) {
            dsp::RateConverter c;
            ASSERT_TRUE(c.Init(rate.in, rate.out, 2));
            // Sized in floats. frames × 4 is room for twice the input frames in stereo, plus slack
            // for the flush.
            std::vector<float> out(size_t(frames) * 4 + 1024);
            size_t at = 0;
            for (size_t done = 0; done < size_t(frames); done += block) {
                // OutputRoom(n) is the number of frames Process needs room for when given n input
                // frames. The buffer must have that much left after `at`.
                const size_t n = std::min(block, size_t(frames) - done), room = c.OutputRoom(n);
                ASSERT_LE((at + room) * 2, out.size());
                size_t produced = 0;
                // Offsets are frames times 2 channels. Process must never report more than the
                // room it was given.
                ASSERT_TRUE(c.Process(input.data() + done * 2, n, out.data() + at * 2, room, produced));
                ASSERT_LE(produced, room);
                at += produced;
            }
            size_t produced = 0;
            // FlushRoom is the room the tail needs; the flushed frames extend the output.
            ASSERT_TRUE(c.Flush(out.data() + at * 2, c.FlushRoom(), produced));
            at += produced;
            out.resize(at * 2);
            // The same total as the resampler: round(frames × out / in), whatever the block size.
            EXPECT_EQ(at, size_t(std::llround(double(frames) * rate.out / rate.in))) << block;
            if (reference.empty()) { reference = out; continue; }
            ASSERT_EQ(out.size(), reference.size()) << block;
            float worst = 0;
            for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - reference[i]));
            // Even one-frame blocks must stay within 1e-6 of the single-block output, for every
            // rate pair including equal rates.
            EXPECT_LT(worst, 1e-6f) << block;
        }
    }
}

TEST(RateConverter, RefusesTooLittleRoomAndTakesNothing) {
    dsp::RateConverter c;
    ASSERT_TRUE(c.Init(44100, 48000, 1));
    const std::vector<float> input(1000, 0.25f);
    std::vector<float> out(2000);
    size_t produced = 7;
    // One frame less than OutputRoom makes Process fail. It sets `produced` from 7 to 0 and takes
    // no input, as InputFrames staying 0 shows.
    EXPECT_FALSE(c.Process(input.data(), input.size(), out.data(), c.OutputRoom(input.size()) - 1, produced));
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(c.InputFrames(), 0u);
    // With exactly OutputRoom all 1000 frames are accepted.
    EXPECT_TRUE(c.Process(input.data(), input.size(), out.data(), c.OutputRoom(input.size()), produced));
    EXPECT_EQ(c.InputFrames(), 1000u);
}

}  // namespace
