/*
 * Checks on a worker thread which versions of each song have a video file in a folder, and keeps
 * the answer as one bit mask per song. scan() raises the generation number, joins the previous
 * worker, clears the results and starts a new pass; run() gives up when its number is no longer
 * current. The mutex guards the results shared by the worker and the readers.
 */
#include "playback/video_availability.h"

#include <QFile>
#include <filesystem>
#include <system_error>

#include "playback/video_resolve.h"

namespace fs = std::filesystem;

VideoAvailability::VideoAvailability(const Catalogue& cat) : cat_(cat) {}

VideoAvailability::~VideoAvailability() {
  // Raising the generation makes a running pass return early; the join is required because
  // destroying a joinable std::thread ends the program.
  ++generation_;
  if (worker_.joinable()) worker_.join();
}

void VideoAvailability::scan(const QString& folder, std::function<void()> done) {
  const std::uint64_t generation = ++generation_;
  // The pass before stops at its next file.
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(mutex_);
    found_.clear();
    known_ = false;
    folder_ = folder.trimmed();
  }
  // With a blank folder no pass starts and done is not called; known_ stays false, so
  // versions_of() answers ALL.
  if (folder.trimmed().isEmpty()) return;
  worker_ =
      std::thread([this, generation, f = folder.trimmed(), d = std::move(done)] { run(generation, f, d); });
}

void VideoAvailability::wait() {
  if (worker_.joinable()) worker_.join();
}

void VideoAvailability::run(std::uint64_t generation, const QString& folder,
                            const std::function<void()>& done) {
  const auto start = std::chrono::steady_clock::now();
  const auto exists = [](const QString& path) {
    // The error_code overload makes an unreadable path count as absent instead of throwing on the
    // worker.
    std::error_code ec;
    return fs::is_regular_file(fs::path(QFile::encodeName(path).toStdString()), ec);
  };
  std::unordered_map<int, Versions> found;
  found.reserve(cat_.songs().size());
  for (const Song& song : cat_.songs()) {
    if (generation_ != generation) return;
    const QString base = video_folder_name(cat_, song.album);
    Versions v = 0;
    for (const Version version : ALL_VERSIONS) {
      const QString file = video_file_name(song.piste, version.ext());
      const QString sub = version.voice == Voice::sung ? base + QStringLiteral(" chant\u00e9") : base;
      // A sung version is looked for in its own folder first, then in the plain one; a version
      // with index 2 sets bit value 4.
      if (exists(join_path({folder, sub, file})) || (sub != base && exists(join_path({folder, base, file}))))
        v |= Versions(1u << version.index());
    }
    found[song.sid] = v;
  }
  {
    std::lock_guard lock(mutex_);
    // Tested again under the lock, so an outdated pass publishes nothing and skips done.
    if (generation_ != generation) return;
    found_ = std::move(found);
    known_ = true;
    last_pass_ =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }
  // Runs on the worker thread, after the lock is released, so the callback can call the locking
  // readers.
  if (done) done();
}

bool VideoAvailability::known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

VideoAvailability::Versions VideoAvailability::versions_of(int sid) const {
  std::lock_guard lock(mutex_);
  // Until a pass completes, no version is reported missing; afterwards an unlisted sid gives 0.
  if (!known_) return ALL;
  const auto it = found_.find(sid);
  return it == found_.end() ? Versions(0) : it->second;
}

QString VideoAvailability::folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

std::chrono::microseconds VideoAvailability::last_pass() const {
  std::lock_guard lock(mutex_);
  return last_pass_;
}
