#pragma once
// The player's sound on its way out: libVLC hands its decoded blocks to us
// (stereo, each with the time it must be heard), the key moves
// without touching the tempo, and an SDL device plays each sample at its
// time. No widgets.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}
class VlcPlayer;

// Schedules blocks by their time and shifts their key. Blocks come in on
// one thread (push, pause, flush...), samples go out on another (render).
// At key 0 the samples pass untouched. Times are libVLC's clock, in µs.
class KeyShifter {
 public:
  static constexpr unsigned CHANNELS = 2;
  // Within this the output follows the clock without a jump; beyond it,
  // samples are dropped or silence is played.
  static constexpr int64_t TOLERANCE_US = 8000;

  explicit KeyShifter(unsigned rate = 48000);
  ~KeyShifter();
  KeyShifter(const KeyShifter&) = delete;
  KeyShifter& operator=(const KeyShifter&) = delete;

  // Forgets everything queued and starts over at `rate`.
  void reset(unsigned rate);
  unsigned rate() const { return rate_; }

  // Interleaved stereo frames to be heard from `pts` on.
  void push(const float* samples, size_t frames, int64_t pts);
  void pause(int64_t date);
  void resume(int64_t date);
  void flush();
  // No more blocks for now: plays out what is queued, waiting at most
  // `timeout_ms` for the device to take it.
  void drain(int timeout_ms);

  void set_semitones(int semitones) { semitones_ = semitones; }
  int semitones() const { return semitones_; }
  // libVLC's volume (1.0 = 100 %) and mute.
  void set_volume(float volume, bool mute);

  // Fills `out` (interleaved stereo) with `frames` frames whose first one is
  // heard at `play_time`.
  void render(float* out, size_t frames, int64_t play_time);

  // How far ahead of the output the key shift reads its input, in frames.
  size_t shift_delay() const;

 private:
  struct Block {
    int64_t start;  // index of its first frame in the stream
    int64_t pts;
    std::vector<float> data;
    int64_t end() const { return start + int64_t(data.size() / CHANNELS); }
  };

  int64_t end_index() const { return blocks_.empty() ? next_index_ : blocks_.back().end(); }
  bool pts_at(int64_t index, int64_t* pts) const;
  size_t copy_input(int64_t index, float* out, size_t frames) const;
  void skip_to(int64_t index);
  void trim();
  void prime(int semitones);
  size_t render_direct(float* out, size_t frames);
  size_t render_shift(float* out, size_t frames);
  size_t render_mode(bool shift, float* out, size_t frames);
  void ensure_stretcher();

  unsigned rate_;
  mutable std::mutex lock_;
  std::condition_variable moved_;
  std::deque<Block> blocks_;
  int64_t next_index_ = 0;  // index of the next pushed frame
  int64_t out_pos_ = 0;     // index of the next frame to be heard
  int64_t feed_pos_ = 0;    // next frame handed to the stretcher
  bool paused_ = false;
  int64_t paused_at_ = 0;
  bool draining_ = false;
  bool resync_ = true;   // the next render aligns at once
  double error_us_ = 0;  // smoothed distance between the output and the clock

  std::atomic<int> semitones_{0};
  int active_semitones_ = 0;  // what the output uses now
  std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
  bool primed_ = false;
  size_t discard_ = 0;  // the stretcher's start delay still to drop
  std::vector<float> planar_[CHANNELS];
  std::vector<float> scratch_, fade_;

  std::atomic<float> gain_{1.0f};
  std::atomic<bool> muted_{false};
};

// The key shifter between a libVLC player and the sound card: an SDL device
// of its own first; where SDL has no second device (its dummy driver, a bare
// ALSA card) the sound joins the sound effects' mixer, added into the
// mixer's stream. create() gives none when neither is there; the player then
// keeps its own audio output.
class AudioPath {
 public:
  enum class Output { Device, Mixer };

  static std::unique_ptr<AudioPath> create();
  ~AudioPath();
  AudioPath(const AudioPath&) = delete;
  AudioPath& operator=(const AudioPath&) = delete;

  // Before the player plays: from then on its sound goes through here.
  void attach(VlcPlayer& player);
  void set_semitones(int semitones) { shifter_.set_semitones(semitones); }
  KeyShifter& shifter() { return shifter_; }
  Output output() const { return on_mixer_ ? Output::Mixer : Output::Device; }
  // The rate samples go out at (libVLC resamples to it when it must).
  unsigned output_rate() const { return device_rate_; }

  // The output's buffer, in µs: a sample written now is heard that late.
  int64_t device_latency_us() const;
  // Sees every buffer the output takes (stereo, with the sound effects when
  // they share it), with the time its first frame is heard. Runs on the
  // output's thread.
  void set_tap(std::function<void(const float*, size_t, int64_t)> tap);

 private:
  AudioPath() = default;
  bool open_device(unsigned rate);
  void close_device();
  bool join_mixer();
  void leave_mixer();
  static void device_callback(void* self, uint8_t* stream, int len);
  static void mixer_callback(void* self, uint8_t* stream, int len);
  void call_tap(const float* out, size_t frames, int64_t heard);

  static int on_setup(void** opaque, char* format, unsigned* rate, unsigned* channels);
  static void on_cleanup(void* opaque);
  static void on_play(void* opaque, const void* samples, unsigned count, int64_t pts);
  static void on_pause(void* opaque, int64_t date);
  static void on_resume(void* opaque, int64_t date);
  static void on_flush(void* opaque, int64_t pts);
  static void on_drain(void* opaque);
  static void on_volume(void* opaque, float volume, bool mute);

  bool sdl_held_ = false;
  uint32_t device_ = 0;
  bool on_mixer_ = false;
  uint16_t mixer_format_ = 0;
  int mixer_channels_ = 0;
  unsigned device_rate_ = 0;
  std::atomic<unsigned> device_frames_{0};
  KeyShifter shifter_;
  std::vector<float> convert_;      // libVLC's thread only
  std::vector<float> mix_, heard_;  // the output's thread only
  std::mutex tap_lock_;
  std::function<void(const float*, size_t, int64_t)> tap_;
};
