#pragma once
// A capture device of SDL's (a USB microphone, a mixer, the laptop's own
// input) delivering stereo floats into a ring. Its callback only copies:
// the audio path's worker takes the frames from there. No widgets.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playback/audio_path.h"

class MicInput {
 public:
  // Frames SDL is asked for in one capture callback: 5 ms at 48 kHz.
  static constexpr unsigned BLOCK_FRAMES = 240;

  // The names of the capture devices SDL lists now.
  static std::vector<std::string> devices();
  // Opens `name` at `rate`, stereo floats, SDL converting what the device
  // sends. None when it cannot, with SDL's reason in `error`.
  static std::unique_ptr<MicInput> open(const std::string& name, unsigned rate, std::string* error);
  ~MicInput();
  MicInput(const MicInput&) = delete;
  MicInput& operator=(const MicInput&) = delete;

  const std::string& name() const { return name_; }
  FrameRing& ring() { return ring_; }
  // What SDL granted: frames per callback.
  unsigned block_frames() const { return block_frames_; }
  // The device went away (unplugged) since it was opened.
  bool gone() const;
  // Frames delivered since it was opened (kept or dropped).
  uint64_t delivered() const { return delivered_.load(std::memory_order_acquire); }
  // Frames the ring had no room for (the worker stood still).
  uint64_t overflowed() const { return overflowed_.load(std::memory_order_relaxed); }
  // The monotonic time (µs) of the last callback, 0 before the first.
  int64_t last_block_us() const { return last_block_us_.load(std::memory_order_acquire); }

 private:
  MicInput(std::string name);
  static void callback(void* self, uint8_t* stream, int len);

  std::string name_;
  uint32_t device_ = 0;
  bool sdl_held_ = false;
  unsigned block_frames_ = BLOCK_FRAMES;
  FrameRing ring_;
  std::atomic<uint64_t> delivered_{0};
  std::atomic<uint64_t> overflowed_{0};
  std::atomic<int64_t> last_block_us_{0};
};
