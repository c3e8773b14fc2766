#pragma once
#include <QString>
#include <Qt>
#include <vector>

// One stripe of a two-colour gradient, in canvas pixels.
struct GradientBand {
  int x0, y0, x1, y1;
  QString color;  // "#rrggbb", lower case

  bool operator==(const GradientBand&) const = default;
};

inline constexpr int GRADIENT_BANDS = 80;

// The stripes that fill a `width` x `height` canvas from `color1` to
// `color2` ("#rrggbb" each). Band i has colour color1 + (color2 - color1) *
// i / 80, truncated per channel, so color2 itself is never reached. Each band
// reaches one pixel into the next so no seam shows. Empty when there is
// nothing to draw: a size under 1 or a colour that is not "#rrggbb".
std::vector<GradientBand> gradient_bands(int width, int height, const QString& color1, const QString& color2,
                                         Qt::Orientation direction = Qt::Vertical);
