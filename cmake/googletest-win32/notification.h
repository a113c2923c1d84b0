// GoogleTest's Notification for runtimes without std::mutex (MinGW's win32 threads). It is used
// only by GoogleTest's own threading helpers, so waiting by polling an atomic flag is enough.
#pragma once

#ifdef __cplusplus
#include <atomic>

namespace testing::internal {

class Notification {
  public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) {
        }
    }

  private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
#endif
