// Memory for the large arrays a drawing fills: items in chunks, plotted points, the orderings of paths.
// Filling fresh memory costs a page fault every 4 KiB, and walking it in no order a miss of the address
// cache every 4 KiB; on a large drawing both were a good part of the run. Where the system offers it
// (Linux), an array of kSlabBytes or more (in whole pages) is mapped on its own, aligned to kSlabBytes,
// and the kernel is asked to back it with huge pages: one fault and one address-cache entry per 2 MiB.
// An array of exactly one slab is kept when given back (a few at most), for the next to fill what the one
// before left, until returnFreedMemory(); so is a slab of the items' arena (arena.h) once all it held is
// given back. A larger array given back is kept for the next that fits in it (cut down to it), and all
// such are given back before an array that fits in none is mapped. Smaller arrays, and every array
// elsewhere, come from operator new.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace plot::memory {

inline constexpr std::size_t kSlabBytes = std::size_t{2} << 20;

// Chunks of a list that come from the heap (see Fresh::Heap) are this large: small enough to be made of
// what others gave back to it.
inline constexpr std::size_t kHeapChunkBytes = std::size_t{64} << 10;

// Where a large array comes from when no slab is kept for it.
enum class Fresh {
    Slabs,  // mapped, in huge pages where the system has them
    Heap,   // operator new: memory the C library may hold already, given back by others
};

void* allocateBulk(std::size_t bytes, Fresh fresh);
void freeBulk(void* memory, std::size_t bytes) noexcept;
// Whether a slab given back is kept, for the next array of one slab.
bool slabKept() noexcept;
// Gives the slabs kept back to the system, and the memory the C library holds for later allocations
// (glibc): between stages, what one stage freed is not there for the next to need again on top of it.
void returnFreedMemory() noexcept;

template <typename T, Fresh kFresh = Fresh::Slabs>
struct BulkAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = BulkAllocator<U, kFresh>;
    };

    BulkAllocator() = default;
    template <typename U>
    BulkAllocator(const BulkAllocator<U, kFresh>&) noexcept {}  // NOLINT: rebinding, as std::allocator does

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocateBulk(n * sizeof(T), kFresh));
    }
    void deallocate(T* p, std::size_t n) noexcept { freeBulk(p, n * sizeof(T)); }

    template <typename U>
    friend bool operator==(const BulkAllocator&, const BulkAllocator<U, kFresh>&) noexcept {
        return true;
    }
};

template <typename T, Fresh kFresh = Fresh::Slabs>
using BulkVector = std::vector<T, BulkAllocator<T, kFresh>>;

}  // namespace plot::memory
