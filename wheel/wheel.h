#pragma once
#include <QTimer>
#include <functional>
#include <vector>

#include "app/item_canvas.h"
#include "catalogue/catalogue.h"
#include "core/random_source.h"

// The wheel sound the spin drives: started with the spin, faded when it
// ends. Empty functions spin in silence.
struct WheelSound {
  std::function<void()> play_wheel;
  std::function<void()> stop_wheel;
};

// Up to twelve songs as wedges around a hub, with a pulsing glow. `spin`
// turns it with a decelerating animation and reports the song that stops
// under the pointer at 3 o'clock.
class Wheel : public ItemCanvas {
  Q_OBJECT
 public:
  // `songs` belongs to the caller, which may replace its content at any
  // moment; the wheel reads it at every redraw.
  Wheel(QWidget* parent, std::vector<Song>& songs, std::function<void(const Song&)> on_done,
        WheelSound snd = {}, QSize requested = {});

  std::vector<Song>& songs;
  std::function<void(const Song&)> on_done;
  WheelSound snd;
  double angle = 0.0;  // degrees in [0, 360), kept from one spin to the next
  bool spin_active = false;
  double glow = 0.0;  // radians in [0, 2π)
  // Draws the spin's length and starting speed; replace it to fix them.
  RandomSource random = RandomSource::system();

  // Starts a spin; ignored while one runs or without songs.
  void spin();
  // Clears the canvas and draws the whole wheel from the fields.
  void draw();
  void tick_glow();
  // One spin frame: turns by the decelerating step and arms the next, or
  // finishes once `done` reaches `total`.
  void run(int total, double done, double speed);
  // Runs the armed spin frame now instead of after its 16 ms; false when no
  // spin runs.
  bool run_armed_frame();
  // Frames the current or last spin has drawn.
  int frames() const { return frames_; }

  QSize sizeHint() const override { return requested_.isValid() ? requested_ : ItemCanvas::sizeHint(); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void finish();

  QSize requested_;
  QTimer glow_timer_;
  QTimer frame_timer_;
  int total_ = 0;
  double next_done_ = 0.0;
  double speed_ = 0.0;
  int frames_ = 0;
};
