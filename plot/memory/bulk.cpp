#include "memory/bulk.h"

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

// The mapped arrays in use, and the slabs kept. Arrays are made and given back on both threads.
class Mappings {
  public:
    void* allocate(std::size_t bytes, Fresh fresh) {
        const std::size_t length = wholePages(bytes);
        const std::lock_guard lock(mutex_);
        void* memory = nullptr;
        if (length == kSlabBytes && !kept_.empty()) {
            memory = kept_.back();
            kept_.pop_back();
        } else if (fresh == Fresh::Heap) {
            return ::operator new(bytes);
        } else {
            memory = mapAligned(length);
        }
        try {
            inUse_.insert(memory);
        } catch (...) {
            munmap(memory, length);
            throw;
        }
        return memory;
    }

    void free(void* memory, std::size_t bytes) noexcept {
        const std::size_t length = wholePages(bytes);
        const std::lock_guard lock(mutex_);
        if (inUse_.erase(memory) == 0) {
            ::operator delete(memory);  // a heap array of a slab's size
            return;
        }
        if (length == kSlabBytes) {
            try {
                kept_.push_back(memory);
                return;
            } catch (const std::bad_alloc&) {
            }
        }
        munmap(memory, length);
    }

    bool anyKept() noexcept {
        const std::lock_guard lock(mutex_);
        return !kept_.empty();
    }

    void release() noexcept {
        const std::lock_guard lock(mutex_);
        for (void* slab : kept_) {
            munmap(slab, kSlabBytes);
        }
        kept_ = {};
    }

  private:
    std::mutex mutex_;
    std::unordered_set<void*> inUse_;
    std::vector<void*> kept_;
};

Mappings& mappings() {
    static Mappings all;
    return all;
}

}  // namespace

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
