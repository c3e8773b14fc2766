#pragma once
#include <QWidget>
#include <cstdint>
#include <optional>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "core/shared_value.h"

class ItemCanvas;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

// The embedded player: a song list with its search and the four version
// buttons, the video area with its controls, full screen, and the hand-over
// of the current file to an external player. The libVLC instance and player
// live in the context's Playback, where the audio adjustments reach them.
class PlayerPage : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerPage(AppContext& ctx, QWidget* parent = nullptr);
  ~PlayerPage() override;

  // Plays one version of a song here: resolves its video file (nothing more
  // when there is none), shows this page, makes a new libVLC player with the
  // audio values of the moment, plays and follows the playback. Every launch
  // of the program comes here through the context, which keeps the history.
  // `file`: play that file, found beforehand. `quiet`: an unreadable file
  // shows no box, `song_failed` says it. True when the song started.
  bool play(const Song& song, Version version, const std::optional<QString>& file = std::nullopt,
            bool quiet = false);
  // The song's video, without any question (a long search shows its
  // progress window); nothing when it is not found.
  std::optional<QString> find_video(const Song& song, Version version);

 signals:
  // The media played to its end; a stop or an unreadable file is no end.
  void song_ended();
  // The media is playing: its first picture or sound came out.
  void song_started();
  // libVLC could not read the file of a quiet launch.
  void song_failed();

 private:
  // How a full-screen switch brings the player back: as the flag and the
  // button show it, and as libVLC really is.
  enum class Resume { playing, paused, stopped };

  void _pl_fill_list(const std::vector<const Song*>& songs);
  void _pl_filter();
  void _pl_select();
  void _pl_show_song(const std::optional<Song>& song);
  void _pl_load(Version version);
  void _pl_play_pause();
  void _pl_stop();
  void _pl_set_volume(int position);
  void _pl_update_timer();
  void _pl_start_poll();
  void _pl_draw_progress(std::optional<double> percent = std::nullopt);
  void _pl_seek_click(double x);
  // The player's keys (Space, F, Left/Right, Up/Down) from the page or the
  // full-screen window; false for keys that are not ours.
  bool _pl_shortcut(QKeyEvent* e);
  void _pl_seek_by(int64_t delta_ms);
  void _pl_open_vlc();
  void _pl_open_default();
  // Draws the player's video into `target`'s native window (X11 only).
  void _pl_bind_video(QWidget* target);
  // libVLC cannot read the current file: stopped, and the user is told.
  void _pl_unreadable();
  void _pl_show_hint(const QString& text, const char* color, double at);
  void _pl_set_play_button(bool playing);

  // "À suivre": at the end of a song with singers waiting, the head of the
  // queue is announced and launched when the countdown reaches zero.
  void _next_offer();
  void _next_refresh();
  void _next_tick();
  void _next_cancel();

  // Full screen (player_fullscreen.cpp).
  void _pl_toggle_fullscreen();
  Resume _pl_resume_state() const;
  // Stops, binds the video to `target`, and brings the player back at
  // `time_ms` as `as` says (paused: once libVLC has the media open).
  void _pl_resume_in(QWidget* target, int64_t time_ms, Resume as);

  // Video file resolution (video_resolve_app.cpp). A search that runs long
  // shows a progress window whose "Annuler" gives nothing.
  std::optional<QString> _resolve_video_path(const Song& song, Version version);

  AppContext& ctx_;
  int song_observer_ = 0;                   // on the context's pl_current_song
  SharedText _pl_search{QString()};         // the song list's search text
  std::optional<QString> _pl_current_file;  // the file last resolved by play()
  double _progress_var = 0;                 // percent shown by the progress bar
  QWidget* _pl_fs_win = nullptr;            // the full-screen window while it is open

  QLabel* _pl_title_lbl = nullptr;
  QLabel* _pl_artist_lbl = nullptr;
  QWidget* _video_frame = nullptr;  // a native window: the video is drawn into it
  QLabel* _pl_icon = nullptr;       // the "🎬" of the empty video area
  QLabel* _pl_hint = nullptr;
  ItemCanvas* _progress_canvas = nullptr;
  QPushButton* _play_pause_btn = nullptr;
  QPushButton* _fs_btn = nullptr;
  QLabel* _pl_time_lbl = nullptr;
  QLineEdit* _pl_search_entry = nullptr;
  QTreeWidget* _pl_tree = nullptr;  // one row per song, row id (UserRole) = decimal sid
  QTimer* _pl_poll = nullptr;       // the 500 ms playback poll: one single-shot timer, so one loop
  QWidget* _next_bar = nullptr;
  QLabel* _next_lbl = nullptr;
  QLabel* _next_count = nullptr;
  QTimer* _next_timer = nullptr;  // one tick a second while the countdown runs
  int _next_left = 0;             // seconds before the head of the queue plays
  bool quiet_ = false;            // the current media's launch shows no error box
  bool started_ = false;          // song_started was sent for the current media
};
