#include "app/context.h"

#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <chrono>

#include "app/qt_dialogs.h"
#include "members/data_mgr.h"
#include "members/save_error.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/playback.h"
#include "playback/video_availability.h"
#include "playback/video_resolve.h"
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
  settings_ = opts_.settings_file.empty()
                  ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("VOXARIA"), QStringLiteral("VOXARIA"))
                  : std::make_unique<QSettings>(QString::fromStdString(opts_.settings_file.string()),
                                                QSettings::IniFormat);
  videos_ = std::make_unique<VideoAvailability>(cat_);
  // The folder chosen last, when it is still there: a restart (or a crash)
  // does not leave the queue without its videos.
  if (const QVariant remembered = settings_->value(QStringLiteral("video_folder"));
      remembered.typeId() == QMetaType::QString) {
    const QString folder = remembered.toString();
    if (!folder.isEmpty() && folder.size() < 4096 && QFileInfo(folder).isDir()) video_folder.set(folder);
  }
  video_folder.observe([this](const QString&) { on_video_folder(); });
  on_video_folder();
  GuestServer::Options guest_options;
  guest_options.host = opts_.guest_host;
  guest_options.first_port = opts_.guest_port;
  guests_ = std::make_unique<GuestServer>(*queue_, cat_, guest_options);
  // Phones offer what the host has a video of (every version until the
  // folder's files are checked).
  guests_->api().set_versions(
      [videos = videos_.get()](int sid) { return unsigned(videos->versions_of(sid)); });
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

void AppContext::on_video_folder() {
  const QString folder = video_folder.get().trimmed();
  // Written on every keystroke of the settings field: only a change counts.
  if (folder == checked_folder_) return;
  checked_folder_ = folder;
  if (!folder.isEmpty()) settings_->setValue(QStringLiteral("video_folder"), folder);
  // Another folder may hold what this one lacked.
  if (const auto r = queue_->unmark_all(SingerQueue::State::missing); r.save_error)
    _queue_save_failed(*r.save_error);
  videos_->scan(
      folder, [this] { QMetaObject::invokeMethod(this, &AppContext::videos_changed, Qt::QueuedConnection); });
  emit videos_changed();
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

void AppContext::notify_with_action(const QString& msg, const QString& label, std::function<void()> action) {
  emit toast_action_requested(msg, label, action);
}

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

namespace {

// Sets a flag for the time of a launch.
class Busy {
 public:
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  bool& flag_;
};

QString entry_text(const SingerQueue::Entry& e, const Song& song) {
  return QStringLiteral("%1 : %2 (%3)")
      .arg(e.singer, song.title, QString::fromUtf8(version_look(VersionPlace::queue, e.version).text));
}

}  // namespace

void AppContext::_launch(const Song& song, Version version, History when, const QString& history_mode) {
  if (launching_) return;  // one at a time: the launch under way decides what plays
  const QString mode = history_mode.isEmpty() ? version.history_mode() : history_mode;
  if (when == History::before_launch) dm_->add_history(song.sid, song.title, song.artist, mode);
  _guard([&] {
    if (!launcher_.play) return;
    bool started = false;
    {
      Busy busy(launching_);
      started = launcher_.play(song, version, std::nullopt, false);
    }
    // This song replaces the queue's: that one is over.
    if (started) {
      queued_playing_ = 0;
      if (const auto r = queue_->finish_playing(); r.save_error) _queue_save_failed(*r.save_error);
    }
  });
  if (when == History::after_launch) dm_->add_history(song.sid, song.title, song.artist, mode);
  if (dm_->me().size()) emit member_changed();
}

void AppContext::_enqueue(const Song& song) { emit enqueue_requested(song); }

bool AppContext::_play_queued() {
  if (launching_ || !launcher_.play) return false;
  Busy busy(launching_);
  const auto saved = [this](const SingerQueue::Changed& r) {
    if (r.save_error) _queue_save_failed(*r.save_error);
  };
  // Every entry is tried once at most.
  for (int tries = 0; tries <= SingerQueue::MAX_ENTRIES; ++tries) {
    // A folder gone (a drive unplugged, moved away): nothing is marked or
    // taken until it is back or another is chosen.
    const QString folder = video_folder.get().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      if (folder_gone_told_ != folder || folder.isEmpty()) {
        folder_gone_told_ = folder;
        _toast(folder.isEmpty() ? QStringLiteral("📁  Choisissez d'abord le dossier des vidéos")
                                : QStringLiteral("⚠  Dossier vidéos introuvable : la file attend"));
      }
      return false;
    }
    folder_gone_told_.clear();
    const std::optional<SingerQueue::Entry> head = queue_->next_waiting();
    if (!head) return false;
    const Song* found = cat_.by_id(head->song);
    if (!found) {
      saved(queue_->remove(head->id));
      continue;
    }
    const Song song = *found;
    std::optional<QString> file;
    if (!head->file.isEmpty() && QFileInfo(head->file).isFile())
      file = head->file;
    else if (launcher_.find)
      file = launcher_.find(song, head->version);
    if (!file) {
      // The search may have met the folder going: then nothing is marked.
      if (!QFileInfo(folder).isDir()) continue;
      saved(queue_->mark(head->id, SingerQueue::State::missing));
      tell_marked(head->id, QStringLiteral("⚠  %1 — vidéo introuvable").arg(entry_text(*head, song)));
      continue;
    }
    saved(queue_->start(head->id));
    queued_playing_ = head->id;
    queued_credited_ = false;
    // Each singer starts in the song's own key.
    pitch_var.set(0);
    _toast(QStringLiteral("🎤  %1 — %2").arg(head->singer, song.title));
    bool started = false;
    _guard([&] { started = launcher_.play(song, head->version, file, true); });
    if (started) return true;
    queued_playing_ = 0;
    saved(queue_->mark(head->id, SingerQueue::State::unreadable));
    tell_marked(head->id, QStringLiteral("⚠  %1 — vidéo illisible").arg(entry_text(*head, song)));
  }
  return false;
}

void AppContext::pick_queued_file(std::uint64_t id) {
  std::optional<SingerQueue::Entry> entry;
  for (const SingerQueue::Entry& e : queue_->entries())
    if (e.id == id) entry = e;
  if (!entry || entry->state == SingerQueue::State::waiting) return;
  const Song* song = cat_.by_id(entry->song);
  const QString picked = dialogs().choose_file(
      QStringLiteral("Vidéo : ") + (song ? song->title : QString()),
      {QStringLiteral("Vidéo (*.mp4 *.avi *.mkv)"), QStringLiteral("Tous (*.*)")}, video_folder.get());
  if (picked.isEmpty()) return;
  if (const auto r = queue_->set_file(id, normalize_path(picked)); r.save_error)
    _queue_save_failed(*r.save_error);
}

void AppContext::tell_marked(std::uint64_t id, const QString& text) {
  // Over the launch's own notifications, with the pick at hand.
  notify_with_action(text, QStringLiteral("📂 Choisir"),
                     [this, id] { _guard([&] { pick_queued_file(id); }); });
}

void AppContext::song_started() {
  if (!queued_playing_ || queued_credited_) return;
  const std::optional<SingerQueue::Entry> e = queue_->playing();
  if (!e || e->id != queued_playing_) return;
  queued_credited_ = true;
  const Song* song = cat_.by_id(e->song);
  if (!song) return;
  // The singer's own history, when a member has that name; nobody's else.
  _guard([&] {
    if (dm_->add_history_for(e->singer, song->sid, song->title, song->artist, e->version.history_mode()))
      emit member_changed();
  });
}

void AppContext::song_ended() {
  queued_playing_ = 0;
  if (const auto r = queue_->finish_playing(); r.save_error) _queue_save_failed(*r.save_error);
}

void AppContext::song_failed() {
  const std::uint64_t id = queued_playing_;
  queued_playing_ = 0;
  if (!id) return;
  const std::optional<SingerQueue::Entry> e = queue_->playing();
  if (!e || e->id != id) return;
  if (const auto r = queue_->mark(id, SingerQueue::State::unreadable); r.save_error)
    _queue_save_failed(*r.save_error);
  if (const Song* song = cat_.by_id(e->song))
    tell_marked(id, QStringLiteral("⚠  %1 — vidéo illisible").arg(entry_text(*e, *song)));
  // The night goes on with the next singer.
  QMetaObject::invokeMethod(
      this,
      [this] {
        Unattended by_itself(*this);
        _guard([this] { _play_queued(); });
      },
      Qt::QueuedConnection);
}

void AppContext::_queue_save_failed(const SaveError& e) {
  dialogs().error(
      QStringLiteral("Erreur"),
      QStringLiteral("Impossible d'enregistrer la file des chanteurs :\n%1\n%2").arg(e.path(), e.reason()));
}
