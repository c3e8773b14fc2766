#pragma once
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/guard.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "core/shared_value.h"

class AppContext;
class AudioSettings;
class Catalogue;
class NowPlaying;
class Party;
class Playback;
class QWidget;
class Shell;
class SoundMgr;
class VideoLibrary;

class ItemCanvas;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class VlcPlayer;
class QTimer;
class QTreeWidget;
class Room;

// The embedded player: a song list with its search and the four version
// buttons, the video area with its controls, full screen, and the hand-over
// of the current file to an external player. The libVLC instance and player
// live in the shared Playback, where the audio adjustments reach them.
class PlayerPage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    const Catalogue& catalogue;
    AudioSettings& audio;
    Playback& playback;
    NowPlaying& now_playing;
    VideoLibrary& videos;
    Party& party;
    Shell& shell;
    SoundMgr& sounds;
    Room& room;       // the room's screen, when it has one
    QWidget* window;  // the main window
    Guard guard;      // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx, Room& room);
  };
  explicit PlayerPage(const Services& services, QWidget* parent = nullptr);
  ~PlayerPage() override;

  // Plays one version of a song here: resolves its video file (nothing more
  // when there is none), shows this page, makes a new libVLC player with the
  // audio values of the moment, plays and follows the playback. Every launch
  // of the program comes here through the night (Party), which keeps the history.
  // `file`: play that file, found beforehand. `quiet`: an unreadable file
  // shows no box, `song_failed` says it. True when the song started.
  bool play(const Song& song, Version version, const std::optional<QString>& file = std::nullopt,
            bool quiet = false);
  // The song's video, without any question (a long search shows its
  // progress window); nothing when it is not found.
  std::optional<QString> find_video(const Song& song, Version version);

  // A song whose time stays still this long while it plays (opening and
  // buffering included, a pause never) is stuck: a drive gone, a decoder
  // stalled. It is stopped, the host told, and the night goes on; so is a
  // song whose media ends seconds before its length (its file cut short).
  static constexpr std::chrono::milliseconds STALL_LIMIT{8000};
  // Tests shorten it; STALL_LIMIT otherwise.
  void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ = limit; }

 signals:
  // The media played to its end; a stop or an unreadable file is no end.
  void song_ended();
  // A song is about to play here (its file was found).
  void song_launching();
  // The media is playing: its first picture or sound came out.
  void song_started();
  // libVLC could not read the file of a quiet launch.
  void song_failed();
  // The song was stopped stuck (STALL_LIMIT); no end of the song either.
  void song_stalled();
  // libVLC told how long the video of the song playing lasts: once a launch.
  void length_known(int song, Version version, qint64 ms);

 private:
  // How a full-screen switch brings the player back: as the flag and the
  // button show it, and as libVLC really is.
  enum class Resume { playing, paused, stopped };

  void fill_list(const std::vector<const Song*>& songs);
  void filter_list();
  void select_row();
  void show_song(const std::optional<Song>& song);
  void load_song(Version version);
  void play_pause();
  void stop();
  void set_volume(int position);
  // libVLC's end of the song and its failures reach the page.
  void watch_end(VlcPlayer& player);
  void song_reached_end();
  void update_timer();
  // Sends length_known once a launch, as soon as libVLC knows the length.
  void tell_length(int64_t length);
  void start_poll();
  // The poll's watch on the player's time: true when it stopped a stuck song.
  bool watch_stall(int64_t time);
  // Stops a stuck song, says so, and goes on with the night.
  void song_stuck();
  void draw_progress(std::optional<double> percent = std::nullopt);
  void seek_click(double x);
  // The player's keys (Space, F, Left/Right, Up/Down) from the page or the
  // full-screen window; false for keys that are not ours.
  bool handle_shortcut(QKeyEvent* e);
  void seek_by(int64_t delta_ms);
  void open_in_vlc();
  void open_in_default_player();
  // Draws the player's video into `target`'s native window (X11 only).
  void bind_video(QWidget* target);
  // Where the video goes: the room's screen when it has one, else the
  // full-screen window when it is open, else this page.
  QWidget* video_target() const;
  // The room's screen came or went: the video follows, at the same time
  // and in the same state, and the page says where it is.
  void follow_room();
  void show_room_line();
  // libVLC cannot read the current file: stopped, and the user is told.
  void report_unreadable();
  void show_hint(const QString& text, const char* color, double at);
  void set_play_button(bool playing);

  // "À suivre": at the end of a song with singers waiting, the head of the
  // queue is announced and launched when the night's countdown reaches zero.
  void next_offer();
  void next_refresh();
  void next_cancel();

  // Full screen (player_fullscreen.cpp).
  void toggle_fullscreen();
  Resume resume_state() const;
  // Stops, binds the video to `target`, and brings the player back at
  // `time_ms` as `as` says (paused: once libVLC has the media open).
  void resume_in(QWidget* target, int64_t time_ms, Resume as);

  // Video file resolution (video_resolve_app.cpp). A search that runs long
  // shows a progress window whose "Annuler" gives nothing.
  std::optional<QString> find_video_asking(const Song& song, Version version);

  const Catalogue& catalogue_;
  AudioSettings& audio_;
  Playback& playback_;
  NowPlaying& now_playing_;
  VideoLibrary& videos_;
  Party& party_;
  Shell& shell_;
  SoundMgr& sounds_;
  Room& room_;
  QWidget* window_;
  Guard guard_;
  int song_observer_ = 0;                // on the player's song of the moment
  SharedText search_{QString()};         // the song list's search text
  std::optional<QString> current_file_;  // the file last resolved by play()
  double progress_var_ = 0;              // percent shown by the progress bar
  QWidget* fs_win_ = nullptr;            // the full-screen window while it is open

  QLabel* title_lbl_ = nullptr;
  QLabel* artist_lbl_ = nullptr;
  QWidget* video_frame_ = nullptr;  // a native window: the video is drawn into it
  QLabel* icon_ = nullptr;          // the "🎬" of the empty video area
  QLabel* room_line_ = nullptr;     // "📺 Sur l'écran de la salle" while the room has the video
  QLabel* hint_ = nullptr;
  ItemCanvas* progress_canvas_ = nullptr;
  QPushButton* play_pause_btn_ = nullptr;
  QPushButton* fs_btn_ = nullptr;
  QLabel* time_lbl_ = nullptr;
  QLineEdit* search_entry_ = nullptr;
  QTreeWidget* tree_ = nullptr;  // one row per song, row id (UserRole) = decimal sid
  QTimer* poll_ = nullptr;       // the 500 ms playback poll: one single-shot timer, so one loop
  QWidget* next_bar_ = nullptr;
  QLabel* next_lbl_ = nullptr;
  QLabel* next_count_ = nullptr;
  bool quiet_ = false;    // the current media's launch shows no error box
  bool started_ = false;  // song_started was sent for the current media
  // The launch's song and version until length_known was sent for it.
  std::optional<std::pair<int, Version>> length_untold_;
  std::chrono::milliseconds stall_limit_ = STALL_LIMIT;
  std::optional<int64_t> stall_time_;  // the player's time as the poll last saw it move
  QElapsedTimer stall_since_;          // since it last moved (or the poll started)
};
