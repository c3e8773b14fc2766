#pragma once
// Times when this process could not run at all: a thread at the audio
// threads' priority that wakes every 2 ms notes each wake-up that came more
// than 25 ms late. On a shared machine whose other users' work is scheduled
// as a group of its own, even the highest priority within the process
// waits then, and no audio path can keep a card fed; a test excuses what
// falls in such a stall, and says so.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class StallWatch {
 public:
  StallWatch() {
    thread_ = std::thread([this] {
      SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
      int64_t last = now_us();
      while (!stop_) {
        timespec ts{0, 2000000};
        nanosleep(&ts, nullptr);
        const int64_t t = now_us();
        if (t - last > 25000) {
          std::lock_guard<std::mutex> hold(lock_);
          stalls_.emplace_back(last, t);
        }
        last = t;
      }
    });
  }
  ~StallWatch() {
    stop_ = true;
    thread_.join();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  static int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  // Whether [from, to] (monotonic µs) meets a stall widened by `margin`
  // before and `after` behind (the sound takes that long to come back).
  bool excuses(int64_t from, int64_t to, int64_t margin = 20000, int64_t after = 150000) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(stalls_.begin(), stalls_.end(),
                       [&](const auto& s) { return from <= s.second + after && to >= s.first - margin; });
  }
  size_t count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stalls_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<int64_t, int64_t>> stalls_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
