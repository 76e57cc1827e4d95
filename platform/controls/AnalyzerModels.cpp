/*
 * Implements the analyzer models. Feed hands interleaved float blocks from feeding threads to the
 * user-interface thread under one mutex and keeps at most one second of samples. Each model's Tick
 * turns one taken batch into drawn state. The level meter and spectrum share Follow, the hold time
 * and the fall rate, and report a change only when a drawn fraction moves, so silence stops the
 * repaints.
 */
#include "platform/controls/AnalyzerModels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/TimeFormat.h"

namespace analyzer {

// A non-positive rate keeps the old one. A negative channel count becomes 0, after which Push
// drops every block. Old-format samples are discarded so Take never mixes formats.
void Feed::SetFormat(int rate, int channels) {
    std::lock_guard lock(mutex_);
    if (rate > 0) rate_ = rate;
    channels_ = std::max(channels, 0);
    formatChanged_ = true;
    pending_.clear();
}

void Feed::Push(std::int64_t position, const float* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    // Blocks before a format, or whose count is no multiple of the channels, are dropped without
    // moving end_. Example: 2 channels, position 1000, count 2048 gives end_ = 2024. The end is
    // still tracked when samples are not kept or the pointer is null.
    if (channels_ <= 0 || count % std::size_t(channels_) != 0) return;
    end_ = position + std::int64_t(count / std::size_t(channels_));
    if (!keep_ || !samples) return;
    // most is one second of interleaved samples, e.g. 44100 × 2 = 88200. A longer block replaces
    // the buffer with its own last second.
    const std::size_t most = std::size_t(rate_) * std::size_t(channels_);
    if (count >= most) {
        pending_.assign(samples + (count - most), samples + count);
        return;
    }
    // Example: with 88000 samples pending and a block of 1024, the 824 oldest are erased.
    if (pending_.size() + count > most)
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(pending_.size() + count - most));
    pending_.insert(pending_.end(), samples, samples + count);
}

void Feed::Take(Taken& out) {
    // Cleared outside the lock before the swap, so pending_ gets an empty buffer that keeps out's
    // capacity.
    out.samples.clear();
    std::lock_guard lock(mutex_);
    out.rate = rate_;
    out.channels = channels_;
    out.formatChanged = formatChanged_;
    formatChanged_ = false;
    out.end = end_;
    out.samples.swap(pending_);
}

double ToDb(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -200.0; }

// Example: −30 dB gives (−30 + 60) / 60 = 0.5. Anything below −60 reads 0.
double ScaleFraction(double db) { return std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0); }

double SpectrumFraction(double db) { return std::clamp((db - kSpectrumFloorDb) / -kSpectrumFloorDb, 0.0, 1.0); }

namespace {

// A shown level: up at once, down no faster than the fall.
double Follow(double shown, double measured, int elapsedMs) {
    // Example: shown −10, measured −30 and 40 ms give max(−30, −10 − 0.96) = −10.96 dB.
    if (measured >= shown) return measured;
    return std::max(measured, shown - kFallDbPerSecond * elapsedMs / 1000.0);
}

}  // namespace

bool LevelMeterModel::Tick(const Feed::Taken& taken, int elapsedMs) {
    bool changed = false;
    const int count = std::max(taken.channels, 0);
    if (taken.formatChanged || int(channels_.size()) != count) {
        channels_.assign(std::size_t(count), Channel{});
        changed = true;
    }
    const std::size_t n = std::size_t(count);
    std::vector<double> peak(n, 0.0), squares(n, 0.0);
    // With no channels or no samples, frames is 0 and each level measures −200, so the bars fall
    // instead of freezing.
    const std::size_t frames = n ? taken.samples.size() / n : 0;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < n; ++c) {
            const double x = taken.samples[i * n + c];
            peak[c] = std::max(peak[c], std::fabs(x));
            squares[c] += x * x;
        }
    for (std::size_t c = 0; c < n; ++c) {
        Channel& ch = channels_[c];
        const Channel before = ch;
        const double peakDb = frames ? ToDb(peak[c]) : -200.0;
        const double rmsDb = frames ? ToDb(std::sqrt(squares[c] / double(frames))) : -200.0;
        ch.peakDb = Follow(ch.peakDb, peakDb, elapsedMs);
        ch.rmsDb = Follow(ch.rmsDb, rmsDb, elapsedMs);
        // The held line stays until heldForMs exceeds kHoldMs, then falls but never below the
        // shown peak.
        if (peakDb >= ch.heldDb) {
            ch.heldDb = peakDb;
            ch.heldForMs = 0;
        } else if ((ch.heldForMs += elapsedMs) > kHoldMs) {
            ch.heldDb = std::max(ch.peakDb, ch.heldDb - kFallDbPerSecond * elapsedMs / 1000.0);
        }
        // Comparing fractions means movement below the floor does not ask for a repaint.
        if (ScaleFraction(before.peakDb) != ScaleFraction(ch.peakDb) ||
            ScaleFraction(before.rmsDb) != ScaleFraction(ch.rmsDb) ||
            ScaleFraction(before.heldDb) != ScaleFraction(ch.heldDb))
            changed = true;
    }
    return changed;
}

bool LevelMeterModel::SetMode(int mode) {
    if (mode < 0 || mode >= kModes) return false;
    mode_ = mode;
    return true;
}

double LevelMeterModel::Reference(int mode) {
    switch (mode) {
    case 1: return -20.0;
    case 2: return -14.0;
    case 3: return -12.0;
    default: return 0.0;
    }
}

std::string LevelMeterModel::ModeText(int mode) {
    if (mode == 0) return "dBFS (0 dB = Vollaussteuerung)";
    char text[32];
    std::snprintf(text, sizeof text, "0 dB = %.0f dBFS", Reference(mode));
    return text;
}

std::vector<ScaleMark> LevelMeterModel::Scale() const {
    const double reference = Reference(mode_);
    std::vector<ScaleMark> marks;
    // Labels every 6 dB of the mode's own scale that fall inside the meter's range.
    const double top = -reference;
    // Starts at the highest multiple of 6 at or below full scale in the mode's terms. Example:
    // mode 2 (reference −14) runs from +12 to −42, because −48 would sit at −62 dBFS.
    for (double db = std::floor(top / 6.0) * 6.0; db + reference >= kFloorDb; db -= 6.0) {
        char text[16];
        std::snprintf(text, sizeof text, db > 0 ? "+%.0f" : "%.0f", db == 0 ? 0.0 : db);  // no "-0"
        marks.push_back({ScaleFraction(db + reference), text});
    }
    return marks;
}

bool PositionModel::Tick(const Feed::Taken& taken) {
    // An end of −1 before any push shows as position 0.
    const std::int64_t position = std::max<std::int64_t>(taken.end, 0);
    const bool changed = position != position_ || taken.rate != rate_;
    position_ = position;
    if (taken.rate > 0) rate_ = taken.rate;
    return changed;
}

std::string PositionModel::Text() const {
    timeformat::Settings s;
    s.sampleRate = rate_;
    return timeformat::Format(s, position_).value_or(std::string());
}

SpectrumModel::SpectrumModel()
    : ring_(kSize, 0.0f), window_(kSize), frame_(kSize + 2), magnitudes_(kSize / 2 + 1), bands_(kBands, -200.0),
      peaks_(kBands, -200.0), peakHeldMs_(kBands, 0) {
    // Hann: its sum is N/2, so a full-scale sine at a bin centre reads √N / 4.
    for (int i = 0; i < kSize; ++i) window_[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / kSize));
}

double SpectrumModel::BandEdge(int band) const {
    // Example: at 44100 Hz the ratio 20000 / 31.25 is 640, so band 1 starts near 38.5 Hz.
    const double low = 31.25, high = std::min(20000.0, rate_ / 2.0);
    return low * std::pow(high / low, double(band) / kBands);
}

void SpectrumModel::Analyse(std::vector<double>& levels) {
    std::copy(ring_.begin(), ring_.end(), frame_.begin());
    dsp::Multiply(frame_.data(), window_.data(), frame_.data(), kSize);
    // Planned at the first sound, not when the pane is made: every start would pay the
    // measurement for a pane that may never show a spectrum.
    if (!fft_.Ready()) fft_.Init(kSize);
    fft_.Forward(frame_.data());
    dsp::Magnitude(frame_.data(), magnitudes_.data(), magnitudes_.size());
    const double fullScale = std::sqrt(double(kSize)) / 4.0;
    const double binHz = double(rate_) / kSize;
    const int last = kSize / 2;
    for (int b = 0; b < kBands; ++b) {
        // Each band takes its loudest bin. At 44100 Hz (10.77 Hz a bin), band 0 is bin 3 alone.
        // Clamping skips bin 0 and keeps at least one bin per band.
        int from = int(std::ceil(BandEdge(b) / binHz));
        int to = int(std::ceil(BandEdge(b + 1) / binHz));
        from = std::clamp(from, 1, last);
        to = std::clamp(std::max(to, from + 1), from + 1, last + 1);
        float most = 0;
        for (int k = from; k < to; ++k) most = std::max(most, magnitudes_[std::size_t(k)]);
        levels[std::size_t(b)] = ToDb(most / fullScale);
    }
}

bool SpectrumModel::Tick(const Feed::Taken& taken, int elapsedMs) {
    if (taken.rate > 0) rate_ = taken.rate;
    // Zeroing the history keeps old-format audio out of the new spectrum.
    if (taken.formatChanged) std::fill(ring_.begin(), ring_.end(), 0.0f);
    std::vector<double> levels(kBands, -200.0);
    const std::size_t channels = std::size_t(std::max(taken.channels, 0));
    const std::size_t frames = channels ? taken.samples.size() / channels : 0;
    if (frames > 0) {
        // The ring shifts left by the new frame count, at most kSize, and the new frames, each
        // averaged over its channels, fill its end.
        const std::size_t keep = std::min<std::size_t>(frames, kSize);
        std::rotate(ring_.begin(), ring_.begin() + std::ptrdiff_t(keep), ring_.end());
        const float scale = 1.0f / float(channels);
        for (std::size_t i = 0; i < keep; ++i) {
            const float* x = &taken.samples[(frames - keep + i) * channels];
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += x[c];
            ring_[kSize - keep + i] = sum * scale;
        }
        Analyse(levels);
    }
    bool changed = false;
    for (int b = 0; b < kBands; ++b) {
        const std::size_t i = std::size_t(b);
        const double before = bands_[i], peakBefore = peaks_[i];
        bands_[i] = Follow(bands_[i], levels[i], elapsedMs);
        if (levels[i] >= peaks_[i]) {
            peaks_[i] = levels[i];
            peakHeldMs_[i] = 0;
        } else if ((peakHeldMs_[i] += elapsedMs) > kHoldMs) {
            peaks_[i] = std::max(bands_[i], peaks_[i] - kFallDbPerSecond * elapsedMs / 1000.0);
        }
        if (SpectrumFraction(before) != SpectrumFraction(bands_[i]) ||
            SpectrumFraction(peakBefore) != SpectrumFraction(peaks_[i]))
            changed = true;
    }
    return changed;
}

bool PhaseModel::Tick(const Feed::Taken& taken, int elapsedMs) {
    const std::size_t channels = std::size_t(std::max(taken.channels, 0));
    const std::size_t frames = channels ? taken.samples.size() / channels : 0;
    // Example: at 40 ms ticks, the 38th silent tick (1520 ms) clears the picture. Later silent
    // ticks report no change.
    if (frames == 0) {
        if ((idleMs_ += elapsedMs) <= kHoldMs || points_.empty()) return false;
        points_.clear();
        correlation_ = 0;
        return true;
    }
    idleMs_ = 0;
    double ll = 0, rr = 0, lr = 0;
    // With one channel, right is the left channel, so any signal above the 1e-12 energy floor
    // correlates at 1.
    const std::size_t right = channels > 1 ? 1 : 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double l = taken.samples[i * channels], r = taken.samples[i * channels + right];
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    correlation_ = ll > 1e-12 && rr > 1e-12 ? std::clamp(lr / std::sqrt(ll * rr), -1.0, 1.0) : 0.0;
    points_.clear();
    const std::size_t first = frames > kPoints ? frames - kPoints : 0;
    for (std::size_t i = first; i < frames; ++i) {
        const float l = taken.samples[i * channels], r = taken.samples[i * channels + right];
        // Example: l = r = 0.5 gives side 0 and mid about 0.707.
        points_.emplace_back(float((l - r) / M_SQRT2), float((l + r) / M_SQRT2));
    }
    return true;
}

}  // namespace analyzer
