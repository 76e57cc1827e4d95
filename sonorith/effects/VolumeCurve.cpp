// A freehand volume curve over the section given by SetRange: breakpoints (position 0…1
// of the section, gain in dB), the gain linear in dB between them and level beyond the
// first and last. The points live in the state's effect-specific bytes:
// u32 count, then count × (f32 position, f32 gain dB), little-endian, positions ascending.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/VolumeCurve.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {

const ParamInfo kCurveParams[] = {
    {"Verstärkung", "dB", -96.0f, 24.0f, 0.0f, ParamScale::Decibel},  // added to the whole curve
};
constexpr std::size_t kMaxPoints = kCurveMaxPoints;
constexpr float kMinDb = kCurveMinDb, kMaxDb = kCurveMaxDb;

using Point = CurvePoint;
struct FramePoint {  // a point placed on a frame of the section
    double frame, gainDb;
};

std::uint32_t ReadU32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void WriteU32(std::vector<BYTE>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

class VolumeCurve final : public EffectBase, public IVolumeCurvePoints {
public:
    VolumeCurve() : EffectBase("Freihand-Lautstärkekurve", kCurveParams, true) {}

    // Both faces share the effect's one reference count.
    HRESULT QueryInterface(REFIID iid, void** out) override { return EffectBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return EffectBase::AddRef(); }
    ULONG Release() override { return EffectBase::Release(); }

    // The curve editor first, then the page of the overall gain.
    HRESULT GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->cElems = 0;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
        if (!pages->pElems) return E_OUTOFMEMORY;
        pages->pElems[0] = CLSID_VolumeCurvePage;
        pages->pElems[1] = CLSID_EffectParameterPage;
        pages->cElems = 2;
        return S_OK;
    }

    HRESULT GetPointCount(LONG* count) override {
        if (!count) return E_POINTER;
        std::lock_guard lock(pointsMutex_);
        *count = static_cast<LONG>(points_.size());
        return S_OK;
    }
    HRESULT GetPoints(LONG capacity, CurvePoint* points, LONG* count) override {
        if (!count || (capacity > 0 && !points)) return E_POINTER;
        std::lock_guard lock(pointsMutex_);
        const std::size_t n = std::min(points_.size(), static_cast<std::size_t>(std::max<LONG>(capacity, 0)));
        std::copy_n(points_.begin(), n, points);
        *count = static_cast<LONG>(n);
        return S_OK;
    }
    HRESULT SetPoints(LONG count, const CurvePoint* points) override {
        if (count < 0 || static_cast<std::size_t>(count) > kMaxPoints) return E_INVALIDARG;
        if (count > 0 && !points) return E_POINTER;
        std::vector<Point> next(points, points + count);
        if (!Valid(next)) return E_INVALIDARG;
        std::lock_guard lock(pointsMutex_);
        points_ = std::move(next);
        return S_OK;
    }

private:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(IVolumeCurvePoints)) return false;
        *out = static_cast<IVolumeCurvePoints*>(this);
        return true;
    }

    static bool Valid(const std::vector<Point>& points) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            if (!(p.position >= 0 && p.position <= 1) || !(p.gainDb >= kMinDb && p.gainDb <= kMaxDb)) return false;
            if (i > 0 && p.position < points[i - 1].position) return false;
        }
        return true;
    }

    void SaveExtra(std::vector<BYTE>& bytes) const override {
        std::lock_guard lock(pointsMutex_);
        if (points_.empty()) return;
        WriteU32(bytes, static_cast<std::uint32_t>(points_.size()));
        for (const Point& p : points_) {
            WriteU32(bytes, std::bit_cast<std::uint32_t>(p.position));
            WriteU32(bytes, std::bit_cast<std::uint32_t>(p.gainDb));
        }
    }

    bool LoadExtra(std::span<const BYTE> bytes, bool apply) override {
        std::vector<Point> points;
        if (!bytes.empty()) {
            if (bytes.size() < 4) return false;
            const std::uint32_t count = ReadU32(bytes.data());
            if (count > kMaxPoints || bytes.size() != 4 + 8 * std::size_t(count)) return false;
            for (std::size_t i = 0; i < count; ++i)
                points.push_back({std::bit_cast<float>(ReadU32(&bytes[4 + 8 * i])), std::bit_cast<float>(ReadU32(&bytes[8 + 8 * i]))});
            if (!Valid(points)) return false;
        }
        if (apply) {
            std::lock_guard lock(pointsMutex_);
            points_ = std::move(points);
        }
        return true;
    }
    std::size_t MaxExtraBytes() const override { return 4 + 8 * kMaxPoints; }

    // At a step (points at one position) the later point holds from that position on.
    static double GainDbAt(const std::vector<FramePoint>& points, double x) {
        if (points.empty()) return 0;
        if (x < points.front().frame) return points.front().gainDb;
        const auto next = std::upper_bound(points.begin(), points.end(), x,
                                           [](double v, const FramePoint& p) { return v < p.frame; });
        const FramePoint& a = *(next - 1);
        if (next == points.end()) return a.gainDb;
        return a.gainDb + (next->gainDb - a.gainDb) * (x - a.frame) / (next->frame - a.frame);
    }

    void Run(float* data, std::size_t frames) override {
        const LONGLONG section = RangeFrames();
        if (section <= 0) return;
        // In frames, so that a point's gain falls exactly on its frame.
        const double last = std::max<double>(1, static_cast<double>(section - 1));  // the last frame is position 1
        std::vector<FramePoint> points;
        {
            std::lock_guard lock(pointsMutex_);
            for (const Point& p : points_) points.push_back({std::round(p.position * last), p.gainDb});
        }
        const double offset = Param(0);
        const std::size_t ch = static_cast<std::size_t>(Channels());
        for (std::size_t f = 0; f < frames; ++f) {
            const auto x = static_cast<double>(Position() + static_cast<LONGLONG>(f));
            const auto g = static_cast<float>(std::pow(10.0, (GainDbAt(points, x) + offset) / 20));
            for (std::size_t c = 0; c < ch; ++c) data[f * ch + c] *= g;
        }
    }

    mutable std::mutex pointsMutex_;  // the pages change the points while audio runs
    std::vector<Point> points_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(VolumeCurve, CLSID_VolumeCurve, "Sonorith.VolumeCurve", "Volume curve effect",
               &sonorith::effects::CreateEffect<sonorith::effects::VolumeCurve>);
