// Automation curves of a track (volume, left-right and front-back panning) and the
// byte streams they are written to. The bytes are what the engine and the display read:
// kind (1 byte), point count (int32), then per point int64 position and float value,
// little-endian, no padding.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "platform/win/ComTypes.h"

class IInputStream {
public:
    virtual ~IInputStream() = default;
    // False, copying nothing, when fewer than `count` bytes are left.
    virtual bool Read(void* data, int count) = 0;
};

class IOutputStream {
public:
    virtual ~IOutputStream() = default;
    virtual bool Write(const void* data, int count) = 0;
};

// One buffer with one position for reading and writing; the size is the highest
// position written.
class CMemoryStream : public IInputStream, public IOutputStream {
public:
    static constexpr int kGrowth = 4096;

    CMemoryStream();
    // A stream holding `count` bytes, positioned at 0 (for reading stored values).
    CMemoryStream(const void* data, int count);

    bool Write(const void* data, int count) override;
    bool Read(void* data, int count) override;
    int GetSize() const { return m_nSize; }
    int GetCapacity() const { return int(m_buffer.size()); }
    int GetPosition() const { return m_nPosition; }
    void SetPosition(int position) { m_nPosition = position < 0 ? 0 : position > m_nSize ? m_nSize : position; }
    const unsigned char* GetBuffer() const { return m_buffer.data(); }

private:
    std::vector<unsigned char> m_buffer;
    int m_nPosition = 0;
    int m_nSize = 0;
};

struct CCurvePoint {
    std::int64_t m_nPosition = 0;  // sample frames
    float m_fValue = 0.0f;
};

class CCurve {
public:
    explicit CCurve(const GUID& key = GUID_NULL) : m_key(key) {}
    virtual ~CCurve() { RemoveAll(); }
    CCurve(const CCurve&) = delete;
    CCurve& operator=(const CCurve&) = delete;

    virtual bool Save(IOutputStream& stream) const;
    // Appends the points read to those already there; false, adding nothing, when the
    // stream ends before the count's points or the count is negative.
    virtual bool Load(IInputStream& stream);

    // Takes the point; before every point at the same position.
    void Insert(std::unique_ptr<CCurvePoint> point);
    void RemoveAll() { m_points.clear(); }

    const std::list<std::unique_ptr<CCurvePoint>>& Points() const { return m_points; }

    unsigned char m_nKind = 1;

private:
    std::list<std::unique_ptr<CCurvePoint>> m_points;
    GUID m_key;
};
