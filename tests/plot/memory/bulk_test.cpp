#include "memory/bulk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "dxf/chunked.h"

namespace plot::memory {
namespace {

// An array grown from a few values to many slabs keeps every value, from either source.
template <typename Vector>
void growAndCheck() {
    Vector values;
    constexpr std::uint32_t kCount = 3 * kSlabBytes / sizeof(std::uint32_t) + 17;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        values.push_back(i * 7u);
    }
    for (std::uint32_t i = 0; i < kCount; i += 4099) {
        ASSERT_EQ(values[i], i * 7u);
    }
    values.resize(5);
    values.shrink_to_fit();
    EXPECT_EQ(values.back(), 28u);
}

TEST(BulkMemory, ArraysKeepTheirValuesAcrossEverySize) {
    growAndCheck<BulkVector<std::uint32_t>>();
    growAndCheck<BulkVector<std::uint32_t, Fresh::Heap>>();
}

#ifdef __linux__
// A slab given back is kept, and the next array of one slab is made of it, whichever source it would
// otherwise come from; once the kept slabs are returned, a heap array is made of the heap.
TEST(BulkMemory, ASlabGivenBackIsFilledAgain) {
    returnFreedMemory();
    void* const first = allocateBulk(kSlabBytes, Fresh::Slabs);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % kSlabBytes, 0u);
    EXPECT_FALSE(slabKept());
    freeBulk(first, kSlabBytes);
    EXPECT_TRUE(slabKept());
    void* const again = allocateBulk(kSlabBytes - 100, Fresh::Heap);  // the same whole pages
    EXPECT_EQ(again, first);
    EXPECT_FALSE(slabKept());
    freeBulk(again, kSlabBytes - 100);
    returnFreedMemory();
    EXPECT_FALSE(slabKept());
    void* const heap = allocateBulk(kSlabBytes, Fresh::Heap);
    freeBulk(heap, kSlabBytes);  // back to the heap, not kept
    EXPECT_FALSE(slabKept());
}

bool mapped(const void* start, std::size_t bytes) {
    std::vector<unsigned char> pages((bytes + 4095) / 4096);
    return mincore(const_cast<void*>(start), bytes, pages.data()) == 0;
}

// A large array given back is kept for a later one it can hold, cut down to it; one that fits in none is
// mapped only once the kept ones are given back.
TEST(BulkMemory, ALargeArrayGivenBackHoldsTheNextThatFits) {
    returnFreedMemory();
    constexpr std::size_t kLarge = 3 * kSlabBytes;
    constexpr std::size_t kSmaller = 2 * kSlabBytes + 4096;
    auto* const first = static_cast<char*>(allocateBulk(kLarge, Fresh::Slabs));
    first[kLarge - 1] = 1;
    freeBulk(first, kLarge);
    EXPECT_TRUE(mapped(first, kLarge)) << "kept";
    auto* const second = static_cast<char*>(allocateBulk(kSmaller, Fresh::Slabs));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(mapped(first + kSmaller, kLarge - kSmaller)) << "what the array does not need goes back";
    second[kSmaller - 1] = 2;
    freeBulk(second, kSmaller);
    auto* const larger = static_cast<char*>(allocateBulk(4 * kSlabBytes, Fresh::Slabs));
    const bool overlaps = larger < second + kSmaller && second < larger + 4 * kSlabBytes;
    EXPECT_TRUE(overlaps || !mapped(second, kSmaller)) << "the kept array was given back first";
    freeBulk(larger, 4 * kSlabBytes);
    returnFreedMemory();
    EXPECT_FALSE(mapped(larger, 4 * kSlabBytes));
}
#endif

// A list consumed chunk by chunk visits every element once, in order, and frees its chunks as it goes.
TEST(BulkMemory, ChunkedListsSpanManySlabs) {
    dxf::ChunkedList<std::uint64_t> list;
    const std::size_t count = 3 * dxf::ChunkedList<std::uint64_t>::kChunk + 5;
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(i);
    }
    EXPECT_EQ(list[dxf::ChunkedList<std::uint64_t>::kChunk], dxf::ChunkedList<std::uint64_t>::kChunk);
    std::size_t next = 0;
    list.consume([&](std::uint64_t value) { EXPECT_EQ(value, next++); });
    EXPECT_EQ(next, count);
    EXPECT_TRUE(list.empty());
    returnFreedMemory();
}

}  // namespace
}  // namespace plot::memory
