// Cover processing cost per downloaded picture (runs on the fetch thread).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "covers/cover_image.h"

namespace {

QByteArray jpeg_of_size(int side) {
  QImage img(side, side, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, side, side);
  g.setColorAt(0, QColor(200, 30, 40));
  g.setColorAt(1, QColor(20, 40, 220));
  p.fillRect(img.rect(), g);
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 90);
  return out;
}

// Decode + RGB + Lanczos to 110 x 110 + rounded mask.
void BM_make_cover(benchmark::State& state) {
  const QByteArray jpeg = jpeg_of_size(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(make_cover(jpeg));
}
BENCHMARK(BM_make_cover)->Arg(250)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
