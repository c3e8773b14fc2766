#include "app/party.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "app/guard.h"
#include "app/shell.h"
#include "app/version_look.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/save_error.h"
#include "members/data_mgr.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/audio_settings.h"
#include "playback/video_durations.h"
#include "playback/video_library.h"
#include "playback/video_resolve.h"

namespace {

// The queue remembers keys in the key control's range.
static_assert(SingerQueue::KEY_MIN == audio::PITCH_MIN && SingerQueue::KEY_MAX == audio::PITCH_MAX);

// A song's length for the waiting times, from the player or a read of its
// file (any thread); a save that fails is logged: no box for it.
void keep_duration(SingerQueue& queue, int song, Version version, std::int64_t ms) {
  if (const auto r = queue.set_duration(song, version, ms); r.save_error)
    qCWarning(party_log) << "queue not saved:" << r.save_error->path() << r.save_error->reason();
}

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

Party::Party(Services services, const Options& options) : s_(std::move(services)) {
  queue_ = std::make_unique<SingerQueue>(options.queue_file.empty() ? SingerQueue::default_path()
                                                                    : options.queue_file);
  // Guests change the queue from the web server's threads: the pages hear of
  // it on this one. A change made here is announced at once.
  queue_->set_on_change([this] {
    if (QThread::currentThread() == thread())
      emit queue_changed();
    else
      QMetaObject::invokeMethod(this, &Party::queue_changed, Qt::QueuedConnection);
  });
  // Another folder may hold what the one before lacked (and a new start
  // looks again for what was missing).
  const auto unmark_missing = [this] {
    if (const auto r = queue_->unmark_all(SingerQueue::State::missing); r.save_error)
      queue_save_failed(*r.save_error);
  };
  unmark_missing();
  connect(&s_.videos, &VideoLibrary::folder_changed, this, unmark_missing);

  // The waiting times count each song's own length once it is known.
  durations_ = std::make_unique<VideoDurations>([q = queue_.get()](std::uint64_t key, std::int64_t ms) {
    keep_duration(*q, int(key / ALL_VERSIONS.size()), ALL_VERSIONS[key % ALL_VERSIONS.size()], ms);
  });
  // Once a burst of changes is over (guests add several at a time).
  const auto durations_due = [this] {
    if (durations_due_) return;
    durations_due_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          durations_due_ = false;
          read_durations();
        },
        Qt::QueuedConnection);
  };
  connect(this, &Party::queue_changed, this, durations_due);
  connect(&s_.videos, &VideoLibrary::folder_changed, this, durations_due);
  durations_due();

  GuestServer::Options guest_options;
  guest_options.host = options.guest_host;
  guest_options.first_port = options.guest_port;
  countdown_timer_ = new QTimer(this);
  countdown_timer_->setInterval(1000);
  connect(countdown_timer_, &QTimer::timeout, this, [this] { countdown_tick(); });
  // The singer announced is the one who plays: when nobody waits any more,
  // there is nothing to count down to.
  connect(this, &Party::queue_changed, this, [this] {
    if (countdown_.get() && !queue_->next_waiting()) stop_countdown();
  });

  // A key moved while a queued song plays is that singer's for the song.
  s_.audio.key.observe(this, [this](int key) {
    if (launching_) return;
    if (const std::optional<SingerQueue::Entry> e = queued_now())
      if (const auto r = queue_->remember_key(e->singer, e->song, key); r.save_error)
        queue_save_failed(*r.save_error);
  });

  guests_ = std::make_unique<GuestServer>(*queue_, s_.catalogue, guest_options);
  guests_->api().set_countdown(std::chrono::seconds(COUNTDOWN_S));
  // Phones offer what the host has a video of (every version until the
  // folder's files are checked).
  guests_->api().set_versions(
      [videos = &s_.videos.availability()](int sid) { return unsigned(videos->versions_of(sid)); });
  // A guest's song that the file did not take: one box at a time, however
  // many phones keep adding.
  guests_->api().set_on_save_failed([this](const SaveError& e) {
    if (guest_save_error_shown_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this, e] {
          queue_save_failed(e);
          guest_save_error_shown_ = false;
        },
        Qt::QueuedConnection);
  });
}

Party::~Party() {
  // A read under way stops: nothing of it reaches the queue afterwards.
  durations_.reset();
  // The phones go first: nothing may reach the queue while it goes.
  if (guests_) guests_->stop();
  if (queue_) queue_->set_on_change(nullptr);
}

void Party::guarded(const std::function<void()>& body) { run_guarded(dialogs(), body); }

bool Party::start_countdown() {
  if (!queue_->next_waiting()) return false;
  countdown_.set(COUNTDOWN_S);
  countdown_timer_->start();
  return true;
}

void Party::stop_countdown() {
  countdown_timer_->stop();
  if (countdown_.get()) countdown_.set(std::nullopt);
}

void Party::countdown_tick() {
  if (countdown_holds_ > 0 || !countdown_.get()) return;
  const int left = *countdown_.get() - 1;
  if (left > 0) {
    countdown_.set(left);
    return;
  }
  stop_countdown();
  // Nobody clicked: the host may be typing elsewhere meanwhile.
  Shell::Unattended by_itself(s_.shell);
  guarded([this] { play_next(); });
}

bool Party::set_guests(bool on) {
  if (on == guests_->running()) return on;
  if (!on) {
    guests_->stop();
  } else if (!guests_->start()) {
    const int first = guests_->options().first_port;
    qCWarning(party_log) << "no free port for the guests' server from" << first;
    dialogs().error(
        QStringLiteral("Erreur"),
        QStringLiteral("Impossible d'ouvrir l'accès des invités : aucun port libre entre %1 et %2.")
            .arg(first)
            .arg(first + guests_->options().ports_tried - 1));
  }
  emit guests_changed();
  return guests_->running();
}

void Party::launch(const Song& song, Version version, History when, const QString& history_mode) {
  if (launching_) return;  // one at a time: the launch under way decides what plays
  const QString mode = history_mode.isEmpty() ? version.history_mode() : history_mode;
  if (when == History::before_launch) s_.members.add_history(song.sid, song.title, song.artist, mode);
  guarded([&] {
    if (!player_.play) return;
    bool started = false;
    {
      Busy busy(launching_);
      started = player_.play(song, version, std::nullopt, false);
    }
    // This song replaces the queue's: that one is over.
    if (started) {
      queued_playing_ = 0;
      if (const auto r = queue_->finish_playing(); r.save_error) queue_save_failed(*r.save_error);
    }
  });
  if (when == History::after_launch) s_.members.add_history(song.sid, song.title, song.artist, mode);
}

bool Party::play_next() {
  if (launching_ || !player_.play) return false;
  Busy busy(launching_);
  const auto saved = [this](const SingerQueue::Changed& r) {
    if (r.save_error) queue_save_failed(*r.save_error);
  };
  // Every entry is tried once at most.
  for (int tries = 0; tries <= SingerQueue::MAX_ENTRIES; ++tries) {
    // A folder gone (a drive unplugged, moved away): nothing is marked or
    // taken until it is back or another is chosen.
    const QString folder = s_.videos.folder.get().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      if (folder_gone_told_ != folder || folder.isEmpty()) {
        folder_gone_told_ = folder;
        s_.shell.notify(folder.isEmpty() ? QStringLiteral("📁  Choisissez d'abord le dossier des vidéos")
                                         : QStringLiteral("⚠  Dossier vidéos introuvable : la file attend"));
      }
      return false;
    }
    folder_gone_told_.clear();
    const std::optional<SingerQueue::Entry> head = queue_->next_waiting();
    if (!head) return false;
    const Song* found = s_.catalogue.by_id(head->song);
    if (!found) {
      saved(queue_->remove(head->id));
      continue;
    }
    const Song song = *found;
    std::optional<QString> file;
    if (!head->file.isEmpty() && QFileInfo(head->file).isFile())
      file = head->file;
    else if (player_.find)
      file = player_.find(song, head->version);
    if (!file) {
      // The search may have met the folder going: then nothing is marked.
      if (!QFileInfo(folder).isDir()) continue;
      qCInfo(party_log) << "queue entry" << head->id << "has no video:" << song.title;
      saved(queue_->mark(head->id, SingerQueue::State::missing));
      tell_marked(head->id, QStringLiteral("⚠  %1 — vidéo introuvable").arg(entry_text(*head, song)));
      continue;
    }
    saved(queue_->start(head->id));
    queued_playing_ = head->id;
    queued_credited_ = false;
    // Each singer starts in the key they last sang this song in, the song's
    // own when none is remembered.
    s_.audio.key.set(audio::clamp_pitch(queue_->remembered_key(head->singer, head->song)));
    s_.shell.notify(QStringLiteral("🎤  %1 — %2").arg(head->singer, song.title));
    bool started = false;
    guarded([&] { started = player_.play(song, head->version, file, true); });
    if (started) return true;
    queued_playing_ = 0;
    qCInfo(party_log) << "queue entry" << head->id << "did not play:" << *file;
    saved(queue_->mark(head->id, SingerQueue::State::unreadable));
    tell_marked(head->id, QStringLiteral("⚠  %1 — vidéo illisible").arg(entry_text(*head, song)));
  }
  return false;
}

void Party::pick_file(std::uint64_t id) {
  std::optional<SingerQueue::Entry> entry;
  for (const SingerQueue::Entry& e : queue_->entries())
    if (e.id == id) entry = e;
  if (!entry || entry->state == SingerQueue::State::waiting) return;
  const Song* song = s_.catalogue.by_id(entry->song);
  const QString picked = dialogs().choose_file(
      QStringLiteral("Vidéo : ") + (song ? song->title : QString()),
      {QStringLiteral("Vidéo (*.mp4 *.avi *.mkv)"), QStringLiteral("Tous (*.*)")}, s_.videos.folder.get());
  if (picked.isEmpty()) return;
  if (const auto r = queue_->set_file(id, normalize_path(picked)); r.save_error)
    queue_save_failed(*r.save_error);
}

void Party::tell_marked(std::uint64_t id, const QString& text) {
  // Over the launch's own notifications, with the pick at hand.
  s_.shell.notify_with_action(text, QStringLiteral("📂 Choisir"),
                              [this, id] { guarded([&] { pick_file(id); }); });
}

void Party::song_started() {
  emit song_changed();
  if (!queued_playing_ || queued_credited_) return;
  const std::optional<SingerQueue::Entry> e = queue_->playing();
  if (!e || e->id != queued_playing_) return;
  queued_credited_ = true;
  const Song* song = s_.catalogue.by_id(e->song);
  if (!song) return;
  // The singer's own history, when a member has that name; nobody's else.
  guarded([&] {
    s_.members.add_history_for(e->singer, song->sid, song->title, song->artist, e->version.history_mode());
  });
}

void Party::song_length(int song, Version version, qint64 ms) { keep_duration(*queue_, song, version, ms); }

void Party::read_durations() {
  const QString folder = s_.videos.folder.get().trimmed();
  // The same queue in the same folder asks for nothing new.
  const std::uint64_t revision = queue_->revision();
  if (revision == durations_revision_ && folder == durations_folder_) return;
  durations_revision_ = revision;
  durations_folder_ = folder;
  std::vector<VideoDurations::Request> wanted;
  for (const SingerQueue::Entry& e : queue_->entries()) {
    if (e.state != SingerQueue::State::waiting || queue_->duration(e.song, e.version)) continue;
    const Song* song = s_.catalogue.by_id(e.song);
    if (!song) continue;
    const std::uint64_t key = std::uint64_t(e.song) * ALL_VERSIONS.size() + std::uint64_t(e.version.index());
    if (std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.key == key; })) continue;
    // Where a queue launch looks before any search: the host's pick, then
    // the song's own folders.
    VideoDurations::Request r{.key = key, .files = {}};
    if (!e.file.isEmpty()) r.files.push_back(e.file);
    for (QString& path :
         direct_video_paths(s_.catalogue, folder,
                            {song->piste, song->title, song->album, e.version.voix(), e.version.ext()}))
      r.files.push_back(std::move(path));
    wanted.push_back(std::move(r));
  }
  durations_->request(std::move(wanted));
}

std::optional<SingerQueue::Entry> Party::queued_now() const {
  if (!queued_playing_) return std::nullopt;
  std::optional<SingerQueue::Entry> e = queue_->playing();
  if (!e || e->id != queued_playing_) return std::nullopt;
  return e;
}

void Party::song_ended() {
  queued_playing_ = 0;
  if (const auto r = queue_->finish_playing(); r.save_error) queue_save_failed(*r.save_error);
  emit song_changed();
}

void Party::song_failed() {
  const std::uint64_t id = queued_playing_;
  queued_playing_ = 0;
  emit song_changed();
  if (!id) return;
  const std::optional<SingerQueue::Entry> e = queue_->playing();
  if (!e || e->id != id) return;
  if (const auto r = queue_->mark(id, SingerQueue::State::unreadable); r.save_error)
    queue_save_failed(*r.save_error);
  if (const Song* song = s_.catalogue.by_id(e->song))
    tell_marked(id, QStringLiteral("⚠  %1 — vidéo illisible").arg(entry_text(*e, *song)));
  // The night goes on with the next singer.
  QMetaObject::invokeMethod(
      this,
      [this] {
        Shell::Unattended by_itself(s_.shell);
        guarded([this] { play_next(); });
      },
      Qt::QueuedConnection);
}

void Party::song_stalled() {
  const std::uint64_t id = queued_playing_;
  queued_playing_ = 0;
  if (id) {
    const std::optional<SingerQueue::Entry> e = queue_->playing();
    if (e && e->id == id) {
      const auto r =
          queued_credited_ ? queue_->finish_playing() : queue_->mark(id, SingerQueue::State::unreadable);
      if (r.save_error) queue_save_failed(*r.save_error);
    }
  }
  emit song_changed();
}

void Party::queue_save_failed(const SaveError& e) {
  qCWarning(party_log) << "queue not saved:" << e.path() << e.reason();
  dialogs().error(
      QStringLiteral("Erreur"),
      QStringLiteral("Impossible d'enregistrer la file des chanteurs :\n%1\n%2").arg(e.path(), e.reason()));
}
