/*
 * Treats the region markers in a wave's anchor list as tracks, reading, adding, removing and
 * renaming them by anchor position key, and holds the page's view arithmetic. Each change runs
 * inside one BeginEdit/EndEdit pair and returns false if the wave lacks either interface, the edit
 * cannot begin or the change itself fails.
 */
#include "wizards/RestorationTracks.h"

#include <algorithm>

#include "common/engine/Anchors.h"
#include "common/engine/Wave.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/Resources.h"

namespace {

// One edit that is not undoable around `change`.
template <class Change>
bool InTrackEdit(IUnknown* wave, Change change) {
    CComQIPtr<IEditableWave> editable(wave);
    CComQIPtr<IAnchorList> anchors(wave);
    if (!editable || !anchors) return false;
    if (FAILED(editable->BeginEdit(0, CComBSTR("")))) return false;
    const bool done = change(anchors.p);
    // EndEdit runs even when the change failed.
    editable->EndEdit();
    return done;
}

CComPtr<IRegion> RegionAt(IAnchorList* anchors, LONGLONG key) {
    CComPtr<IBaseAnchor> anchor;
    if (FAILED(anchors->GetAt(key, &anchor)) || !anchor) return nullptr;
    return CComQIPtr<IRegion>(anchor.p);
}

}  // namespace

std::string TrackName(int number) { return FormatText(LoadResString(IDS_TRACK_NAME), {std::to_string(number)}); }

std::vector<TrackRow> ListTracks(IUnknown* wave) {
    std::vector<TrackRow> rows;
    CComQIPtr<IAnchorList> anchors(wave);
    if (!anchors) return rows;
    LONGLONG key = 0;
    anchors->GetHeadPosition(&key);
    while (key != 0) {
        // Saved before GetNext overwrites key with the next position; a key of 0 ends the walk.
        const LONGLONG current = key;
        anchors->GetNext(&key);
        CComPtr<IBaseAnchor> anchor;
        // An unreadable anchor is skipped rather than ending the walk.
        if (FAILED(anchors->GetAt(current, &anchor)) || !anchor) continue;
        CLSID clsid{};
        anchor->GetClassID(&clsid);
        CComQIPtr<IRegion> region(anchor.p);
        if (clsid != CLSID_RegionMarker || !region) continue;
        TrackRow row;
        row.key = current;
        CComBSTR name;
        region->GetName(&name);
        row.name = BstrToUtf8(name);
        region->GetPosition(&row.position);
        region->GetLength(&row.length);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool HasAnchors(IUnknown* wave) {
    CComQIPtr<IAnchorList> anchors(wave);
    LONGLONG head = 0;
    return anchors && SUCCEEDED(anchors->GetHeadPosition(&head)) && head != 0;
}

bool AddTrack(IUnknown* wave, LONGLONG start, LONGLONG end) {
    if (end <= start) return false;
    return InTrackEdit(wave, [&](IAnchorList* anchors) {
        LONG count = 0;
        // Numbering follows the current count, so with two regions present the new one is named
        // with 3.
        anchors->GetCount(CLSID_RegionMarker, &count);
        CComPtr<IRegion> region;
        if (FAILED(region.CoCreateInstance(CLSID_RegionMarker, nullptr, CLSCTX_ALL)) || !region) return false;
        region->SetPosition(start);
        region->SetLength(end - start);
        region->SetName(CComBSTR(TrackName(count + 1)));
        return SUCCEEDED(anchors->Add(region, nullptr));
    });
}

bool RemoveTrack(IUnknown* wave, LONGLONG key) {
    return InTrackEdit(wave, [&](IAnchorList* anchors) { return SUCCEEDED(anchors->RemoveAt(key)); });
}

bool RenameTrack(IUnknown* wave, LONGLONG key, const std::string& name) {
    return InTrackEdit(wave, [&](IAnchorList* anchors) {
        CComPtr<IRegion> region = RegionAt(anchors, key);
        return region && SUCCEEDED(region->SetName(CComBSTR(name)));
    });
}

// At 44100 Hz the cap is 1323000 samples; shorter audio is shown whole.
LONGLONG FirstVisibleEnd(LONGLONG length, LONG rate) { return std::min<LONGLONG>(length, 30LL * rate); }

bool CanInterpolate(LONGLONG selectionLength, LONG rate) {
    // At 44100 Hz, 1 to 4410 samples qualify; 4411 gives 44110, which is over the rate.
    return selectionLength > 0 && selectionLength * 10 <= LONGLONG(rate);
}

LONGLONG VisibleShift(LONGLONG trackStart, LONGLONG visibleStart, LONGLONG visibleEnd, LONGLONG audioLength) {
    // Capped so the view does not pass the audio's end: view 0–1000, audio 5000 and a track at
    // 4500 give min(4500, 4000) = 4000; a track before the view gives a negative shift.
    return std::min(trackStart - visibleStart, audioLength - visibleEnd);
}
