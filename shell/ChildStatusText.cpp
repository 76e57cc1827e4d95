/*
 * Builds the status-pane texts from resource strings and plain numbers. Fill puts ready-made texts
 * into a resource's printf-style conversions, and Time formats positions through a copy of the
 * caller's CTimeString set-up. Clamped keeps progress within 0 to 1 for the percent texts.
 * RemainingMs estimates the time left from how long a task was watched and how far its progress
 * moved, and RemainingText spells that out with singular and plural units.
 */
#include "shell/ChildStatusText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/ui/Resources.h"

namespace childstatus {

namespace {

enum : unsigned {
    IDS_SELECTION = 210,
    IDS_VIEW = 157,
    IDS_CURSOR = 355,
    IDS_CD_LENGTH = 309,
    IDS_TEMPO = 573,
    IDS_TASK_NAME = 259,
    IDS_PERCENT = 237,
    IDS_NOT_AVAILABLE = 308,
    IDS_MINUTE = 300,
    IDS_MINUTES = 277,
    IDS_AND = 302,
    IDS_SECOND = 274,
    IDS_SECONDS = 271,
    IDS_LEFT = 306,
};

// The resource's printf conversions are filled in order by ready-made texts, so no
// resource text ever reaches printf as a format.
std::string Fill(unsigned id, std::initializer_list<std::string> args) {
    const std::string format = LoadResString(id);
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone '%' as the format's last character is copied as it is.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %d, %s, %.1f …: up to the conversion letter.
        std::size_t end = i + 1;
        while (end < format.size() && (std::isdigit(static_cast<unsigned char>(format[end])) || format[end] == '.')) ++end;
        // A format that ends before its conversion letter keeps the rest literally.
        if (end >= format.size()) {
            out += format.substr(i);
            break;
        }
        // A conversion with no argument left yields nothing, and surplus arguments are ignored;
        // setting i to end lets the loop's ++i step past the letter.
        if (arg != args.end()) out += *arg++;
        i = end;
    }
    return out;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Time(const CTimeString& setup, std::int64_t position) {
    CTimeString text(setup);
    text.Format(position);
    return text;
}

// NaN and infinities count as no progress at all, so 0.
double Clamped(double progress) { return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0; }

}  // namespace

std::int64_t RemainingMs(std::uint64_t elapsedMs, double progress, double startProgress) {
    // The negated test also turns away a NaN progress.
    if (!(progress > 0.0) || elapsedMs < kLeastWatchedMs) return -1;
    progress = std::min(progress, 1.0);
    startProgress = std::isfinite(startProgress) ? std::clamp(startProgress, 0.0, 1.0) : 0.0;
    const double done = progress - startProgress;
    // With no progress while watched, only a finished task can be answered (0); anything else is
    // unknown.
    if (!(done > 0.0)) return progress >= 1.0 ? 0 : -1;
    // From the start: total = elapsed / p, truncated; in double the quotient cannot
    // overflow. A task first seen part done goes on at the pace it was watched at.
    const double remaining = startProgress == 0.0 ? std::floor(double(elapsedMs) / progress) - double(elapsedMs)
                                                  : std::floor(double(elapsedMs) * (1.0 - progress) / done);
    // Worked from the start: 2000 ms at 0.25 gives floor(8000) - 2000 = 6000. Seen from 0.2 to 0.6
    // in 2000 ms gives 2000 * 0.4 / 0.4 = 2000.
    if (!(remaining > 0.0)) return 0;
    // Large estimates, such as from a tiny progress, are held at the cap.
    if (remaining >= double(kMaxRemainingMs)) return std::int64_t(kMaxRemainingMs);
    return std::int64_t(remaining);
}

std::string RemainingText(std::int64_t remainingMs) {
    if (remainingMs < 0) return LoadResString(IDS_NOT_AVAILABLE);
    // 125000 ms gives 2 minutes and 5 seconds; seconds wrap at 60, while minutes have no limit.
    const std::int64_t minutes = remainingMs / 60000;
    const std::int64_t seconds = (remainingMs / 1000) % 60;
    std::string text;
    if (minutes >= 1) text = std::to_string(minutes) + " " + LoadResString(minutes == 1 ? IDS_MINUTE : IDS_MINUTES);
    // The joining word appears only when a minutes part was written.
    if (!text.empty()) text += " " + LoadResString(IDS_AND) + " ";
    text += std::to_string(seconds) + " " + LoadResString(seconds == 1 ? IDS_SECOND : IDS_SECONDS);
    return text + " " + LoadResString(IDS_LEFT);
}

std::string PercentText(double progress) { return Fill(IDS_PERCENT, {Fixed(Clamped(progress) * 100.0, 1)}); }

// Truncates rather than rounds, so 0.999 shows as 99.
int ProgressPercent(double progress) { return std::clamp(int(Clamped(progress) * 100.0), 0, 100); }

std::string SelectionText(const CTimeString& setup, std::int64_t start, std::int64_t end) {
    // An end before the start shows a length of 0 rather than a negative time.
    const std::int64_t length = end > start ? end - start : 0;
    return LoadResString(IDS_SELECTION) + ", " + Time(setup, start) + " - " + Time(setup, end) + " (" +
           Time(setup, length) + ")";
}

std::string ViewText(const CTimeString& setup, std::int64_t start, std::int64_t end) {
    return LoadResString(IDS_VIEW) + ", " + Time(setup, start) + " - " + Time(setup, end);
}

std::string CursorText(const CTimeString* setup, std::int64_t position) {
    // Without a set-up only the label and its comma remain.
    return LoadResString(IDS_CURSOR) + ", " + (setup ? Time(*setup, position) : std::string());
}

std::string CDLengthText(std::int64_t frames) {
    // CD lengths are counted in frames at 44100 per second, independent of any document's rate.
    CTimeString setup;
    setup.m_mode = CTimeString::kHoursMinutesSeconds;
    setup.m_sampleRate = 44100;
    return LoadResString(IDS_CD_LENGTH) + Time(setup, frames);
}

std::string SignatureText(int beatsPerBar, int beatUnit) {
    return std::to_string(beatsPerBar) + ":" + std::to_string(beatUnit);
}

std::string TempoText(float tempo) { return Fill(IDS_TEMPO, {Fixed(tempo, 2)}); }

std::string TaskNameText(const std::string& description) { return Fill(IDS_TASK_NAME, {description}); }

}  // namespace childstatus
