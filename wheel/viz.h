#pragma once
#include <QTimer>

#include "app/item_canvas.h"
#include "core/random_source.h"
#include "wheel/viz_geometry.h"

// A decorative level meter of 28 bars. Once started, the bars jump to new
// random targets every 130 ms and glide towards them every 28 ms.
class Viz : public ItemCanvas {
  Q_OBJECT
 public:
  // An empty component of `requested` leaves that side to the layout.
  explicit Viz(QWidget* parent = nullptr, QSize requested = {});

  static constexpr int N = VIZ_BARS;
  VizLevels heights{};  // current heights
  VizLevels target_heights{};
  bool active = false;
  // Draws the targets; replace it to fix them.
  RandomSource random = RandomSource::system();

  // Starts (or keeps) the target changes, with new targets at once. A call
  // while they run restarts the one timer rather than adding another.
  void start();
  void new_targets();
  void animate();
  void draw();

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QSize requested_;
  // Children of the strip, where a look at its timers finds them.
  QTimer anim_timer_{this};
  QTimer target_timer_{this};
};
