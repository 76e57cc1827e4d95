// CSection: a range of sample frames, start ≤ frame < end. It carries no channel
// selection; operations on some channels take a separate 32-bit mask.
#pragma once

#include <cstdint>

class CSection {
public:
    CSection() = default;
    CSection(std::int64_t start, std::int64_t end) : m_start(start), m_end(end) {}
    CSection(const CSection&) = default;
    CSection& operator=(const CSection&) = default;
    virtual ~CSection() = default;

    std::int64_t GetLength() const { return m_end - m_start; }

    // Brings the section inside `range`, keeping its length when it fits; a section
    // at least as long as the range becomes the range.
    void MoveInto(CSection range);

    friend bool operator==(const CSection& a, const CSection& b) {
        return a.m_start == b.m_start && a.m_end == b.m_end;
    }

    std::int64_t m_start = 0;
    std::int64_t m_end = 0;
};
