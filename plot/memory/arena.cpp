#include "memory/arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "memory/bulk.h"
#include "memory/slabs.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLOT_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLOT_MEMORY_SANITIZED 1
#endif
#endif

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu && !defined(PLOT_MEMORY_SANITIZED)
#define PLOT_MEMORY_ARENA 1
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <vector>
#endif

namespace plot::memory {

#ifdef PLOT_MEMORY_ARENA
namespace {

// The arena's slabs all lie in one range of addresses, reserved once: whether a pointer is the arena's is
// two comparisons, for every operator delete. Untouched, the range costs no memory.
constexpr std::size_t kRangeBytes = std::size_t{16} << 30;
constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// A slab starts with the count of what it holds. While a thread cuts from it, the count is raised by
// kUnclaimed, and what is cut is counted by the thread alone; when the thread moves on, it settles the
// two. Whoever brings the count to zero hands the slab on to the kept slabs.
struct alignas(64) SlabHead {
    std::atomic<std::uint64_t> held;
};
constexpr std::uint64_t kUnclaimed = std::uint64_t{1} << 62;

SlabHead* headOf(const void* memory) {
    return reinterpret_cast<SlabHead*>(reinterpret_cast<std::uintptr_t>(memory) & ~(kSlabBytes - 1));
}

std::atomic<std::uintptr_t> rangeStart{0};  // 0: not reserved

class Range {
  public:
    // A slab, fresh or given back: null when the range is full or cannot be had.
    char* take() noexcept {
        const std::lock_guard lock(mutex_);
        if (!reserved_ && !reserve()) {
            return nullptr;
        }
        if (!returned_.empty()) {
            char* const slab = returned_.back();
            returned_.pop_back();
            return slab;
        }
        if (cut_ + kSlabBytes > kRangeBytes) {
            return nullptr;
        }
        char* const slab = reinterpret_cast<char*>(rangeStart.load(std::memory_order_relaxed)) + cut_;
        cut_ += kSlabBytes;
        return slab;
    }

    void giveBack(char* slab) noexcept {
        madvise(slab, kSlabBytes, MADV_DONTNEED);  // the pages go; the addresses stay the arena's
        const ArenaScope heap(false);              // cutting here would wait on this lock
        const std::lock_guard lock(mutex_);
        try {
            returned_.push_back(slab);
        } catch (const std::bad_alloc&) {
            // The slab's addresses are left unused; its memory is back with the system all the same.
        }
    }

  private:
    bool reserve() noexcept {
        if (failed_) {
            return false;
        }
        void* const mapped = mmap(nullptr, kRangeBytes + kSlabBytes, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) {
            failed_ = true;
            return false;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kSlabBytes - 1) / kSlabBytes * kSlabBytes;
        if (aligned > start) {
            munmap(mapped, aligned - start);
        }
        munmap(reinterpret_cast<void*>(aligned + kRangeBytes), start + kSlabBytes - aligned);
        madvise(reinterpret_cast<void*>(aligned), kRangeBytes, MADV_HUGEPAGE);  // a hint
        rangeStart.store(aligned, std::memory_order_release);
        reserved_ = true;
        return true;
    }

    std::mutex mutex_;
    bool reserved_ = false;
    bool failed_ = false;
    std::size_t cut_ = 0;
    std::vector<char*> returned_;
};

// Never destroyed: memory is given back up to the program's very end. Made in place: operator new
// may be what asks for it first.
Range& range() {
    alignas(Range) static unsigned char storage[sizeof(Range)];
    static Range& theRange = *::new (storage) Range;
    return theRange;
}

bool inRange(const void* memory) noexcept {
    const std::uintptr_t start = rangeStart.load(std::memory_order_relaxed);
    return start != 0 && reinterpret_cast<std::uintptr_t>(memory) - start < kRangeBytes;
}

// What a thread cuts from now; trivial, so that reaching it costs no call.
struct Cutting {
    bool active = false;
    char* slab = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    std::uint64_t cut = 0;
};
thread_local Cutting cutting;

void settle(Cutting& state) noexcept {
    if (state.slab == nullptr) {
        return;
    }
    SlabHead* const head = headOf(state.slab);
    const std::uint64_t unclaimed = kUnclaimed - state.cut;
    state = Cutting{state.active};
    if (head->held.fetch_sub(unclaimed, std::memory_order_acq_rel) == unclaimed) {
        detail::keepSlab(head);
    }
}

// A thread that ends settles the slab it was cutting from. Setting `armed` is what makes the thread's
// copy, and so the call at its end.
struct SettleOnExit {
    bool armed = false;
    ~SettleOnExit() { settle(cutting); }
};
thread_local SettleOnExit settleOnExit;

bool startSlab(Cutting& state) noexcept {
    settle(state);
    char* const slab = range().take();
    if (slab == nullptr) {
        return false;
    }
    settleOnExit.armed = true;
    headOf(slab)->held.store(kUnclaimed, std::memory_order_relaxed);
    state.slab = slab;
    state.next = slab + sizeof(SlabHead);
    state.end = slab + kSlabBytes;
    return true;
}

std::size_t cutSize(std::size_t bytes) {
    return bytes == 0 ? kAlignment : (bytes + kAlignment - 1) & ~(kAlignment - 1);
}

void* cut(std::size_t bytes) noexcept {
    Cutting& state = cutting;
    const std::size_t size = cutSize(bytes);
    if (static_cast<std::size_t>(state.end - state.next) < size && !startSlab(state)) {
        return nullptr;
    }
    void* const memory = state.next;
    state.next += size;
    ++state.cut;
    return memory;
}

// What was cut last on this thread, given back here (a temporary, mostly), is cut again.
bool uncut(void* memory, std::size_t bytes) noexcept {
    Cutting& state = cutting;
    char* const start = static_cast<char*>(memory);
    if (start + cutSize(bytes) != state.next || state.slab == nullptr || start < state.slab) {
        return false;
    }
    state.next = start;
    --state.cut;
    return true;
}

void giveBack(void* memory) noexcept {
    SlabHead* const head = headOf(memory);
    if (head->held.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        detail::keepSlab(head);
    }
}

void* fromHeap(std::size_t bytes) {
    for (;;) {
        if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) {
            return memory;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

}  // namespace

ArenaScope::ArenaScope(bool cut) noexcept : outer_(cutting.active) {
    cutting.active = cut;
}

ArenaScope::~ArenaScope() {
    cutting.active = outer_;
}

bool arenaAvailable() noexcept {
    return true;
}

bool fromArena(const void* memory) noexcept {
    return inRange(memory);
}

namespace detail {

bool returnArenaSlab(void* slab) noexcept {
    if (!inRange(slab)) {
        return false;
    }
    range().giveBack(static_cast<char*>(slab));
    return true;
}

}  // namespace detail
#else
ArenaScope::ArenaScope(bool) noexcept : outer_(false) {}

ArenaScope::~ArenaScope() = default;

bool arenaAvailable() noexcept {
    return false;
}

bool fromArena(const void*) noexcept {
    return false;
}

namespace detail {

bool returnArenaSlab(void*) noexcept {
    return false;
}

}  // namespace detail
#endif

}  // namespace plot::memory

#ifdef PLOT_MEMORY_ARENA
// The program's operator new and delete: from the arena within a scope, from the C library's heap
// otherwise, as the standard library's own do. The array forms call these.
void* operator new(std::size_t bytes) {
    if (plot::memory::cutting.active && bytes <= plot::memory::kArenaLargest) {
        if (void* memory = plot::memory::cut(bytes)) {
            return memory;
        }
    }
    return plot::memory::fromHeap(bytes);
}

void* operator new[](std::size_t bytes) {
    return ::operator new(bytes);
}

void operator delete(void* memory) noexcept {
    if (plot::memory::inRange(memory)) {
        plot::memory::giveBack(memory);
    } else {
        std::free(memory);
    }
}

void operator delete[](void* memory) noexcept {
    ::operator delete(memory);
}

void operator delete(void* memory, std::size_t bytes) noexcept {
    if (plot::memory::inRange(memory)) {
        if (!plot::memory::uncut(memory, bytes)) {
            plot::memory::giveBack(memory);
        }
    } else {
        std::free(memory);
    }
}

void operator delete[](void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}
#endif
