// Markers, regions and sampler loops, and the list that holds them.
#pragma once

#include "platform/com/Com.h"

// Common face of every anchor (CLSID_Marker, CLSID_RegionMarker, CLSID_SamplerLoop).
struct IBaseAnchor : IUnknown {
    // Frame position (for a region, its start); not negative.
    virtual HRESULT SetPosition(LONGLONG position) = 0;
    virtual HRESULT GetPosition(LONGLONG* position) = 0;
    // May be empty; a null BSTR counts as empty.
    virtual HRESULT SetName(BSTR name) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    // Deep copy of the same class with position, name, length and loop data.
    virtual HRESULT Clone(IBaseAnchor** copy) = 0;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
COM_INTERFACE_ID(IBaseAnchor, "{E3641B64-E3BC-5BDB-86DD-2F4820D14990}");

// Regions and sampler loops: an anchor with a length (0 allowed).
struct IRegion : IBaseAnchor {
    virtual HRESULT SetLength(LONGLONG length) = 0;
    virtual HRESULT GetLength(LONGLONG* length) = 0;
};
COM_INTERFACE_ID(IRegion, "{9456B601-9E83-938F-50A1-58B0B5F772EA}");

// A sampler loop: a region with a repeat count; 0 means an infinite loop. Default 1.
struct ISamplerLoop : IRegion {
    virtual HRESULT SetLoopCount(LONG count) = 0;
    virtual HRESULT GetLoopCount(LONG* count) = 0;
};
COM_INTERFACE_ID(ISamplerLoop, "{2FB39B6E-98E1-4695-B6B5-973CB895D9E9}");

// An ordered list of anchors, in the order they were added. A position is an opaque
// key of one entry (never 0); removing an entry never changes the key of another.
struct IAnchorList : IUnknown {
    // Appends an anchor (the list takes a reference); `position` (may be null) gets its key.
    virtual HRESULT Add(IUnknown* anchor, LONGLONG* position) = 0;
    // Number of anchors whose class is `type` (e.g. CLSID_RegionMarker).
    virtual HRESULT GetCount(REFGUID type, LONG* count) = 0;
    // Key of the first entry, 0 when the list is empty.
    virtual HRESULT GetHeadPosition(LONGLONG* position) = 0;
    // Advances *position to the key of the next entry; 0 ends the walk.
    virtual HRESULT GetNext(LONGLONG* position) = 0;
    virtual HRESULT GetAt(LONGLONG position, IBaseAnchor** anchor) = 0;
    virtual HRESULT RemoveAt(LONGLONG position) = 0;
    virtual HRESULT RemoveAll() = 0;
};
COM_INTERFACE_ID(IAnchorList, "{F682FA77-50BC-1186-9D6B-C99046250615}");

// What changed in an anchor list, for views that show it row by row: a view keeps a mark
// of what it shows and asks for the keys changed since, instead of reading the whole list.
struct IAnchorListDiff : IUnknown {
    // A mark of the list as it is now (it keeps that state, not the objects, alive).
    virtual HRESULT GetMark(IUnknown** mark) = 0;
    // The keys added, removed or changed since `mark` (a mark of any wave), ascending, as
    // a VT_I8 array; E_INVALIDARG for something that is no mark.
    virtual HRESULT GetChangedKeys(IUnknown* mark, SAFEARRAY** keys) = 0;
};
COM_INTERFACE_ID(IAnchorListDiff, "{0D5B8E2A-7C41-4F6B-B3E9-5A28C1D7F046}");

// Keeps anchors with their audio across an edit of it, in one pass over the list.
struct IAnchorMove : IUnknown {
    // The anchors of `mark` (IAnchorListDiff::GetMark of this list, taken before the edit)
    // become the list under their keys, each moved as MoveAnchorWithAudio says; those it
    // says go with the audio are left out. What the list held meanwhile goes.
    virtual HRESULT PutMoved(IUnknown* mark, LONGLONG start, LONGLONG end, LONGLONG frames, LONG keepTime) = 0;
};
COM_INTERFACE_ID(IAnchorMove, "{E85E51E6-E664-49EC-9F5E-661589157B37}");

// Where `p` goes when the audio of [start, end) was stretched by `ratio`.
inline LONGLONG StretchedPosition(LONGLONG start, LONGLONG end, LONGLONG p, double ratio) {
    if (p <= start) return p;
    if (p <= end) return start + static_cast<LONGLONG>(ratio * double(p - start));
    return p - end + start + static_cast<LONGLONG>(ratio * double(end - start));
}

// Moves an anchor (`length` null for one without) with its audio when the frames
// [start, end) became `frames` frames: an empty section had audio inserted at its place,
// and only what follows it moves; `keepTime`: the section's audio kept its time and rang on
// after it (a reverb's tail), so the anchors in it stay where they were and only what
// follows moves by the tail; else the section's anchors stretch with it. False for an
// anchor that lay on audio taken out without any in its place: it goes with that audio
// (one on its edge stays, at the place where it was cut).
inline bool MoveAnchorWithAudio(LONGLONG start, LONGLONG end, LONGLONG frames, bool keepTime, LONGLONG* position,
                                LONGLONG* length) {
    const LONGLONG oldLength = end - start;
    const LONGLONG p = *position, n = length ? *length : 0;
    if (oldLength > 0 && frames == 0 && !keepTime && p >= start && p + n <= end && (n > 0 || (p > start && p < end)))
        return false;
    auto map = [&](LONGLONG q) {
        if (oldLength <= 0) return q > start ? q + frames : q;
        if (keepTime) {
            if (q <= start) return q;
            if (q <= end) return q < start + frames ? q : start + frames;
            return q + frames - oldLength;
        }
        return StretchedPosition(start, end, q, double(frames) / double(oldLength));
    };
    *position = map(p);
    if (length) *length = map(p + n) - *position;
    return true;
}

inline constexpr CLSID CLSID_Marker = MakeGuid("{BF68DF44-23A2-20A3-6093-4DA49F86E81D}");
inline constexpr CLSID CLSID_RegionMarker = MakeGuid("{28DC0CF6-D95A-79BB-239D-C60AF95E6184}");
inline constexpr CLSID CLSID_SamplerLoop = MakeGuid("{D6D1AB1E-7FCF-4E77-A212-59237EB640C1}");
