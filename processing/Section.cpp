/*
 * Shifts a section inside a range at its own length, or makes it the range when it does not fit.
 */
#include "processing/Section.h"

void CSection::MoveInto(CSection range) {
    const std::int64_t length = GetLength();
    if (length >= range.GetLength()) {
        m_start = range.m_start;
        m_end = range.m_end;
    } else if (m_end > range.m_end) {
        m_start = range.m_end - length;
        m_end = range.m_end;
    } else if (m_start < range.m_start) {
        m_start = range.m_start;
        m_end = range.m_start + length;
    }
}
