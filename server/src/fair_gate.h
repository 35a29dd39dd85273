#pragma once
// Lets a few threads through at a time, in the order they arrived. With a thread per connection
// and one database lock, the lock alone lets some requests wait far longer than others under
// load; taking turns here keeps the slowest close to the typical.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace tarnwell::server {

class FairGate {
  public:
    explicit FairGate(std::size_t slots) : slots_(slots < 1 ? 1 : slots) {}

    void enter()
    {
        std::unique_lock lock(mutex_);
        if (inside_ < slots_ && waiting_.empty()) {
            ++inside_;
            return;
        }
        Waiter me;
        waiting_.push_back(&me);
        me.cv.wait(lock, [&] { return me.admitted; });
    }

    void leave()
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            --inside_;
            return;
        }
        Waiter *next = waiting_.front(); // the slot passes straight to the longest waiting
        waiting_.pop_front();
        next->admitted = true;
        next->cv.notify_one();
    }

    class Pass {
      public:
        explicit Pass(FairGate &gate) : gate_(gate) { gate_.enter(); }
        ~Pass() { gate_.leave(); }
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

      private:
        FairGate &gate_;
    };

  private:
    struct Waiter {
        std::condition_variable cv;
        bool admitted = false;
    };

    const std::size_t slots_;
    std::mutex mutex_;
    std::size_t inside_ = 0;
    std::deque<Waiter *> waiting_;
};

} // namespace tarnwell::server
