// A second thread for the stages that overlap when the machine has more than one core. The runs with one
// thread and with more give the same plot, byte for byte: the work is split, never reordered.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace plot::parallel {

// The processors this program may run on; 1 when that cannot be told.
unsigned processorCount();

// A count that one thread raises and another waits for: what the raising thread wrote before it raised
// the count is seen by the waiting thread once that sees the count.
class Progress {
  public:
    void raise(std::size_t count) { count_.store(count, std::memory_order_release); }
    // The raising thread will raise it no more (done, or failed).
    void close() { closed_.store(true, std::memory_order_release); }
    // Waits until the count is at least `count` or the progress is closed; the count then.
    std::size_t waitFor(std::size_t count) const;

  private:
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> closed_{false};
};

// Runs a task on a thread of its own, from construction on; on the calling thread instead when no thread
// can be had. join() waits for it and throws again what it threw. `progress`, when given, is closed as the
// task ends, however it ends. The destructor waits for the task too, dropping what it threw: the owner is
// then leaving with an error of its own.
class Worker {
  public:
    explicit Worker(std::function<void()> task, Progress* progress = nullptr);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    void join();

  private:
    struct Thread;
    void run() noexcept;
    void wait() noexcept;

    std::function<void()> task_;
    Progress* progress_;
    std::exception_ptr error_;
    std::unique_ptr<Thread> thread_;
};

}  // namespace plot::parallel
