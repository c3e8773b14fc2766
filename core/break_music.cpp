// Music between singers through SDL_mixer's one music stream.
#include "core/break_music.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "core/log.h"

namespace {

const QString KEY_ON = QStringLiteral("break_music/on");
const QString KEY_FOLDER = QStringLiteral("break_music/folder");
const QString KEY_VOLUME = QStringLiteral("break_music/volume");

bool is_audio(const QString& name) {
  const QString ext = QFileInfo(name).suffix().toLower();
  return ext == "mp3" || ext == "ogg" || ext == "flac" || ext == "wav";
}

// SDL_mixer's "music finished" hook takes no context: the one instance it
// reaches. It runs on the audio thread (or inside a halt), so it only posts.
std::atomic<BreakMusic*> hooked{nullptr};

void music_finished() {
  if (BreakMusic* self = hooked.load()) QMetaObject::invokeMethod(self, "finished", Qt::QueuedConnection);
}

}  // namespace

BreakMusic::BreakMusic(QSettings& settings, bool mixer_open, std::function<bool()> song_playing,
                       unsigned seed)
    : settings_(settings), mixer_open_(mixer_open), song_playing_(std::move(song_playing)), rng_(seed) {
  on_ = settings_.value(KEY_ON, false).toBool();
  volume_ = std::clamp(settings_.value(KEY_VOLUME, DEFAULT_VOLUME).toInt(), 0, 100);
  folder_ = settings_.value(KEY_FOLDER).toString();

  start_timer_ = new QTimer(this);
  start_timer_->setSingleShot(true);
  start_timer_->setInterval(START_DELAY_MS);
  connect(start_timer_, &QTimer::timeout, this, [this] {
    if (on_ && !song_playing_()) start_tracks(true);
  });
  watch_timer_ = new QTimer(this);
  watch_timer_->setInterval(WATCH_MS);
  connect(watch_timer_, &QTimer::timeout, this, [this] { watch(); });

  if (mixer_open_) {
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC);
    BreakMusic* none = nullptr;
    if (hooked.compare_exchange_strong(none, this)) Mix_HookMusicFinished(&music_finished);
  }
  if (!folder_.isEmpty()) list(folder_);
}

BreakMusic::~BreakMusic() {
  cancel_ = true;
  if (reader_.joinable()) reader_.join();
  if (mixer_open_ && hooked.load() == this) {
    // Under the audio lock: the hook never runs again once this returns.
    Mix_HookMusicFinished(nullptr);
    hooked = nullptr;
  }
  if (music_) {
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
  }
}

void BreakMusic::set_on(bool on) {
  if (on == on_) return;
  on_ = on;
  settings_.setValue(KEY_ON, on);
  if (!on) {
    start_timer_->stop();
    fade_out();
  } else if (!song_playing_()) {
    // Switched on between songs: as after an end.
    start_timer_->start();
  }
  emit changed();
}

void BreakMusic::set_volume(int percent) {
  volume_ = std::clamp(percent, 0, 100);
  settings_.setValue(KEY_VOLUME, volume_);
  if (mixer_open_) Mix_VolumeMusic(volume_ * MIX_MAX_VOLUME / 100);
  emit changed();
}

void BreakMusic::set_folder(const QString& folder) {
  folder_ = folder;
  settings_.setValue(KEY_FOLDER, folder);
  // What played came from the old folder.
  if (music_) Mix_HaltMusic();
  list(folder);
  emit changed();
}

void BreakMusic::list(const QString& folder) {
  cancel_ = true;
  if (reader_.joinable()) reader_.join();
  cancel_ = false;
  tracks_.clear();
  next_ = 0;
  const unsigned generation = ++generation_;
  if (folder.isEmpty()) {
    state_ = Folder::none;
    listing_ = false;
    return;
  }
  state_ = Folder::reading;
  listing_ = true;
  reader_ = std::thread([this, folder, generation] {
    Folder state = Folder::ready;
    QStringList files;
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) {
      state = Folder::missing;
    } else if (!info.isReadable() || !QDir(folder).isReadable()) {
      state = Folder::unreadable;
    } else {
      QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
      while (it.hasNext() && !cancel_) {
        const QString file = it.next();
        if (is_audio(file)) files << file;
      }
      if (files.isEmpty()) state = Folder::no_audio;
    }
    if (cancel_) return;
    // Delivered on the page's thread; dropped when this is gone meanwhile
    // (the destructor joins this thread first).
    QMetaObject::invokeMethod(
        this,
        [this, generation, state, files = std::move(files)]() mutable {
          listed(generation, state, std::move(files));
        },
        Qt::QueuedConnection);
  });
}

void BreakMusic::listed(unsigned generation, Folder state, QStringList files) {
  if (generation != generation_) return;
  listing_ = false;
  state_ = state;
  std::shuffle(files.begin(), files.end(), rng_);
  tracks_ = std::move(files);
  next_ = 0;
  qCInfo(core_log) << "break music:" << tracks_.size() << "tracks in" << folder_;
  // A song ended while the list was read: its music starts now.
  if (wanted_ && !music_ && on_ && !song_playing_()) start_tracks(false);
  emit changed();
}

void BreakMusic::song_ended() {
  if (on_) start_timer_->start();
}

void BreakMusic::song_launching() {
  start_timer_->stop();
  fade_out();
}

void BreakMusic::skip() {
  if (!music_ || !wanted_) return;
  Mix_HaltMusic();  // the hook plays the next one
}

bool BreakMusic::playing() const {
  return music_ && mixer_open_ && Mix_PlayingMusic() && Mix_FadingMusic() != MIX_FADING_OUT;
}

void BreakMusic::fade_out() {
  wanted_ = false;
  watch_timer_->stop();
  if (music_ && Mix_PlayingMusic()) Mix_FadeOutMusic(FADE_OUT_MS);
}

void BreakMusic::watch() {
  // Whoever launched it, a song plays alone.
  if (song_playing_()) song_launching();
}

void BreakMusic::free_music() {
  if (!music_) return;
  Mix_FreeMusic(music_);
  music_ = nullptr;
  track_.clear();
}

void BreakMusic::start_tracks(bool fade_in) {
  wanted_ = true;
  if (!mixer_open_ || state_ != Folder::ready) return;
  // A fade-out still running: the hook brings the next track.
  if (music_ && Mix_PlayingMusic()) return;
  free_music();
  // Every track once at most, and a bounded number in a row: a folder of
  // unreadable files plays nothing, and the page does not wait on it.
  const qsizetype tries = std::min<qsizetype>(tracks_.size(), MAX_TRIES);
  for (qsizetype tried = 0; tried < tries; ++tried) {
    if (next_ >= tracks_.size()) {
      std::shuffle(tracks_.begin(), tracks_.end(), rng_);
      next_ = 0;
    }
    const QString file = tracks_[next_++];
    Mix_Music* music = Mix_LoadMUS(QFile::encodeName(file).constData());
    if (!music) {
      qCInfo(core_log) << "break music: not played:" << file << Mix_GetError();
      continue;
    }
    Mix_VolumeMusic(volume_ * MIX_MAX_VOLUME / 100);
    if (Mix_FadeInMusic(music, 1, fade_in ? FADE_IN_MS : 0) != 0) {
      Mix_FreeMusic(music);
      continue;
    }
    music_ = music;
    track_ = file;
    watch_timer_->start();
    emit changed();
    return;
  }
  state_ = Folder::none_readable;
  wanted_ = false;
  emit changed();
}

void BreakMusic::finished() {
  if (music_ && Mix_PlayingMusic()) return;  // (a track started since)
  free_music();
  if (wanted_ && on_ && !song_playing_()) start_tracks(false);
  emit changed();
}

QString BreakMusic::status() const {
  if (!mixer_open_) return QStringLiteral("Son indisponible : la musique d'entracte ne peut pas jouer");
  switch (state_) {
    case Folder::none:
      return QStringLiteral("Choisissez un dossier de musique");
    case Folder::reading:
      return QStringLiteral("Lecture du dossier…");
    case Folder::missing:
      return QStringLiteral("Dossier introuvable : %1").arg(QDir::toNativeSeparators(folder_));
    case Folder::unreadable:
      return QStringLiteral("Dossier illisible : %1").arg(QDir::toNativeSeparators(folder_));
    case Folder::no_audio:
      return QStringLiteral("Aucun fichier audio (mp3, ogg, flac, wav) dans ce dossier");
    case Folder::none_readable:
      return QStringLiteral("Aucun morceau lisible dans ce dossier");
    case Folder::ready:
      break;
  }
  if (!track_.isEmpty()) return QStringLiteral("♪  %1").arg(QFileInfo(track_).completeBaseName());
  return tracks_.size() == 1 ? QStringLiteral("1 morceau")
                             : QStringLiteral("%1 morceaux").arg(tracks_.size());
}
