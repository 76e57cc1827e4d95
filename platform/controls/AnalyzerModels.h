// What the analyzer controls compute, without windows or COM: the hand-over of blocks
// from the feeding threads, and per control the state drawn at each tick.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dsp/Fft.h"

namespace analyzer {

// Blocks from any thread, taken on the user-interface thread. Pushing copies under a
// short lock and never waits for the taker; what was not taken within a second of
// audio is dropped, oldest first.
class Feed {
public:
    explicit Feed(bool keepSamples = true) : keep_(keepSamples) {}
    void SetFormat(int rate, int channels);
    // `count` samples, interleaved; a count that is no whole number of frames is dropped.
    void Push(std::int64_t position, const float* samples, std::size_t count);

    struct Taken {
        int rate = 0;
        int channels = 0;
        bool formatChanged = false;
        std::int64_t end = -1;  // the position after the last frame pushed; −1 before any
        std::vector<float> samples;
    };
    // Everything pushed since the last call (`out` keeps its capacity).
    void Take(Taken& out);

private:
    const bool keep_;
    std::mutex mutex_;
    int rate_ = 44100;
    int channels_ = 0;
    bool formatChanged_ = false;
    std::int64_t end_ = -1;
    std::vector<float> pending_;
};

// Levels fall by this much per second once the signal drops; the held peak stays for
// kHoldMs first.
constexpr double kFallDbPerSecond = 24.0;
constexpr int kHoldMs = 1500;
// The meters' range: −60 dBFS to 0 dBFS.
constexpr double kFloorDb = -60.0;

double ToDb(double linear);  // −200 for 0
// Where a level sits on a meter's scale, 0 at the floor, 1 at full scale.
double ScaleFraction(double db);

struct ScaleMark {
    double fraction;
    std::string label;
};

class LevelMeterModel {
public:
    struct Channel {
        double peakDb = -200;  // what the bar shows, after falling
        double rmsDb = -200;
        double heldDb = -200;
        int heldForMs = 0;
    };
    // One tick: the taken samples, `elapsedMs` since the last tick. True when
    // something to draw changed.
    bool Tick(const Feed::Taken& taken, int elapsedMs);
    const std::vector<Channel>& Channels() const { return channels_; }
    static constexpr int kModes = 4;
    int Mode() const { return mode_; }
    bool SetMode(int mode);
    // The 0 dB point of the mode, in dBFS.
    static double Reference(int mode);
    // How the user's choice of the mode reads.
    static std::string ModeText(int mode);
    // The scale's labelled marks for the mode, top down.
    std::vector<ScaleMark> Scale() const;

private:
    std::vector<Channel> channels_;
    int mode_ = 2;
};

class PositionModel {
public:
    bool Tick(const Feed::Taken& taken);
    std::int64_t Position() const { return position_; }
    int Rate() const { return rate_; }
    std::string Text() const;

private:
    std::int64_t position_ = 0;
    int rate_ = 44100;
};

// The FFT analyzer's range: −90 dBFS to 0 dBFS.
constexpr double kSpectrumFloorDb = -90.0;
double SpectrumFraction(double db);

class SpectrumModel {
public:
    static constexpr int kSize = 4096;
    static constexpr int kBands = 31;
    SpectrumModel();
    bool Tick(const Feed::Taken& taken, int elapsedMs);
    // Levels in dBFS of a sine at full scale, per band; peaks hold, then fall.
    const std::vector<double>& Bands() const { return bands_; }
    const std::vector<double>& Peaks() const { return peaks_; }
    // The band's lower edge in Hz (band kBands gives the top edge).
    double BandEdge(int band) const;
    int Rate() const { return rate_; }

private:
    void Analyse(std::vector<double>& levels);
    int rate_ = 44100;
    std::vector<float> ring_;  // the last kSize frames mixed to one signal, oldest first
    std::vector<float> window_, frame_, magnitudes_;
    dsp::RealFft fft_;
    std::vector<double> bands_, peaks_;
    std::vector<int> peakHeldMs_;
};

class PhaseModel {
public:
    static constexpr std::size_t kPoints = 512;
    // Without audio for the hold time the picture empties.
    bool Tick(const Feed::Taken& taken, int elapsedMs);
    // −1 … +1; 1 for one channel, 0 for silence.
    double Correlation() const { return correlation_; }
    // Goniometer points (side, mid) of the last frames, each within −1 … +1 per unit.
    const std::vector<std::pair<float, float>>& Points() const { return points_; }

private:
    double correlation_ = 0;
    std::vector<std::pair<float, float>> points_;
    int idleMs_ = 0;
};

}  // namespace analyzer
