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
  // What _launch runs to play: the player page's launch.
  using Launcher = std::function<void(const Song&, Version)>;
  void set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }

  // Asks who sings `song` and in which version, then queues it (the shell
  // opens the dialog).
  void _enqueue(const Song& song);
  // The head of the queue leaves it and plays through _launch. Entries whose
  // song the catalogue lacks are dropped on the way. False when nothing was
  // waiting.
  bool _play_queued();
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
  void member_dialog_requested();
  // Someone logged in or out: the pages showing the account refresh.
  void member_changed();
  void enqueue_requested(const Song& song);
  // The queue changed, from this thread or another (always delivered here).
  void queue_changed();
  // The guests' server was switched on or off.
  void guests_changed();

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
  std::atomic<bool> guest_save_error_shown_{false};
  QString current_tab_ = QStringLiteral("wheel");
  Launcher launcher_;
  int unattended_ = 0;
};
