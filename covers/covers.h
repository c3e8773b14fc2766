#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "covers/covers_config.h"
#include "covers/https_get.h"

// The most cover fetches that run at once; further songs wait their turn.
inline constexpr int MAX_COVER_FETCHES = 4;

// Album covers found on Deezer, else Last.fm (covers/sources.h), kept for
// the whole run (a song without a cover too). Lives on the UI thread; cache
// misses are fetched by a few worker threads it owns, and the results come
// back through the UI event loop.
class Covers : public QObject {
 public:
  using Cover = std::optional<QImage>;  // 110 x 110 RGBA, or nothing
  using Callback = std::function<void(const Cover&)>;

  explicit Covers(CoversConfig config = {}, QObject* parent = nullptr);
  // Cancels the running fetches, drops the waiting ones and joins the
  // workers; no callback runs afterwards.
  ~Covers() override;

  // Runs `callback` exactly once on the UI thread: before returning on a
  // cache hit, else when the fetch ends (stored in the cache first). Asks
  // for a song already being fetched share that one fetch.
  void get(const QString& artist, const QString& title, const Callback& callback);

  // The result kept for a song: nothing when it was never fetched, an empty
  // Cover when the song has none.
  std::optional<Cover> cached(const QString& artist, const QString& title) const;
  // Keeps a cover known without the network, as if it had been fetched.
  void remember(const QString& artist, const QString& title, const Cover& cover);

 private:
  class Workers;
  void deliver(const QString& key, const Cover& cover);

  QHash<QString, Cover> cache_;                    // "{artist}|{title}" -> result
  QHash<QString, std::vector<Callback>> waiting_;  // keys being fetched -> their callbacks
  std::unique_ptr<Workers> workers_;
};
