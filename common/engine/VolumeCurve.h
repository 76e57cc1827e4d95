// The breakpoints of the freehand volume curve, as its curve editor reads and writes them
// while audio runs.
#pragma once

#include "platform/com/Unknown.h"

// A point of the curve: where in the processed section (0 at its first frame, 1 at its
// last) and the gain there in dB.
struct CurvePoint {
    float position;
    float gainDb;
};

inline constexpr float kCurveMinDb = -96.0f;
inline constexpr float kCurveMaxDb = 24.0f;
inline constexpr long kCurveMaxPoints = 4096;

struct IVolumeCurvePoints : IUnknown {
    virtual HRESULT GetPointCount(LONG* count) = 0;
    // Copies up to `capacity` points, in order of position; *count gets how many.
    virtual HRESULT GetPoints(LONG capacity, CurvePoint* points, LONG* count) = 0;
    // Replaces the curve. E_INVALIDARG, with the curve unchanged, for more than
    // kCurveMaxPoints points, positions outside 0…1 or not ascending, or gains out of range.
    virtual HRESULT SetPoints(LONG count, const CurvePoint* points) = 0;
};
COM_INTERFACE_ID(IVolumeCurvePoints, "{11034557-3497-4B39-A64F-039FAFCF730F}");
