#include "app/context.h"

#include <QThread>
#include <chrono>

#include "app/qt_dialogs.h"
#include "members/data_mgr.h"
#include "members/save_error.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/playback.h"
#include "wheel/random_source.h"
#include "wheel/sound_mgr.h"

AppContext::AppContext(QWidget* window, AppOptions options)
    : QObject(nullptr),
      window_(window),
      opts_(std::move(options)),
      cat_(opts_.catalogue ? *opts_.catalogue : Catalogue::builtin()) {
  rng_.seed(opts_.seed ? *opts_.seed : unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
  // In this order: member store, sound effects, cover fetcher.
  const std::filesystem::path data = opts_.data_file.empty() ? DataMgr::DATA_FILE() : opts_.data_file;
  dm_ = opts_.pw_iterations > 0 ? std::make_unique<DataMgr>(data, opts_.pw_iterations)
                                : std::make_unique<DataMgr>(data);
  sm_ = std::make_unique<SoundMgr>(opts_.sound_ok, opts_.sound_dir);
  if (opts_.images_ok)
    covers_ = std::make_unique<Covers>(opts_.covers ? *opts_.covers : CoversConfig::from_env());
  playback_ = std::make_unique<Playback>(
      AudioValues{vol_general, vol_micro, eq_bass, eq_mid, eq_treble, pitch_var, muted, audio_status},
      opts_.vlc_options);
  wheel_songs.set(cat_.random_sample(rng_));
  queue_ = std::make_unique<SingerQueue>(opts_.queue_file.empty() ? SingerQueue::default_path()
                                                                  : opts_.queue_file);
  // Guests change the queue from the web server's threads: the pages hear of
  // it on this one. A change made here is announced at once.
  queue_->set_on_change([this] {
    if (QThread::currentThread() == thread())
      emit queue_changed();
    else
      QMetaObject::invokeMethod(this, &AppContext::queue_changed, Qt::QueuedConnection);
  });
  GuestServer::Options guest_options;
  guest_options.host = opts_.guest_host;
  guest_options.first_port = opts_.guest_port;
  guests_ = std::make_unique<GuestServer>(*queue_, cat_, guest_options);
  // A guest's song that the file did not take: one box at a time, however
  // many phones keep adding.
  guests_->api().set_on_save_failed([this](const SaveError& e) {
    if (guest_save_error_shown_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this, e] {
          _queue_save_failed(e);
          guest_save_error_shown_ = false;
        },
        Qt::QueuedConnection);
  });
}

AppContext::~AppContext() {
  // The phones go first: nothing may reach the queue while it goes.
  if (guests_) guests_->stop();
  if (queue_) queue_->set_on_change(nullptr);
}

bool AppContext::_guests(bool on) {
  if (on == guests_->running()) return on;
  if (!on) {
    guests_->stop();
  } else if (!guests_->start()) {
    const int first = guests_->options().first_port;
    dialogs().error(
        QStringLiteral("Erreur"),
        QStringLiteral("Impossible d'ouvrir l'accès des invités : aucun port libre entre %1 et %2.")
            .arg(first)
            .arg(first + guests_->options().ports_tried - 1));
  }
  emit guests_changed();
  return guests_->running();
}

Dialogs& AppContext::dialogs() {
  if (opts_.dialogs) return *opts_.dialogs;
  if (!qt_dialogs_) qt_dialogs_ = std::make_unique<QtDialogs>(window_);
  return *qt_dialogs_;
}

RandomSource AppContext::random_source() {
  return {
      [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); },
      [this](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); },
  };
}

void AppContext::_tab(const QString& key) {
  current_tab_ = key;
  emit page_requested(key);
}

void AppContext::_toast(const QString& msg) { emit toast_requested(msg); }

void AppContext::_guard(const std::function<void()>& body) {
  try {
    body();
  } catch (const SaveError& e) {
    dialogs().error(
        QStringLiteral("Erreur"),
        QStringLiteral("Impossible d'enregistrer les données membres :\n%1\n%2").arg(e.path(), e.reason()));
  } catch (const std::exception&) {
    // The action ends here; the UI loop carries on.
  }
}

void AppContext::_browse() {
  const QString dir = dialogs().choose_directory(QStringLiteral("Dossier vidéos"));
  if (!dir.isEmpty()) video_folder.set(dir);
}

void AppContext::_audio_reset() {
  vol_general.set(audio::VOL_GENERAL_DEFAULT);
  vol_micro.set(audio::VOL_MICRO_DEFAULT);
  eq_bass.set(audio::EQ_DEFAULT);
  eq_mid.set(audio::EQ_DEFAULT);
  eq_treble.set(audio::EQ_DEFAULT);
  pitch_var.set(0);
  playback_->on_vol_general();
  playback_->apply_eq();
  playback_->apply_pitch();
  audio_status.set(audio::status_reset());
}

void AppContext::_dlg_login() { emit member_dialog_requested(); }

void AppContext::_launch(const Song& song, Version version, History when, const QString& history_mode) {
  const QString mode = history_mode.isEmpty() ? version.history_mode() : history_mode;
  if (when == History::before_launch) dm_->add_history(song.sid, song.title, song.artist, mode);
  _guard([&] {
    if (launcher_) launcher_(song, version);
  });
  if (when == History::after_launch) dm_->add_history(song.sid, song.title, song.artist, mode);
}

void AppContext::_enqueue(const Song& song) { emit enqueue_requested(song); }

bool AppContext::_play_queued() {
  for (;;) {
    SingerQueue::Taken taken = queue_->take_next();
    if (taken.save_error) _queue_save_failed(*taken.save_error);
    if (!taken.entry) return false;
    const Song* song = cat_.by_id(taken.entry->song);
    if (!song) continue;
    const Song chosen = *song;
    _toast(QStringLiteral("🎤  %1 — %2").arg(taken.entry->singer, chosen.title));
    _launch(chosen, taken.entry->version);
    return true;
  }
}

void AppContext::_queue_save_failed(const SaveError& e) {
  dialogs().error(
      QStringLiteral("Erreur"),
      QStringLiteral("Impossible d'enregistrer la file des chanteurs :\n%1\n%2").arg(e.path(), e.reason()));
}
