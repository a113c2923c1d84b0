/*
 * Runs one task beside its caller and lets the two keep step through a shared count. A Worker
 * starts its thread on construction; run() stores what the task threw and then closes the
 * Progress, which releases a thread blocked in waitFor(). join() waits and throws the stored error
 * again, while the destructor waits and drops it.
 */
#include "parallel/worker.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#endif

#include <utility>

namespace plot::parallel {

#ifdef _WIN32
// The runtime the product links has no std::thread: the system's threads, closed by their owner.
struct Worker::Thread {
    static DWORD WINAPI entry(LPVOID worker) {
        static_cast<Worker*>(worker)->run();
        return 0;
    }

    HANDLE handle = nullptr;
};

namespace {
void yieldProcessor() {
    SwitchToThread();
}
}  // namespace

unsigned processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}
#else
struct Worker::Thread {
    std::thread thread;
};

namespace {
// Gives the processor up for a moment: the other thread may share its core.
void yieldProcessor() {
    const timespec moment{0, 20'000};
    nanosleep(&moment, nullptr);
}
}  // namespace

unsigned processorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}
#endif

std::size_t Progress::waitFor(std::size_t count) const {
    constexpr unsigned kSpinsBeforeYielding = 64;
    for (unsigned spins = 0;; ++spins) {
        const std::size_t now = count_.load(std::memory_order_acquire);
        if (now >= count) {
            return now;
        }
        // The count is tested before the flag, so a closed progress can return less than `count`;
        // callers must compare the result.
        if (closed_.load(std::memory_order_acquire)) {
            return count_.load(std::memory_order_acquire);  // raised for the last time before the close
        }
        if (spins >= kSpinsBeforeYielding) {
            yieldProcessor();
        }
    }
}

Worker::Worker(std::function<void()> task, Progress* progress)
    : task_(std::move(task)), progress_(progress), thread_(std::make_unique<Thread>()) {
#ifdef _WIN32
    thread_->handle = CreateThread(nullptr, 0, Thread::entry, this, 0, nullptr);
    if (thread_->handle == nullptr) {
        // The task then finishes inside the constructor, and the null handle makes wait() do
        // nothing.
        run();
    }
#else
    try {
        thread_->thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        run();
    }
#endif
}

Worker::~Worker() {
    wait();
}

void Worker::run() noexcept {
    try {
        task_();
    } catch (...) {
        error_ = std::current_exception();
    }
    // Closing comes after the catch, so a failed task also frees its waiter, with `error_` already
    // stored.
    if (progress_ != nullptr) {
        progress_->close();
    }
}

void Worker::wait() noexcept {
#ifdef _WIN32
    if (thread_->handle != nullptr) {
        WaitForSingleObject(thread_->handle, INFINITE);
        CloseHandle(thread_->handle);
        // Cleared so that the destructor, after a join(), neither waits nor closes again.
        thread_->handle = nullptr;
    }
#else
    if (thread_->thread.joinable()) {
        thread_->thread.join();
    }
#endif
}

void Worker::join() {
    wait();
    if (error_) {
        // The exchange empties `error_`, so a second join() does not throw it again.
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
}

}  // namespace plot::parallel
