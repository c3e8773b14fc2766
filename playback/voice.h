#pragma once
// The singers' voice on its way into the mix: a noise gate, the level, the
// echo, and the limiter that keeps the sum of voice and song under full
// scale. Plain DSP, run on the audio path's worker; the settings may be set
// from any thread. No widgets.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class Convproc;

// Stereo capture in, stereo voice added into a buffer. The two channels of
// the input are mixed to the centre (a two-mic mixer sends one singer on
// each side), gated, brought to the level, and given the echo: a
// convolution reverb (zita-convolver) on an impulse response made here, with
// a short pre-delay and a few early reflections.
class VoiceChain {
 public:
  static constexpr unsigned CHANNELS = 2;
  // The echo goes through the convolver in blocks of this many frames; the
  // dry voice does not wait for them.
  static constexpr unsigned ECHO_BLOCK = 64;
  static constexpr double PRE_DELAY_S = 0.025;
  static constexpr double ECHO_SECONDS = 1.4;
  // When the voice comes on, it rises over this long.
  static constexpr double RISE_S = 0.2;
  // The gate opens above OPEN and closes below CLOSE (peak, of full scale).
  static constexpr float GATE_OPEN = 0.0040f;   // -48 dBFS
  static constexpr float GATE_CLOSE = 0.0020f;  // -54 dBFS

  explicit VoiceChain(unsigned rate = 48000);
  ~VoiceChain();
  VoiceChain(const VoiceChain&) = delete;
  VoiceChain& operator=(const VoiceChain&) = delete;

  // The voice's gain in the mix, 0..1; reached smoothly.
  void set_level(float gain) { level_.store(gain, std::memory_order_relaxed); }
  // The echo's amount, 0..1; 0 leaves the voice dry.
  void set_echo(float amount) { echo_.store(amount, std::memory_order_relaxed); }
  // The convolver runs (it may fail to start its threads: the voice stays dry).
  bool echo_running() const { return echo_ok_; }

  // Adds the voice of `frames` captured frames (`in`, or silence when null)
  // into `out`.
  void process(const float* in, float* out, size_t frames);

 private:
  std::atomic<float> level_{0.0f};
  std::atomic<float> echo_{0.0f};
  float gain_ = 0.0f;  // the level now, gliding to level_
  float wet_ = 0.0f;   // the echo now
  size_t risen_ = 0;   // frames since the start, up to the rise
  size_t rise_frames_;
  float smooth_;  // per-frame glide of the level and the echo
  // Gate
  float env_ = 0.0f;
  float gate_ = 0.0f;
  bool open_ = false;
  size_t hold_left_ = 0;
  size_t hold_frames_;
  float env_fall_, gate_rise_, gate_fall_;
  // Echo
  std::unique_ptr<Convproc> conv_;
  bool echo_ok_ = false;
  unsigned block_at_ = 0;             // frames of the current block taken in
  std::vector<float> wet_l_, wet_r_;  // the last block's echo, played out now
};

// Peak limiter on the sum: the gain falls at once to what keeps every frame
// under the ceiling (no look-ahead, so nothing is delayed), and comes back
// over about 80 ms. Interleaved stereo, in place.
class Limiter {
 public:
  static constexpr float CEILING = 0.891f;  // -1 dBFS
  explicit Limiter(unsigned rate = 48000);
  void process(float* frames, size_t n);
  float gain() const { return gain_; }

 private:
  float gain_ = 1.0f;
  float recover_;
};
