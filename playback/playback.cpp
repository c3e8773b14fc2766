#include "playback/playback.h"

#include <malloc.h>

#include "playback/audio_math.h"

namespace {

// Every song brings libVLC threads that come and go. glibc gives threads
// malloc arenas of their own (up to 16 on two cores) that keep what they
// once held, and raises its mmap threshold to the largest block freed, so
// that video pictures end up in those arenas for good: memory climbed by
// about 100 MB over the first launches. A fixed threshold keeps pictures
// in mmap (given back when freed), and four arenas are plenty.
void bound_malloc() {
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
    return true;
  }();
  (void)done;
}

}  // namespace

Playback::Playback(AudioValues values, std::vector<std::string> vlc_options)
    : v_(values), vlc_options_(std::move(vlc_options)) {
  bound_malloc();
  // The sound card is opened now, long before the first song: a sound
  // server may take a second or two to start a new stream, and a song
  // cannot wait for it without losing its start.
  audio_path_ = AudioPath::create();
  // The bar's mute reaches the player that plays now; a later launch
  // applies it to its own player.
  v_.muted.observe([this](const bool& m) {
    if (vlc_player) vlc_player->set_mute(m);
  });
}

Playback::~Playback() = default;

void Playback::ensure_instance() {
  if (!vlc_instance) vlc_instance = make_player_instance(vlc_options_);
}

void Playback::on_vol_general() {
  const int v = v_.vol_general.get();
  if (!vlc_player) return;
  vlc_player->set_volume(v);  // a refusal changes nothing worth telling
  v_.status.set(audio::status_volume(v));
}

void Playback::on_vol_micro() { v_.status.set(audio::status_micro(v_.vol_micro.get())); }

void Playback::apply_eq() {
  try {
    // A library that cannot start is reported even without a player.
    ensure_instance();
    if (!vlc_player || !vlc_instance) return;
    const int b = v_.eq_bass.get(), m = v_.eq_mid.get(), t = v_.eq_treble.get();
    if (keeps_tempo()) {
      // In our path, behind the sound libVLC has already handed over: heard
      // at once instead of a second later.
      audio_path_->set_equalizer(audio::eq_band_amps(b, m, t));
    } else if (!audio::apply_equalizer(*vlc_player, b, m, t)) {
      return;
    }
    v_.status.set(audio::status_eq(b, m, t));
  } catch (const std::exception& e) {
    v_.status.set(audio::status_eq_error(QString::fromUtf8(e.what())));
  }
}

void Playback::attach_audio() {
  keeps_tempo_ = false;
  if (!vlc_player) return;
  if (!audio_path_) return;
  audio_path_->attach(*vlc_player);
  keeps_tempo_ = true;
}

QString Playback::pitch_status() const {
  const int v = v_.pitch_var.get();
  return keeps_tempo() ? audio::status_pitch(v) : audio::status_pitch_rate(v);
}

void Playback::apply_pitch() {
  const int v = v_.pitch_var.get();
  if (keeps_tempo()) {
    audio_path_->set_semitones(v);
  } else if (vlc_player) {
    // The instance runs without time-stretch, so the rate moves the key.
    vlc_player->set_rate(float(audio::pitch_rate(v)));
  }
  v_.status.set(active() ? pitch_status() : audio::status_inactive());
}
