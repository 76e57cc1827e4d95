/*
 * Builds the ticks of the level ruler's scales without drawing anything. MakeScales lays out one
 * strip per channel, or one horizontal strip between the side margins, and fills each with ticks.
 * Linear, decibel or logarithmic ticks come from the helpers, and each places pixels through the
 * display's ValueScale. Room for labels is shared out in order: the end ticks first, then each
 * helper's ticks in the order they are made. FarFrom removes the label of any major tick that
 * falls within a label's extent of one already placed. The final sort leaves each strip's ticks
 * ascending by pixel.
 */
#include "platform/controls/LevelRulerModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/controls/WaveDisplayModel.h"

namespace levelruler {

namespace {

// The smallest of 1, 2, 5 × 10^k that is at least `x`.
double NiceStep(double x) {
    // Zero or negative input gives 1. Example: x = 0.3 gives decade 0.1, tries 0.1 and 0.2, and
    // returns 0.5; x = 20 returns 20, because the 1e-9 slack keeps an exact 20 from moving on to
    // 50.
    if (x <= 0) return 1;
    const double decade = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= x * (1 - 1e-9)) return m * decade;
    return 10 * decade;
}

// Returns true when no labelled tick lies closer than `distance` pixels; unlabelled ticks never
// block a label.
bool FarFrom(const std::vector<Tick>& ticks, int pixel, int distance) {
    for (const Tick& t : ticks)
        if (!t.label.empty() && std::abs(t.pixel - pixel) < distance) return false;
    return true;
}

void SortTicks(std::vector<Tick>& ticks, bool reversed) {
    std::sort(ticks.begin(), ticks.end(), [](const Tick& a, const Tick& b) { return a.pixel < b.pixel; });
    (void)reversed;
}

void LinearTicks(const Settings& s, const wavedisplay::ValueScale& scale, double lo, double hi, int length,
                 int extent, std::vector<Tick>& out) {
    // Example: -100..100 on 201 pixels with extent 18 gives 1 per pixel and step NiceStep(18) =
    // 20. The lead digit 2 gives 4 parts, so minor = 5, which is 5 pixels apart and fits. Ticks
    // then fall every 5 from k = -20 to 20, and those with k divisible by 4 (-100, -80, … 100) are
    // labelled.
    const double perPixel = (hi - lo) / std::max(length - 1, 1);
    const double step = NiceStep(perPixel * extent);
    const double lead = step / std::pow(10.0, std::floor(std::log10(step)) + 1e-12);
    const int parts = std::lround(lead) == 2 ? 4 : 5;
    const double minor = step / parts;
    const bool minorFits = minor / perPixel >= 4.0;
    const double unit = minorFits ? minor : step;
    const long long first = static_cast<long long>(std::ceil(lo / unit - 1e-9));
    const long long last = static_cast<long long>(std::floor(hi / unit + 1e-9));
    // A strip gets at most 4096 ticks, whatever the range.
    for (long long k = first; k <= last && out.size() < 4096; ++k) {
        const double v = double(k) * unit;
        Tick t;
        // Values within a millionth of a unit of zero become exactly 0, so the label reads 0.
        t.value = std::abs(v) < unit * 1e-6 ? 0.0 : v;
        t.pixel = static_cast<int>(std::lround(scale.PixelOf(t.value)));
        t.major = !minorFits || k % parts == 0;
        if (t.major) t.label = ValueLabel(t.value, true);
        out.push_back(std::move(t));
    }
    (void)s;
}

void DecibelTicks(const wavedisplay::ValueScale& scale, double lo, double hi, int extent, std::vector<Tick>& out) {
    auto add = [&](double percent, const std::string& label, bool major) {
        if (percent < lo - 1e-9 || percent > hi + 1e-9) return;
        Tick t;
        t.value = percent;
        t.pixel = static_cast<int>(std::lround(scale.PixelOf(percent)));
        // A label is dropped, leaving an unlabelled mark, when a labelled tick already in `out` is
        // within `extent` pixels. Because the table is walked in order, earlier levels win the
        // room.
        if (major && !FarFrom(out, t.pixel, extent)) major = false;
        t.major = major;
        if (major) t.label = label;
        out.push_back(std::move(t));
    };
    add(0.0, DecibelLabel(0.0), true);
    // By priority: the usual steps of 6 dB first, finer ones where room is left.
    static const double kDb[] = {0,  -6, -12, -18, -24, -30, -36, -48, -60, -3, -9,  -15,
                                 -21, -1, -2,  -4,  -8,  -10, -42, -54, -72, -90};
    for (double db : kDb) {
        // Example: -6 dB gives 100·10^(-0.3) ≈ 50.1 percent, labelled -6; each level is placed on
        // both the positive and the negative side.
        const double p = 100.0 * std::pow(10.0, db / 20.0);
        add(p, DecibelLabel(p), true);
        add(-p, DecibelLabel(-p), true);
    }
    // Unlabelled marks that would sit on top of each other are dropped.
    std::vector<Tick> kept;
    for (Tick& t : out) {
        const bool crowded = !t.major && std::any_of(kept.begin(), kept.end(), [&](const Tick& k) {
            // Only ticks already kept count, so of two close unlabelled marks the earlier one
            // stays; labelled ticks are always kept.
            return std::abs(k.pixel - t.pixel) < 3;
        });
        if (!crowded) kept.push_back(std::move(t));
    }
    out = std::move(kept);
}

void LogTicks(const wavedisplay::ValueScale& scale, double lo, double hi, int extent, std::vector<Tick>& out) {
    // Example: lo 20 and hi 20000 start at decade 10 and walk 20…90, 100…900 and so on up to
    // 20000. Only multiples 1, 2 and 5 may be labelled (50, 1k, 20k), and each only where room is
    // left.
    for (double decade = std::pow(10.0, std::floor(std::log10(lo))); decade <= hi; decade *= 10) {
        for (int m = 1; m <= 9; ++m) {
            const double v = m * decade;
            if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
            Tick t;
            t.value = v;
            t.pixel = static_cast<int>(std::lround(scale.PixelOf(v)));
            t.major = (m == 1 || m == 2 || m == 5) && FarFrom(out, t.pixel, extent);
            if (t.major) t.label = ValueLabel(v, true);
            out.push_back(std::move(t));
        }
    }
}

}  // namespace

std::string DecibelLabel(double percent) {
    const double a = std::abs(percent) / 100.0;
    // Zero amplitude has no finite level and is labelled minus infinity.
    if (a <= 1e-9) return "-\u221E";
    const double db = 20.0 * std::log10(a);
    char buf[32];
    // Levels within 0.5 dB of 0 print as 0, so 99 percent (about -0.09 dB) reads 0 rather than -0.
    std::snprintf(buf, sizeof buf, "%.0f", std::abs(db) < 0.5 ? 0.0 : db);
    return buf;
}

std::string ValueLabel(double value, bool kilo) {
    char buf[32];
    // Example: 2500 prints 2.5 and becomes 2.5k; 1000 prints 1.0, loses the .0 and becomes 1k.
    if (kilo && std::abs(value) >= 1000) {
        std::snprintf(buf, sizeof buf, "%.1f", value / 1000.0);
        std::string s = buf;
        if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
        return s + "k";
    }
    // Example: 12.5 prints 12.500 and trims to 12.5; -0.0001 prints -0.000, trims to -0 and is
    // returned as 0.
    std::snprintf(buf, sizeof buf, "%.3f", value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::vector<Strip> MakeScales(const Settings& s, int width, int height, int labelExtent, int charWidth) {
    std::vector<Strip> strips;
    const double lo = double(std::min(s.minimum, s.maximum));
    const double hi = double(std::max(s.minimum, s.maximum));
    // Vertical labels need their height plus 4 pixels; the default 14 gives 18.
    int extent = labelExtent + 4;
    if (s.horizontal) {
        const std::size_t chars =
            std::max(ValueLabel(lo, true).size(), ValueLabel(hi, true).size());
        // Horizontal labels need the width of the longer end label. lo 20 and hi 20000 give 20 and
        // 20k, so 3 × 7 + 12 = 33 pixels with the default charWidth.
        extent = static_cast<int>(chars) * charWidth + 12;
        Strip st;
        st.start = s.leftMargin;
        st.length = width - s.leftMargin - s.rightMargin;
        strips.push_back(st);
    } else {
        const wavedisplay::StripLayout layout =
            wavedisplay::StripLayout::Make(s.topMargin, height - s.bottomMargin, std::max(s.channels, 1), s.gap);
        // At least one strip is laid out, even when channels is 0 or negative.
        for (int c = 0; c < std::max(s.channels, 1); ++c) strips.push_back(Strip{layout.StripTop(c), layout.height, {}});
    }
    // Logarithmic spacing is used only when the whole range lies above zero; otherwise the scale
    // is linear.
    const bool log = s.logarithmic && lo > 0;
    for (Strip& st : strips) {
        if (st.length <= 1) continue;
        const wavedisplay::ValueScale scale(lo, hi, st.start, st.length, !s.horizontal, log);
        // Since lo and hi are ordered, this is the case of equal ends: a single labelled tick at
        // the strip's start.
        if (hi <= lo) {
            st.ticks.push_back(Tick{st.start, lo, true, ValueLabel(lo, true)});
            continue;
        }
        // With labelMode 1 the ends come first, so the ticks near them give way.
        if (s.labelMode == 1) {
            for (double v : {hi, lo}) {
                Tick t;
                t.value = v;
                t.pixel = static_cast<int>(std::lround(scale.PixelOf(v)));
                t.major = true;
                // Decibel end labels appear only on vertical rulers; a horizontal ruler prints the
                // raw values.
                t.label = s.decibel && !s.horizontal ? DecibelLabel(v) : ValueLabel(v, true);
                st.ticks.push_back(std::move(t));
            }
        }
        std::vector<Tick> more;
        // Decibel takes precedence over logarithmic when both are set.
        if (s.decibel)
            DecibelTicks(scale, lo, hi, extent, st.ticks);
        else if (log)
            LogTicks(scale, lo, hi, extent, st.ticks);
        else
            LinearTicks(s, scale, lo, hi, st.length, extent, more);
        for (Tick& t : more) {
            // Each linear major is checked against everything placed so far, including earlier
            // linear majors, and loses its label when it is too close.
            if (t.major && !FarFrom(st.ticks, t.pixel, extent)) {
                t.major = false;
                t.label.clear();
            }
            st.ticks.push_back(std::move(t));
        }
        SortTicks(st.ticks, !s.horizontal);
    }
    return strips;
}

}  // namespace levelruler
