#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/palette.h"
#include "app/shared_value.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "covers/covers.h"

class DataMgr;
class SaveError;
class SingerQueue;
class Playback;
class Dialogs;
class QtDialogs;
class QWidget;
class SoundMgr;
class GuestServer;
class QSettings;
class VideoAvailability;
struct RandomSource;

// What the program takes from its surroundings; tests fill it in.
struct AppOptions {
  std::filesystem::path data_file;  // empty: the member data file in the home folder
  int pw_iterations = 0;            // 0: the member store's own password hashing cost
  Dialogs* dialogs = nullptr;       // null: real message boxes and choosers
  bool sound_ok = SOUND_OK;
  std::optional<std::filesystem::path> sound_dir;  // unset: the sound folder beside the program
  bool images_ok = IMAGES_OK;
  std::optional<CoversConfig> covers;    // unset: the VOXARIA_* environment settings
  std::optional<unsigned> seed;          // random source; unset: seeded from the clock
  const Catalogue* catalogue = nullptr;  // null: the built-in data set
  std::vector<std::string> vlc_options;  // added to the libVLC instance's own (tests: dummy outputs)
  std::filesystem::path queue_file;      // empty: the singer queue in the user's data folder
  std::string guest_host = "0.0.0.0";    // where the guests' server listens (tests: loopback)
  int guest_port = 8800;                 // its first choice of port; the next free one else
  // The program's own settings (the video folder); empty: QSettings' file in
  // the user's config folder.
  std::filesystem::path settings_file;
};

// What every page may use: the services, the values the pages share, and
// the few operations that concern the whole program. Pages take it in their
// constructor and talk to each other only through it and their signals.
class AppContext : public QObject {
  Q_OBJECT
 public:
  // `window` is the main window: the parent of the message boxes.
  explicit AppContext(QWidget* window, AppOptions options = {});
  ~AppContext() override;

  QWidget* window() const { return window_; }
  const AppOptions& options() const { return opts_; }

  // --- services ---
  const Catalogue& cat() const { return cat_; }
  DataMgr& dm() { return *dm_; }              // the member store
  SoundMgr& sm() { return *sm_; }             // sound effects, silent when audio cannot start
  Covers* covers() { return covers_.get(); }  // null without image support
  Dialogs& dialogs();
  Playback& playback() { return *playback_; }  // libVLC and the player of the moment
  SingerQueue& queue() { return *queue_; }     // the night's singers and their songs
  GuestServer& guests() { return *guests_; }   // the guests' web server, off at start
  // Which songs have their videos in the video folder (checked in the
  // background after each choice of folder).
  VideoAvailability& videos() { return *videos_; }
  QSettings& settings() { return *settings_; }
  std::mt19937& rng() { return rng_; }
  // Uniform draws from rng(), for the wheel and the level strip.
  RandomSource random_source();

  // --- shared values ---
  SharedText video_folder{QString()};
  SharedText search_var{QString()};
  SharedText album_var{QStringLiteral("Tous les albums")};
  SharedText artist_var{QStringLiteral("Tous les artistes")};
  SharedValue<std::vector<Song>> wheel_songs;        // the twelve songs on the wheel
  SharedValue<std::optional<Song>> sel_song;         // the wheel's selected song
  SharedValue<std::optional<Song>> pl_current_song;  // the song chosen for the player page
  SharedInt vol_general{80};
  SharedInt vol_micro{70};
  SharedInt eq_bass{50};
  SharedInt eq_mid{50};
  SharedInt eq_treble{50};
  SharedInt pitch_var{0};
  SharedValue<bool> muted{false};  // a player made by a later launch starts muted too
  SharedText audio_status;         // the audio panel's status line

  // --- program-wide operations ---
  // Shows the page `key` (the shell answers page_requested).
  void _tab(const QString& key);
  const QString& current_tab() const { return current_tab_; }
  // A short notification at the window's lower right.
  void _toast(const QString& msg);
  // The same with a button (e.g. "Annuler") that runs `action`, for 5 s.
  void notify_with_action(const QString& msg, const QString& label, std::function<void()> action);
  // Runs an event handler body. A member data file that cannot be written
  // shows one error box and ends the action; any other failure ends the
  // action silently. The UI loop carries on in both cases.
  void _guard(const std::function<void()>& body);
  // Lets the user choose the video folder.
  void _browse();
  // Opens the member dialog.
  void _dlg_login();
  // Every audio value back to its default, applied to the player.
  void _audio_reset();

  // Plays one version of a song and records it in the member's history,
  // whatever the launch achieves (no folder, no file, a pick given up). The
  // player page's own buttons record it first; every other place right after
  // the launch. `history_mode` replaces the version's own history text.
  // One launch at a time: a launch asked for while another one is still
  // finding its file (its questions and progress window run the event loop)
  // is dropped.
  enum class History { after_launch, before_launch };
  void _launch(const Song& song, Version version, History when = History::after_launch,
               const QString& history_mode = QString());
  // While one lives, what happens was not asked for by the host (the queue's
  // countdown launching the next singer): a page it shows does not take the
  // keyboard from a text field the host is typing in.
  class Unattended {
   public:
    explicit Unattended(AppContext& ctx) : ctx_(ctx) { ++ctx_.unattended_; }
    ~Unattended() { --ctx_.unattended_; }
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;

   private:
    AppContext& ctx_;
  };
  bool unattended() const { return unattended_ > 0; }
  // How the player page plays. `find` looks for a song's video without
  // asking anything (nothing when it is not found). `play` plays a song:
  // the given file, or the one the player finds with its questions when
  // none is given; `quiet` (the queue's launches) shows no error box when
  // the file turns out unreadable, the player says so by `failed` instead.
  // `play` returns whether the song started.
  struct Launcher {
    std::function<std::optional<QString>(const Song&, Version)> find;
    std::function<bool(const Song&, Version, const std::optional<QString>& file, bool quiet)> play;
  };
  void set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }
  bool launching() const { return launching_; }
  // The singer's name the queue's dialog was last given this night.
  const QString& last_singer_name() const { return last_singer_name_; }
  void set_last_singer_name(const QString& name) { last_singer_name_ = name; }

  // Asks who sings `song` and in which version, then queues it (the shell
  // opens the dialog).
  void _enqueue(const Song& song);
  // The head of the queue plays, without any question: its video is found
  // first. An entry whose video is missing is marked and passed over, with a
  // notification, and the next one plays. With the video folder gone,
  // nothing is taken: one notification says so. Entries whose song the
  // catalogue lacks are dropped on the way. The song starts at key 0 and
  // counts for the member of the singer's name once it plays. False when
  // nothing started.
  bool _play_queued();
  // The host picks the video of a marked queue entry by hand (the pick a
  // launch offers when it finds nothing): the entry waits again.
  void pick_queued_file(std::uint64_t id);
  // What the player reports of a song it plays.
  void song_started();
  void song_ended();
  void song_failed();

 private:
  // The video folder was written: remembered, and its files checked.
  void on_video_folder();
  // A queue entry whose video could not be played: the host is told.
  void tell_marked(std::uint64_t id, const QString& text);

 public:
  // A queue file that could not be written: one error box. The change stays
  // in memory and goes out with the next save.
  void _queue_save_failed(const SaveError& e);
  // Lets the guests' phones in (a new code each time) or shuts them out.
  // Says so in an error box when no port is free; returns whether guests
  // are on.
  bool _guests(bool on);

 signals:
  void page_requested(const QString& key);
  void toast_requested(const QString& msg);
  void toast_action_requested(const QString& msg, const QString& label, const std::function<void()>& action);
  void member_dialog_requested();
  // Someone logged in or out: the pages showing the account refresh.
  void member_changed();
  void enqueue_requested(const Song& song);
  // The queue changed, from this thread or another (always delivered here).
  void queue_changed();
  // The guests' server was switched on or off.
  void guests_changed();
  // The check of the video folder's files is done.
  void videos_changed();

 private:
  QWidget* window_;
  AppOptions opts_;
  const Catalogue& cat_;
  std::mt19937 rng_;
  std::unique_ptr<DataMgr> dm_;
  std::unique_ptr<SoundMgr> sm_;
  std::unique_ptr<Covers> covers_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<QtDialogs> qt_dialogs_;
  std::unique_ptr<SingerQueue> queue_;
  std::unique_ptr<GuestServer> guests_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<VideoAvailability> videos_;
  QString checked_folder_;  // the folder whose files were last checked
  std::atomic<bool> guest_save_error_shown_{false};
  QString current_tab_ = QStringLiteral("wheel");
  Launcher launcher_;
  bool launching_ = false;
  // The queue's song the player plays (0: a launch from elsewhere), and
  // whether its history was written.
  std::uint64_t queued_playing_ = 0;
  bool queued_credited_ = false;
  // The video folder was found gone and the host told (once until it is back).
  QString folder_gone_told_;
  QString last_singer_name_;
  int unattended_ = 0;
};
