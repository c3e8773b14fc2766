#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "wheel/viz.h"
#include "wheel/wheel.h"

// One redraw of the page's wheel: build the items and paint them,
// antialiased, into an image. The angle moves on each time, as in a spin,
// so nothing that depends on it can be reused from the frame before.
static void wheel_frames(benchmark::State& state, bool spinning) {
  // Titles of the lengths the catalogue has, two of them cut to fit.
  const char* titles[12] = {"LA BOHEME",
                            "L'AIGLE NOIR",
                            "QUAND LA MUSIQUE EST BONNE",
                            "SANTIANO",
                            "LES CHAMPS-ELYSEES",
                            "ELLE A LES YEUX REVOLVER",
                            "JE TE DONNE",
                            "ALLUMER LE FEU",
                            "FOULE SENTIMENTALE",
                            "LE SUD",
                            "DEMAIN NOUS APPARTIENT ET APRES",
                            "ETRE UNE FEMME"};
  std::vector<Song> songs;
  for (int i = 0; i < 12; ++i)
    songs.push_back({.sid = i + 1, .title = titles[i], .artist = "X", .album = "Y", .piste = 1});
  Wheel wheel(nullptr, songs, {}, {}, {750, 660});
  wheel.set_fast_rotation(spinning);
  QImage img(750, 660, QImage::Format_ARGB32_Premultiplied);
  double angle = 0;
  for (auto _ : state) {
    angle += 7.3;
    wheel.angle = std::fmod(angle, 360.0);
    wheel.draw();
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(wheel.background()));
    wheel.render_items(p);
  }
}

// CPU time is the whole process's: Qt hands large fills to its thread pool,
// whose work the drawing thread's own time would leave out.

// A frame of a spin: what the 16 ms budget is for.
static void BM_WheelFrame(benchmark::State& state) { wheel_frames(state, true); }
BENCHMARK(BM_WheelFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A frame of the wheel at rest (glow), with the finer labels.
static void BM_WheelFrameAtRest(benchmark::State& state) { wheel_frames(state, false); }
BENCHMARK(BM_WheelFrameAtRest)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One redraw of the level strip at the page's size, bars moving.
static void BM_VizFrame(benchmark::State& state) {
  Viz viz(nullptr, {700, 36});
  viz.start();
  QImage img(700, 36, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    viz.new_targets();
    viz.animate();
    viz.draw();
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(viz.background()));
    viz.render_items(p);
  }
}
BENCHMARK(BM_VizFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
