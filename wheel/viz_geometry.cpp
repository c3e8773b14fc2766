/*
 * Turns bar indexes and heights into the level strip's drawing: a band per bar, an easing step
 * that alters the heights in place, and rectangles in pixels built from them.
 */
#include "wheel/viz_geometry.h"

#include <algorithm>
#include <cmath>

#include "app/palette.h"

using namespace pal;

VizBand viz_band(int i) {
  static constexpr const char* COLORS[4] = {ACCENT, PURPLE, CYAN, GREEN};
  VizBand b;
  // i must stay in 0 to 27. Seven bars share each colour: bar 6 gives 0.86, so index 0, and bar 7
  // gives 1, so index 1.
  b.color = COLORS[int(std::trunc(double(i) / VIZ_BARS * 4))];
  if (i < 5) {
    b.low = 0.5, b.high = 1.0;
  } else if (i < 10) {
    b.low = 0.3, b.high = 0.85;
  } else {
    b.low = 0.05, b.high = 0.55;
  }
  return b;
}

void viz_ease(VizLevels& h, const VizLevels& t) {
  for (int i = 0; i < VIZ_BARS; ++i) h[i] += (t[i] - h[i]) * 0.22;
}

std::vector<CanvasItem> viz_items(QSize size, const VizLevels& h) {
  const int W = size.width() != 0 ? size.width() : 380;
  const int H = size.height() != 0 ? size.height() : 55;
  const double bw = double(W) / VIZ_BARS;
  std::vector<CanvasItem> out;
  out.reserve(2 * VIZ_BARS);
  const QString white = QStringLiteral("white");
  for (int i = 0; i < VIZ_BARS; ++i) {
    // Two pixels are the least, so the cap fits even at height 0.
    const int bh = std::max(2, int(std::trunc(h[i] * (H - 4))));
    const double x1 = i * bw + 1, x2 = x1 + bw - 2, y1 = H - bh;
    CanvasItem bar;
    bar.kind = CanvasItem::Kind::Rect;
    bar.points = {{x1, y1}, {x2, double(H)}};
    bar.fill = viz_band(i).color;
    out.push_back(bar);
    bar.points = {{x1, y1}, {x2, y1 + 2}};
    bar.fill = white;
    out.push_back(std::move(bar));
  }
  return out;
}
