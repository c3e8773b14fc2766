#include "wheel/wheel.h"

#include "app/palette.h"
#include "wheel/wheel_geometry.h"

using namespace pal;

Wheel::Wheel(QWidget* parent, std::vector<Song>& songs_, std::function<void(const Song&)> on_done_,
             WheelSound snd_, QSize requested)
    : ItemCanvas(parent),
      songs(songs_),
      on_done(std::move(on_done_)),
      snd(std::move(snd_)),
      requested_(requested) {
  set_background(BG);
  setFocusPolicy(Qt::NoFocus);
  if (requested_.isValid()) resize(requested_);
  on_resize = [this](QSize) { draw(); };

  glow_timer_.setInterval(40);
  connect(&glow_timer_, &QTimer::timeout, this, &Wheel::tick_glow);
  frame_timer_.setSingleShot(true);
  frame_timer_.setTimerType(Qt::PreciseTimer);  // even frames make a smooth turn
  frame_timer_.setInterval(16);
  connect(&frame_timer_, &QTimer::timeout, this, [this] { run(total_, next_done_, speed_); });

  // The first glow tick, drawn even before the widget shows.
  glow = wheel_next_glow(glow);
  draw();
  glow_timer_.start();
}

void Wheel::draw() { set_items(wheel_items(size(), angle, glow, songs)); }

void Wheel::showEvent(QShowEvent* e) {
  ItemCanvas::showEvent(e);
  draw();  // animations skip drawing while hidden
}

void Wheel::tick_glow() {
  glow = wheel_next_glow(glow);
  // During a spin the frames draw with the current phase.
  if (!spin_active && isVisible()) draw();
}

void Wheel::spin() {
  if (spin_active || songs.empty()) return;
  spin_active = true;
  const int total = random.integer(900, 1800);
  const double speed = random.real(12.0, 20.0);
  if (snd.play_wheel) snd.play_wheel();
  frames_ = 0;
  set_fast_rotation(true);  // frames come too fast to see the difference
  run(total, 0.0, speed);
}

void Wheel::run(int total, double done, double speed) {
  frame_timer_.stop();  // a direct call stands in for the armed frame
  if (done >= total) {
    finish();
    return;
  }
  const double step = wheel_spin_step(total, done, speed);
  angle = wheel_mod(angle + step, 360.0);
  ++frames_;
  if (isVisible()) draw();
  total_ = total;
  next_done_ = done + step;
  speed_ = speed;
  frame_timer_.start();
}

bool Wheel::run_armed_frame() {
  if (!spin_active || !frame_timer_.isActive()) return false;
  run(total_, next_done_, speed_);
  return true;
}

void Wheel::finish() {
  spin_active = false;
  set_fast_rotation(false);  // the wheel at rest gets the finer labels
  if (snd.stop_wheel) snd.stop_wheel();
  const int n = std::min<int>(int(songs.size()), WHEEL_MAX_SONGS);
  draw();
  // The list may have been emptied during the spin: nothing to report then.
  if (n == 0) return;
  const Song result = songs[wheel_result_index(angle, n)];  // a copy: on_done may replace the list
  if (on_done) on_done(result);
}
