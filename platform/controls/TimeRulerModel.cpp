/*
 * Picks tick spacings for a ruler and lays out the ticks. CandidateSteps lists, smallest first,
 * the exact fractional frame steps for each time format. MakeScale takes as the major step the
 * first labelled step wide enough for a label. It takes as the minor step the first finer one at
 * least 6 pixels apart, then generates both tick series and merges them in frame order. Products
 * of frames and step fractions are worked in 128-bit integers so that large frame counts do not
 * overflow.
 */
#include "platform/controls/TimeRulerModel.h"

#include <algorithm>
#include <numeric>

namespace timeruler {

namespace {

__extension__ typedef __int128 i128;

// Rounds the quotient up. Truncation already rounds up for negative results, so only same-sign
// operands with a remainder step up: 7/2 gives 4 and -7/2 gives -3.
std::int64_t CeilDiv(i128 a, i128 b) {
    i128 q = a / b;
    if (a % b != 0 && ((a < 0) == (b < 0))) ++q;
    return static_cast<std::int64_t>(q);
}

// Reduces the fraction by its gcd, so 88200/1000 becomes 441/5.
Step Make(std::int64_t num, std::int64_t den) {
    const std::int64_t g = std::gcd(num, den);
    return g > 1 ? Step{num / g, den / g} : Step{num, den};
}

// Steps counted in a unit of `unitNum / unitDen` frames.
void AddUnits(std::vector<Step>& out, std::initializer_list<std::int64_t> counts, std::int64_t unitNum,
              std::int64_t unitDen) {
    for (std::int64_t c : counts) out.push_back(Make(c * unitNum, unitDen));
}

// Whole sample frames below the first step of a format, for deep zoom.
void AddFrameSteps(std::vector<Step>& out, double below) {
    // These steps are unlabelled and added only below the format's smallest unit. At 44100 Hz one
    // millisecond is 44.1 frames, so 1, 2, 5, 10 and 20 are added.
    for (std::int64_t n : {1, 2, 5, 10, 20, 50, 100, 200, 500})
        if (double(n) < below) out.push_back(Step{n, 1, false});
}

bool Divides(const Step& small, const Step& big) {
    // big / small is a whole number: big.num·small.den divisible by big.den·small.num.
    const i128 a = i128(big.num) * small.den, b = i128(big.den) * small.num;
    return b != 0 && a % b == 0;
}

}  // namespace

std::vector<Step> CandidateSteps(const Format& f) {
    const std::int64_t rate = std::max<std::int64_t>(f.sampleRate, 1);
    std::vector<Step> steps;
    switch (f.mode) {
    case kBarsBeats: {
        const std::int64_t spb = std::max<std::int64_t>(f.samplesPerBeat, 1);
        const std::int64_t bpb = std::max<std::int64_t>(f.beatsPerBar, 1);
        AddFrameSteps(steps, double(spb) / 1000.0);
        // Thousandths of a beat, then beats, then bars.
        AddUnits(steps, {1, 2, 5, 10, 25, 50, 125, 250, 500, 1000}, spb, 1000);
        // A half-bar step is added only for even bar lengths above 2, for example 2 beats in a
        // 4-beat bar.
        if (bpb % 2 == 0 && bpb > 2) AddUnits(steps, {2}, spb, 1);
        for (std::int64_t bars : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536})
            steps.push_back(Make(bars * bpb * spb, 1));
        break;
    }
    case kSmpte25:
        AddFrameSteps(steps, double(rate) / 25.0);
        // Video frames (1/25 s), seconds, minutes, hours.
        AddUnits(steps, {1, 5, 25, 50, 125, 250, 375, 750, 1500, 3000, 7500, 15000, 22500, 45000, 90000, 180000,
                         450000, 900000, 2160000},
                 rate, 25);
        break;
    case kFrameIndex:
        for (std::int64_t decade = 1; decade <= std::int64_t(1e17); decade *= 10)
            for (std::int64_t m : {1, 2, 5}) steps.push_back(Step{m * decade, 1});
        break;
    default:
        // Milliseconds, seconds, minutes, hours.
        AddFrameSteps(steps, double(rate) / 1000.0);
        AddUnits(steps,
                 {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000,
                  600000, 900000, 1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000, 172800000,
                  432000000, 864000000},
                 rate, 1000);
        break;
    }
    return steps;
}

std::string Label(const Format& f, std::int64_t frame) {
    return timeformat::Format({f.mode, f.sampleRate, f.beatsPerBar, f.samplesPerBeat}, frame).value_or(std::string());
}

Scale MakeScale(const Format& f, wavedisplay::FrameRange view, int width, int charWidth) {
    Scale s;
    if (width <= 0 || view.Empty()) return s;
    const wavedisplay::TimeAxis axis(view, width);
    const double fpp = axis.FramesPerPixel();
    const std::vector<Step> steps = CandidateSteps(f);
    if (steps.empty()) return s;
    // The widest label in view decides the spacing.
    const std::size_t chars = std::max(Label(f, view.end).size(), Label(f, view.start).size());
    const double labelPixels = double(chars) * charWidth + 14.0;
    // If no labelled step is wide enough, the largest candidate is used.
    std::size_t majorIndex = steps.size() - 1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].labelled) continue;
        if (steps[i].Frames() / fpp >= labelPixels) {
            majorIndex = i;
            break;
        }
    }
    s.major = steps[majorIndex];
    s.minor = s.major;
    for (std::size_t i = 0; i < majorIndex; ++i) {
        // Frame marks need not divide the major step; the format's own units do.
        if (steps[i].Frames() / fpp >= 6.0 && (!steps[i].labelled || Divides(steps[i], s.major))) {
            s.minor = steps[i];
            break;
        }
    }
    auto ticksOf = [&](const Step& step, bool major) {
        std::vector<Tick> out;
        // k starts at the first step index at or after view.start. For step 441/10 and start 100,
        // k is 3 and the frame is ceil(132.3), which is 133.
        for (std::int64_t k = CeilDiv(i128(view.start) * step.den, step.num);; ++k) {
            const std::int64_t frame = CeilDiv(i128(k) * step.num, step.den);
            // Each series holds at most width + 3 ticks, which bounds the loop when a step is
            // finer than a pixel.
            if (frame >= view.end || out.size() > std::size_t(width) + 2) break;
            Tick t;
            t.frame = frame;
            t.pixel = axis.PixelOf(frame);
            t.major = major;
            if (major) t.label = Label(f, frame);
            out.push_back(std::move(t));
        }
        return out;
    };
    s.ticks = ticksOf(s.major, true);
    if (s.minor.num != s.major.num || s.minor.den != s.major.den) {
        std::vector<Tick> merged;
        std::vector<Tick> minor = ticksOf(s.minor, false);
        std::size_t j = 0;
        for (Tick& m : minor) {
            while (j < s.ticks.size() && s.ticks[j].frame < m.frame) merged.push_back(std::move(s.ticks[j++]));
            if (j < s.ticks.size() && s.ticks[j].frame == m.frame) continue;  // the major tick stands there
            merged.push_back(std::move(m));
        }
        while (j < s.ticks.size()) merged.push_back(std::move(s.ticks[j++]));
        s.ticks = std::move(merged);
    }
    return s;
}

}  // namespace timeruler
