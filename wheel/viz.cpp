#include "wheel/viz.h"

#include "app/palette.h"

using namespace pal;

Viz::Viz(QWidget* parent, QSize requested) : ItemCanvas(parent), requested_(requested) {
  set_background(BG);
  setFocusPolicy(Qt::NoFocus);
  if (requested_.width() > 0 || requested_.height() > 0) resize(sizeHint());
  on_resize = [this](QSize) { draw(); };

  anim_timer_.setInterval(28);
  connect(&anim_timer_, &QTimer::timeout, this, &Viz::animate);
  target_timer_.setInterval(130);
  connect(&target_timer_, &QTimer::timeout, this, &Viz::new_targets);

  // The first animation step, drawn even before the widget shows.
  viz_ease(heights, target_heights);
  draw();
  anim_timer_.start();
}

QSize Viz::sizeHint() const {
  return {requested_.width() > 0 ? requested_.width() : 380,
          requested_.height() > 0 ? requested_.height() : 55};
}

void Viz::start() {
  active = true;
  new_targets();
}

void Viz::new_targets() {
  if (!active) {
    target_timer_.stop();
    return;
  }
  for (int i = 0; i < N; ++i) {
    const VizBand b = viz_band(i);
    target_heights[i] = random.real(b.low, b.high);
  }
  target_timer_.start();  // restarts the single timer when it already runs
}

void Viz::animate() {
  viz_ease(heights, target_heights);
  if (isVisible()) draw();  // a hidden strip only keeps its heights moving
}

void Viz::draw() { set_items(viz_items(size(), heights)); }

void Viz::showEvent(QShowEvent* e) {
  ItemCanvas::showEvent(e);
  draw();
}
