// The texts of a document window's status panes, apart from any window, so they can
// be checked without a display.
#pragma once

#include <cstdint>
#include <string>

#include "common/TimeString.h"

namespace childstatus {

// The pane and string ids.
enum : unsigned {
    kPaneSelection = 149,
    kPaneView = 155,
    kPaneCursor = 349,
    kPaneProperties = 200,
    kPaneTracks = 374,
    kPaneSignature = 571,
    kPaneTempo = 572,
    kPaneTaskName = 233,
    kPaneProgressBar = 586,
    kPanePercent = 218,
    kPaneRemaining = 236,
};

// The estimate is kept below this (99 999 minutes).
constexpr std::uint64_t kMaxRemainingMs = 99999ull * 60000ull;

// How long a task is watched before its time left is estimated: a first look gave
// "53.9% fertig, 0 Sekunden übrig".
constexpr std::uint64_t kLeastWatchedMs = 1000;

// The time left of a task watched for `elapsedMs` while its progress went from
// `startProgress` to `progress` (0 to 1; above 1 counts as 1). -1 when nothing can be
// said yet (watched under kLeastWatchedMs, or no progress while watched). Never
// negative, at most kMaxRemainingMs.
std::int64_t RemainingMs(std::uint64_t elapsedMs, double progress, double startProgress = 0.0);
// "2 Minuten und 5 Sekunden übrig", "45 Sekunden übrig"; "N/A" for -1.
std::string RemainingText(std::int64_t remainingMs);
// "42.5% fertig" (progress clamped to 0 … 1).
std::string PercentText(double progress);
// The progress as the bar's and the task bar's whole percent, 0 to 100.
int ProgressPercent(double progress);
// "Markierung, a - b (length)", the length 0 when the end lies before the start.
std::string SelectionText(const CTimeString& setup, std::int64_t start, std::int64_t end);
// "Ansicht, a - b".
std::string ViewText(const CTimeString& setup, std::int64_t start, std::int64_t end);
// "Cursor, a"; without a set-up the time is empty.
std::string CursorText(const CTimeString* setup, std::int64_t position);
// "Gesamtdauer der CD ist 0:01:02:500": at 44100 frames per second in mode 0.
std::string CDLengthText(std::int64_t frames);
// "4:4" and "120.00 BPM".
std::string SignatureText(int beatsPerBar, int beatUnit);
std::string TempoText(float tempo);
// The task pane: "<description> (um abzubrechen, drücken Sie bitte die Esc-Taste)".
std::string TaskNameText(const std::string& description);

}  // namespace childstatus
