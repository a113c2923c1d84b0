#include "memory/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#ifdef __linux__
#include <thread>
#endif

#include "memory/bulk.h"

namespace plot::memory {
namespace {

// Within a scope, small allocations are cut from the arena and hold what is written to them; large ones,
// those of a scope that keeps to the heap, and those outside any scope come from the heap.
TEST(Arena, CutsSmallAllocationsWithinAScope) {
    if (!arenaAvailable()) {
        GTEST_SKIP() << "no arena on this system";
    }
    void* small = nullptr;
    void* large = nullptr;
    void* heapInside = nullptr;
    {
        const ArenaScope scope;
        small = ::operator new(40);
        large = ::operator new(kArenaLargest + 1);
        {
            const ArenaScope heap(false);
            heapInside = ::operator new(40);
        }
    }
    void* outside = ::operator new(40);
    EXPECT_TRUE(fromArena(small));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
    EXPECT_FALSE(fromArena(large));
    EXPECT_FALSE(fromArena(heapInside));
    EXPECT_FALSE(fromArena(outside));
    std::memset(small, 0x5A, 40);
    EXPECT_EQ(static_cast<unsigned char*>(small)[39], 0x5A);
    for (void* memory : {small, large, heapInside, outside}) {
        ::operator delete(memory);
    }
}

// What was cut last and is given back at once (a temporary) is cut again; anything else is not.
TEST(Arena, ATemporaryGivenBackAtOnceIsCutAgain) {
    if (!arenaAvailable()) {
        GTEST_SKIP() << "no arena on this system";
    }
    const ArenaScope scope;
    void* const kept = ::operator new(64);
    void* const temporary = ::operator new(24);
    ::operator delete(temporary, 24);
    void* const next = ::operator new(24);
    EXPECT_EQ(next, temporary);
    void* const after = ::operator new(24);
    ::operator delete(next, 24);  // not the last cut: its room stays unused
    void* const last = ::operator new(24);
    EXPECT_NE(last, next);
    for (void* memory : {kept, after, last}) {
        ::operator delete(memory);
    }
}

#ifdef __linux__  // the arena's only system: elsewhere no std::thread either
// A slab is handed on to the slab store once everything cut from it is given back, whichever thread cut
// it and whichever gives it back, and not before; the store returns it like any slab.
TEST(Arena, ASlabIsKeptOnceAllItHeldIsGivenBack) {
    if (!arenaAvailable()) {
        GTEST_SKIP() << "no arena on this system";
    }
    returnFreedMemory();
    ASSERT_FALSE(slabKept());
    constexpr std::size_t kBytes = 96;
    constexpr std::size_t kCount = 3 * kSlabBytes / kBytes / 2;  // a slab and a half
    std::vector<void*> cut(kCount);
    std::thread([&] {
        const ArenaScope scope;
        for (void*& memory : cut) {
            memory = ::operator new(kBytes);
        }
    }).join();  // the thread ends: its second slab is settled too
    const auto slabOf = [](const void* memory) {
        return reinterpret_cast<std::uintptr_t>(memory) / kSlabBytes;
    };
    ASSERT_NE(slabOf(cut.front()), slabOf(cut.back()));
    std::vector<void*> firstSlab;
    std::vector<void*> rest;
    for (void* memory : cut) {
        ASSERT_TRUE(fromArena(memory));
        (slabOf(memory) == slabOf(cut.front()) ? firstSlab : rest).push_back(memory);
    }
    for (std::size_t i = 1; i < firstSlab.size(); ++i) {
        ::operator delete(firstSlab[i], kBytes);
    }
    EXPECT_FALSE(slabKept()) << "one allocation still holds the slab";
    ::operator delete(firstSlab.front(), kBytes);
    EXPECT_TRUE(slabKept());
    void* const reused = allocateBulk(kSlabBytes, Fresh::Slabs);
    EXPECT_EQ(slabOf(reused), slabOf(cut.front()));
    for (void* memory : rest) {
        ::operator delete(memory, kBytes);
    }
    EXPECT_TRUE(slabKept()) << "the slab the thread ended with";
    freeBulk(reused, kSlabBytes);
    returnFreedMemory();
    EXPECT_FALSE(slabKept());
}

#endif

}  // namespace
}  // namespace plot::memory
