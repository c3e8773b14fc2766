#pragma once
#include <QByteArray>
#include <QImage>
#include <optional>

inline constexpr int COVER_SIZE = 110;
inline constexpr int COVER_RADIUS = 10;
// A picture whose header announces more pixels than this is refused before
// decoding: a small download must not become a huge allocation.
inline constexpr qint64 COVER_MAX_PIXELS = 25'000'000;

// Decodes a downloaded picture and turns it into a cover: RGB, stretched to
// 110 x 110 with Lanczos-3, corners made transparent (Format_RGBA8888).
// Nothing when the bytes are not a picture Qt can read, or too large.
std::optional<QImage> make_cover(const QByteArray& bytes);

// Lanczos-3 resampling of an RGB888 picture to w x h, separable, horizontal
// pass first, with 8-bit fixed-point weights normalised per output pixel;
// the support widens with the reduction factor. Returns RGB888.
QImage lanczos_resize(const QImage& rgb888, int w, int h);

// 8-bit mask of size x size: 255 inside the rounded rectangle from (0, 0)
// to (size-1, size-1) with the given corner radius, 0 outside.
QImage rounded_mask(int size, int radius);
