#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "core/shared_value.h"
#include "party/queue.h"

class AudioSettings;
class QTimer;
class DataMgr;
class Dialogs;
class GuestServer;
class SaveError;
class Shell;
class VideoDurations;
class VideoLibrary;

// The night: what plays (one launch at a time, from a page or the queue),
// the singers' queue and the guests who add to it from their phones.
class Party : public QObject {
  Q_OBJECT
 public:
  struct Services {
    const Catalogue& catalogue;
    DataMgr& members;
    AudioSettings& audio;
    VideoLibrary& videos;
    Shell& shell;
    std::function<Dialogs&()> dialogs;
  };
  struct Options {
    std::filesystem::path queue_file;  // empty: the singer queue in the user's data folder
    std::string guest_host;            // where the guests' server listens
    int guest_port = 0;                // its first choice of port; the next free one else
  };
  Party(Services services, const Options& options);
  ~Party() override;

  SingerQueue& queue() { return *queue_; }
  GuestServer& guests() { return *guests_; }

  // How the player page plays. `find` looks for a song's video without
  // asking anything (nothing when it is not found). `play` plays a song:
  // the given file, or the one the player finds with its questions when
  // none is given; `quiet` (the queue's launches) shows no error box when
  // the file turns out unreadable, the player says so by song_failed()
  // instead. `play` returns whether the song started.
  struct Player {
    std::function<std::optional<QString>(const Song&, Version)> find;
    std::function<bool(const Song&, Version, const std::optional<QString>& file, bool quiet)> play;
  };
  void set_player(Player player) { player_ = std::move(player); }

  // Plays one version of a song and records it in the member's history,
  // whatever the launch achieves (no folder, no file, a pick given up). The
  // player page's own buttons record it first; every other place right after
  // the launch. `history_mode` replaces the version's own history text.
  // One launch at a time: a launch asked for while another one is still
  // finding its file (its questions and progress window run the event loop)
  // is dropped.
  enum class History { after_launch, before_launch };
  void launch(const Song& song, Version version, History when = History::after_launch,
              const QString& history_mode = QString());
  bool launching() const { return launching_; }

  // The head of the queue plays, without any question: its video is found
  // first. An entry whose video is missing is marked and passed over, with a
  // notification, and the next one plays. With the video folder gone,
  // nothing is taken: one notification says so. Entries whose song the
  // catalogue lacks are dropped on the way. Entries of absent singers are
  // passed over. The song starts in the key its singer last sang it in
  // (0 when none is remembered; a key moved while it plays is remembered)
  // and counts for the member of the singer's name once it plays. False when
  // nothing started.
  bool play_next();
  // The host picks the video of a marked queue entry by hand (the pick a
  // launch offers when it finds nothing): the entry waits again.
  void pick_file(std::uint64_t id);
  // What the player reports of a song it plays.
  void song_started();
  void song_ended();
  void song_failed();
  // How long the song's video lasts, as the player read it: the queue
  // counts it in the waiting times from now on.
  void song_length(int song, Version version, qint64 ms);
  // Stopped stuck: a queued song that had started had its turn and leaves
  // the queue (its history was written at its start); one that never showed
  // anything stays, marked unreadable, as a file that cannot be read.
  void song_stalled();
  // The queue's entry being sung now; nothing for a song launched from
  // elsewhere.
  std::optional<SingerQueue::Entry> queued_now() const;

  // A queue file that could not be written: one error box. The change stays
  // in memory and goes out with the next save.
  void queue_save_failed(const SaveError& e);
  // Lets the guests' phones in (a new code each time) or shuts them out.
  // Says so in an error box when no port is free; returns whether guests
  // are on.
  bool set_guests(bool on);

  // "À suivre": at the end of a song with singers waiting, the head of the
  // queue is announced and plays when the countdown reaches zero. One
  // countdown, seen by every view of it (the player page, the room's
  // screen): the seconds left, nothing while none runs.
  static constexpr int COUNTDOWN_S = 10;
  const SharedValue<std::optional<int>>& countdown() const { return countdown_; }
  // Starts it when someone waits (nothing otherwise); false when nobody does.
  bool start_countdown();
  // "Attendre", or a launch that replaces what came next.
  void stop_countdown();
  // While a launch finds its file (its questions run the event loop) the
  // countdown holds; it goes on once every hold is released.
  class CountdownHold {
   public:
    explicit CountdownHold(Party& party) : party_(party) { ++party_.countdown_holds_; }
    ~CountdownHold() { --party_.countdown_holds_; }
    CountdownHold(const CountdownHold&) = delete;
    CountdownHold& operator=(const CountdownHold&) = delete;

   private:
    Party& party_;
  };

  // "Message à la salle": one line of plain text the host shows under the
  // room's card; empty when there is none.
  static constexpr int ROOM_MESSAGE_MAX = 80;
  SharedText& room_message() { return room_message_; }

  // The singer's name the queue's dialog was last given this night.
  const QString& last_singer_name() const { return last_singer_name_; }
  void set_last_singer_name(const QString& name) { last_singer_name_ = name; }

 signals:
  // The queue changed, from this thread or another (always delivered here).
  void queue_changed();
  // The guests' server was switched on or off.
  void guests_changed();
  // A song started, ended or failed.
  void song_changed();

 private:
  Dialogs& dialogs() { return s_.dialogs(); }
  void guarded(const std::function<void()>& body);
  // A queue entry whose video could not be played: the host is told.
  void tell_marked(std::uint64_t id, const QString& text);

  Services s_;
  std::unique_ptr<SingerQueue> queue_;
  std::unique_ptr<GuestServer> guests_;
  std::atomic<bool> guest_save_error_shown_{false};
  Player player_;
  bool launching_ = false;
  // The queue's song the player plays (0: a launch from elsewhere), and
  // whether its history was written.
  std::uint64_t queued_playing_ = 0;
  bool queued_credited_ = false;
  // The video folder was found gone and the host told (once until it is back).
  QString folder_gone_told_;
  QString last_singer_name_;
  SharedText room_message_;
  // The waiting songs' durations still unknown are read from their files in
  // the background, where a launch finds them without a search.
  void read_durations();
  std::unique_ptr<VideoDurations> durations_;
  bool durations_due_ = false;  // a read of the queue is posted
  // What the last read was asked for.
  std::uint64_t durations_revision_ = 0;
  QString durations_folder_;
  SharedValue<std::optional<int>> countdown_;
  QTimer* countdown_timer_ = nullptr;
  int countdown_holds_ = 0;
  void countdown_tick();
};
