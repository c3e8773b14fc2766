#pragma once
#include <QObject>
#include <QPointer>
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
    bool owners_gone = false;
    for (const auto& entry : observers) {
      if (!entry->alive) continue;
      if (entry->owned && !entry->owner) {
        owners_gone = true;
        continue;
      }
      entry->fn(value_);
    }
    if (owners_gone) std::erase_if(observers_, [](const auto& e) { return e->owned && !e->owner; });
  }

  // For an observer that is not a QObject: it calls unobserve() with the
  // handle returned here before it goes.
  int observe(Observer fn) const { return add(std::move(fn), nullptr); }
  // For as long as `owner` lives: its observer is dropped once it is gone.
  int observe(const QObject* owner, Observer fn) const { return add(std::move(fn), owner); }

  void unobserve(int id) const {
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
    bool owned;
    QPointer<const QObject> owner;
  };
  int add(Observer fn, const QObject* owner) const {
    auto entry = std::make_shared<Entry>(Entry{++last_id_, std::move(fn), true, owner != nullptr, owner});
    observers_.push_back(entry);
    return entry->id;
  }
  T value_;
  // Observing does not change the value: a reader may observe.
  mutable int last_id_ = 0;
  mutable std::vector<std::shared_ptr<Entry>> observers_;
};

using SharedText = SharedValue<QString>;
using SharedInt = SharedValue<int>;
