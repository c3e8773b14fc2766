/*
 * Reads video lengths on one worker thread: request() swaps the waiting list, run() takes its
 * front entry, look() picks the song's file and parse() has libVLC read it. A length goes to
 * found_ with mutex_ released. looked_ keeps, for each path tried, whether it existed, so a later
 * request does not go back to the disk for it. wake_ serves both the idle loop and the wait inside
 * parse(), so new requests, the libVLC event and the destructor all notify it.
 */
#include "playback/video_durations.h"

#include <vlc/vlc.h>

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "playback/vlc.h"

namespace {

// Parsing reads no picture and plays no sound: no outputs, no scripts.
const std::vector<std::string> READER_OPTIONS = {
#ifdef __linux__
    "--no-xlib",
#endif
    "--no-lua",
    "--no-stats",
};

// How long a stopped parse may take to say so.
constexpr std::chrono::milliseconds STOP_WAIT{500};

bool is_file(const QString& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
}

// Tracks are only known after a parse, so parse() checks the status first. With no track the array
// may stay null, and there is then nothing to release.
bool has_video(libvlc_media_t* m) {
  libvlc_media_track_t** tracks = nullptr;
  const unsigned n = libvlc_media_tracks_get(m, &tracks);
  bool video = false;
  for (unsigned i = 0; i < n; ++i)
    if (tracks[i]->i_type == libvlc_track_video) video = true;
  if (tracks) libvlc_media_tracks_release(tracks, n);
  return video;
}

}  // namespace

VideoDurations::VideoDurations(Found found) : found_(std::move(found)) {
  worker_ = std::thread([this] { run(); });
}

VideoDurations::~VideoDurations() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock: the worker cannot then test its condition, miss the change and go to
    // sleep after the notification.
    stop_ = true;
    pending_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

// With files A and B: A missing and B not looked at is not done; A missing and B found is.
bool VideoDurations::done_locked(const Request& r) const {
  // Done once one of its files existed (that one was the song's, read or
  // not), or once every one was found missing.
  bool all_missing = true;
  for (const QString& f : r.files) {
    const auto it = looked_.find(f);
    if (it == looked_.end()) {
      all_missing = false;
    } else if (it->second) {
      return true;
    }
  }
  return all_missing;
}

void VideoDurations::request(std::vector<Request> requests) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    // look() records a file before parsing it, so asking again for the one being parsed is dropped
    // here too.
    std::erase_if(requests, [&](const Request& r) { return r.files.empty() || done_locked(r); });
    pending_ = std::move(requests);
  }
  wake_.notify_all();
}

bool VideoDurations::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return pending_.empty() && !busy_; });
}

void VideoDurations::run() {
  for (;;) {
    Request r;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      if (stop_) break;
      r = std::move(pending_.front());
      pending_.erase(pending_.begin());
      // Set under the same lock as the removal, or wait_idle() could see an empty list while a
      // request is in hand.
      busy_ = true;
    }
    const std::optional<std::int64_t> ms = look(r.files);
    // Called without the lock, so the callback may call request(). busy_ is still true, so
    // wait_idle() also waits for the callback to return.
    if (ms) found_(r.key, *ms);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
  // The instance goes on this thread, as it came.
  instance_.reset();
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  idle_.notify_all();
}

std::optional<std::int64_t> VideoDurations::look(const std::vector<QString>& files) {
  for (const QString& f : files) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return std::nullopt;
      if (const auto it = looked_.find(f); it != looked_.end()) {
        if (it->second) return std::nullopt;  // the song's, read already
        continue;
      }
    }
    // The disk is asked without the lock: a slow folder must not hold up request().
    const bool exists = is_file(f);
    {
      std::lock_guard lock(mutex_);
      looked_[f] = exists;
    }
    if (exists) return parse(f);
  }
  return std::nullopt;
}

std::optional<std::int64_t> VideoDurations::parse(const QString& file) {
  if (no_vlc_) return std::nullopt;
  if (!instance_) {
    try {
      instance_ = VlcInstance::create(READER_OPTIONS);
    } catch (const VlcError& e) {
      qCWarning(playback_log) << "no libVLC to read the videos' durations:" << e.what();
      no_vlc_ = true;
      return std::nullopt;
    }
  }
  libvlc_media_t* m = libvlc_media_new_path(instance_->get(), QFile::encodeName(file).constData());
  if (!m) return std::nullopt;
  libvlc_event_manager_t* events = libvlc_media_event_manager(m);
  const libvlc_callback_t on_parsed = [](const libvlc_event_t*, void* self) {
    auto* me = static_cast<VideoDurations*>(self);
    {
      std::lock_guard lock(me->mutex_);
      me->parsed_ = true;
    }
    me->wake_.notify_all();
  };
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    // Cleared before attaching, so the previous file's event does not count for this one and an
    // early event is not wiped.
    parsed_ = false;
    stopping = stop_;
  }
  // Attached before the parse starts, or a parse that ends at once would go unnoticed and the wait
  // would last until the end of the run.
  libvlc_event_attach(events, libvlc_MediaParsedChanged, on_parsed, this);
  if (!stopping &&
      libvlc_media_parse_with_options(m, libvlc_media_parse_local, int(PARSE_TIMEOUT.count())) == 0) {
    if (on_parse_) on_parse_(file);
    // libVLC ends every parse it runs (done, failed, timed out or stopped)
    // with the event.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return parsed_ || stop_; });
    if (!parsed_) {
      // The end of the run: a parse under way ends with the event, one
      // still waiting its turn is dropped without any.
      lock.unlock();
      libvlc_media_parse_stop(m);
      lock.lock();
      wake_.wait_for(lock, STOP_WAIT, [&] { return parsed_; });
    }
  }
  libvlc_event_detach(events, libvlc_MediaParsedChanged, on_parsed, this);
  std::optional<std::int64_t> ms;
  // The event also comes after a failure or a timeout, so the status decides.
  if (libvlc_media_get_parsed_status(m) == libvlc_media_parsed_status_done && has_video(m)) {
    const libvlc_time_t d = libvlc_media_get_duration(m);
    if (d > 0) ms = d;
  }
  libvlc_media_release(m);
  if (!ms) qCInfo(playback_log) << "no duration read from" << file;
  return ms;
}
