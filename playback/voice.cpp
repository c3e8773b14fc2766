#include "playback/voice.h"

#include <sched.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The echo's impulse response for one side: silence for the pre-delay, a
// few early reflections, then a dense tail that decays by 60 dB over
// `rt60` and darkens as it goes. Each side its own noise and reflections,
// so that the echo spreads across the room. Scaled to unit energy: at full
// amount the echo carries as much energy as the dry voice (WET_MAX below).
std::vector<float> impulse_response(unsigned rate, size_t length, size_t pre_delay, uint32_t seed,
                                    const double (&early_ms)[5]) {
  std::vector<float> ir(length, 0.0f);
  const double rt60 = 1.2;
  uint32_t x = seed;
  auto noise = [&x] {
    x = x * 1664525u + 1013904223u;
    return float(int32_t(x)) / 2147483648.0f;
  };
  float lp = 0.0f;
  for (size_t n = pre_delay; n < length; ++n) {
    const double t = double(n - pre_delay) / rate;
    const double env = std::exp(-6.9078 * t / rt60);
    // Brighter at first, darker later: the one-pole follows less of the noise.
    const float a = float(0.6 * std::exp(-t / 0.5) + 0.15);
    lp += a * (noise() - lp);
    // The tail builds up over the first 30 ms.
    const double build = std::min(1.0, t / 0.03);
    ir[n] = float(env * build) * lp;
  }
  const double early_gain[5] = {0.9, 0.6, 0.5, 0.4, 0.3};
  for (int i = 0; i < 5; ++i) {
    const size_t at = pre_delay + size_t(early_ms[i] * 1e-3 * rate);
    if (at < length) ir[at] += float(early_gain[i] * 0.25);
  }
  double energy = 0;
  for (float v : ir) energy += double(v) * v;
  const float scale = energy > 0 ? float(1.0 / std::sqrt(energy)) : 0.0f;
  for (float& v : ir) v *= scale;
  return ir;
}

// The echo at full amount, against the dry voice.
constexpr float WET_MAX = 0.7f;

}  // namespace

VoiceChain::VoiceChain(unsigned rate)
    : rise_frames_(size_t(RISE_S * rate)),
      smooth_(float(1.0 - std::exp(-1.0 / (0.015 * rate)))),
      hold_frames_(size_t(0.15 * rate)),
      env_fall_(float(std::exp(-1.0 / (0.05 * rate)))),
      gate_rise_(float(1.0 - std::exp(-1.0 / (0.001 * rate)))),
      gate_fall_(float(1.0 - std::exp(-1.0 / (0.06 * rate)))),
      wet_l_(ECHO_BLOCK, 0.0f),
      wet_r_(ECHO_BLOCK, 0.0f) {
  const size_t length = size_t(ECHO_SECONDS * rate);
  // The convolver's blocks delay the echo by one block: the pre-delay
  // takes it back.
  const size_t pre = size_t(PRE_DELAY_S * rate) - ECHO_BLOCK;
  const double early_l[5] = {0, 11, 19, 31, 43};
  const double early_r[5] = {3, 14, 23, 37, 47};
  std::vector<float> left = impulse_response(rate, length, pre, 0x1234567u, early_l);
  std::vector<float> right = impulse_response(rate, length, pre, 0x89abcdefu, early_r);
  conv_ = std::make_unique<Convproc>();
  // A late partition (a busy machine) costs that block's echo; without
  // this the convolver would stop for good.
  conv_->set_options(Convproc::OPT_LATE_CONTIN);
  if (conv_->configure(1, 2, uint32_t(length), ECHO_BLOCK, ECHO_BLOCK, Convproc::MAXPART, 0.0f) != 0) return;
  if (conv_->impdata_create(0, 0, 1, left.data(), 0, int32_t(length)) != 0) return;
  if (conv_->impdata_create(0, 1, 1, right.data(), 0, int32_t(length)) != 0) return;
  // Its longer partitions run on threads of its own, at the ordinary
  // priority: this process may not have the right to ask for more.
  echo_ok_ = conv_->start_process(0, SCHED_OTHER) == 0;
}

VoiceChain::~VoiceChain() {
  if (!conv_) return;
  if (echo_ok_) {
    conv_->stop_process();
    // Its threads stop at the end of their current partition.
    bool stopped = false;
    for (int i = 0; i < 2000 && !(stopped = conv_->check_stop()); ++i) usleep(1000);
    if (!stopped) {
      // cleanup() would wait for them for ever: better a few kilobytes left.
      (void)conv_.release();
      return;
    }
  }
  conv_->cleanup();
}

void VoiceChain::process(const float* in, float* out, size_t frames) {
  const float level = std::clamp(level_.load(std::memory_order_relaxed), 0.0f, 1.0f);
  const float echo = std::clamp(echo_.load(std::memory_order_relaxed), 0.0f, 1.0f) * WET_MAX;
  float* conv_in = echo_ok_ ? conv_->inpdata(0) : nullptr;
  for (size_t i = 0; i < frames; ++i) {
    const float x = in ? 0.5f * (in[i * 2] + in[i * 2 + 1]) : 0.0f;
    // Gate: a peak envelope, open above GATE_OPEN, closing once it has
    // stayed under GATE_CLOSE for the hold.
    env_ = std::max(std::fabs(x), env_ * env_fall_);
    if (env_ > GATE_OPEN) {
      open_ = true;
      hold_left_ = hold_frames_;
    } else if (env_ < GATE_CLOSE && open_) {
      if (hold_left_ > 0)
        --hold_left_;
      else
        open_ = false;
    }
    gate_ += (open_ ? gate_rise_ : gate_fall_) * ((open_ ? 1.0f : 0.0f) - gate_);
    gain_ += smooth_ * (level - gain_);
    wet_ += smooth_ * (echo - wet_);
    float rise = 1.0f;
    if (risen_ < rise_frames_) rise = float(risen_++) / float(rise_frames_);
    const float v = x * gate_ * gain_ * rise;
    float wl = 0.0f, wr = 0.0f;
    if (conv_in) {
      conv_in[block_at_] = v;
      wl = wet_l_[block_at_] * wet_;
      wr = wet_r_[block_at_] * wet_;
      if (++block_at_ == ECHO_BLOCK) {
        conv_->process(false);
        std::copy_n(conv_->outdata(0), ECHO_BLOCK, wet_l_.data());
        std::copy_n(conv_->outdata(1), ECHO_BLOCK, wet_r_.data());
        block_at_ = 0;
        conv_in = conv_->inpdata(0);
      }
    }
    out[i * 2] += v + wl;
    out[i * 2 + 1] += v + wr;
  }
}

Limiter::Limiter(unsigned rate) : recover_(float(1.0 - std::exp(-1.0 / (0.08 * rate)))) {}

void Limiter::process(float* frames, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float peak = std::max(std::fabs(frames[i * 2]), std::fabs(frames[i * 2 + 1]));
    float g = gain_ + recover_ * (1.0f - gain_);
    if (peak * g > CEILING) g = CEILING / peak;
    gain_ = g;
    frames[i * 2] *= g;
    frames[i * 2 + 1] *= g;
  }
}
