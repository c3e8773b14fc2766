#pragma once
// The player's sound on its way out: libVLC hands its decoded blocks to us
// (stereo, each with the time it must be heard). A worker thread moves the
// key without touching the tempo, applies the equalizer, and follows the
// sound card's clock by resampling; it keeps a ring a few tens of
// milliseconds ahead of the card. The card's callback only copies from that
// ring and applies the volume: no lock, no allocation, no key shift there,
// so a busy machine delays the worker, never the card. No widgets.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}
struct SDL_AudioSpec;
struct SRC_STATE_tag;
class VlcPlayer;
class MicInput;
class VoiceChain;
class Limiter;

// Stereo frames from one thread to another without a lock: one writer, one
// reader. Counts are totals since creation.
class FrameRing {
 public:
  static constexpr unsigned CHANNELS = 2;
  explicit FrameRing(size_t capacity_frames);  // rounded up to a power of two

  size_t capacity() const { return mask_ + 1; }
  // Writer side.
  size_t write(const float* frames, size_t n);
  uint64_t written() const { return head_.load(std::memory_order_acquire); }
  // Reader side.
  size_t read(float* out, size_t n);
  // Drops what was written before `total`, as far as it was written.
  void skip_to(uint64_t total);
  uint64_t taken() const { return tail_.load(std::memory_order_acquire); }
  size_t readable() const { return size_t(written() - taken()); }

 private:
  std::vector<float> buf_;
  size_t mask_;
  std::atomic<uint64_t> head_{0}, tail_{0};
};

// libVLC's ten-band equalizer, in our path: the same bands (ISO octaves from
// 31.25 Hz to 16 kHz, as libVLC 3 reports them),
// each a resonator whose output is added to the sound, so that changing a
// gain never disturbs a filter's state. Flat, it hands the samples through
// untouched. Gains may be set from any thread; they are picked up at the
// next process() and reached within a few milliseconds without a click.
class Equalizer {
 public:
  static constexpr unsigned BANDS = 10;
  static constexpr unsigned CHANNELS = 2;
  static constexpr std::array<float, BANDS> FREQUENCIES = {31.25f, 62.5f, 125,  250,  500,
                                                           1000,   2000,  4000, 8000, 16000};

  explicit Equalizer(unsigned rate = 48000);
  void set_rate(unsigned rate);
  // Amplification of each band in dB (libVLC's range, -20..20).
  void set_gains(const std::array<float, BANDS>& db);
  std::array<float, BANDS> gains() const;
  // Interleaved stereo, in place.
  void process(float* frames, size_t n);

 private:
  struct Band {
    float alpha = 0, beta = 0, gamma = 0;
  };
  unsigned rate_ = 0;
  std::array<Band, BANDS> bands_{};
  std::array<std::atomic<float>, BANDS> wanted_db_{};
  std::atomic<unsigned> version_{0};
  unsigned seen_version_ = ~0u;
  std::array<float, BANDS> amp_{};     // what each band adds, now
  std::array<float, BANDS> target_{};  // and where it is going
  float x_[CHANNELS][2]{};             // last two inputs
  float y_[CHANNELS][BANDS][2]{};      // last two outputs of each band
  bool flat_ = true;                   // every amp at 0: nothing added
};

// Rubber Band engines for the key change, at +3 on this project's 2-core
// machine (bench BM_KeyShiftCpu): R2 ("faster") takes 9.7 % of a core and
// dips by up to 15 dB in 5 ms windows of a chord; R3 ("finer") does not dip
// but takes 16 to 17 %, over the 15 % the key change may cost; R3 with its
// short window does not dip either, takes 7 % and reads 22 ms ahead
// instead of 36. The last is ours.
enum class ShiftEngine { Faster, Finer, FinerShort };

// Schedules blocks by their time, shifts their key, follows the output's
// clock. Blocks come in on libVLC's threads (push, pause, flush...); the
// worker takes the output (render). At key 0 with the output on time the
// samples pass untouched. Times are libVLC's clock, in µs.
class KeyShifter {
 public:
  static constexpr unsigned CHANNELS = 2;
  // Beyond this the output jumps to the clock (a seek, a resume, an
  // underrun); below it the resampling ratio brings it back smoothly.
  static constexpr int64_t JUMP_US = 40000;
  // The most the resampling may speed up or slow down: 0.3 %, 5 cents.
  static constexpr double MAX_RATIO = 0.003;
  static constexpr ShiftEngine DEFAULT_ENGINE = ShiftEngine::FinerShort;

  explicit KeyShifter(unsigned rate = 48000, ShiftEngine engine = DEFAULT_ENGINE);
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
  // No more blocks for now: waits at most `timeout_ms` for what is queued
  // to be rendered.
  void drain(int timeout_ms);

  void set_semitones(int semitones) { semitones_ = semitones; }
  int semitones() const { return semitones_; }
  // libVLC's volume (1.0 = 100 %) and mute; the output applies them.
  void set_volume(float volume, bool mute);
  float gain() const;
  Equalizer& equalizer() { return eq_; }

  // Fills `out` (interleaved stereo) with `frames` frames whose first one is
  // heard at `play_time`.
  void render(float* out, size_t frames, int64_t play_time);

  // Sound is queued or playing: the output needs the ring full.
  bool active() const;
  // The output ran dry: what comes next starts on the clock again.
  void interrupt();

  // How far ahead of the output the key shift reads its input, in frames.
  size_t shift_delay() const;

  // What the clock following did since the last reset.
  struct Stats {
    int64_t padded = 0;   // frames of silence put in to wait for the clock
    int64_t dropped = 0;  // frames left out to catch up with it
    int jumps = 0;        // times the output jumped to the clock while playing
    double ratio = 1.0;   // resampling ratio now (output / input)
  };
  Stats stats() const;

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
  void trim(int64_t before);
  void restart_at(int64_t index);
  void prime(int semitones);
  size_t source_direct(float* out, size_t frames);
  size_t source_shift(float* out, size_t frames);
  size_t source_mode(bool shift, float* out, size_t frames);
  size_t source(float* out, size_t frames);
  size_t resample(float* out, size_t frames, double ratio);
  size_t produce(float* out, size_t frames, double ratio);
  void ensure_stretcher();

  unsigned rate_;
  ShiftEngine engine_;
  mutable std::mutex lock_;
  std::condition_variable moved_;
  std::deque<Block> blocks_;
  std::vector<std::vector<float>> spare_;  // block buffers to reuse
  int64_t next_index_ = 0;                 // index of the next pushed frame
  bool paused_ = false;
  int64_t paused_at_ = 0;
  bool draining_ = false;
  bool resync_ = true;       // the next frames align with the clock at once
  bool fresh_ = true;        // the input starts from its own beginning: no fade in
  bool faded_out_ = true;    // the output went quiet (paused, flushed, ended)
  size_t fade_in_left_ = 0;  // frames still rising after a jump

  // The source: input frames, shifted or not, from src_pos_ on.
  int64_t src_pos_ = 0;
  int64_t feed_pos_ = 0;  // next frame handed to the stretcher
  std::atomic<int> semitones_{0};
  int active_semitones_ = 0;  // what the output uses now
  std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
  bool primed_ = false;
  size_t discard_ = 0;  // the stretcher's start delay still to drop
  std::vector<float> planar_[CHANNELS];
  std::vector<float> scratch_, fade_;

  // The clock: pos_ is the input index of the next frame out (fractional
  // while resampling); the ratio comes from the smoothed distance between
  // the input's time and the output's.
  double pos_ = 0;
  double error_s_ = 0;   // smoothed, seconds
  double integral_ = 0;  // the output clock's learnt drift
  double ratio_ = 1.0;   // output frames per input frame
  bool resampling_ = false;
  SRC_STATE_tag* resampler_ = nullptr;
  std::vector<float> staged_;   // source frames waiting for the resampler
  size_t staged_from_ = 0;      // first of them not yet taken
  size_t skip_out_ = 0;         // resampler output still to drop after priming
  std::vector<float> history_;  // the last source frames, to prime it
  Stats stats_;

  Equalizer eq_;
  std::atomic<float> gain_{1.0f};
  std::atomic<bool> muted_{false};
};

// The key shifter between a libVLC player and the sound card: an SDL device
// of its own first; where SDL has no second device (its dummy driver, a bare
// ALSA card) the sound joins the sound effects' mixer, added into the
// mixer's stream. The output stays open for the life of the path, across
// songs and libVLC's restarts of its output. create() gives none when
// neither is there; the player then keeps its own audio output.
class AudioPath {
 public:
  enum class Output { Device, Mixer, Clocked };
  // What the output takes in one callback, at 48 kHz: 43 ms. A sound server
  // holds about that much (SDL asks PulseAudio for one buffer), which is
  // what carries the sound over a moment when this process gets no CPU.
  static constexpr unsigned DEVICE_FRAMES = 2048;
  // The worker keeps the ring filled to this, checking every 4 ms. With the
  // output's own buffer, 50 to 95 ms of sound are ready ahead of what is
  // heard: enough to ride out a busy moment, little enough for a change of
  // key or equalizer to be heard within 100 ms.
  static constexpr int64_t AHEAD_US = 50000;
  // While a microphone is mixed in, the output takes blocks this short (5 ms
  // at 48 kHz) and the worker wakes every millisecond: the voice waits at
  // most about one block in the program, the song stays 50 ms ahead behind it.
  static constexpr unsigned VOICE_DEVICE_FRAMES = 240;

  static std::unique_ptr<AudioPath> create(ShiftEngine engine = KeyShifter::DEFAULT_ENGINE);
  // An output without a sound card that takes `buffer_frames` at a time on
  // the monotonic clock, `ppm` fast (negative: slow): a card whose clock is
  // known exactly, for measuring. 48 kHz.
  static std::unique_ptr<AudioPath> create_clocked(double ppm = 0, unsigned buffer_frames = 480,
                                                   ShiftEngine engine = KeyShifter::DEFAULT_ENGINE);
  ~AudioPath();
  AudioPath(const AudioPath&) = delete;
  AudioPath& operator=(const AudioPath&) = delete;

  // Before the player plays: from then on its sound goes through here.
  void attach(VlcPlayer& player);
  void set_semitones(int semitones) { shifter_.set_semitones(semitones); }
  // Band amplifications in dB, lowest band first, as libVLC's equalizer
  // takes them: heard within the ring's length.
  void set_equalizer(const std::array<float, Equalizer::BANDS>& db) { shifter_.equalizer().set_gains(db); }
  KeyShifter& shifter() { return shifter_; }
  Output output() const { return output_; }
  // The rate samples go out at (libVLC resamples to it when it must).
  unsigned output_rate() const { return device_rate_; }

  // The output's buffer, in µs: a sample written now is heard that late.
  int64_t device_latency_us() const;
  // The output takes buffers at its steady pace (a sound server may wait a
  // while after the first one before it starts the stream).
  bool running() const { return clock_seq_.load() >= 6; }
  // Times the output found the ring empty while the worker had sound for it.
  int underruns() const { return underruns_; }
  // Sees every buffer the output takes (stereo, with the sound effects when
  // they share it), with the time its first frame is heard. Runs on the
  // output's thread; for measuring only.
  void set_tap(std::function<void(const float*, size_t, int64_t)> tap);

  // From now on the voice of `mic` goes through `voice` into what plays,
  // with a limiter on the sum (the song's volume is then applied by the
  // worker); a device output reopens with short blocks. The song plays on.
  void start_voice(std::unique_ptr<MicInput> mic, std::unique_ptr<VoiceChain> voice);
  // The song alone again, the microphone closed.
  void stop_voice();
  bool voice_on() const { return mic_ != nullptr; }
  MicInput* microphone() const { return mic_.get(); }
  VoiceChain* voice() const { return voice_.get(); }
  // What the voice went through since it started.
  struct VoiceStats {
    uint64_t mixed = 0;    // captured frames mixed in
    uint64_t skipped = 0;  // captured frames left out to keep the delay short
    uint64_t padded = 0;   // frames mixed without voice: the capture was late
    // Between a captured block's arrival and the output taking its first
    // frame, the program's own part (the output's buffer apart), in µs.
    int64_t delay_last_us = 0, delay_max_us = 0;
    double delay_mean_us = 0;
    int64_t delay_sum_us = 0, delay_count = 0;  // the mean's parts
  };
  VoiceStats voice_stats() const;
  unsigned device_frames() const { return device_frames_; }

 private:
  explicit AudioPath(ShiftEngine engine);
  // What both openings of the output ask of SDL.
  SDL_AudioSpec device_spec(unsigned rate, unsigned frames);
  bool open_device(unsigned rate, unsigned frames = DEVICE_FRAMES);
  // A new device with `frames`-frame blocks in place of the current one.
  void reopen_device(unsigned frames);
  void mix_voice(std::vector<float>& chunk, std::vector<float>& voice_in, int64_t next_callback_us);
  void take_stage(float* out, size_t n);
  // Renders the song ahead into the stage and moves it on to the ring, with
  // the voice when it is on. Once `started`, ring frame k is heard at
  // offset + k / rate; `clock_at` is when the output's next buffer is heard.
  void fill(std::vector<float>& chunk, std::vector<float>& voice_in, bool started, double offset,
            size_t ahead, int64_t clock_at);
  void close_device();
  bool join_mixer();
  void leave_mixer();
  void start_worker();
  void stop_worker();
  void work();
  void clock_loop(double ppm, unsigned frames);
  // The output's side: fills `out` from the ring; its first frame is heard at `heard`.
  void pull(float* out, size_t frames, int64_t heard);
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

  Output output_ = Output::Device;
  bool sdl_held_ = false;
  uint32_t device_ = 0;
  uint16_t mixer_format_ = 0;
  int mixer_channels_ = 0;
  unsigned device_rate_ = 48000;
  std::atomic<unsigned> device_frames_{0};
  KeyShifter shifter_;
  FrameRing ring_;

  // The output's clock, published by pull() for the worker: the ring frame
  // `clock_next_` is heard at `clock_at_`. A sequence count guards the pair.
  std::atomic<uint32_t> clock_seq_{0};
  std::atomic<uint64_t> clock_next_{0};
  std::atomic<int64_t> clock_at_{0};
  std::atomic<int> underruns_{0};
  std::atomic<bool> playing_{false};     // the worker has sound in the ring
  std::atomic<uint64_t> discard_to_{0};  // ring frames before this are stale (a seek)
  float gain_now_ = 1.0f;                // the output's thread only
  // The ring's frames are at their volume already (the voice is mixed in).
  std::atomic<bool> worker_gain_{false};

  // The song rendered ahead of the ring, for the voice to be mixed in late:
  // stage frame j is ring frame written() + j. The worker's only.
  FrameRing stage_;
  std::unique_ptr<MicInput> mic_;  // set under work_lock_
  std::unique_ptr<VoiceChain> voice_;
  std::unique_ptr<Limiter> limiter_;
  float song_gain_now_ = 1.0f;  // the worker's, while the voice is mixed
  int trim_count_ = 0;          // mixes in a row that found the ring fuller than needed
  std::atomic<uint64_t> voice_mixed_{0}, voice_skipped_{0}, voice_padded_{0};
  std::atomic<int64_t> delay_last_us_{0}, delay_max_us_{0}, delay_sum_us_{0}, delay_count_{0};

  std::thread worker_;
  std::mutex work_lock_;  // the worker's render and write, against a flush
  std::condition_variable work_wake_;
  bool stopping_ = false;
  std::thread clock_thread_;
  std::atomic<bool> clock_stop_{false};

  std::vector<float> convert_;      // libVLC's thread only
  std::vector<float> mix_, heard_;  // the output's thread only, sized once
  std::atomic<bool> has_tap_{false};
  std::mutex tap_lock_;
  std::function<void(const float*, size_t, int64_t)> tap_;
};
