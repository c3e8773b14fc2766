#include "playback/audio_path.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <pthread.h>
#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>
#include <time.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "playback/mic_input.h"
#include "playback/vlc.h"
#include "playback/voice.h"

using RubberBand::RubberBandStretcher;

namespace {

// Fades at the edges of a jump, a pause, a seek, and when the key goes to
// or leaves 0 (the shifted and the plain sound do not meet in phase).
// About 5 ms.
constexpr size_t FADE_FRAMES = 256;
// Input goes to Rubber Band in pieces of about one of its hops, so that each
// piece costs about the same.
constexpr size_t FEED_FRAMES = 256;
// The worker renders this much at a time.
constexpr size_t CHUNK_FRAMES = 256;
// Source frames kept to start the resampler on the sound just played.
constexpr size_t HISTORY_FRAMES = 64;

// Following the output's clock: the error is smoothed over about 100 ms of
// renders; the ratio answers 1 ms of error with 200 ppm and learns a steady
// drift within a few seconds. Below ENGAGE_S the samples pass untouched.
constexpr double ERROR_SMOOTHING = 0.05;
constexpr double KP = 0.2;   // per second
constexpr double KI = 0.04;  // per second squared
constexpr double ENGAGE_S = 0.001;
// The output's clock readings: followed a tenth at a time, taken at once
// when one is this much later (the output stood still).
constexpr double CLOCK_SMOOTHING = 0.1;
constexpr double STALL_US = 30000;

RubberBandStretcher::Options stretch_options(ShiftEngine engine) {
  RubberBandStretcher::Options o = RubberBandStretcher::OptionProcessRealTime |
                                   RubberBandStretcher::OptionPitchHighConsistency |
                                   RubberBandStretcher::OptionFormantPreserved;
  switch (engine) {
    case ShiftEngine::Faster:
      return o | RubberBandStretcher::OptionEngineFaster;
    case ShiftEngine::Finer:
      return o | RubberBandStretcher::OptionEngineFiner;
    case ShiftEngine::FinerShort:
      return o | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort;
  }
  return o;
}

std::unique_ptr<RubberBandStretcher> make_stretcher(unsigned rate, ShiftEngine engine) {
  return std::make_unique<RubberBandStretcher>(rate, KeyShifter::CHANNELS, stretch_options(engine), 1.0, 1.0);
}

double pitch_scale(int semitones) { return std::pow(2.0, semitones / 12.0); }

void ramp(float* frames, size_t n, size_t total, bool up, size_t done = 0) {
  for (size_t i = 0; i < n; ++i) {
    float a = (float(done + i) + 0.5f) / float(total);
    if (!up) a = 1.0f - a;
    frames[i * 2] *= a;
    frames[i * 2 + 1] *= a;
  }
}

}  // namespace

// --- ring ---

FrameRing::FrameRing(size_t capacity_frames) {
  size_t n = 1;
  while (n < capacity_frames) n <<= 1;
  buf_.assign(n * CHANNELS, 0.0f);
  mask_ = n - 1;
}

size_t FrameRing::write(const float* frames, size_t n) {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  const uint64_t tail = tail_.load(std::memory_order_acquire);
  n = std::min(n, capacity() - size_t(head - tail));
  for (size_t i = 0; i < n;) {
    const size_t at = size_t((head + i) & mask_);
    const size_t run = std::min(n - i, capacity() - at);
    std::memcpy(buf_.data() + at * CHANNELS, frames + i * CHANNELS, run * CHANNELS * sizeof(float));
    i += run;
  }
  head_.store(head + n, std::memory_order_release);
  return n;
}

size_t FrameRing::read(float* out, size_t n) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  const uint64_t head = head_.load(std::memory_order_acquire);
  n = std::min(n, size_t(head - tail));
  for (size_t i = 0; i < n;) {
    const size_t at = size_t((tail + i) & mask_);
    const size_t run = std::min(n - i, capacity() - at);
    std::memcpy(out + i * CHANNELS, buf_.data() + at * CHANNELS, run * CHANNELS * sizeof(float));
    i += run;
  }
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

void FrameRing::skip_to(uint64_t total) {
  const uint64_t head = head_.load(std::memory_order_acquire);
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  tail_.store(std::clamp(total, tail, head), std::memory_order_release);
}

// --- equalizer ---

Equalizer::Equalizer(unsigned rate) {
  for (auto& g : wanted_db_) g = 0.0f;
  set_rate(rate);
}

void Equalizer::set_rate(unsigned rate) {
  if (rate == rate_) return;
  rate_ = rate;
  // Band-pass resonators one octave wide, as libVLC designs its own.
  const double octave = std::sqrt(2.0);
  const double half_sum = 0.5 * (octave + 1.0), half_diff = 0.5 * (octave - 1.0);
  for (unsigned i = 0; i < BANDS; ++i) {
    const double f = FREQUENCIES[i];
    Band& b = bands_[i];
    if (f > 0.5 * rate) {
      b = Band{};  // beyond Nyquist: the band does nothing
      continue;
    }
    const double theta = 2.0 * M_PI * f / rate;
    const double theta2 = theta / octave;
    const double s = std::sin(theta2);
    const double product = std::sin(theta2 * half_sum) * std::sin(theta2 * half_diff);
    const double den = 0.5 * s + product;
    b.alpha = float(product / den);
    b.beta = float((0.5 * s - product) / den);
    b.gamma = float(s * std::cos(theta) / den);
  }
  for (auto& c : y_)
    for (auto& band : c) band[0] = band[1] = 0.0f;
  for (auto& c : x_) c[0] = c[1] = 0.0f;
}

void Equalizer::set_gains(const std::array<float, BANDS>& db) {
  for (unsigned i = 0; i < BANDS; ++i) wanted_db_[i] = std::clamp(db[i], -20.0f, 20.0f);
  version_.fetch_add(1, std::memory_order_release);
}

std::array<float, Equalizer::BANDS> Equalizer::gains() const {
  std::array<float, BANDS> g{};
  for (unsigned i = 0; i < BANDS; ++i) g[i] = wanted_db_[i];
  return g;
}

void Equalizer::process(float* frames, size_t n) {
  const unsigned version = version_.load(std::memory_order_acquire);
  if (version != seen_version_) {
    seen_version_ = version;
    // At the band's centre the resonator gives the input back: adding
    // (10^(dB/20) - 1) times it gives the band its gain.
    for (unsigned i = 0; i < BANDS; ++i) target_[i] = std::pow(10.0f, wanted_db_[i] / 20.0f) - 1.0f;
  }
  std::array<float, BANDS> from = amp_;
  const bool moving = from != target_;
  const bool add =
      !flat_ || moving || std::any_of(target_.begin(), target_.end(), [](float a) { return a != 0; });
  for (size_t i = 0; i < n; ++i) {
    // Gains glide over the buffer instead of jumping.
    const float t = moving ? float(i + 1) / float(n) : 1.0f;
    for (unsigned c = 0; c < CHANNELS; ++c) {
      const float x = frames[i * CHANNELS + c];
      float o = 0.0f;
      for (unsigned j = 0; j < BANDS; ++j) {
        const Band& b = bands_[j];
        const float y = b.alpha * (x - x_[c][1]) + b.gamma * y_[c][j][0] - b.beta * y_[c][j][1];
        y_[c][j][1] = y_[c][j][0];
        y_[c][j][0] = y;
        o += y * (from[j] + (target_[j] - from[j]) * t);
      }
      x_[c][1] = x_[c][0];
      x_[c][0] = x;
      if (add) frames[i * CHANNELS + c] = x + o;
    }
  }
  amp_ = target_;
  flat_ = std::all_of(amp_.begin(), amp_.end(), [](float a) { return a == 0; });
}

// --- key shifter ---

KeyShifter::KeyShifter(unsigned rate, ShiftEngine engine)
    : rate_(rate), engine_(engine), stretcher_(make_stretcher(rate, engine)), eq_(rate) {
  int error = 0;
  // Medium quality: flat to 90 % of Nyquist at a small cost, since it runs
  // only while the output's clock drifts.
  resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, CHANNELS, &error);
}

KeyShifter::~KeyShifter() {
  if (resampler_) src_delete(resampler_);
}

void KeyShifter::reset(unsigned rate) {
  // Made outside the lock: making one takes longer than the ring holds.
  std::unique_ptr<RubberBandStretcher> fresh;
  if (rate != rate_) fresh = make_stretcher(rate, engine_);
  std::lock_guard<std::mutex> hold(lock_);
  if (rate != rate_) {
    stretcher_ = std::move(fresh);
    integral_ = 0;  // another clock
  }
  rate_ = rate;
  eq_.set_rate(rate);
  for (Block& b : blocks_) spare_.push_back(std::move(b.data));
  blocks_.clear();
  restart_at(next_index_);
  paused_ = false;
  draining_ = false;
  resync_ = true;
  fresh_ = true;
  faded_out_ = true;
  stats_ = Stats{};
  moved_.notify_all();
}

void KeyShifter::push(const float* samples, size_t frames, int64_t pts) {
  if (frames == 0) return;
  // The copy outside the lock: the worker waits for this thread only for
  // an instant, however little of the machine this thread gets.
  std::vector<float> data;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!spare_.empty()) {
      data = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  data.assign(samples, samples + frames * CHANNELS);
  std::lock_guard<std::mutex> hold(lock_);
  draining_ = false;
  blocks_.push_back(Block{next_index_, pts, std::move(data)});
  next_index_ += int64_t(frames);
}

void KeyShifter::pause(int64_t date) {
  std::lock_guard<std::mutex> hold(lock_);
  if (paused_) return;
  paused_ = true;
  paused_at_ = date;
}

void KeyShifter::resume(int64_t date) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!paused_) return;
  // What was queued before the pause is heard that much later.
  const int64_t delta = date - paused_at_;
  for (Block& b : blocks_) b.pts += delta;
  paused_ = false;
  resync_ = true;
}

void KeyShifter::flush() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Block& b : blocks_) spare_.push_back(std::move(b.data));
  blocks_.clear();
  restart_at(next_index_);
  draining_ = false;
  resync_ = true;
  fresh_ = false;  // a seek lands in the middle of the sound
  faded_out_ = true;
  moved_.notify_all();
}

void KeyShifter::drain(int timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  draining_ = true;
  moved_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                  [this] { return !draining_ || paused_ || pos_ >= double(end_index()); });
}

void KeyShifter::set_volume(float volume, bool mute) {
  // Cubic, as libVLC's own outputs turn the volume into a gain.
  const float v = std::max(0.0f, volume);
  gain_ = v * v * v;
  muted_ = mute;
}

size_t KeyShifter::shift_delay() const {
  RubberBandStretcher probe(48000, CHANNELS, stretch_options(engine_), 1.0, pitch_scale(3));
  return probe.getStartDelay();
}

bool KeyShifter::active() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !paused_ && (end_index() > int64_t(std::floor(pos_)) || !faded_out_);
}

void KeyShifter::interrupt() {
  std::lock_guard<std::mutex> hold(lock_);
  if (resync_) return;
  resync_ = true;
  fresh_ = false;
  faded_out_ = true;  // the hole already cut it
  ++stats_.jumps;
}

KeyShifter::Stats KeyShifter::stats() const {
  std::lock_guard<std::mutex> hold(lock_);
  Stats s = stats_;
  s.ratio = resampling_ ? ratio_ : 1.0;
  return s;
}

bool KeyShifter::pts_at(int64_t index, int64_t* pts) const {
  for (const Block& b : blocks_) {
    if (index >= b.start && index < b.end()) {
      *pts = b.pts + (index - b.start) * 1000000 / int64_t(rate_);
      return true;
    }
  }
  return false;
}

size_t KeyShifter::copy_input(int64_t index, float* out, size_t frames) const {
  size_t done = 0;
  for (const Block& b : blocks_) {
    if (done == frames) break;
    const int64_t at = index + int64_t(done);
    if (at < b.start || at >= b.end()) continue;
    const size_t n = std::min(frames - done, size_t(b.end() - at));
    std::memcpy(out + done * CHANNELS, b.data.data() + (at - b.start) * CHANNELS,
                n * CHANNELS * sizeof(float));
    done += n;
  }
  return done;
}

void KeyShifter::trim(int64_t before) {
  while (!blocks_.empty() && blocks_.front().end() <= before) {
    if (spare_.size() < 64) spare_.push_back(std::move(blocks_.front().data));
    blocks_.pop_front();
  }
}

void KeyShifter::restart_at(int64_t index) {
  index = std::min(index, end_index());
  pos_ = double(index);
  src_pos_ = feed_pos_ = index;
  primed_ = false;  // the shifted sound starts over from there
  staged_.clear();
  staged_from_ = 0;
  skip_out_ = 0;
  history_.clear();
  if (resampler_) src_reset(resampler_);
  error_s_ = 0;
  // A clock already known to drift keeps its correction from the start.
  resampling_ = integral_ != 0;
  ratio_ = 1.0 + integral_;
}

void KeyShifter::ensure_stretcher() {
  if (!stretcher_) stretcher_ = make_stretcher(rate_, engine_);
  for (auto& p : planar_)
    if (p.size() < FEED_FRAMES * 4) p.resize(FEED_FRAMES * 4);
}

void KeyShifter::prime(int semitones) {
  ensure_stretcher();
  stretcher_->reset();
  stretcher_->setPitchScale(pitch_scale(semitones));
  // Silence ahead of the input and the start delay dropped from the output
  // put output frame n on input frame n.
  size_t pad = stretcher_->getPreferredStartPad();
  for (auto& p : planar_) std::fill(p.begin(), p.end(), 0.0f);
  while (pad > 0) {
    const size_t n = std::min(pad, FEED_FRAMES);
    const float* in[CHANNELS] = {planar_[0].data(), planar_[1].data()};
    stretcher_->process(in, n, false);
    pad -= n;
  }
  discard_ = stretcher_->getStartDelay();
  feed_pos_ = src_pos_;
  primed_ = true;
}

size_t KeyShifter::source_direct(float* out, size_t frames) {
  const size_t n = copy_input(src_pos_, out, frames);
  src_pos_ += int64_t(n);
  return n;
}

size_t KeyShifter::source_shift(float* out, size_t frames) {
  if (!primed_) prime(active_semitones_);
  scratch_.resize(FEED_FRAMES * CHANNELS);
  const int64_t tail_end = end_index() + int64_t(discard_ + stretcher_->getStartDelay() + frames);
  auto ready = [&] { return std::max(0, stretcher_->available()); };
  while (size_t(ready()) < frames + discard_) {
    size_t n = copy_input(feed_pos_, scratch_.data(), FEED_FRAMES);
    if (n == 0) {
      // The end of the song: silence pushes the last samples out.
      if (!draining_ || feed_pos_ >= tail_end) break;
      n = FEED_FRAMES;
      std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    }
    for (size_t i = 0; i < n; ++i)
      for (unsigned c = 0; c < CHANNELS; ++c) planar_[c][i] = scratch_[i * CHANNELS + c];
    const float* in[CHANNELS] = {planar_[0].data(), planar_[1].data()};
    stretcher_->process(in, n, false);
    feed_pos_ += int64_t(n);
  }
  float* dst[CHANNELS] = {planar_[0].data(), planar_[1].data()};
  while (discard_ > 0 && ready() > 0) {
    const size_t n = std::min({discard_, size_t(ready()), planar_[0].size()});
    stretcher_->retrieve(dst, n);
    discard_ -= n;
  }
  size_t done = 0;
  while (done < frames && ready() > 0) {
    const size_t n = std::min({frames - done, size_t(ready()), planar_[0].size()});
    stretcher_->retrieve(dst, n);
    for (size_t i = 0; i < n; ++i)
      for (unsigned c = 0; c < CHANNELS; ++c) out[(done + i) * CHANNELS + c] = planar_[c][i];
    done += n;
  }
  src_pos_ += int64_t(done);
  return done;
}

size_t KeyShifter::source_mode(bool shift, float* out, size_t frames) {
  return shift ? source_shift(out, frames) : source_direct(out, frames);
}

size_t KeyShifter::source(float* out, size_t frames) {
  const int want = semitones_;
  const bool was_shift = active_semitones_ != 0, now_shift = want != 0;
  size_t fade = 0;
  if (was_shift != now_shift) {
    // The old sound for the first frames, to fade from.
    fade = std::min(FADE_FRAMES, frames);
    fade_.assign(fade * CHANNELS, 0.0f);
    const int64_t at = src_pos_;
    source_mode(was_shift, fade_.data(), fade);
    src_pos_ = at;
    primed_ = false;
  } else if (now_shift && want != active_semitones_ && stretcher_) {
    stretcher_->setPitchScale(pitch_scale(want));
  }
  active_semitones_ = want;
  const size_t got = source_mode(now_shift, out, frames);
  for (size_t i = 0; i < std::min(fade, got); ++i) {
    const float a = (float(i) + 0.5f) / float(fade);
    for (unsigned c = 0; c < CHANNELS; ++c)
      out[i * CHANNELS + c] = fade_[i * CHANNELS + c] * (1 - a) + out[i * CHANNELS + c] * a;
  }
  return got;
}

size_t KeyShifter::resample(float* out, size_t frames, double ratio) {
  size_t done = 0;
  float sink[64 * CHANNELS];
  while (done < frames) {
    if (staged_from_ == staged_.size() / CHANNELS) {
      staged_.resize(FEED_FRAMES * CHANNELS);
      staged_from_ = 0;
      const size_t n = source(staged_.data(), FEED_FRAMES);
      staged_.resize(n * CHANNELS);
      if (n == 0) break;
    }
    SRC_DATA d{};
    d.data_in = staged_.data() + staged_from_ * CHANNELS;
    d.input_frames = long(staged_.size() / CHANNELS - staged_from_);
    const bool skipping = skip_out_ > 0;
    d.data_out = skipping ? sink : out + done * CHANNELS;
    d.output_frames = long(skipping ? std::min<size_t>(skip_out_, 64) : frames - done);
    d.src_ratio = ratio;
    if (src_process(resampler_, &d) != 0) break;
    staged_from_ += size_t(d.input_frames_used);
    const size_t gen = size_t(d.output_frames_gen);
    if (skipping)
      skip_out_ -= gen;
    else
      done += gen;
  }
  return done;
}

size_t KeyShifter::produce(float* out, size_t frames, double ratio) {
  if (!resampling_) {
    const size_t n = source(out, frames);
    pos_ += double(n);
    // The last frames, to start the resampler on if the clock drifts.
    const size_t keep = std::min(n, HISTORY_FRAMES);
    history_.insert(history_.end(), out + (n - keep) * CHANNELS, out + n * CHANNELS);
    if (history_.size() > HISTORY_FRAMES * CHANNELS)
      history_.erase(history_.begin(), history_.end() - HISTORY_FRAMES * CHANNELS);
    return n;
  }
  const size_t n = resample(out, frames, ratio);
  // The resampler moves through its input at 1/ratio per output frame.
  pos_ += double(n) / ratio;
  return n;
}

// One real-time pass, kept in one piece so that its order reads as it runs.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void KeyShifter::render(float* out, size_t frames, int64_t play_time) {
  std::fill(out, out + frames * CHANNELS, 0.0f);
  std::unique_lock<std::mutex> hold(lock_);
  const double us_per_frame = 1e6 / rate_;
  size_t at = 0;  // frames of `out` already decided

  auto fade_out_here = [&] {
    // What plays now goes quiet over a few milliseconds.
    if (faded_out_) return;
    const size_t n = produce(out + at * CHANNELS, std::min(FADE_FRAMES, frames - at), ratio_);
    ramp(out + at * CHANNELS, n, n, false);
    at += n;
    faded_out_ = true;
  };
  // Input time of the next frame out minus the time it would be heard.
  auto error_us = [&](double* err) {
    const int64_t index = int64_t(std::floor(pos_));
    int64_t pts = 0;
    if (index >= end_index() || !pts_at(index, &pts)) return false;
    *err =
        double(pts) + (pos_ - double(index)) * us_per_frame - (double(play_time) + double(at) * us_per_frame);
    return true;
  };

  double err = 0;
  if (paused_) {
    fade_out_here();
  } else if (error_us(&err)) {
    if (!resync_ && std::abs(err) > JUMP_US) {
      // Lost the clock while playing (an underrun, a stall): fade out, realign.
      fade_out_here();
      ++stats_.jumps;
      resync_ = true;
      error_us(&err);
    }
    if (resync_) {
      if (err < 0) {
        // Late: leave out what is already due.
        const int64_t n = std::llround(-err / us_per_frame);
        stats_.dropped += n;
        if (n > 0) fresh_ = false;
        restart_at(int64_t(std::floor(pos_)) + n);
      } else {
        restart_at(int64_t(std::llround(pos_)));
        const size_t n = size_t(std::llround(err / us_per_frame));
        const size_t pad = std::min(n, frames - at);
        stats_.padded += int64_t(pad);
        at += pad;
      }
      if (at < frames && error_us(&err) && err < us_per_frame) {
        resync_ = false;
        faded_out_ = false;
        fade_in_left_ = fresh_ ? 0 : FADE_FRAMES;
        fresh_ = false;
      }
    } else {
      error_s_ += ERROR_SMOOTHING * (err / 1e6 - error_s_);
      if (!resampling_ && std::abs(error_s_) > ENGAGE_S) {
        // The clock drifts: resample from here on, starting the resampler on
        // the sound just played so that it joins without a seam.
        resampling_ = true;
        src_reset(resampler_);
        staged_.assign(history_.begin(), history_.end());
        staged_from_ = 0;
        const size_t held_frames = history_.size() / CHANNELS;
        skip_out_ = size_t(std::llround(double(held_frames) * ratio_));
      }
      if (resampling_) {
        const double dt = double(frames) / rate_;
        integral_ = std::clamp(integral_ + KI * error_s_ * dt, -MAX_RATIO, MAX_RATIO);
        ratio_ = std::clamp(1.0 + KP * error_s_ + integral_, 1.0 - MAX_RATIO, 1.0 + MAX_RATIO);
      }
    }
  }

  if (!paused_ && !resync_ && at < frames) {
    const size_t want = frames - at;
    const size_t got = produce(out + at * CHANNELS, want, ratio_);
    if (fade_in_left_ > 0) {
      const size_t n = std::min(fade_in_left_, got);
      ramp(out + at * CHANNELS, n, FADE_FRAMES, true, FADE_FRAMES - fade_in_left_);
      fade_in_left_ -= n;
    }
    if (got < want) {
      // The input ran out: whatever comes next starts on the clock again.
      if (got > 0) {
        const size_t n = std::min(got, size_t(64));
        ramp(out + (at + got - n) * CHANNELS, n, n, false);
      }
      resync_ = true;
      faded_out_ = true;
    }
  }
  trim(std::min<int64_t>(int64_t(std::floor(pos_)), src_pos_) - 1);
  moved_.notify_all();

  // Outside the lock: the equalizer touches only the output.
  hold.unlock();
  eq_.process(out, frames);
}

float KeyShifter::gain() const { return muted_ ? 0.0f : float(gain_); }

// --- audio path ---

namespace {
// SDL_mixer has one post-mix hook: one path at a time may hold it.
std::atomic<AudioPath*> mixer_holder{nullptr};
constexpr size_t MIX_FRAMES = 4096;  // the mixer's largest buffer we take in one go
}  // namespace

AudioPath::AudioPath(ShiftEngine engine) : shifter_(48000, engine), ring_(8192), stage_(8192) {}

std::unique_ptr<AudioPath> AudioPath::create(ShiftEngine engine) {
  std::unique_ptr<AudioPath> path(new AudioPath(engine));
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  path->sdl_held_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!path->sdl_held_) return nullptr;
  path->start_worker();
  if (!path->open_device(48000) && !path->join_mixer()) return nullptr;
  return path;
}

std::unique_ptr<AudioPath> AudioPath::create_clocked(double ppm, unsigned buffer_frames, ShiftEngine engine) {
  std::unique_ptr<AudioPath> path(new AudioPath(engine));
  path->output_ = Output::Clocked;
  path->device_rate_ = 48000;
  path->device_frames_ = buffer_frames;
  path->start_worker();
  path->clock_thread_ =
      std::thread([p = path.get(), ppm, buffer_frames] { p->clock_loop(ppm, buffer_frames); });
  return path;
}

AudioPath::~AudioPath() {
  // The output first: no callback may run once the worker is gone.
  if (clock_thread_.joinable()) {
    clock_stop_ = true;
    clock_thread_.join();
  }
  leave_mixer();
  close_device();
  stop_worker();
  if (sdl_held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SDL_AudioSpec AudioPath::device_spec(unsigned rate, unsigned frames) {
  SDL_AudioSpec want{};
  want.freq = int(rate);
  want.format = AUDIO_F32SYS;
  want.channels = KeyShifter::CHANNELS;
  want.samples = Uint16(frames);
  want.callback = &AudioPath::device_callback;
  want.userdata = this;
  return want;
}

bool AudioPath::open_device(unsigned rate, unsigned frames) {
  const SDL_AudioSpec want = device_spec(rate, frames);
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the hardware takes.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) return false;
  device_ = dev;
  {
    std::lock_guard<std::mutex> hold(work_lock_);  // the worker runs already
    device_rate_ = rate;
  }
  device_frames_ = have.samples;
  output_ = Output::Device;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioPath::reopen_device(unsigned frames) {
  const SDL_AudioSpec want = device_spec(device_rate_, frames);
  SDL_AudioSpec have{};
  // The new one is made before the old one goes (a sound server takes a
  // while to make a stream); it starts once the old one has stopped.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) return;  // the old one plays on, with its longer blocks
  close_device();
  {
    std::lock_guard<std::mutex> hold(work_lock_);
    device_ = dev;
    device_frames_ = have.samples;
    // No callback runs: the clock is learnt afresh from the new one's first.
    clock_seq_.store(0, std::memory_order_release);
  }
  SDL_PauseAudioDevice(device_, 0);
}

void AudioPath::close_device() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

bool AudioPath::join_mixer() {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&freq, &format, &channels) || freq <= 0 || channels <= 0) return false;
  if (format != AUDIO_S16SYS && format != AUDIO_F32SYS) return false;
  AudioPath* none = nullptr;
  if (!mixer_holder.compare_exchange_strong(none, this)) return false;
  mixer_format_ = format;
  mixer_channels_ = channels;
  output_ = Output::Mixer;
  {
    std::lock_guard<std::mutex> hold(work_lock_);
    device_rate_ = unsigned(freq);
    shifter_.reset(device_rate_);
  }
  mix_.assign(MIX_FRAMES * KeyShifter::CHANNELS, 0.0f);
  heard_.assign(MIX_FRAMES * KeyShifter::CHANNELS, 0.0f);
  // From here on the mixer's thread calls us after it has mixed the effects.
  Mix_SetPostMix(&AudioPath::mixer_callback, this);
  return true;
}

void AudioPath::leave_mixer() {
  if (output_ != Output::Mixer) return;
  // Takes the mixer's lock: a callback under way finishes first.
  Mix_SetPostMix(nullptr, nullptr);
  mixer_holder = nullptr;
  output_ = Output::Device;
}

int64_t AudioPath::device_latency_us() const {
  return device_rate_ ? int64_t(device_frames_) * 1000000 / device_rate_ : 0;
}

void AudioPath::set_tap(std::function<void(const float*, size_t, int64_t)> tap) {
  std::lock_guard<std::mutex> hold(tap_lock_);
  tap_ = std::move(tap);
  has_tap_ = bool(tap_);
}

void AudioPath::call_tap(const float* out, size_t frames, int64_t heard) {
  std::lock_guard<std::mutex> hold(tap_lock_);
  if (tap_) tap_(out, frames, heard);
}

// --- the worker ---

void AudioPath::start_worker() {
  clock_at_ = libvlc_clock() + device_latency_us();
  worker_ = std::thread([this] { work(); });
}

void AudioPath::stop_worker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(work_lock_);
    stopping_ = true;
  }
  work_wake_.notify_all();
  worker_.join();
}

void AudioPath::work() {
#if defined(__SSE__)
  // Denormals from the equalizer's decaying filters would cost a hundred
  // times the work.
  _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
  pthread_setname_np(pthread_self(), "vx-audio");
  // Ahead of the machine's other work when the system lets us (rtkit or
  // the right to renice), as SDL does for its own audio thread.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  std::vector<float> chunk(CHUNK_FRAMES * KeyShifter::CHANNELS);
  std::vector<float> voice_in(CHUNK_FRAMES * KeyShifter::CHANNELS);
  double offset = 0;  // output clock: ring frame k is heard at offset + k / rate
  bool known = false;
  int seen_underruns = 0;
  uint32_t seen_seq = 0;
  std::unique_lock<std::mutex> hold(work_lock_);
  while (!stopping_) {
    const double us_per_frame = 1e6 / double(device_rate_);
    uint64_t next = 0;
    int64_t at = 0;
    for (;;) {
      const uint32_t s1 = clock_seq_.load(std::memory_order_acquire);
      if (s1 & 1) continue;
      next = clock_next_.load(std::memory_order_acquire);
      at = clock_at_.load(std::memory_order_acquire);
      if (clock_seq_.load(std::memory_order_acquire) == s1) break;
    }
    // Each callback tells when the ring's next frame will be heard. Readings
    // wander by a few milliseconds (the output's thread wakes late, a sound
    // server takes several buffers at once): they are followed smoothly. A
    // reading much later than the clock means the output stood still (its
    // own buffer ran dry, or it started late): the clock moves at once and
    // the sound starts over on it, as after an underrun of the ring.
    const double seen = double(at) - double(next) * us_per_frame;
    const int underruns = underruns_;
    const uint32_t seq = clock_seq_.load(std::memory_order_acquire);
    bool stood_still = false;
    if (!known || underruns != seen_underruns) {
      offset = seen;
    } else if (seq != seen_seq) {
      const double d = seen - offset;
      // Later than the output's own buffer could cover: it ran dry.
      if (d > STALL_US + double(device_latency_us())) {
        offset = seen;
        stood_still = true;
      } else {
        offset += CLOCK_SMOOTHING * std::max(d, -STALL_US);
      }
    }
    known = seq > 0;
    seen_seq = seq;
    if (underruns != seen_underruns || stood_still) shifter_.interrupt();
    seen_underruns = underruns;

    // While nothing plays the ring holds just enough silence for the next
    // callback: a song's first block comes just before its time, and a full
    // ring of silence ahead of it would make it late.
    const bool active = shifter_.active();
    playing_.store(active, std::memory_order_relaxed);
    const size_t ahead = active ? size_t(double(AHEAD_US) / us_per_frame) : device_frames_ + CHUNK_FRAMES;
    // Until the output has taken its first buffer its clock is unknown (a
    // sound server may take a while to start the stream): silence till then.
    const bool started = known;
    const bool voice = mic_ != nullptr;
    fill(chunk, voice_in, started, offset, ahead, at);
    work_wake_.wait_for(hold, std::chrono::milliseconds(voice ? 1 : 4), [this] { return stopping_; });
  }
}

void AudioPath::fill(std::vector<float>& chunk, std::vector<float>& voice_in, bool started, double offset,
                     size_t ahead, int64_t clock_at) {
  const bool voice = mic_ != nullptr;
  const double us_per_frame = 1e6 / double(device_rate_);
  const int64_t at = clock_at;
  // The song goes to the stage first, on the times its ring frames will
  // be heard; without the voice it moves on to the ring at once.
  const size_t song_ahead =
      voice ? std::max(ahead, ring_.readable() + 2 * VOICE_DEVICE_FRAMES + CHUNK_FRAMES) : ahead;
  while (ring_.readable() + stage_.readable() < song_ahead &&
         stage_.capacity() - stage_.readable() >= CHUNK_FRAMES) {
    const uint64_t k = ring_.written() + stage_.readable();
    if (started)
      shifter_.render(chunk.data(), CHUNK_FRAMES, int64_t(offset + double(k) * us_per_frame));
    else
      std::fill(chunk.begin(), chunk.end(), 0.0f);
    stage_.write(chunk.data(), CHUNK_FRAMES);
  }
  if (voice) {
    mix_voice(chunk, voice_in, started ? at - device_latency_us() : 0);
  } else {
    while (ring_.readable() < ahead && stage_.readable() > 0) {
      const size_t n = std::min({CHUNK_FRAMES, stage_.readable(), ring_.capacity() - ring_.readable()});
      if (n == 0) break;
      stage_.read(chunk.data(), n);
      ring_.write(chunk.data(), n);
    }
  }
}

void AudioPath::take_stage(float* out, size_t n) {
  // The stage holds at least as much as the ring may take (song_ahead).
  const size_t got = stage_.read(out, n);
  std::fill(out + got * KeyShifter::CHANNELS, out + n * KeyShifter::CHANNELS, 0.0f);
  // The song's volume here: the limiter must see the sum as it will be heard.
  const float target = shifter_.gain(), from = song_gain_now_;
  for (size_t i = 0; i < n; ++i) {
    const float g = from + (target - from) * float(i + 1) / float(n);
    out[i * 2] *= g;
    out[i * 2 + 1] *= g;
  }
  song_gain_now_ = target;
}

// Mixes what the microphone captured into the ring as soon as it is there.
// The ring then holds little more than the output's next block: enough
// that the output never waits for the voice, little enough that the voice
// waits at most about one block. When the next block is due and the voice
// has not come, the song goes on without it.
void AudioPath::mix_voice(std::vector<float>& chunk, std::vector<float>& voice_in, int64_t next_callback_us) {
  MicInput& mic = *mic_;
  FrameRing& in = mic.ring();
  const size_t block = device_frames_;
  // Beyond one output block and one capture block ahead, the voice is late
  // for good (the clocks drift, the output stood still): the oldest goes.
  const size_t cap = block + mic.block_frames();
  size_t avail = in.readable();
  const size_t level = ring_.readable();
  if (avail > 0) {
    // What waits in the ring ahead of the voice: the output takes it first.
    // When it is more than needed for a while, the voice catches up by a
    // millisecond.
    trim_count_ = level > block / 2 ? trim_count_ + 1 : 0;
    size_t drop = level + avail > cap ? level + avail - cap : 0;
    if (trim_count_ >= 200) {
      drop = std::max(drop, std::min(avail, size_t(device_rate_ / 1000)));
      trim_count_ = 0;
    }
    drop = std::min(drop, avail);
    if (drop > 0) {
      in.skip_to(in.taken() + drop);
      avail -= drop;
      voice_skipped_.fetch_add(drop, std::memory_order_relaxed);
    }
    // Counted once the sound made before the voice came on has gone.
    if (ring_.taken() >= discard_to_.load(std::memory_order_acquire) && avail > 0) {
      const int64_t waited = std::max<int64_t>(0, libvlc_clock() - mic.last_block_us());
      const int64_t delay = waited + int64_t(double(level) * 1e6 / double(device_rate_));
      delay_last_us_.store(delay, std::memory_order_relaxed);
      if (delay > delay_max_us_.load(std::memory_order_relaxed))
        delay_max_us_.store(delay, std::memory_order_relaxed);
      delay_sum_us_.fetch_add(delay, std::memory_order_relaxed);
      delay_count_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  while (avail > 0) {
    const size_t n = std::min(avail, CHUNK_FRAMES);
    in.read(voice_in.data(), n);
    take_stage(chunk.data(), n);
    voice_->process(voice_in.data(), chunk.data(), n);
    limiter_->process(chunk.data(), n);
    ring_.write(chunk.data(), n);
    voice_mixed_.fetch_add(n, std::memory_order_relaxed);
    avail -= n;
  }
  // The output's next block is due within the margin and the voice is not
  // there: the song (and the echo's tail) go on without it.
  constexpr int64_t MARGIN_US = 2000;
  const bool due = next_callback_us == 0 || libvlc_clock() + MARGIN_US >= next_callback_us;
  while (due && ring_.readable() < block) {
    const size_t n = std::min(block - ring_.readable(), CHUNK_FRAMES);
    take_stage(chunk.data(), n);
    voice_->process(nullptr, chunk.data(), n);
    limiter_->process(chunk.data(), n);
    ring_.write(chunk.data(), n);
    voice_padded_.fetch_add(n, std::memory_order_relaxed);
  }
}

void AudioPath::start_voice(std::unique_ptr<MicInput> mic, std::unique_ptr<VoiceChain> voice) {
  if (!mic || !voice) return;
  if (output_ == Output::Device) reopen_device(VOICE_DEVICE_FRAMES);
  std::lock_guard<std::mutex> hold(work_lock_);
  // What the ring holds was made for the output without the voice: it goes
  // (faded), and the song starts over on the clock.
  discard_to_.store(ring_.written(), std::memory_order_release);
  stage_.skip_to(stage_.written());
  shifter_.interrupt();
  mic->ring().skip_to(mic->ring().written());
  mic_ = std::move(mic);
  voice_ = std::move(voice);
  limiter_ = std::make_unique<Limiter>(device_rate_);
  song_gain_now_ = shifter_.gain();
  trim_count_ = 0;
  worker_gain_.store(true, std::memory_order_release);
}

void AudioPath::stop_voice() {
  std::unique_ptr<MicInput> mic;
  std::unique_ptr<VoiceChain> voice;
  {
    std::lock_guard<std::mutex> hold(work_lock_);
    if (!mic_) return;
    discard_to_.store(ring_.written(), std::memory_order_release);
    stage_.skip_to(stage_.written());
    shifter_.interrupt();
    mic = std::move(mic_);
    voice = std::move(voice_);
    worker_gain_.store(false, std::memory_order_release);
  }
  if (output_ == Output::Device) reopen_device(DEVICE_FRAMES);
  // Closed outside the lock: the convolver's threads take a moment to stop.
}

AudioPath::VoiceStats AudioPath::voice_stats() const {
  VoiceStats s;
  s.mixed = voice_mixed_.load();
  s.skipped = voice_skipped_.load();
  s.padded = voice_padded_.load();
  s.delay_last_us = delay_last_us_.load();
  s.delay_max_us = delay_max_us_.load();
  const int64_t n = delay_count_.load();
  s.delay_sum_us = delay_sum_us_.load();
  s.delay_count = n;
  s.delay_mean_us = n > 0 ? double(delay_sum_us_.load()) / double(n) : 0.0;
  return s;
}

// --- the output's side ---

void AudioPath::pull(float* out, size_t frames, int64_t heard) {
  size_t got = 0;
  const uint64_t stale = discard_to_.load(std::memory_order_acquire);
  if (ring_.taken() < stale) {
    // A seek: what was queued before it fades out and goes.
    const size_t n = std::min({frames, FADE_FRAMES, size_t(stale - ring_.taken())});
    got = ring_.read(out, n);
    ramp(out, got, got, false);
    ring_.skip_to(stale);
  }
  got += ring_.read(out + got * KeyShifter::CHANNELS, frames - got);
  if (got < frames) {
    std::fill(out + got * KeyShifter::CHANNELS, out + frames * KeyShifter::CHANNELS, 0.0f);
    if (playing_.load(std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  // The volume here, not ahead in the ring: it acts within one buffer,
  // gliding over it.
  const float target = shifter_.gain(), from = gain_now_;
  if (worker_gain_.load(std::memory_order_acquire)) {
    // Mixed with the voice: the worker applied it, before the limiter.
  } else if (from != target || target != 1.0f) {
    for (size_t i = 0; i < frames; ++i) {
      const float g = from + (target - from) * float(i + 1) / float(frames);
      out[i * KeyShifter::CHANNELS] *= g;
      out[i * KeyShifter::CHANNELS + 1] *= g;
    }
  }
  gain_now_ = target;
  const int64_t next_at = heard + int64_t(frames) * 1000000 / int64_t(device_rate_);
  const uint32_t s = clock_seq_.load(std::memory_order_relaxed);
  clock_seq_.store(s + 1, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_release);
  clock_next_.store(ring_.taken(), std::memory_order_release);
  clock_at_.store(next_at, std::memory_order_release);
  clock_seq_.store(s + 2, std::memory_order_release);
}

void AudioPath::device_callback(void* self, uint8_t* stream, int len) {
  auto* p = static_cast<AudioPath*>(self);
  const size_t frames = size_t(len) / (sizeof(float) * KeyShifter::CHANNELS);
  auto* out = reinterpret_cast<float*>(stream);
  // The monotonic clock is read through the vDSO: no system call.
  const int64_t heard = libvlc_clock() + p->device_latency_us();
  p->pull(out, frames, heard);
  if (p->has_tap_) p->call_tap(out, frames, heard);
}

void AudioPath::clock_loop(double ppm, unsigned frames) {
  pthread_setname_np(pthread_self(), "vx-clock");
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
  std::vector<float> buf(size_t(frames) * KeyShifter::CHANNELS);
  const double period_ns = double(frames) * 1e9 / (double(device_rate_) * (1.0 + ppm * 1e-6));
  const int64_t start_us = libvlc_clock();
  for (int64_t k = 0; !clock_stop_; ++k) {
    // libVLC's clock is the monotonic one, in µs.
    const int64_t due_ns = start_us * 1000 + int64_t(double(k) * period_ns);
    timespec ts{time_t(due_ns / 1000000000), long(due_ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    // Heard when its time comes, on this device's own clock, however late
    // this thread woke.
    const int64_t heard = due_ns / 1000 + device_latency_us();
    pull(buf.data(), frames, heard);
    if (has_tap_) call_tap(buf.data(), frames, heard);
  }
}

namespace {

// Adds stereo `add` into a mixer buffer of `channels` channels: a mono one
// takes both sides, a surround one the front pair.
template <typename T, typename Put>
void mix_into(T* stream, size_t frames, int channels, const float* add, Put put) {
  for (size_t i = 0; i < frames; ++i) {
    T* f = stream + i * size_t(channels);
    const float l = add[i * 2], r = add[i * 2 + 1];
    if (channels == 1) {
      f[0] = put(f[0], 0.5f * (l + r));
    } else {
      f[0] = put(f[0], l);
      f[1] = put(f[1], r);
    }
  }
}

int16_t add_s16(int16_t into, float x) {
  // Exact at key 0: x came from a 16-bit value and goes back to it.
  const long v = long(into) + std::lrint(double(x) * 32768.0);
  return int16_t(std::clamp(v, -32768L, 32767L));
}
float add_f32(float into, float x) { return into + x; }

// The mixed buffer as stereo floats, for the tap.
template <typename T>
void read_back(const T* stream, size_t frames, int channels, float scale, float* out) {
  for (size_t i = 0; i < frames; ++i) {
    const T* f = stream + i * size_t(channels);
    out[i * 2] = float(f[0]) * scale;
    out[i * 2 + 1] = float(f[channels > 1 ? 1 : 0]) * scale;
  }
}

}  // namespace

void AudioPath::mixer_callback(void* self, uint8_t* stream, int len) {
  auto* p = static_cast<AudioPath*>(self);
  const bool s16 = p->mixer_format_ == AUDIO_S16SYS;
  const int channels = p->mixer_channels_;
  const size_t sample_bytes = s16 ? sizeof(int16_t) : sizeof(float);
  const size_t frames = size_t(len) / (sample_bytes * size_t(channels));
  p->device_frames_ = unsigned(frames);
  // The mixer fills a buffer that is heard once the one playing now is out.
  int64_t heard = libvlc_clock() + p->device_latency_us();
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, MIX_FRAMES);
    p->pull(p->mix_.data(), n, heard);
    uint8_t* at = stream + done * sample_bytes * size_t(channels);
    if (s16) {
      auto* out = reinterpret_cast<int16_t*>(at);
      mix_into(out, n, channels, p->mix_.data(), add_s16);
      if (p->has_tap_) read_back(out, n, channels, 1.0f / 32768.0f, p->heard_.data());
    } else {
      auto* out = reinterpret_cast<float*>(at);
      mix_into(out, n, channels, p->mix_.data(), add_f32);
      if (p->has_tap_) read_back(out, n, channels, 1.0f, p->heard_.data());
    }
    if (p->has_tap_) p->call_tap(p->heard_.data(), n, heard);
    heard += int64_t(n) * 1000000 / int64_t(p->device_rate_);
    done += n;
  }
}

// --- libVLC's side ---

void AudioPath::attach(VlcPlayer& player) {
  libvlc_media_player_t* mp = player.get();
  // The volume callback first: libVLC reads it when it restarts its output,
  // which setting the play callbacks does.
  libvlc_audio_set_volume_callback(mp, &AudioPath::on_volume);
  libvlc_audio_set_callbacks(mp, &AudioPath::on_play, &AudioPath::on_pause, &AudioPath::on_resume,
                             &AudioPath::on_flush, &AudioPath::on_drain, this);
  libvlc_audio_set_format_callbacks(mp, &AudioPath::on_setup, &AudioPath::on_cleanup);
  player.on_volume_change(
      [this](int percent, bool mute) { shifter_.set_volume(float(percent) / 100.0f, mute); });
}

int AudioPath::on_setup(void** opaque, char* format, unsigned* rate, unsigned* channels) {
  auto* p = static_cast<AudioPath*>(*opaque);
  // libVLC 3's callbacks deliver 16-bit samples only.
  std::copy_n("S16N", 4, format);  // four characters, as libVLC reads them
  *channels = KeyShifter::CHANNELS;
  // The output keeps its rate and stays open: libVLC resamples to it.
  *rate = p->device_rate_;
  p->shifter_.reset(*rate);
  return 0;
}

void AudioPath::on_cleanup(void* opaque) {
  // The end of the media or a stop: what is in the ring plays out.
  static_cast<AudioPath*>(opaque)->shifter_.flush();
}

void AudioPath::on_play(void* opaque, const void* samples, unsigned count, int64_t pts) {
  auto* p = static_cast<AudioPath*>(opaque);
  const auto* s = static_cast<const int16_t*>(samples);
  // Exact: every 16-bit value has its float, and SDL turns it back.
  p->convert_.resize(size_t(count) * KeyShifter::CHANNELS);
  for (size_t i = 0; i < p->convert_.size(); ++i) p->convert_[i] = s[i] * (1.0f / 32768.0f);
  p->shifter_.push(p->convert_.data(), count, pts);
}

void AudioPath::on_pause(void* opaque, int64_t date) {
  static_cast<AudioPath*>(opaque)->shifter_.pause(date);
}
void AudioPath::on_resume(void* opaque, int64_t date) {
  static_cast<AudioPath*>(opaque)->shifter_.resume(date);
}

void AudioPath::on_flush(void* opaque, int64_t) {
  auto* p = static_cast<AudioPath*>(opaque);
  // Under the worker's lock, so that nothing rendered before the flush is
  // written after the mark.
  std::lock_guard<std::mutex> hold(p->work_lock_);
  p->shifter_.flush();
  p->discard_to_.store(p->ring_.written(), std::memory_order_release);
}

void AudioPath::on_drain(void* opaque) {
  // libVLC ends the song once this returns: every sample must be on its way.
  static_cast<AudioPath*>(opaque)->shifter_.drain(3000);
}

void AudioPath::on_volume(void*, float, bool) {
  // libVLC resets its own idea of the volume each time its output starts;
  // the player hands us what was set instead (attach). Having this callback
  // keeps libVLC from scaling the samples a second time.
}
