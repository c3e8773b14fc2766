#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// An observable value. Observers run on every write, even when the value
// does not change: pages rely on that to re-run filters and redraw.
template <typename T>
class SharedValue {
 public:
  using Observer = std::function<void(const T&)>;

  explicit SharedValue(T initial = T{}) : value_(std::move(initial)) {}
  SharedValue(const SharedValue&) = delete;
  SharedValue& operator=(const SharedValue&) = delete;

  const T& get() const { return value_; }

  void set(T v) {
    value_ = std::move(v);
    // A copy: an observer may add observers while we iterate.
    const auto observers = observers_;
    for (const auto& entry : observers) {
      if (entry->alive) entry->fn(value_);
    }
  }

  // Returns a handle to pass to unobserve().
  int observe(Observer fn) {
    auto entry = std::make_shared<Entry>(Entry{++last_id_, std::move(fn), true});
    observers_.push_back(entry);
    return entry->id;
  }

  void unobserve(int id) {
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
      if ((*it)->id == id) {
        (*it)->alive = false;
        observers_.erase(it);
        return;
      }
    }
  }

  std::size_t observer_count() const { return observers_.size(); }

 private:
  struct Entry {
    int id;
    Observer fn;
    bool alive;
  };
  T value_;
  int last_id_ = 0;
  std::vector<std::shared_ptr<Entry>> observers_;
};

using SharedText = SharedValue<QString>;
using SharedInt = SharedValue<int>;
