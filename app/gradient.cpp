/*
 * Cuts a rectangle into solid stripes whose colours step from one hex colour towards another,
 * after checking the size and both colours, so bad input yields no stripes.
 */
#include "app/gradient.h"

#include <cmath>
#include <cstdint>

#include "app/colors.h"

std::vector<GradientBand> gradient_bands(int width, int height, const QString& color1, const QString& color2,
                                         Qt::Orientation direction) {
  std::vector<GradientBand> bands;
  if (width < 1 || height < 1) return bands;
  int r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
  if (!parse_hex_color(color1, r1, g1, b1) || !parse_hex_color(color2, r2, g2, b2)) return bands;

  bands.reserve(GRADIENT_BANDS);
  for (int i = 0; i < GRADIENT_BANDS; ++i) {
    const double f = double(i) / GRADIENT_BANDS;
    auto mix = [f](int a, int b) { return int(std::trunc(a + (b - a) * f)); };
    const QString color = QString::asprintf("#%02x%02x%02x", mix(r1, r2), mix(g1, g2), mix(b1, b2));
    // Non-negative integers: the division truncates, as the band edges must.
    const int extent = direction == Qt::Vertical ? height : width;
    // At extent 100, band 1 runs from 1 to 3 and the last from 98 to 101, one past the canvas; the
    // 64-bit product cannot overflow on large sizes.
    const int lo = int(std::int64_t(i) * extent / GRADIENT_BANDS);
    const int hi = int(std::int64_t(i + 1) * extent / GRADIENT_BANDS) + 1;
    if (direction == Qt::Vertical)
      bands.push_back({0, lo, width, hi, color});
    else
      bands.push_back({lo, 0, hi, height, color});
  }
  return bands;
}
