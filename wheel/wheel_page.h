#pragma once
#include <QPointer>
#include <QWidget>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"

class QLabel;
class QPushButton;
class Viz;
class Wheel;

// The page where chance picks the song: a wheel of the context's
// `wheel_songs`, the selection it lands on with its cover, the four
// versions to launch it in, and the favourite toggle. The selection is the
// context's `sel_song`; a spin result also becomes the player's song.
class WheelPage : public QWidget {
  Q_OBJECT
 public:
  explicit WheelPage(AppContext& ctx, QWidget* parent = nullptr);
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

  AppContext& ctx_;
  // Null once the context is gone: a page that outlives it leaves it alone.
  QPointer<AppContext> ctx_alive_;
  int songs_observer_ = 0;
  int sel_observer_ = 0;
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
