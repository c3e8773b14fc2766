#pragma once
#include <QPointer>
#include <QWidget>
#include <random>
#include <vector>

#include "app/guard.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "core/random_source.h"

class AppContext;
class Catalogue;
class Covers;
class DataMgr;
class NowPlaying;
class Party;
class Shell;
class SoundMgr;

class QLabel;
class QPushButton;
class Viz;
class Wheel;

// The page where chance picks the song: a wheel of the songs of the
// moment (`wheel_songs`), the selection it lands on with its cover, the four
// versions to launch it in, and the favourite toggle. The selection is the
// wheel's own (`sel_song`); a spin result also becomes the player's song.
class WheelPage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    const Catalogue& catalogue;
    NowPlaying& now_playing;
    Party& party;
    Shell& shell;
    DataMgr& members;
    SoundMgr& sounds;
    Covers* covers;  // null without image support
    bool images_ok;
    RandomSource random;
    std::mt19937& rng;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit WheelPage(const Services& services, QWidget* parent = nullptr);
  ~WheelPage() override;

 signals:
  // A spin has ended on `song`, now the selection and the player's song.
  void song_chosen(const Song& song);

 private:
  void build();
  QPushButton* player_button(QWidget* parent, Version version);
  void default_cover();
  void set_cover(const QString& artist, const QString& title);
  void draw_new_songs();
  void on_spin(const Song& song);
  void play_selection(Version version);
  void toggle_favorite();
  // "➕ File": the selected song goes to the singer queue.
  void queue_selection();
  void on_wheel_songs();

  const Catalogue& catalogue_;
  NowPlaying& now_playing_;
  Party& party_;
  Shell& shell_;
  DataMgr& members_;
  SoundMgr& sounds_;
  Covers* covers_;
  bool images_ok_;
  RandomSource random_;
  std::mt19937& rng_;
  Guard guard_;
  // What the wheel draws: wheel_songs as last written. The wheel keeps a
  // reference to it.
  std::vector<Song> songs_;

  Wheel* wheel_ = nullptr;
  Viz* viz_ = nullptr;
  QLabel* cov_lbl_ = nullptr;
  QLabel* sel_title_ = nullptr;
  QLabel* sel_artist_ = nullptr;
  QLabel* sel_album_ = nullptr;
  QPushButton* fav_w_ = nullptr;
};
