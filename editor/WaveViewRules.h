// The arithmetic behind the wave view's commands, free of windows and documents so
// that each rule can be checked on its own: when the clipboard can be pasted as it is,
// the format an empty document takes from it, the channel toggles, winding, the level
// ruler's range, the channel buttons' places and the zoom bar's number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/Section.h"
#include "platform/win/WinTypes.h"

namespace waveview {

// All bits of `channels` channels (0 for none; 32 channels at most).
DWORD AllChannels(int channels);

// The clipboard can go into the document by a plain edit: every channel of the
// document is selected, the clipboard's mask covers every channel of its own wave,
// and both have the same channel count and rate.
bool ClipboardFits(DWORD selectedChannels, int documentChannels, LONG documentRate, DWORD clipboardMask,
                   int clipboardChannels, LONG clipboardRate);

// The channel count an empty document takes when the clipboard is pasted into it: the
// clipboard mask's bits among the clipboard's channels, at least 1.
SHORT PasteChannelCount(DWORD clipboardMask, int clipboardChannels);

// How much of the clipboard overwrite puts in place of the selection.
std::int64_t OverwriteLength(const CSection& selection, std::int64_t clipboardLength);

// The frames of silence for a length in seconds, as the silence dialog gives it.
std::int64_t SilenceFrames(LONG rate, float seconds);

// A click on channel `channel`'s button: the new mask, or nothing when the click
// would switch off the only selected channel. `waveChannels` is what the wave
// reports, `documentChannels` what the document does (the two agree unless the wave
// is being replaced).
std::optional<LONG> ToggleChannelButton(LONG displayMask, int documentChannels, int waveChannels, int channel);

// Commands 32929 … 32936: enabled, and the new mask.
bool ChannelCommandEnabled(int channel, DWORD selectedChannels, int documentChannels);
inline LONG ToggleChannelCommand(DWORD selectedChannels, int channel) {
    return LONG(selectedChannels ^ (DWORD(1) << channel));
}

// The channel button bitmap of a channel position; 0 above position 7.
UINT ChannelBitmapId(int position, bool mono);

// Winding: where the cursor goes in one 20 ms tick (state 1 back, 2 forward).
std::int64_t WindPosition(std::int64_t cursor, LONG rate, std::int64_t length, int state);

// The level ruler's range at a vertical zoom in percent (below 1 counts as 1).
struct LevelRange {
    LONG minimum;
    LONG maximum;
};
LevelRange LevelRangeForZoom(LONG verticalZoom);

// Samples per beat for the time ruler: rate × 60 / tempo, at least 1.
std::int64_t SamplesPerBeat(LONG rate, float tempo);

// The channel buttons' rectangles in the view's client area. `sizes` holds each
// button bitmap's width and height; `zoomedIn` is whether the visible range is not
// the whole audio (the display then shows its scroll bar).
std::vector<RECT> ChannelButtonRects(int clientHeight, const std::vector<SIZE>& sizes, bool zoomedIn,
                                     int scrollBarHeight);

// The distance from the cursor to the nearest anchor after it (forwards) or before it
// (backwards); 0 when none. Among equal distances the first in list order counts.
std::int64_t NearestAnchorDistance(const std::vector<std::int64_t>& anchors, std::int64_t cursor, bool forwards);

// The zoom bar's percentage from the combo box's text: its leading decimal number,
// 1 when that is 0 or below (or missing).
int ZoomPercentFromText(const std::string& text);
// The combo box's text for a percentage.
std::string ZoomText(int percent);

}  // namespace waveview
