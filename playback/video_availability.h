#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "catalogue/catalogue.h"
#include "catalogue/version.h"

// Which songs and versions have their video where a launch looks first (the
// album folder, then the original-voice folder), for the chosen video
// folder. A background pass checks each file's presence and nothing else: no
// search of the whole tree, which a launch still does when it needs the
// file. A new folder cancels the pass under way. No widgets; read from any
// thread.
class VideoAvailability {
 public:
  // One bit per version, by Version::index().
  using Versions = std::uint8_t;
  static constexpr Versions ALL = 0b1111;

  explicit VideoAvailability(const Catalogue& cat);
  ~VideoAvailability();
  VideoAvailability(const VideoAvailability&) = delete;
  VideoAvailability& operator=(const VideoAvailability&) = delete;

  // Checks `folder` in the background; `done` runs on the pass's thread once
  // the results are in (not for a pass cancelled by a newer one). An empty
  // folder: nothing is known.
  void scan(const QString& folder, std::function<void()> done = {});
  // Waits for the pass under way (tests, benchmarks).
  void wait();

  // Nothing known yet (no folder, or its pass not finished): every version
  // counts as present.
  bool known() const;
  Versions versions_of(int sid) const;
  bool has(int sid, Version v) const { return versions_of(sid) & (1u << v.index()); }
  // The folder of the results, and how long their pass took.
  QString folder() const;
  std::chrono::microseconds last_pass() const;

 private:
  void run(std::uint64_t generation, const QString& folder, const std::function<void()>& done);

  const Catalogue& cat_;
  mutable std::mutex mutex_;
  std::unordered_map<int, Versions> found_;
  bool known_ = false;
  QString folder_;
  std::chrono::microseconds last_pass_{0};
  std::atomic<std::uint64_t> generation_{0};
  std::thread worker_;
};
