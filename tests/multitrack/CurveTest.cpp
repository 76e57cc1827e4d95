// Automation curves and the memory stream: the bytes the engine and the display read.
#include <gtest/gtest.h>

#include <cstring>

#include "multitrack/Curve.h"

namespace curvetest {

// Copies the stream's bytes from the start of its buffer up to GetSize.
std::vector<unsigned char> Bytes(const CMemoryStream& s) { return {s.GetBuffer(), s.GetBuffer() + s.GetSize()}; }

TEST(Curve, OnePointAtZeroIsSeventeenBytes) {
    CCurve curve;
    curve.Insert(std::make_unique<CCurvePoint>(CCurvePoint{0, 1.0f}));
    CMemoryStream stream;
    ASSERT_TRUE(curve.Save(stream));
    // A kind byte, a four-byte count, an eight-byte position and a four-byte float, all
    // little-endian; 1.0f ends in 0x80 0x3F.
    const std::vector<unsigned char> expected = {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(Bytes(stream), expected);
}

TEST(Curve, InsertKeepsPositionOrderAndPutsEqualPositionsFirst) {
    CCurve curve;
    const std::pair<std::int64_t, float> inserted[] = {{100, 1.0f}, {50, 2.0f}, {200, 3.0f}, {50, 4.0f}};
    for (auto [x, v] : inserted) curve.Insert(std::make_unique<CCurvePoint>(CCurvePoint{x, v}));
    std::vector<std::pair<std::int64_t, float>> order;
    for (const auto& p : curve.Points()) order.emplace_back(p->m_nPosition, p->m_fValue);
    // A point whose position is already present goes before the existing ones: {50, 4} was
    // inserted after {50, 2} and comes first.
    const std::vector<std::pair<std::int64_t, float>> expected = {{50, 4.0f}, {50, 2.0f}, {100, 1.0f}, {200, 3.0f}};
    EXPECT_EQ(order, expected);
}

TEST(MemoryStream, GrowsOnceToSizePlusStepAndKeepsWhatWasWritten) {
    CMemoryStream stream;
    std::vector<unsigned char> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    // The stream starts with 4096 bytes of room; one write of 5000 grows it once, to 5000 + 4096 =
    // 9096.
    EXPECT_EQ(stream.GetCapacity(), 4096);
    ASSERT_TRUE(stream.Write(data.data(), 5000));
    EXPECT_EQ(stream.GetCapacity(), 9096);
    EXPECT_EQ(stream.GetSize(), 5000);
    EXPECT_EQ(std::memcmp(stream.GetBuffer(), data.data(), 4096), 0);
}

TEST(Curve, LoadOfCountZeroAddsNothingAndKeepsTheKind) {
    const unsigned char bytes[] = {7, 0, 0, 0, 0};
    CMemoryStream stream(bytes, sizeof bytes);
    CCurve curve;
    curve.Insert(std::make_unique<CCurvePoint>(CCurvePoint{5, 0.5f}));
    ASSERT_TRUE(curve.Load(stream));
    // Load sets the kind from the first byte, but a count of zero neither adds nor removes points,
    // so the one point inserted before stays.
    EXPECT_EQ(curve.m_nKind, 7);
    EXPECT_EQ(curve.Points().size(), 1u);
}

TEST(Curve, LoadNeverReadsPastTheBytesWritten) {
    // A count of three with the bytes of one point, and a negative count.
    std::vector<unsigned char> three = {1, 3, 0, 0, 0};
    // Kind 1 and a count of 3, followed by 12 bytes, which is enough for one point only.
    three.resize(5 + 12, 0);
    // A count whose four bytes are all 0xFF, which reads as -1.
    const std::vector<unsigned char> negative = {1, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto& bytes : {three, negative}) {
        CMemoryStream stream(bytes.data(), int(bytes.size()));
        CCurve curve;
        EXPECT_FALSE(curve.Load(stream));
        // A failed Load adds no point, not even the one whose bytes were complete.
        EXPECT_TRUE(curve.Points().empty());
    }
    CMemoryStream empty;
    unsigned char byte = 0;
    EXPECT_FALSE(empty.Read(&byte, 1));
}

TEST(Curve, SavedPointsLoadBack) {
    CCurve curve;
    for (std::int64_t x : {0, 44100, 88200}) curve.Insert(std::make_unique<CCurvePoint>(CCurvePoint{x, float(x) / 88200}));
    CMemoryStream stream;
    ASSERT_TRUE(curve.Save(stream));
    EXPECT_EQ(stream.GetSize(), 5 + 12 * 3);
    // Save leaves the position at the end, so the stream must be rewound before Load can read.
    stream.SetPosition(0);
    CCurve back;
    ASSERT_TRUE(back.Load(stream));
    ASSERT_EQ(back.Points().size(), 3u);
    EXPECT_EQ(back.Points().back()->m_nPosition, 88200);
    // 88200 / 88200 gives exactly 1.0 on the way back.
    EXPECT_FLOAT_EQ(back.Points().back()->m_fValue, 1.0f);
}

}  // namespace curvetest
