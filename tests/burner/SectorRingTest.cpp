/*
 * Tests the SectorRing on its own. A producer thread fills it through FillRing while the test
 * reads it with Read in pieces of any size; every byte must arrive in order. Stop must release a
 * writer blocked on a full ring and a reader blocked on an empty one.
 */
#include "platform/burner/SectorRing.h"

#include "BurnerTestSupport.h"

#include <cstring>
#include <future>
#include <thread>

namespace sector_ring_test {
namespace {

using namespace burner;

using burner_test::FillRing;

TEST(SectorRing, ReaderGetsEveryByteInOrderWhateverTheSizes) {
    struct Case {
        int ringSectors, chunk;
        size_t readBytes;
    };
    const auto bytes = burner_test::PatternSectors(157);
    // Ring, chunk and read sizes that do not line up with each other or with the 157 sectors; the
    // last case moves one byte at a time through a one-sector ring.
    for (const Case& c : {Case{16, 10, 2352}, Case{7, 3, 1000}, Case{10, 10, 50000}, Case{1, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.ringSectors) + "/" + std::to_string(c.chunk) + "/" + std::to_string(c.readBytes));
        SectorRing ring(c.ringSectors);
        auto producer = std::async(std::launch::async, [&] { return FillRing(ring, bytes, c.chunk); });
        std::vector<uint8_t> got, part(c.readBytes);
        for (;;) {
            const long n = ring.Read(part.data(), part.size());
            ASSERT_GE(n, 0);
            got.insert(got.end(), part.begin(), part.begin() + n);
            // A read shorter than asked means the input has ended; a read of 0 bytes also ends the
            // loop when the total is a multiple of the read size.
            if (size_t(n) < part.size())
                break;
        }
        EXPECT_TRUE(producer.get());
        EXPECT_TRUE(got == bytes);
    }
}

TEST(SectorRing, StopWakesAWriterWaitingForRoomAndAReaderWaitingForData) {
    SectorRing ring(4);
    Reservation room;
    ASSERT_TRUE(ring.Reserve(4, room));
    ring.Commit(4);
    auto writer = std::async(std::launch::async, [&] {
        Reservation more;
        return ring.Reserve(1, more);
    });
    // Still pending after 20 ms, so the reserve is waiting for room rather than failing.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "the ring is full";
    ring.Stop();
    EXPECT_FALSE(writer.get());

    SectorRing empty(4);
    auto reader = std::async(std::launch::async, [&] {
        uint8_t byte;
        return empty.Read(&byte, 1);
    });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    empty.Stop();
    // After Stop, a blocked Read returns -1 instead of bytes.
    EXPECT_EQ(reader.get(), -1);
    // A stopped ring refuses new reservations at once.
    EXPECT_FALSE(empty.Reserve(1, room));
    EXPECT_FALSE(ring.Reserve(5, room)) << "more than the ring holds";
}

}  // namespace
}  // namespace sector_ring_test
