#pragma once
#include <QSize>
#include <QString>
#include <array>
#include <vector>

#include "app/canvas_item.h"

// The level strip's bars as a pure function of their heights.

inline constexpr int VIZ_BARS = 28;
using VizLevels = std::array<double, VIZ_BARS>;  // fractions of the usable height

// Range the target of bar i is drawn from, and the bar's colour.
struct VizBand {
  double low = 0;
  double high = 0;
  const char* color = nullptr;
};
VizBand viz_band(int i);

// One animation step: each height covers 22 % of the gap to its target.
void viz_ease(VizLevels& h, const VizLevels& t);

// 56 rectangles: each bar, then its white cap (a reported 0 stands for 380 × 55).
std::vector<CanvasItem> viz_items(QSize size, const VizLevels& h);
