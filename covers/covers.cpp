#include "covers/covers.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "covers/log.h"
#include "covers/sources.h"

namespace {

QString cache_key(const QString& artist, const QString& title) { return artist + QLatin1Char('|') + title; }

}  // namespace

// Up to MAX_COVER_FETCHES threads, started as work comes and kept until the
// fetcher goes; they take songs in the order asked and hand each result to
// the Covers object through its event queue.
class Covers::Workers {
 public:
  Workers(Covers* owner, CoversConfig config) : owner_(owner), sources_(std::move(config), &stop_) {}

  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // False when no thread could be had to fetch it.
  bool add(const QString& key, const QString& artist, const QString& title) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({key, artist, title});
      if (jobs_.size() > idle_ && threads_.size() < std::size_t(MAX_COVER_FETCHES)) {
        try {
          threads_.emplace_back([this] { run(); });
        } catch (const std::system_error& e) {
          qCWarning(covers_log) << "cannot start a cover fetch thread:" << e.what();
          if (threads_.empty()) {
            jobs_.pop_back();
            return false;
          }
        }
      }
    }
    wake_.notify_one();
    return true;
  }

 private:
  struct Job {
    QString key, artist, title;
  };

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        --idle_;
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Cover cover = sources_.deezer(job.artist, job.title);
      if (!cover && !stop_) cover = sources_.lastfm(job.artist, job.title);
      if (stop_) return;
      // The owner outlives this thread (its destructor joins it); a task
      // still queued when it goes is discarded with it.
      QMetaObject::invokeMethod(
          owner_, [owner = owner_, key = job.key, cover] { owner->deliver(key, cover); },
          Qt::QueuedConnection);
    }
  }

  Covers* const owner_;
  std::atomic<bool> stop_{false};
  const CoverSources sources_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t idle_ = 0;
  std::vector<std::thread> threads_;
};

Covers::Covers(CoversConfig config, QObject* parent)
    : QObject(parent), workers_(std::make_unique<Workers>(this, std::move(config))) {}

Covers::~Covers() { workers_.reset(); }

void Covers::get(const QString& artist, const QString& title, const Callback& callback) {
  const QString key = cache_key(artist, title);
  if (const auto it = cache_.constFind(key); it != cache_.constEnd()) {
    callback(*it);
    return;
  }
  if (const auto it = waiting_.find(key); it != waiting_.end()) {
    it->push_back(callback);
    return;
  }
  waiting_.insert(key, {callback});
  if (!workers_->add(key, artist, title)) {
    // No thread to be had: this request gets nothing, and is not cached.
    waiting_.remove(key);
    QTimer::singleShot(0, this, [callback]() { callback(std::nullopt); });
  }
}

void Covers::deliver(const QString& key, const Cover& cover) {
  cache_.insert(key, cover);
  const std::vector<Callback> callbacks = waiting_.take(key);
  const QPointer<Covers> self(this);
  for (const Callback& callback : callbacks) {
    callback(cover);
    if (!self) return;  // a callback closed the fetcher: the rest go with it
  }
}

std::optional<Covers::Cover> Covers::cached(const QString& artist, const QString& title) const {
  const auto it = cache_.constFind(cache_key(artist, title));
  if (it == cache_.constEnd()) return std::nullopt;
  return *it;
}

void Covers::remember(const QString& artist, const QString& title, const Cover& cover) {
  cache_.insert(cache_key(artist, title), cover);
}
