/*
 * Turns the bytes of a downloaded picture into a small square cover with rounded, transparent
 * corners. make_cover drives the work: it decodes, drops the alpha, shrinks or enlarges through
 * lanczos_resize, then joins the colours with rounded_mask as the new alpha. Resizing runs one
 * axis at a time: make_taps works out the weights once for the axis, and resample_x or resample_y
 * applies them to the pixels. Nothing is shared between calls.
 */
#include "covers/cover_image.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr double LANCZOS_A = 3.0;
// Fixed-point weights: 32 bits less 8 for the sample and 2 for headroom.
constexpr int PRECISION_BITS = 32 - 8 - 2;

// The value at 0 is the limit of the formula, which would otherwise divide 0 by 0.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos(double x) {
  if (-LANCZOS_A <= x && x < LANCZOS_A) return sinc(x) * sinc(x / LANCZOS_A);
  return 0.0;
}

// The taps of one axis: for each output index, the first input index and
// its fixed-point weights.
struct Taps {
  int ksize = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int32_t> weights;  // ksize per output index
};

// Reducing widens the kernel so that each input pixel counts; enlarging keeps it at 3 pixels a
// side. From 220 to 110, scale is 2, support 6 and ksize 13; output 0 has its centre at 1.0, so
// its range is cut to inputs 0 to 6, 7 taps.
Taps make_taps(int in_size, int out_size) {
  const double scale = double(in_size) / out_size;
  const double filterscale = std::max(scale, 1.0);
  const double support = LANCZOS_A * filterscale;
  Taps t;
  t.ksize = int(std::ceil(support)) * 2 + 1;
  t.first.resize(out_size);
  t.count.resize(out_size);
  t.weights.assign(size_t(out_size) * t.ksize, 0);
  std::vector<double> k(t.ksize);
  for (int xx = 0; xx < out_size; ++xx) {
    const double center = (xx + 0.5) * scale;
    // Truncation rounds a negative start up, but that start is clamped to 0
    // below: for what remains, truncating x + 0.5 is rounding.
    int xmin = int(center - support + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    if (xmin < 0) xmin = 0;
    int xmax = int(center + support + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    if (xmax > in_size) xmax = in_size;
    xmax -= xmin;
    const double ss = 1.0 / filterscale;
    double total = 0.0;
    for (int x = 0; x < xmax; ++x) {
      k[x] = lanczos((x + xmin - center + 0.5) * ss);
      total += k[x];
    }
    for (int x = 0; x < xmax; ++x) {
      // Dividing by the total makes the weights sum to 1, so a flat area keeps its value even at
      // the borders, where part of the kernel is cut off.
      const double w = total != 0.0 ? k[x] / total : k[x];
      t.weights[size_t(xx) * t.ksize + x] = int32_t(w * (1 << PRECISION_BITS) + (w < 0 ? -0.5 : 0.5));
    }
    t.first[xx] = xmin;
    t.count[xx] = xmax;
  }
  return t;
}

// The kernel has negative lobes, so a sum near a sharp edge can fall below 0 or pass 255; it must
// be clamped before narrowing to a byte.
uint8_t clip8(int32_t acc) {
  const int32_t v = acc >> PRECISION_BITS;  // arithmetic shift: floor
  return uint8_t(std::clamp(v, 0, 255));
}

// Rows are reached through scanLine because QImage pads each to a multiple of 4 bytes: 110 pixels
// take 330 bytes but occupy 332.
QImage resample_x(const QImage& src, int out_w) {
  const Taps t = make_taps(src.width(), out_w);
  QImage dst(out_w, src.height(), QImage::Format_RGB888);
  for (int y = 0; y < src.height(); ++y) {
    const uchar* in = src.constScanLine(y);
    uchar* out = dst.scanLine(y);
    for (int xx = 0; xx < out_w; ++xx) {
      const int32_t* w = &t.weights[size_t(xx) * t.ksize];
      for (int c = 0; c < 3; ++c) {
        // Starting from half a unit makes the floor in clip8 round to nearest: 99.6 becomes 100.1,
        // then 100.
        int32_t acc = 1 << (PRECISION_BITS - 1);
        for (int x = 0; x < t.count[xx]; ++x) acc += in[(t.first[xx] + x) * 3 + c] * w[x];
        out[xx * 3 + c] = clip8(acc);
      }
    }
  }
  return dst;
}

// One set of weights serves the whole output row, and byte i is the same column and channel in
// each input row, so the channels need no loop of their own.
QImage resample_y(const QImage& src, int out_h) {
  const Taps t = make_taps(src.height(), out_h);
  QImage dst(src.width(), out_h, QImage::Format_RGB888);
  for (int yy = 0; yy < out_h; ++yy) {
    const int32_t* w = &t.weights[size_t(yy) * t.ksize];
    uchar* out = dst.scanLine(yy);
    for (int i = 0; i < src.width() * 3; ++i) {
      int32_t acc = 1 << (PRECISION_BITS - 1);
      for (int y = 0; y < t.count[yy]; ++y) acc += src.constScanLine(t.first[yy] + y)[i] * w[y];
      out[i] = clip8(acc);
    }
  }
  return dst;
}

}  // namespace

QImage lanczos_resize(const QImage& rgb888, int w, int h) {
  QImage img = rgb888.convertToFormat(QImage::Format_RGB888);
  if (img.width() != w) img = resample_x(img, w);
  if (img.height() != h) img = resample_y(img, h);
  return img;
}

// With size 110 and radius 10 the limit is 110.25: pixel (3, 3) is 7 and 7 away, 98, and is kept;
// pixel (2, 3) gives 113 and stays 0.
QImage rounded_mask(int size, int radius) {
  QImage mask(size, size, QImage::Format_Grayscale8);
  mask.fill(0);
  // A pixel belongs to a corner's quarter disc when its centre lies within
  // radius + 1/2 of the corner circle's centre pixel.
  const double r2 = (radius + 0.5) * (radius + 0.5);
  const int lo = radius, hi = size - 1 - radius;
  for (int y = 0; y < size; ++y) {
    uchar* row = mask.scanLine(y);
    for (int x = 0; x < size; ++x) {
      // The distance is 0 between lo and hi, so along the straight sides only one axis counts and
      // the pixel is always inside.
      const int dx = x < lo ? lo - x : (x > hi ? x - hi : 0);
      const int dy = y < lo ? lo - y : (y > hi ? y - hi : 0);
      if (double(dx) * dx + double(dy) * dy <= r2) row[x] = 255;
    }
  }
  return mask;
}

std::optional<QImage> make_cover(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  const QSize announced = reader.size();
  // The product is taken in 64 bits, as two large int sides could overflow. 5000 x 5000 is exactly
  // the limit and passes.
  if (announced.isValid() && qint64(announced.width()) * announced.height() > COVER_MAX_PIXELS)
    return std::nullopt;
  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) return std::nullopt;
  // Checked again on the real picture, since a format may announce no size before decoding.
  if (qint64(decoded.width()) * decoded.height() > COVER_MAX_PIXELS) return std::nullopt;

  // Straight (not premultiplied) colours, then the alpha is simply dropped.
  const QImage rgb = decoded.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB888);
  const QImage small = lanczos_resize(rgb, COVER_SIZE, COVER_SIZE);
  const QImage mask = rounded_mask(COVER_SIZE, COVER_RADIUS);
  QImage cover(COVER_SIZE, COVER_SIZE, QImage::Format_RGBA8888);
  for (int y = 0; y < COVER_SIZE; ++y) {
    const uchar* in = small.constScanLine(y);
    const uchar* m = mask.constScanLine(y);
    uchar* out = cover.scanLine(y);
    for (int x = 0; x < COVER_SIZE; ++x) {
      out[x * 4 + 0] = in[x * 3 + 0];
      out[x * 4 + 1] = in[x * 3 + 1];
      out[x * 4 + 2] = in[x * 3 + 2];
      out[x * 4 + 3] = m[x];
    }
  }
  return cover;
}
