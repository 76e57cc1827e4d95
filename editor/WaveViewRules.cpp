/*
 * Implements the window-free arithmetic behind the wave view's commands: channel masks, clipboard
 * fit, silence and beat lengths, winding steps, the level range, the channel button layout, anchor
 * distance and the zoom bar's percentage. Most channel rules build on AllChannels, which turns a
 * count into a mask of the low bits, so masks are cut down to existing channels before they are
 * compared or toggled. The functions keep no state and take everything as arguments, so no call
 * order is needed.
 */
#include "editor/WaveViewRules.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>

#include "editor/WaveViewIds.h"

namespace waveview {

DWORD AllChannels(int channels) {
    if (channels <= 0) return 0;
    // A 32-bit DWORD shifted by 32 is undefined, so 32 or more channels give all ones directly; 2
    // channels give (1 << 2) - 1 = 3.
    if (channels >= 32) return 0xFFFFFFFFu;
    return (DWORD(1) << channels) - 1;
}

bool ClipboardFits(DWORD selectedChannels, int documentChannels, LONG documentRate, DWORD clipboardMask,
                   int clipboardChannels, LONG clipboardRate) {
    const DWORD all = AllChannels(documentChannels);
    const DWORD clipAll = AllChannels(clipboardChannels);
    // The mask must hold every bit of the clipboard's own channels, and bits above them are
    // ignored: 2 clipboard channels with mask 0x7 give clipAll 3, and 3 & 7 == 3 fits.
    return selectedChannels == all && (clipAll & clipboardMask) == clipAll && clipboardChannels == documentChannels &&
           clipboardRate == documentRate;
}

SHORT PasteChannelCount(DWORD clipboardMask, int clipboardChannels) {
    // Only mask bits inside the clipboard's channels count: mask 0x5 with 2 channels gives 0x5 & 3
    // = 1, one bit; a mask with none of them still yields 1.
    const int n = std::popcount(clipboardMask & AllChannels(clipboardChannels));
    return SHORT(std::max(n, 1));
}

std::int64_t OverwriteLength(const CSection& selection, std::int64_t clipboardLength) {
    // A negative selection or clipboard length gives 0 rather than a negative count.
    return std::max<std::int64_t>(0, std::min(selection.GetLength(), clipboardLength));
}

std::int64_t SilenceFrames(LONG rate, float seconds) {
    // Single precision, as the dialog's value is; then truncated.
    const float frames = float(rate) * seconds;
    // NaN, infinity and non-positive products give no silence; 44100 Hz × 1.5 s gives 66150
    // frames.
    if (!std::isfinite(frames) || frames <= 0.0f) return 0;
    // Products near the int64 limit saturate instead of overflowing in the conversion.
    if (frames >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(frames);
}

std::optional<LONG> ToggleChannelButton(LONG displayMask, int documentChannels, int waveChannels, int channel) {
    if (channel < 0 || channel >= 32) return std::nullopt;
    const DWORD bit = DWORD(1) << channel;
    const DWORD current = DWORD(displayMask) & AllChannels(waveChannels);
    // Only the wave's channels count here: if the clicked bit is the only one left, the click is
    // refused.
    if (current == bit) return std::nullopt;
    // Mask 0x3 with 2 channels and channel 1: current 3 is not 2, so the result is 3 ^ 2 = 1.
    return LONG((DWORD(displayMask) & AllChannels(documentChannels)) ^ bit);
}

bool ChannelCommandEnabled(int channel, DWORD selectedChannels, int documentChannels) {
    // Channel 0 is enabled whenever any channel is selected; channel 2 needs a document with at
    // least 3 channels.
    if (channel == 0) return selectedChannels != 0;
    return documentChannels > channel;
}

UINT ChannelBitmapId(int position, bool mono) {
    static constexpr UINT kIds[8] = {IDB_CHANNEL_FRONT_LEFT, IDB_CHANNEL_FRONT_RIGHT, IDB_CHANNEL_CENTRE,
                                     IDB_CHANNEL_LFE,        IDB_CHANNEL_REAR_LEFT,   IDB_CHANNEL_REAR_RIGHT,
                                     IDB_CHANNEL_EXTRA_LEFT, IDB_CHANNEL_EXTRA_RIGHT};
    if (position < 0 || position > 7) return 0;
    // A mono document's only channel shows the centre bitmap instead of front left.
    if (position == 0 && mono) return IDB_CHANNEL_CENTRE;
    return kIds[position];
}

std::int64_t WindPosition(std::int64_t cursor, LONG rate, std::int64_t length, int state) {
    // Each tick moves a tenth of a second: at 44100 Hz, 4410 frames. Any state other than 1 or 2
    // leaves the cursor, still clamped into 0 to length.
    const std::int64_t step = rate / 10;
    std::int64_t next = cursor;
    if (state == 2) next = cursor + step;
    if (state == 1) next = cursor - step;
    if (next > length) next = length;
    if (next < 0) next = 0;
    return next;
}

LevelRange LevelRangeForZoom(LONG verticalZoom) {
    const LONG vz = std::max<LONG>(verticalZoom, 1);
    // Integer division: a zoom of 200 gives -50 to 50.
    return LevelRange{-10000 / vz, 10000 / vz};
}

std::int64_t SamplesPerBeat(LONG rate, float tempo) {
    const double perBeat = double(rate) * 60.0 / double(tempo);
    // A tempo of 0 gives infinity and so 1; 44100 Hz at 120 gives 22050.
    if (!std::isfinite(perBeat) || perBeat < 1.0) return 1;
    if (perBeat >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(perBeat);
}

std::vector<RECT> ChannelButtonRects(int clientHeight, const std::vector<SIZE>& sizes, bool zoomedIn,
                                     int scrollBarHeight) {
    const int n = int(sizes.size());
    const int s = zoomedIn ? scrollBarHeight : 0;
    // max(n, 1) avoids dividing by zero when there are no buttons.
    const int spacing = (clientHeight - 39 - s) / std::max(n, 1);
    std::vector<RECT> rects;
    rects.reserve(sizes.size());
    for (int i = 0; i < n; ++i) {
        const int w = sizes[i].cx, h = sizes[i].cy;
        // Each button is centred in its slot, 35 below the top: height 239, no scroll bar, two
        // buttons 20 high give spacing 100 and tops 75 and 175.
        const int top = (spacing - h) / 2 + i * spacing + 35;
        rects.push_back(RECT{6, top, 6 + w, top + h});
    }
    return rects;
}

std::int64_t NearestAnchorDistance(const std::vector<std::int64_t>& anchors, std::int64_t cursor, bool forwards) {
    std::optional<std::int64_t> best;
    for (std::int64_t p : anchors) {
        std::int64_t d = 0;
        // Strict comparisons skip an anchor that sits on the cursor, so repeated moves do not
        // stick.
        if (forwards && p > cursor)
            d = p - cursor;
        else if (!forwards && p < cursor)
            d = cursor - p;
        else
            continue;
        // The strict < keeps the first of equal distances.
        if (!best || d < *best) best = d;
    }
    return best.value_or(0);
}

int ZoomPercentFromText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    // Reads digits like atoi, stopping at the first non-digit and clamping at INT_MAX: " 150%"
    // gives 150.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int>::max()) {
            value = std::numeric_limits<int>::max();
            break;
        }
    }
    if (negative) value = -value;
    // "abc", "0" and "-20" all give 1.
    return value <= 0 ? 1 : int(value);
}

std::string ZoomText(int percent) { return std::to_string(percent) + "%"; }

}  // namespace waveview
