#include "wheel/viz.h"

#include "app/palette.h"

using namespace pal;

Viz::Viz(QWidget* parent, QSize requested) : ItemCanvas(parent), requested_(requested) {
  set_background(BG);
  setFocusPolicy(Qt::NoFocus);
  if (requested_.width() > 0 || requested_.height() > 0) resize(sizeHint());
  on_resize = [this](QSize) { _draw(); };

  anim_timer_.setInterval(28);
  connect(&anim_timer_, &QTimer::timeout, this, &Viz::_anim);
  target_timer_.setInterval(130);
  connect(&target_timer_, &QTimer::timeout, this, &Viz::_targets);

  // The first animation step, drawn even before the widget shows.
  viz_ease(h, t);
  _draw();
  anim_timer_.start();
}

QSize Viz::sizeHint() const {
  return {requested_.width() > 0 ? requested_.width() : 380,
          requested_.height() > 0 ? requested_.height() : 55};
}

void Viz::start() {
  active = true;
  _targets();
}

void Viz::_targets() {
  if (!active) {
    target_timer_.stop();
    return;
  }
  for (int i = 0; i < N; ++i) {
    const VizBand b = viz_band(i);
    t[i] = random.real(b.low, b.high);
  }
  target_timer_.start();  // restarts the single timer when it already runs
}

void Viz::_anim() {
  viz_ease(h, t);
  if (isVisible()) _draw();  // a hidden strip only keeps its heights moving
}

void Viz::_draw() { set_items(viz_items(size(), h)); }

void Viz::showEvent(QShowEvent* e) {
  ItemCanvas::showEvent(e);
  _draw();
}
