#include "memory/bulk.h"

#include "memory/arena.h"
#include "memory/slabs.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef __linux__
#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <unordered_set>
#endif

namespace plot::memory {

#ifdef __linux__
namespace {

constexpr std::size_t kPageBytes = 4096;
// Slabs kept at most. Flattening gives back the items' slabs about as fast as the plotted points fill
// slabs again; a few kept cover the difference, and more would be memory held for arrays that may not
// come (the other arrays of that stage come from the heap).
constexpr std::size_t kKeptMost = 8;

std::size_t wholePages(std::size_t bytes) {
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

bool isMapped(std::size_t bytes) {
    return wholePages(bytes) >= kSlabBytes;
}

// Maps `length` bytes (whole pages) at an address that is a multiple of kSlabBytes, and asks for huge
// pages where they fit whole: a part of one left over keeps small pages, so nothing past the array is
// ever made resident.
void* mapAligned(std::size_t length) {
    const std::size_t reserved = length + kSlabBytes;
    void* const mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kSlabBytes - 1) / kSlabBytes * kSlabBytes;
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    munmap(reinterpret_cast<void*>(aligned + length), start + reserved - aligned - length);
    void* const memory = reinterpret_cast<void*>(aligned);
    madvise(memory, length / kSlabBytes * kSlabBytes, MADV_HUGEPAGE);  // a hint: if refused, only slower
    return memory;
}

// The mapped arrays in use, and the slabs kept. Arrays are made and given back on both threads. The
// store's own bookkeeping comes from the heap: given back to the arena, it could hand a slab to the store
// while the store is locked.
class Mappings {
  public:
    void* allocate(std::size_t bytes, Fresh fresh) {
        const ArenaScope heap(false);
        const std::size_t length = wholePages(bytes);
        const std::lock_guard lock(mutex_);
        void* memory = length == kSlabBytes ? takeSlab() : takeLarge(length);
        if (memory == nullptr) {
            if (fresh == Fresh::Heap) {
                return ::operator new(bytes);
            }
            if (length > kSlabBytes) {
                releaseLarge();
            }
            memory = mapAligned(length);
        }
        try {
            inUse_.insert(memory);
        } catch (...) {
            if (length == kSlabBytes) {
                unmap(memory);
            } else {
                munmap(memory, length);
            }
            throw;
        }
        return memory;
    }

    void free(void* memory, std::size_t bytes) noexcept {
        const ArenaScope heap(false);
        const std::size_t length = wholePages(bytes);
        const std::lock_guard lock(mutex_);
        if (inUse_.erase(memory) == 0) {
            ::operator delete(memory);  // a heap array of a slab's size
            return;
        }
        if (length == kSlabBytes) {
            keepLocked(memory);
            return;
        }
        try {
            large_.push_back({memory, length});
        } catch (const std::bad_alloc&) {
            munmap(memory, length);
        }
    }

    void keep(void* slab) noexcept {
        const ArenaScope heap(false);
        const std::lock_guard lock(mutex_);
        keepLocked(slab);
    }

    bool anyKept() noexcept {
        const std::lock_guard lock(mutex_);
        return !kept_.empty();
    }

    void release() noexcept {
        const ArenaScope heap(false);
        const std::lock_guard lock(mutex_);
        for (void* slab : kept_) {
            unmap(slab);
        }
        kept_ = {};
        releaseLarge();
    }

  private:
    static void unmap(void* slab) noexcept {
        if (!detail::returnArenaSlab(slab)) {
            munmap(slab, kSlabBytes);
        }
    }

    void keepLocked(void* slab) noexcept {
        if (kept_.size() >= kKeptMost) {
            unmap(slab);
            return;
        }
        try {
            kept_.push_back(slab);
        } catch (const std::bad_alloc&) {
            unmap(slab);
        }
    }

    void* takeSlab() noexcept {
        if (kept_.empty()) {
            return nullptr;
        }
        void* const slab = kept_.back();
        kept_.pop_back();
        return slab;
    }

    // The smallest large array kept that holds `length` bytes, cut down to them (the rest goes back at
    // once); null when none does.
    void* takeLarge(std::size_t length) noexcept {
        auto best = large_.end();
        for (auto it = large_.begin(); it != large_.end(); ++it) {
            if (it->length >= length && (best == large_.end() || it->length < best->length)) {
                best = it;
            }
        }
        if (best == large_.end()) {
            return nullptr;
        }
        const Mapping taken = *best;
        large_.erase(best);
        if (taken.length > length) {
            munmap(static_cast<char*>(taken.start) + length, taken.length - length);
        }
        return taken.start;
    }

    void releaseLarge() noexcept {
        for (const Mapping& mapping : large_) {
            munmap(mapping.start, mapping.length);
        }
        large_ = {};
    }

    struct Mapping {
        void* start;
        std::size_t length;
    };

    std::mutex mutex_;
    std::unordered_set<void*> inUse_;
    std::vector<void*> kept_;
    // Large arrays given back, kept for the next that fits in one: its pages are there already. An array
    // that fits in none is mapped only once they are all given back, so that kept and in use together
    // never hold more than the arrays in use once did.
    std::vector<Mapping> large_;
};

// Never destroyed: memory is given back up to the program's very end.
Mappings& mappings() {
    alignas(Mappings) static unsigned char storage[sizeof(Mappings)];
    static Mappings& all = *::new (storage) Mappings;
    return all;
}

}  // namespace

namespace detail {

void keepSlab(void* slab) noexcept {
    mappings().keep(slab);
}

}  // namespace detail

void* allocateBulk(std::size_t bytes, Fresh fresh) {
    if (!isMapped(bytes)) {
        return ::operator new(bytes);
    }
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) {
        throw std::bad_alloc();
    }
    return mappings().allocate(bytes, fresh);
}

void freeBulk(void* memory, std::size_t bytes) noexcept {
    if (!isMapped(bytes)) {
        ::operator delete(memory);
        return;
    }
    mappings().free(memory, bytes);
}

bool slabKept() noexcept {
    return mappings().anyKept();
}

void returnFreedMemory() noexcept {
    mappings().release();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
#else
void* allocateBulk(std::size_t bytes, Fresh) {
    return ::operator new(bytes);
}

void freeBulk(void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}

bool slabKept() noexcept {
    return false;
}

void returnFreedMemory() noexcept {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
#endif

}  // namespace plot::memory
