#include "playback/audio_path.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <rubberband/RubberBandStretcher.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "playback/vlc.h"

using RubberBand::RubberBandStretcher;

namespace {

// Beyond this the output jumps to the clock at once (a seek, a resume);
// below it a smoothed error decides, so that a late wake-up of the device
// thread does not make a jump.
constexpr int64_t JUMP_US = 40000;
// Crossfade when the key goes to or leaves 0: the shifted and the plain
// sound do not meet in phase. About 5 ms.
constexpr size_t FADE_FRAMES = 256;
// Input goes to Rubber Band in pieces of about one of its hops, so that each
// device buffer costs about the same: larger pieces made every other buffer
// take several times the average, past the buffer's own length on a busy
// machine.
constexpr size_t FEED_FRAMES = 256;

constexpr RubberBandStretcher::Options STRETCH_OPTIONS = RubberBandStretcher::OptionProcessRealTime |
                                                         RubberBandStretcher::OptionPitchHighConsistency |
                                                         RubberBandStretcher::OptionFormantPreserved;

double pitch_scale(int semitones) { return std::pow(2.0, semitones / 12.0); }

}  // namespace

// --- key shifter ---

KeyShifter::KeyShifter(unsigned rate) : rate_(rate) {}
KeyShifter::~KeyShifter() = default;

void KeyShifter::reset(unsigned rate) {
  std::lock_guard<std::mutex> hold(lock_);
  if (rate != rate_) stretcher_.reset();
  rate_ = rate;
  blocks_.clear();
  out_pos_ = feed_pos_ = next_index_;
  primed_ = false;
  paused_ = false;
  draining_ = false;
  resync_ = true;
  error_us_ = 0;
}

void KeyShifter::push(const float* samples, size_t frames, int64_t pts) {
  if (frames == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  draining_ = false;
  blocks_.push_back(Block{next_index_, pts, std::vector<float>(samples, samples + frames * CHANNELS)});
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
  blocks_.clear();
  out_pos_ = feed_pos_ = next_index_;
  primed_ = false;
  draining_ = false;
  resync_ = true;
  error_us_ = 0;
  moved_.notify_all();
}

void KeyShifter::drain(int timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  draining_ = true;
  moved_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                  [this] { return !draining_ || out_pos_ >= end_index(); });
}

void KeyShifter::set_volume(float volume, bool mute) {
  // Cubic, as libVLC's own outputs turn the volume into a gain.
  const float v = std::max(0.0f, volume);
  gain_ = v * v * v;
  muted_ = mute;
}

size_t KeyShifter::shift_delay() const {
  RubberBandStretcher probe(48000, CHANNELS, STRETCH_OPTIONS, 1.0, pitch_scale(3));
  return probe.getStartDelay();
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

void KeyShifter::skip_to(int64_t index) {
  out_pos_ = std::min(index, end_index());
  primed_ = false;  // the shifted sound starts over from there
}

void KeyShifter::trim() {
  while (!blocks_.empty() && blocks_.front().end() <= out_pos_) blocks_.pop_front();
}

void KeyShifter::ensure_stretcher() {
  if (!stretcher_)
    stretcher_ = std::make_unique<RubberBandStretcher>(rate_, CHANNELS, STRETCH_OPTIONS, 1.0, 1.0);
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
  feed_pos_ = out_pos_;
  primed_ = true;
}

size_t KeyShifter::render_direct(float* out, size_t frames) {
  const size_t n = copy_input(out_pos_, out, frames);
  out_pos_ += int64_t(n);
  return n;
}

size_t KeyShifter::render_shift(float* out, size_t frames) {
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
  out_pos_ += int64_t(done);
  return done;
}

size_t KeyShifter::render_mode(bool shift, float* out, size_t frames) {
  return shift ? render_shift(out, frames) : render_direct(out, frames);
}

void KeyShifter::render(float* out, size_t frames, int64_t play_time) {
  std::fill(out, out + frames * CHANNELS, 0.0f);
  std::lock_guard<std::mutex> hold(lock_);
  if (paused_) return;

  // Keep the next frame on the clock.
  size_t offset = 0;
  int64_t pts = 0;
  if (out_pos_ < end_index() && pts_at(out_pos_, &pts)) {
    double err = double(pts - play_time);
    bool correct = false;
    if (resync_ || std::abs(err) > JUMP_US) {
      correct = true;
    } else {
      error_us_ = 0.8 * error_us_ + 0.2 * err;
      if (std::abs(error_us_) > TOLERANCE_US) {
        correct = true;
        err = error_us_;
      }
    }
    if (correct) {
      resync_ = false;
      error_us_ = 0;
      const int64_t n = std::llround(std::abs(err) * rate_ / 1e6);
      if (err < 0)
        skip_to(out_pos_ + n);
      else
        offset = size_t(std::min<int64_t>(n, int64_t(frames)));
    }
  }

  const int want = semitones_;
  const bool was_shift = active_semitones_ != 0, now_shift = want != 0;
  float* dst = out + offset * CHANNELS;
  const size_t count = frames - offset;
  size_t fade = 0;
  if (was_shift != now_shift && count > 0) {
    // The old sound for the first frames, to fade from.
    fade = std::min(FADE_FRAMES, count);
    fade_.assign(fade * CHANNELS, 0.0f);
    const int64_t at = out_pos_;
    render_mode(was_shift, fade_.data(), fade);
    out_pos_ = at;
    primed_ = false;
  } else if (now_shift && want != active_semitones_ && stretcher_) {
    stretcher_->setPitchScale(pitch_scale(want));
  }
  active_semitones_ = want;
  const size_t got = render_mode(now_shift, dst, count);
  for (size_t i = 0; i < std::min(fade, got); ++i) {
    const float a = (float(i) + 0.5f) / float(fade);
    for (unsigned c = 0; c < CHANNELS; ++c)
      dst[i * CHANNELS + c] = fade_[i * CHANNELS + c] * (1 - a) + dst[i * CHANNELS + c] * a;
  }
  trim();
  moved_.notify_all();

  if (muted_) {
    std::fill(out, out + frames * CHANNELS, 0.0f);
  } else if (const float g = gain_; g != 1.0f) {
    for (size_t i = 0; i < frames * CHANNELS; ++i) out[i] *= g;
  }
}

// --- audio path ---

namespace {
// SDL_mixer has one post-mix hook: one path at a time may hold it.
std::atomic<AudioPath*> mixer_holder{nullptr};
}  // namespace

std::unique_ptr<AudioPath> AudioPath::create() {
  std::unique_ptr<AudioPath> path(new AudioPath);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  path->sdl_held_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!path->sdl_held_) return nullptr;
  if (!path->open_device(48000) && !path->join_mixer()) return nullptr;
  return path;
}

AudioPath::~AudioPath() {
  leave_mixer();
  close_device();
  if (sdl_held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioPath::open_device(unsigned rate) {
  SDL_AudioSpec want{}, have{};
  want.freq = int(rate);
  want.format = AUDIO_F32SYS;
  want.channels = KeyShifter::CHANNELS;
  // 10 ms: the key change and the clock follow closely, and a device that
  // counts whole milliseconds (SDL's dummy one) keeps time.
  want.samples = Uint16(rate / 100);
  want.callback = &AudioPath::device_callback;
  want.userdata = this;
  // No changes allowed: SDL converts to what the hardware takes.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) return false;
  device_ = dev;
  device_rate_ = rate;
  device_frames_ = have.samples;
  SDL_PauseAudioDevice(device_, 0);
  return true;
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
  device_rate_ = unsigned(freq);
  on_mixer_ = true;
  // From here on the mixer's thread calls us after it has mixed the effects.
  Mix_SetPostMix(&AudioPath::mixer_callback, this);
  return true;
}

void AudioPath::leave_mixer() {
  if (!on_mixer_) return;
  // Takes the mixer's lock: a callback under way finishes first.
  Mix_SetPostMix(nullptr, nullptr);
  mixer_holder = nullptr;
  on_mixer_ = false;
}

int64_t AudioPath::device_latency_us() const {
  return device_rate_ ? int64_t(device_frames_) * 1000000 / device_rate_ : 0;
}

void AudioPath::set_tap(std::function<void(const float*, size_t, int64_t)> tap) {
  std::lock_guard<std::mutex> hold(tap_lock_);
  tap_ = std::move(tap);
}

void AudioPath::call_tap(const float* out, size_t frames, int64_t heard) {
  std::lock_guard<std::mutex> hold(tap_lock_);
  if (tap_) tap_(out, frames, heard);
}

void AudioPath::device_callback(void* self, uint8_t* stream, int len) {
  auto* p = static_cast<AudioPath*>(self);
  const size_t frames = size_t(len) / (sizeof(float) * KeyShifter::CHANNELS);
  auto* out = reinterpret_cast<float*>(stream);
  const int64_t heard = libvlc_clock() + p->device_latency_us();
  p->shifter_.render(out, frames, heard);
  p->call_tap(out, frames, heard);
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
  const size_t frames = size_t(len) / ((s16 ? sizeof(int16_t) : sizeof(float)) * size_t(channels));
  p->device_frames_ = unsigned(frames);
  // The mixer fills a buffer that is heard once the one playing now is out.
  const int64_t heard = libvlc_clock() + p->device_latency_us();
  p->mix_.resize(frames * KeyShifter::CHANNELS);
  p->shifter_.render(p->mix_.data(), frames, heard);

  p->heard_.resize(frames * KeyShifter::CHANNELS);
  if (s16) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    mix_into(out, frames, channels, p->mix_.data(), add_s16);
    read_back(out, frames, channels, 1.0f / 32768.0f, p->heard_.data());
  } else {
    auto* out = reinterpret_cast<float*>(stream);
    mix_into(out, frames, channels, p->mix_.data(), add_f32);
    read_back(out, frames, channels, 1.0f, p->heard_.data());
  }
  p->call_tap(p->heard_.data(), frames, heard);
}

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
  if (p->on_mixer_) {
    // The mixer keeps its rate: libVLC resamples to it.
    *rate = p->device_rate_;
  } else if (*rate != p->device_rate_) {
    // Played at its own rate when the device takes it; otherwise libVLC
    // resamples to the device's.
    const unsigned before = p->device_rate_;
    p->close_device();
    if (!p->open_device(*rate) && !p->open_device(before)) return -1;
    *rate = p->device_rate_;
  }
  p->shifter_.reset(*rate);
  return 0;
}

void AudioPath::on_cleanup(void* opaque) { static_cast<AudioPath*>(opaque)->shifter_.flush(); }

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
void AudioPath::on_flush(void* opaque, int64_t) { static_cast<AudioPath*>(opaque)->shifter_.flush(); }

void AudioPath::on_drain(void* opaque) {
  // libVLC ends the song once this returns: let the device play it out.
  static_cast<AudioPath*>(opaque)->shifter_.drain(3000);
}

void AudioPath::on_volume(void*, float, bool) {
  // libVLC resets its own idea of the volume each time its output starts;
  // the player hands us what was set instead (attach). Having this callback
  // keeps libVLC from scaling the samples a second time.
}
