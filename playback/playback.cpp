#include "playback/playback.h"

#include <malloc.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "core/log.h"
#include "playback/audio_math.h"
#include "playback/mic_input.h"
#include "playback/voice.h"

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

Playback::Playback(AudioSettings& audio, std::vector<std::string> vlc_options)
    : audio_(audio), vlc_options_(std::move(vlc_options)) {
  bound_malloc();
  // The sound card is opened now, long before the first song: a sound
  // server may take a second or two to start a new stream, and a song
  // cannot wait for it without losing its start.
  audio_path_ = AudioPath::create();
  observers_ = {
      audio_.volume.observe([this](int) { apply_volume(); }),
      audio_.microphone.observe([this](int) { apply_microphone(); }),
      audio_.bass.observe([this](int) { apply_eq(); }),
      audio_.mid.observe([this](int) { apply_eq(); }),
      audio_.treble.observe([this](int) { apply_eq(); }),
      audio_.key.observe([this](int) { apply_pitch(); }),
      audio_.muted.observe([this](bool m) {
        if (vlc_player_) vlc_player_->set_mute(m);
      }),
      audio_.mic_on.observe([this](bool) { apply_mic_switch(); }),
      audio_.echo.observe([this](int) { apply_echo(); }),
  };
  mic_watch_ = std::make_unique<QTimer>();
  mic_watch_->setInterval(250);
  QObject::connect(mic_watch_.get(), &QTimer::timeout, [this] { check_microphone(); });
}

Playback::~Playback() {
  vlc_player_.reset();
  audio_.volume.unobserve(observers_[0]);
  audio_.microphone.unobserve(observers_[1]);
  audio_.bass.unobserve(observers_[2]);
  audio_.mid.unobserve(observers_[3]);
  audio_.treble.unobserve(observers_[4]);
  audio_.key.unobserve(observers_[5]);
  audio_.muted.unobserve(observers_[6]);
  audio_.mic_on.unobserve(observers_[7]);
  audio_.echo.unobserve(observers_[8]);
}

void Playback::ensure_instance() {
  if (!vlc_instance_) vlc_instance_ = make_player_instance(vlc_options_);
}

VlcPlayer& Playback::load(const QString& file) {
  ensure_instance();
  playing_ = false;
  vlc_player_ = std::make_unique<VlcPlayer>(vlc_instance_);  // the old one is released here
  vlc_player_->set_media(file);
  attach_audio();
  vlc_player_->set_volume(audio_.volume.get());
  vlc_player_->set_mute(audio_.muted.get());  // the bar's mute holds for every new player
  apply_eq();
  apply_pitch();
  return *vlc_player_;
}

bool Playback::start() {
  if (!vlc_player_ || !vlc_player_->play()) return false;
  playing_ = true;
  // The key wrote its status before the player counted as playing.
  audio_.status.set(pitch_status());
  return true;
}

void Playback::pause() {
  if (vlc_player_) vlc_player_->pause();
  playing_ = false;
}

void Playback::resume() {
  if (!vlc_player_) return;
  vlc_player_->play();
  playing_ = true;
}

void Playback::stop() {
  if (vlc_player_) vlc_player_->stop();
  playing_ = false;
}

void Playback::release() {
  vlc_player_.reset();
  playing_ = false;
  keeps_tempo_ = false;
}

void Playback::apply_volume() {
  const int v = audio_.volume.get();
  if (!vlc_player_) return;
  vlc_player_->set_volume(v);  // a refusal changes nothing worth telling
  audio_.status.set(audio::status_volume(v));
}

void Playback::apply_microphone() {
  const int v = audio_.microphone.get();
  if (audio_path_ && audio_path_->voice_on()) {
    audio_path_->voice()->set_level(audio::micro_gain(v));
    audio_.status.set(audio::status_micro_on(v));
  } else {
    audio_.status.set(audio::status_micro(v));
  }
}

void Playback::apply_echo() {
  if (audio_path_ && audio_path_->voice_on())
    audio_path_->voice()->set_echo(float(std::clamp(audio_.echo.get(), 0, 100)) / 100.0f);
}

std::vector<std::string> Playback::microphone_inputs() { return MicInput::devices(); }

void Playback::mic_off(const QString& notice) {
  if (audio_path_) audio_path_->stop_voice();
  mic_watch_->stop();
  qCWarning(playback_log) << "microphone:" << notice;
  if (audio_.mic_on.get()) audio_.mic_on.set(false);
  audio_.mic_notice.set(notice);
}

void Playback::apply_mic_switch() {
  const bool on = audio_.mic_on.get();
  const bool running = audio_path_ && audio_path_->voice_on();
  if (on == running) return;
  if (!on) {
    audio_path_->stop_voice();
    mic_watch_->stop();
    audio_.status.set(audio::status_micro(audio_.microphone.get()));
    return;
  }
  const QString name = audio_.mic_input.get();
  if (!audio_path_) {
    mic_off(QStringLiteral("Micro impossible : aucune sortie son"));
    return;
  }
  if (name.isEmpty()) {
    mic_off(QStringLiteral("Aucune entrée micro : choisissez-la dans les Paramètres"));
    return;
  }
  std::string error;
  std::unique_ptr<MicInput> mic = MicInput::open(name.toStdString(), audio_path_->output_rate(), &error);
  if (!mic) {
    mic_off(QStringLiteral("Micro « %1 » inutilisable : %2").arg(name, QString::fromStdString(error)));
    return;
  }
  auto voice = std::make_unique<VoiceChain>(audio_path_->output_rate());
  if (!voice->echo_running()) qCWarning(playback_log) << "microphone: the echo's convolver did not start";
  voice->set_level(audio::micro_gain(audio_.microphone.get()));
  voice->set_echo(float(std::clamp(audio_.echo.get(), 0, 100)) / 100.0f);
  qCInfo(playback_log) << "microphone" << name << "in blocks of" << mic->block_frames();
  audio_path_->start_voice(std::move(mic), std::move(voice));
  qCInfo(playback_log) << "output in blocks of" << audio_path_->device_frames();
  mic_seen_ = 0;
  mic_quiet_since_ = 0;
  mic_quiet_told_ = false;
  mic_watch_->start();
  audio_.status.set(audio::status_micro_on(audio_.microphone.get()));
}

void Playback::check_microphone() {
  if (!audio_path_ || !audio_path_->voice_on()) return;
  MicInput& mic = *audio_path_->microphone();
  const QString name = QString::fromStdString(mic.name());
  if (mic.gone()) {
    mic_off(QStringLiteral("Micro « %1 » débranché : micro coupé").arg(name));
    return;
  }
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  const uint64_t got = mic.delivered();
  if (got != mic_seen_) {
    mic_seen_ = got;
    mic_quiet_since_ = 0;
    mic_quiet_told_ = false;
    return;
  }
  const int64_t now = clock.elapsed() + 1;
  if (mic_quiet_since_ == 0) mic_quiet_since_ = now;
  if (!mic_quiet_told_ && now - mic_quiet_since_ >= 2000) {
    mic_quiet_told_ = true;
    audio_.mic_notice.set(QStringLiteral("Micro « %1 » : aucun son ne vient de l'entrée").arg(name));
  }
}

void Playback::apply_eq() {
  try {
    // A library that cannot start is reported even without a player.
    ensure_instance();
    if (!vlc_player_ || !vlc_instance_) return;
    const int b = audio_.bass.get(), m = audio_.mid.get(), t = audio_.treble.get();
    if (keeps_tempo()) {
      // In our path, behind the sound libVLC has already handed over: heard
      // at once instead of a second later.
      audio_path_->set_equalizer(audio::eq_band_amps(b, m, t));
    } else if (!audio::apply_equalizer(*vlc_player_, b, m, t)) {
      return;
    }
    audio_.status.set(audio::status_eq(b, m, t));
  } catch (const std::exception& e) {
    audio_.status.set(audio::status_eq_error(QString::fromUtf8(e.what())));
  }
}

void Playback::attach_audio() {
  keeps_tempo_ = false;
  if (!vlc_player_) return;
  if (!audio_path_) return;
  audio_path_->attach(*vlc_player_);
  keeps_tempo_ = true;
}

QString Playback::pitch_status() const {
  const int v = audio_.key.get();
  return keeps_tempo() ? audio::status_pitch(v) : audio::status_pitch_rate(v);
}

void Playback::apply_pitch() {
  const int v = audio_.key.get();
  if (keeps_tempo()) {
    audio_path_->set_semitones(v);
  } else if (vlc_player_) {
    // The instance runs without time-stretch, so the rate moves the key.
    vlc_player_->set_rate(float(audio::pitch_rate(v)));
  }
  audio_.status.set(active() ? pitch_status() : audio::status_inactive());
}
