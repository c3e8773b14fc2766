#pragma once
#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

class VlcInstance;

// How long video files last, read by libVLC's local parsing (no playing,
// no network, PARSE_TIMEOUT at most a file) on a thread of its own with a
// libVLC instance of its own, made at the first read. One file at a time.
// Each file is looked at once in a run: found or missing, read or not, it is
// not looked at again. A file without a picture (sound only, text) or one
// libVLC cannot parse gives nothing. No widgets; nothing waits on the
// caller's thread.
class VideoDurations {
 public:
  // One song's video: `files` are where a launch looks, in its order: the
  // first that exists is the song's, and only that one is read.
  struct Request {
    std::uint64_t key = 0;  // the caller's name for the song
    std::vector<QString> files;
  };
  // Runs on the reader's thread for each duration read (ms > 0).
  using Found = std::function<void(std::uint64_t key, std::int64_t ms)>;

  static constexpr std::chrono::milliseconds PARSE_TIMEOUT{5000};

  explicit VideoDurations(Found found);
  // Stops the read under way (libVLC is asked to stop parsing) and waits
  // for the thread.
  ~VideoDurations();
  VideoDurations(const VideoDurations&) = delete;
  VideoDurations& operator=(const VideoDurations&) = delete;

  // Replaces what was asked before and not started yet; requests whose
  // files were all looked at already are dropped.
  void request(std::vector<Request> requests);
  // Waits until nothing is asked or under way, `limit` at most (tests);
  // false when it ran out.
  bool wait_idle(std::chrono::milliseconds limit);
  // Runs on the reader's thread as libVLC starts parsing each file (tests).
  // Set before the first request.
  void set_on_parse(std::function<void(const QString& file)> on_parse) { on_parse_ = std::move(on_parse); }

 private:
  void run();
  // The first file of `files` that exists, read; nothing when it was read
  // before or none exists.
  std::optional<std::int64_t> look(const std::vector<QString>& files);
  std::optional<std::int64_t> parse(const QString& file);
  // Every file of `r` looked at already (under the lock).
  bool done_locked(const Request& r) const;

  Found found_;
  std::function<void(const QString&)> on_parse_;
  std::shared_ptr<VlcInstance> instance_;  // the reader's thread only
  bool no_vlc_ = false;                    // libVLC did not start: nothing is read this run

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a request, a parse ended, or the end
  std::condition_variable idle_;
  std::vector<Request> pending_;              // first asked first
  std::unordered_map<QString, bool> looked_;  // file: whether it existed
  bool busy_ = false;                         // a request is under way
  bool parsed_ = false;                       // libVLC ended the parse under way
  bool stop_ = false;
  std::thread worker_;
};
