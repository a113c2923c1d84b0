#include "cli/view_guard.h"

#include <array>
#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace plot::cli {
namespace {

enum State : int { kGuarded, kReplacing, kLost, kFailed };

// What the fault handler reads, at any moment and on any thread: lock-free atomics only. A slot is
// taken and given back under the lock, and its start is set last and cleared first.
struct Slot {
    std::atomic<std::uintptr_t> start{0};  // 0: free
    std::atomic<std::size_t> size{0};
    std::atomic<int> state{kGuarded};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

constexpr std::size_t kMostViews = 8;
std::array<Slot, kMostViews> slots;

// The runtime the product links has no std::mutex; slots change only as files are opened and closed.
std::atomic_flag slotsLocked = ATOMIC_FLAG_INIT;
bool handlerInstalled = false;  // under the lock

class SlotsLock {
  public:
    SlotsLock() noexcept {
        while (slotsLocked.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SlotsLock() { slotsLocked.clear(std::memory_order_release); }
    SlotsLock(const SlotsLock&) = delete;
    SlotsLock& operator=(const SlotsLock&) = delete;
};

Slot* slotHolding(std::uintptr_t address) noexcept {
    for (Slot& slot : slots) {
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        if (start != 0 && address - start < slot.size.load(std::memory_order_relaxed)) {
            return &slot;
        }
    }
    return nullptr;
}

Slot* slotAt(const void* start) noexcept {
    for (Slot& slot : slots) {
        if (slot.start.load(std::memory_order_acquire) == reinterpret_cast<std::uintptr_t>(start)) {
            return &slot;
        }
    }
    return nullptr;
}

#ifdef _WIN32
// A view cannot be replaced in part: it goes whole, and committed zeros take its addresses. Threads that
// fault in it meanwhile wait for that and read the zeros too.
LONG CALLBACK onInPageError(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record.NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    Slot* const slot = slotHolding(static_cast<std::uintptr_t>(record.ExceptionInformation[1]));
    if (slot == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    int state = kGuarded;
    if (slot->state.compare_exchange_strong(state, kReplacing, std::memory_order_acq_rel)) {
        void* const start = reinterpret_cast<void*>(slot->start.load(std::memory_order_relaxed));
        const std::size_t size = slot->size.load(std::memory_order_relaxed);
        const bool replaced = UnmapViewOfFile(start) != 0 &&
                              VirtualAlloc(start, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) == start;
        state = replaced ? kLost : kFailed;
        slot->state.store(state, std::memory_order_release);
    }
    while (state == kReplacing) {
        SwitchToThread();
        state = slot->state.load(std::memory_order_acquire);
    }
    return state == kLost ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

void installHandler() {
    AddVectoredExceptionHandler(1, onInPageError);
}

void unmapView(void* start, std::size_t, bool lost) {
    if (lost) {
        VirtualFree(start, 0, MEM_RELEASE);
    } else {
        UnmapViewOfFile(start);
    }
}
#else
struct sigaction previousBusAction;
std::uintptr_t pageBytes = 4096;

// What would have happened without this handler: the handler before it runs, or, on return, the fault
// comes again and the default action ends the program.
void passOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = previousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
    } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
               previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGBUS, &fallback, nullptr);
    }
}

// Zeros from the page that faulted to the end of the view: a file cut short faults on every page past
// its new end, once each.
void onBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (Slot* const slot = slotHolding(address)) {
        const std::uintptr_t page = address / pageBytes * pageBytes;
        const std::uintptr_t end =
            slot->start.load(std::memory_order_relaxed) + slot->size.load(std::memory_order_relaxed);
        void* const zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            slot->state.store(kLost, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    passOn(signal, info, context);
}

void installHandler() {
    pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
}

void unmapView(void* start, std::size_t size, bool) {
    munmap(start, size);
}
#endif

}  // namespace

bool guardView(void* start, std::size_t size) noexcept {
    const SlotsLock lock;
    if (!handlerInstalled) {
        installHandler();
        handlerInstalled = true;
    }
    Slot* const free = start != nullptr && size != 0 ? slotAt(nullptr) : nullptr;
    if (free == nullptr) {
        return false;
    }
    free->state.store(kGuarded, std::memory_order_relaxed);
    free->size.store(size, std::memory_order_relaxed);
    free->start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
    return true;
}

bool viewLost(const void* start) noexcept {
    const Slot* const slot = start != nullptr ? slotAt(start) : nullptr;
    return slot != nullptr && slot->state.load(std::memory_order_acquire) == kLost;
}

bool unmapGuardedView(void* start, std::size_t size) noexcept {
    bool lost = false;
    {
        const SlotsLock lock;
        if (Slot* const slot = start != nullptr ? slotAt(start) : nullptr) {
            lost = slot->state.load(std::memory_order_acquire) == kLost;
            slot->start.store(0, std::memory_order_release);
        }
    }
    unmapView(start, size, lost);
    return lost;
}

}  // namespace plot::cli
