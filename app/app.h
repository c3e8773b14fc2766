#pragma once
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "app/context.h"
#include "app/dialogs.h"
#include "app/palette.h"
#include "app/shared_value.h"
#include "catalogue/catalogue.h"
#include "catalogue/song_filter.h"
#include "covers/covers.h"
#include "members/data_mgr.h"
#include "playback/vlc.h"

class ItemCanvas;
class Viz;
class Wheel;
struct RandomSource;
class QComboBox;
class QDialog;
class QKeyEvent;
class QSlider;
class QTableView;
class QTimer;
class QTreeWidget;
class SongTableModel;
class SoundMgr;
class QtDialogs;

// The whole program's UI: the main window, every page and all UI state.
// Methods are defined in the folder of the subsystem they belong to.
class App : public QObject {
  Q_OBJECT
 public:
  explicit App(QWidget* root, AppOptions options = {});
  ~App() override;

  // Runs an event handler body. A member data file that cannot be written
  // shows one error box and ends the action; any other failure ends the
  // action silently. The UI loop carries on in both cases.
  void _guard(const std::function<void()>& body);

  // --- services and options ---
  QWidget* root;
  AppContext& ctx() { return *ctx_; }
  // The version a pair of resolution words names.
  static Version _version(const QString& voix, const QString& ext) {
    return {voix == QLatin1String("chante") ? Voice::sung : Voice::original,
            ext == QLatin1String("avi") ? Lyrics::hidden : Lyrics::shown};
  }

 private:
  std::unique_ptr<AppContext> ctx_;

 public:
  const AppOptions& opts;
  const Catalogue& cat;
  Dialogs& dialogs();
  std::mt19937& rng;
  DataMgr* dm;   // the member store
  SoundMgr* sm;  // sound effects, silent when audio cannot start
  Covers* cvr;   // the cover fetcher; null without image support

  // --- state fields (in construction order) ---
  SharedText& video_folder;
  SharedText& search_var;
  SharedText& album_var;
  SharedText& artist_var;
  SharedValue<std::vector<Song>>& wheel_songs;
  SharedValue<std::optional<Song>>& sel_song;
  std::optional<QString> _sort_col;
  bool _sort_rev = false;
  SharedInt& vol_general;
  SharedInt& vol_micro;
  SharedInt& eq_bass;
  SharedInt& eq_mid;
  SharedInt& eq_treble;
  SharedInt& pitch_var;
  bool _audio_bar_visible = false;

  // --- shell (app/app.cpp) ---
  QFrame* _outer = nullptr;
  QFrame* _top_zone = nullptr;
  QFrame* _main = nullptr;
  QFrame* _footer = nullptr;
  QHash<QString, QWidget*> _frames;
  QLineEdit* _search_entry = nullptr;
  bool _ph_active = true;
  ItemCanvas* _logo = nullptr;
  QList<QPushButton*> _header_buttons;
  void _ui();
  void _header();
  void _content();
  void _tab(const QString& name);
  void _show_page(const QString& name);  // answers the context's page requests
  void _toast(const QString& msg);
  void _browse();
  // Creates a hidden page frame (background BG) in the page area and
  // registers it under `key`.
  QFrame* _new_page(const QString& key);
  // Adds a page made by its own class to the page area, hidden, under `key`.
  void _add_page(const QString& key, QWidget* page);

  // --- page builders, one per page ---
  void _build_home();        // app/home_page.cpp
  void _build_wheel();       // wheel/wheel_page.cpp
  void _build_songs();       // catalogue/songs_page.cpp
  void _build_player();      // playback/player_page.cpp
  void _build_history();     // members/history_page.cpp
  void _build_favorites();   // members/favorites_page.cpp
  void _build_settings();    // settings/settings_page.cpp
  void _build_audio_bar();   // playback/audio_panel.cpp
  void _build_bottom_bar();  // app/bottom_bar.cpp

  // --- home page (app/home_page.cpp) ---
  ItemCanvas* _home_feat = nullptr;  // featured panel, leads to the wheel
  QList<ItemCanvas*> _home_tiles;    // the six tiles, row by row
  // Clears `cv` and fills it with 80 bands from color1 to color2; leaves it
  // untouched for a size under 1 or a colour that is not "#rrggbb".
  static void _make_gradient(ItemCanvas* cv, int width, int height, const QString& color1,
                             const QString& color2, Qt::Orientation direction = Qt::Vertical);

  // --- wheel page (wheel/wheel_page.cpp) ---
  Wheel* _wheel = nullptr;
  std::vector<Song> _wheel_list;  // what the wheel shows: wheel_songs as last written
  QPushButton* _spin_btn = nullptr;
  QPushButton* _new_songs_btn = nullptr;
  Viz* _viz = nullptr;
  QLabel* _cov_lbl = nullptr;
  QLabel* _sel_title = nullptr;
  QLabel* _sel_artist = nullptr;
  QLabel* _sel_album = nullptr;
  QPushButton* _fav_w = nullptr;
  QList<QPushButton*> _wheel_version_btns;  // original voice with/without lyrics, then sung voice
  QPixmap _cover_tk;                        // the picture in _cov_lbl; null: none
  static QString _lighten(const QString& color, int amount = 28);
  QPushButton* _pbtn(QWidget* parent, const QString& text, const QString& color,
                     std::function<void()> action);
  void _default_cover();
  void _set_cover(const QString& artist, const QString& title);
  void _rnd_wheel();
  void _on_spin(const Song& song);
  void _play_sel(const QString& voix, const QString& ext);
  void _fav_sel();
  // wheel_songs changed from outside the page: redraw the wheel.
  void _wheel_songs_changed();
  // Uniform draws from `rng`, for the wheel and the level strip.
  RandomSource _random_source();

  // --- songs page and launch dialog (catalogue/songs_page.cpp) ---
  QTableView* _tree = nullptr;             // the song table; row id = decimal sid
  SongTableModel* _songs_model = nullptr;  // its rows, reset on every fill
  std::unique_ptr<SongFilter> _song_filter;
  QLabel* _count = nullptr;
  QLineEdit* _s_entry = nullptr;
  QComboBox* _album_cb = nullptr;
  QComboBox* _artist_cb = nullptr;
  QPointer<QDialog> _play_dlg;  // the launch dialog while it is open
  void _fill_tree(const std::vector<const Song*>& songs);
  void _do_search();
  void _sort(const QString& heading);
  void _tree_dbl();
  void _play_tree(const QString& voix, const QString& ext);
  void _fav_tree();
  void _to_wheel();
  void _dlg_play(const Song& song);
  // The catalogue song of the selected row, or null.
  const Song* _tree_selected() const;

  // --- player page (playback/player_page.cpp) ---
  // Plays one version ("normal"/"chante", "mp4"/"avi") of a song; every page's
  // launch goes through here. Callers record the history themselves.
  void _launch(int piste, const QString& title, const QString& artist, const QString& album,
               const QString& voix, const QString& ext);
  SharedValue<std::optional<Song>>& _pl_current_song;  // the song chosen for the player page
  // Video file resolution (playback/video_resolve_app.cpp). A search that
  // runs long shows a progress window whose "Annuler" gives nothing.
  QString _folder_name(const QString& album) const;
  std::optional<QString> _resolve_video_path(int piste, const QString& title, const QString& album,
                                             const QString& voix, const QString& ext);
  std::shared_ptr<VlcInstance>& _pl_vlc_instance;  // made once, kept for the whole run
  std::unique_ptr<VlcPlayer>& _pl_vlc_player;      // a new one for every launch
  bool& _pl_playing;
  std::optional<QString> _pl_current_file;  // the file last resolved by _launch
  bool _pl_fullscreen = false;
  QPointer<QWidget> _pl_fs_win;    // the full-screen window while it is open
  QWidget* _pl_fs_area = nullptr;  // its black video area
  double _progress_var = 0;        // percent shown by the progress bar
  QLabel* _pl_title_lbl = nullptr;
  QLabel* _pl_artist_lbl = nullptr;
  QWidget* _video_frame = nullptr;  // a native window: the video is drawn into it
  QLabel* _pl_icon = nullptr;       // the "🎬" of the empty video area
  QLabel* _pl_hint = nullptr;
  ItemCanvas* _progress_canvas = nullptr;
  QPushButton* _play_pause_btn = nullptr;
  QPushButton* _fs_btn = nullptr;
  QSlider* _pl_vol_slider = nullptr;
  QLabel* _pl_time_lbl = nullptr;
  SharedText _pl_search{QString()};  // the song list's search text
  QLineEdit* _pl_search_entry = nullptr;
  QTreeWidget* _pl_tree = nullptr;       // one row per song, row id (UserRole) = decimal sid
  QList<QPushButton*> _pl_version_btns;  // the four version buttons, row by row
  QPushButton* _pl_vlc_btn = nullptr;
  QPushButton* _pl_default_btn = nullptr;
  QTimer* _pl_poll = nullptr;  // the 500 ms playback poll: one single-shot timer, so one loop
  void _pl_fill_list(const std::vector<const Song*>& songs);
  void _pl_filter();
  void _pl_select();
  void _pl_load(const QString& voix, const QString& ext);
  void _pl_play_pause();
  void _pl_stop();
  void _pl_set_volume(double position);
  void _pl_update_timer();
  void _pl_start_poll();
  void _pl_draw_progress(std::optional<double> percent = std::nullopt);
  void _pl_seek_click(double x);
  // The player's keys (Space, F, Left/Right, Up/Down) from the page or the
  // full-screen window; false for keys that are not ours.
  bool _pl_shortcut(QKeyEvent* e);
  void _pl_seek_by(int64_t delta_ms);
  void _pl_toggle_fullscreen();  // playback/player_fullscreen.cpp
  void _pl_open_vlc();
  void _pl_open_default();
  // Draws the player's video into `target`'s native window (X11 only).
  void _pl_bind_video(QWidget* target);
  // How a full-screen switch brings the player back: as the flag and the
  // button show it, and as libVLC really is.
  enum class PlResume { playing, paused, stopped };
  PlResume _pl_resume_state() const;
  // Stops, binds the video to `target`, and brings the player back at
  // `time_ms` as `as` says (paused: once libVLC has the media open).
  void _pl_resume_in(QWidget* target, int64_t time_ms, PlResume as);
  // libVLC cannot read the current file: stopped, and the user is told.
  void _pl_unreadable();
  void _pl_show_hint(const QString& text, const char* color, double at);
  void _pl_set_play_button(bool playing);

  // --- audio panel and adjustments (playback/audio_panel.cpp) ---
  QFrame* _audio_bar = nullptr;
  QLabel* _pitch_lbl = nullptr;
  QLabel* _eq_status = nullptr;
  void _toggle_audio_bar();
  // Slider handlers take the slider's position and ignore it: they read the value.
  void _on_vol_general(int position = 0);
  void _on_vol_micro(int position = 0);
  void _on_eq_bass(int position = 0);
  void _on_eq_mid(int position = 0);
  void _on_eq_treble(int position = 0);
  void _apply_vlc_eq();
  QString _pitch_str() const;
  void _pitch_change(int delta);
  void _pitch_reset();
  void _apply_pitch();
  bool _get_vlc_active() const;
  void _audio_reset();
  // Makes _pl_vlc_instance when missing (with opts.vlc_options). Throws
  // VlcUnavailable when libVLC cannot start; a later call tries again.
  void _ensure_vlc_instance();
  void _set_audio_status(const QString& text);

  // --- member dialog and account status (members/member_dialog.cpp) ---
  QPointer<QDialog> _login_dlg;  // the member dialog while it is open
  // Built by the settings page; _refresh_login alone sets their text, colour
  // and visibility, and skips them while they do not exist.
  QPointer<QLabel> _settings_user_lbl;         // account label
  QPointer<QPushButton> _settings_logout_btn;  // "Se déconnecter", shown while a member is logged in
  void _dlg_login();
  void _refresh_login();
  void _do_logout();

  // --- history and favourites pages (members/history_page.cpp, members/favorites_page.cpp) ---
  QFrame* _hist_f = nullptr;  // list areas, rebuilt on every showing
  QFrame* _fav_f = nullptr;
  void _refresh_history();
  void _refresh_favorites();
  void _play_fav(const Song& song, const QString& voix, const QString& ext);

  // --- settings page (settings/settings_page.cpp) ---
  QPointer<QLabel> _pitch_lbl_s;  // pitch label; kept current by _pitch_change_sync

  // --- bottom bar (app/bottom_bar.cpp) ---
  QList<ItemCanvas*> _nav_icons;  // the five navigation buttons' icons...
  QList<QLabel*> _nav_labels;     // ...and labels, in bar order
  QStringList _nav_keys;          // their page keys
  // Every button's frame, icon canvas and label are named "bar_<key>",
  // "bar_<key>_cv" and "bar_<key>_lbl" (keys: the page keys, vol_down,
  // vol_up, vocal, lancer, suivant, muet, reglages, compte, audio).
  QFrame* _bottom_bar_frame = nullptr;
  ItemCanvas* _vol_cv = nullptr;  // volume indicator: icon tagged "vi"...
  QLabel* _vol_lbl = nullptr;     // ...and its label
  ItemCanvas* _vocal_cv = nullptr;
  ItemCanvas* _mute_cv = nullptr;
  SharedValue<bool>& _muted;  // a player made by a later launch starts muted too
  bool _vocal_mode = false;   // "Lancer" plays the sung voice
  void _update_vol_icon();
  void _vol_down();
  void _vol_up();
  void _toggle_vocal();
  void _lancer_sel();
  void _suivant();
  void _toggle_mute();
};
