// The mirrored ring memory, both ways of making it, on the real memory manager (under Wine the
// placeholder functions fail, so the classic way is what runs there).
#include "audio/ring_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// True only when VirtualQuery fills the whole structure and reports the page as MEM_FREE. After
// unmapping, the tests check both the ring and its mirror at ring + size, so neither may still be
// reserved or committed.
bool range_is_free(const uint8_t* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

// Stamps the first byte of each 4096-byte page with its page number plus one, cast to a byte. It
// then expects the same byte one ring size further on, where the second view sits.
void expect_mirrored(uint8_t* ring, uint32_t size) {
    ASSERT_NE(ring, nullptr);
    for (uint32_t i = 0; i < size; i += 4096)
        ring[i] = static_cast<uint8_t>(i / 4096 + 1);
    for (uint32_t i = 0; i < size; i += 4096)
        ASSERT_EQ(ring[size + i], static_cast<uint8_t>(i / 4096 + 1)) << "offset " << i;
    // A write through the second view shows in the first.
    const char text[] = "across the end";
    // The 15 bytes, terminator included, start 6 before the end. The first 6 stay in the first
    // view and the other 9 land in the mirror, so they must appear at the ring's start.
    memcpy(ring + size - 6, text, sizeof text);
    EXPECT_EQ(memcmp(ring + size - 6, text, sizeof text), 0);
    EXPECT_EQ(memcmp(ring, text + 6, sizeof text - 6), 0);
}

} // namespace

TEST(MirroredRing, ClassicWayMapsOneSectionTwiceAndUnmapsBoth) {
    RingMappingWay way{};
    uint8_t* ring = map_mirrored_ring(1048576, false, &way);
    expect_mirrored(ring, 1048576);
    EXPECT_EQ(way, RingMappingWay::classic);
    unmap_mirrored_ring(ring, 1048576);
    EXPECT_TRUE(range_is_free(ring));
    EXPECT_TRUE(range_is_free(ring + 1048576));
}

TEST(MirroredRing, PlaceholderWayOrItsFallbackGivesTheSameRing) {
    RingMappingWay way{};
    uint8_t* ring = map_mirrored_ring(65536, true, &way);
    expect_mirrored(ring, 65536);
    unmap_mirrored_ring(ring, 65536);
    EXPECT_TRUE(range_is_free(ring));
    EXPECT_TRUE(range_is_free(ring + 65536));
    if (way != RingMappingWay::placeholders)
        GTEST_SKIP() << "no VirtualAlloc2 placeholders here: the classic way was used";
}

TEST(MirroredRing, ManyRingsInARowLeaveNothingMapped) {
    for (int i = 0; i < 32; ++i) {
        uint8_t* ring = map_mirrored_ring(262144, true, nullptr);
        ASSERT_NE(ring, nullptr) << "ring " << i;
        ring[262144] = 7;
        ASSERT_EQ(ring[0], 7);
        unmap_mirrored_ring(ring, 262144);
        ASSERT_TRUE(range_is_free(ring)) << "ring " << i;
    }
}
