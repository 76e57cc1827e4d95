/*
 * Implements the growable memory stream and the curve's binary save, load and ordered insert. Save
 * writes the kind byte, an int32 count, and each point's 8-byte position and 4-byte value in raw
 * memory order. Load reads the same layout through any IInputStream, so a CMemoryStream written by
 * Save can be read back after its position is reset.
 */
#include "multitrack/Curve.h"

#include <cstring>

// Starts with kGrowth zeroed bytes of capacity and a size of 0.
CMemoryStream::CMemoryStream() : m_buffer(kGrowth) {}

CMemoryStream::CMemoryStream(const void* data, int count) : CMemoryStream() {
    Write(data, count);
    // The position goes back to 0 so the copied bytes can be read; the size stays at count.
    m_nPosition = 0;
}

bool CMemoryStream::Write(const void* data, int count) {
    if (count < 0 || (count > 0 && !data)) return false;
    if (std::int64_t(m_nPosition) + count > std::int64_t(m_buffer.size())) {
        // Growth happens only when the write would pass the capacity. Example: capacity 4096, size
        // and position 4090, count 10 gives 4100 > 4096, so the new buffer holds 4090 + 10 + 4096
        // = 8196 bytes.
        std::vector<unsigned char> grown(std::size_t(m_nSize) + std::size_t(count) + kGrowth);
        std::memcpy(grown.data(), m_buffer.data(), std::size_t(m_nSize));
        m_buffer.swap(grown);
    }
    if (count > 0) std::memcpy(m_buffer.data() + m_nPosition, data, std::size_t(count));
    m_nPosition += count;
    if (m_nPosition > m_nSize) m_nSize = m_nPosition;
    return true;
}

bool CMemoryStream::Read(void* data, int count) {
    // Written as count > size − position, so a read past the end is refused before anything is
    // copied.
    if (count < 0 || count > m_nSize - m_nPosition || (count > 0 && !data)) return false;
    if (count > 0) std::memcpy(data, m_buffer.data() + m_nPosition, std::size_t(count));
    m_nPosition += count;
    return true;
}

bool CCurve::Save(IOutputStream& stream) const {
    const std::int32_t count = std::int32_t(m_points.size());
    if (!stream.Write(&m_nKind, 1) || !stream.Write(&count, 4)) return false;
    for (const auto& p : m_points)
        if (!stream.Write(&p->m_nPosition, 8) || !stream.Write(&p->m_fValue, 4)) return false;
    return true;
}

bool CCurve::Load(IInputStream& stream) {
    unsigned char kind = 0;
    std::int32_t count = 0;
    if (!stream.Read(&kind, 1) || !stream.Read(&count, 4) || count < 0) return false;
    // Points are collected in a separate list so a stream that runs short leaves the curve and its
    // kind untouched.
    std::list<std::unique_ptr<CCurvePoint>> read;
    for (std::int32_t i = 0; i < count; ++i) {
        auto p = std::make_unique<CCurvePoint>();
        if (!stream.Read(&p->m_nPosition, 8) || !stream.Read(&p->m_fValue, 4)) return false;
        read.push_back(std::move(p));
    }
    m_nKind = kind;
    m_points.splice(m_points.end(), read);
    return true;
}

void CCurve::Insert(std::unique_ptr<CCurvePoint> point) {
    const std::int64_t x = point->m_nPosition;
    // Fast path for appending; an equal position falls through to the scan. Example: positions 10,
    // 20, 20, 30 with a new 20 puts it before the first 20.
    if (m_points.empty() || x > m_points.back()->m_nPosition) {
        m_points.push_back(std::move(point));
        return;
    }
    auto at = m_points.begin();
    while (at != m_points.end() && (*at)->m_nPosition < x) ++at;
    m_points.insert(at, std::move(point));
}
