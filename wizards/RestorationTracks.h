// The restoration wizard's tracks: the region markers of the document's wave, listed,
// added, removed and renamed each in one edit that is not undoable; and the small rules
// of the page's display around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Com.h"

struct TrackRow {
    LONGLONG key = 0;  // the anchor list position
    std::string name;
    LONGLONG position = 0;
    LONGLONG length = 0;
};

// "Spur<number>".
std::string TrackName(int number);
// The regions in list order; other anchors are left out.
std::vector<TrackRow> ListTracks(IUnknown* wave);
// Whether the wave has any anchor at all (region or not).
bool HasAnchors(IUnknown* wave);
// A region [start, end) named "Spur<n + 1>" for n regions present; nothing for an empty range.
bool AddTrack(IUnknown* wave, LONGLONG start, LONGLONG end);
bool RemoveTrack(IUnknown* wave, LONGLONG key);
bool RenameTrack(IUnknown* wave, LONGLONG key, const std::string& name);

// The display shows at most the first 30 seconds when the page opens.
LONGLONG FirstVisibleEnd(LONGLONG length, LONG rate);
// "Interpolieren": a selection of more than nothing and at most a tenth of a second.
bool CanInterpolate(LONGLONG selectionLength, LONG rate);
// How far the visible range moves so that it starts at a track, unless that would pass
// the end of the audio.
LONGLONG VisibleShift(LONGLONG trackStart, LONGLONG visibleStart, LONGLONG visibleEnd, LONGLONG audioLength);
