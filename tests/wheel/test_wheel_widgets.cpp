#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/palette.h"
#include "catalogue/catalogue.h"
#include "tests/support/test_env.h"
#include "wheel/viz.h"
#include "wheel/wheel.h"
#include "wheel/wheel_geometry.h"

using namespace pal;

using Kind = CanvasItem::Kind;

namespace {
std::vector<Song> make_songs(int n, int first_sid = 1) {
  std::vector<Song> out;
  for (int i = 0; i < n; ++i)
    out.push_back({.sid = first_sid + i, .title = QStringLiteral("Song %1").arg(first_sid + i)});
  return out;
}

int count_kind(const ItemCanvas& c, Kind k) {
  int n = 0;
  for (const auto& it : c.items()) n += it.kind == k;
  return n;
}

// A wheel on the page's canvas with fixed draws and recorded calls.
struct WheelRig {
  std::vector<Song> songs = make_songs(12);
  std::vector<Song> results;
  int plays = 0;
  int stops = 0;
  int draws = 0;
  std::unique_ptr<Wheel> wheel;
  // items of the canvas when the result came
  std::vector<CanvasItem> items_at_result;

  WheelRig(int total, double speed, bool with_sound = true) {
    WheelSound snd;
    if (with_sound) snd = {[this] { ++plays; }, [this] { ++stops; }};
    wheel = std::make_unique<Wheel>(
        nullptr, songs,
        [this](const Song& s) {
          results.push_back(s);
          items_at_result = wheel->items();
        },
        snd, QSize(750, 660));
    fix(total, speed);
  }
  void fix(int total, double speed) {
    wheel->random = {[this, total](int, int) {
                       ++draws;
                       return total;
                     },
                     [speed](double, double) { return speed; }};
  }
  // Runs the spin to its end frame by frame; returns the frames drawn.
  int run_to_end() {
    while (wheel->run_armed_frame()) {
    }
    return wheel->frames();
  }
};
}  // namespace

TEST(Wheel, ConstructionDrawsAndArmsTheGlow) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  EXPECT_EQ(w.size(), QSize(750, 660));
  EXPECT_EQ(w.background(), BG);
  EXPECT_EQ(w.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(w.angle, 0);
  EXPECT_FALSE(w.spin_active);
  EXPECT_NEAR(w.glow, 0.07, 1e-12);  // the first glow tick ran
  EXPECT_EQ(w.items().size(), 68u);

  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const double before = w.glow;
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.glow > before + 0.15; }, 30000));  // a few 40 ms ticks
  // The drawing follows the phase.
  const auto expected = wheel_items(w.size(), w.angle, w.glow, rig.songs);
  EXPECT_DOUBLE_EQ(w.items()[0].points[0].x(), expected[0].points[0].x());
}

TEST(Wheel, HiddenWheelKeepsItsPhaseButDoesNotRedraw) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  const std::vector<CanvasItem> first = w.items();
  // Wait until the glow rings would have to move.
  const int ring = wheel_glow_radius(302, w.glow);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wheel_glow_radius(302, w.glow) != ring; }, 30000));
  ASSERT_EQ(w.items().size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(w.items()[i].id, first[i].id);
  w.show();  // showing brings the drawing up to date at once
  const auto expected = wheel_items(w.size(), w.angle, w.glow, rig.songs);
  EXPECT_DOUBLE_EQ(w.items()[0].points[0].x(), expected[0].points[0].x());
  EXPECT_NE(w.items()[0].points[0].x(), first[0].points[0].x());
}

TEST(Wheel, SpinFrameByFrame) {
  struct Case {
    int total;
    double speed;
    int frames;
    int index;
  } cases[] = {{900, 20, 108, 5}, {1800, 12, 361, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    WheelRig rig(c.total, c.speed);
    Wheel& w = *rig.wheel;
    w.show();
    w.spin();
    EXPECT_TRUE(w.spin_active);
    EXPECT_DOUBLE_EQ(w.angle, c.speed);  // the first frame ran at once
    EXPECT_EQ(rig.plays, 1);
    EXPECT_EQ(rig.stops, 0);         // the sound runs as long as the wheel turns
    EXPECT_TRUE(w.fast_rotation());  // rougher labels only while turning
    EXPECT_EQ(rig.run_to_end(), c.frames);
    EXPECT_FALSE(w.fast_rotation());
    EXPECT_FALSE(w.spin_active);
    EXPECT_EQ(rig.stops, 1);
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].sid, rig.songs[c.index].sid);
    // The result comes after the final redraw.
    const auto final_items = wheel_items(w.size(), w.angle, w.glow, rig.songs);
    ASSERT_EQ(rig.items_at_result.size(), final_items.size());
    EXPECT_DOUBLE_EQ(rig.items_at_result[5].start, w.angle);
    EXPECT_DOUBLE_EQ(rig.items_at_result[5].start, final_items[5].start);
  }
}

TEST(Wheel, SpinsCarryTheAngleOver) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  w.spin();
  rig.run_to_end();
  const double after_first = w.angle;
  EXPECT_NEAR(after_first, 181.544, 1e-3);
  rig.fix(1000, 15);
  w.spin();
  EXPECT_DOUBLE_EQ(w.angle, after_first + 15);
  rig.run_to_end();
  ASSERT_EQ(rig.results.size(), 2u);
  EXPECT_EQ(rig.results[1].sid, rig.songs[wheel_result_index(w.angle, 12)].sid);
}

TEST(Wheel, RealTimersFinishTheSpin) {
  WheelRig rig(900, 20, /*with_sound=*/false);
  Wheel& w = *rig.wheel;
  w.show();
  w.spin();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.spin_active; }, 60000));
  EXPECT_EQ(w.frames(), 108);
  ASSERT_EQ(rig.results.size(), 1u);
  EXPECT_EQ(rig.results[0].sid, rig.songs[5].sid);
  QTest::qWait(50);
  EXPECT_EQ(rig.results.size(), 1u);  // exactly once
}

TEST(Wheel, SpinIgnoredWhileSpinningOrEmpty) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  w.spin();
  w.run_armed_frame();
  const double angle = w.angle;
  w.spin();  // changes nothing: no new draw, no new sound, no frame
  EXPECT_EQ(rig.draws, 1);
  EXPECT_EQ(rig.plays, 1);
  EXPECT_DOUBLE_EQ(w.angle, angle);
  EXPECT_EQ(rig.run_to_end(), 108);
  EXPECT_EQ(rig.results.size(), 1u);

  rig.songs.clear();
  w.draw();
  EXPECT_EQ(w.items().size(), 5u);  // glow rings only
  w.spin();
  EXPECT_FALSE(w.spin_active);
  EXPECT_EQ(rig.draws, 1);
  EXPECT_EQ(rig.plays, 1);
}

TEST(Wheel, OneSongAlwaysWins) {
  WheelRig rig(900, 20);
  rig.songs = make_songs(1, 40);
  Wheel& w = *rig.wheel;
  for (auto [total, speed] : {std::pair{900, 20.0}, std::pair{1234, 13.7}, std::pair{1800, 12.0}}) {
    rig.fix(total, speed);
    w.spin();
    rig.run_to_end();
  }
  ASSERT_EQ(rig.results.size(), 3u);
  for (const auto& s : rig.results) EXPECT_EQ(s.sid, 40);
}

TEST(Wheel, OnlyTheFirstTwelveCanWin) {
  WheelRig rig(900, 20);
  rig.songs = make_songs(13);
  Wheel& w = *rig.wheel;
  w.draw();
  EXPECT_EQ(count_kind(w, Kind::Arc), 24);
  w.angle = 15;
  rig.fix(900, 20);
  w.spin();
  rig.run_to_end();
  ASSERT_EQ(rig.results.size(), 1u);
  EXPECT_LT(rig.results[0].sid, 13);
}

TEST(Wheel, ListReplacedDuringASpin) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  w.show();
  w.spin();
  for (int i = 0; i < 10; ++i) w.run_armed_frame();
  rig.songs = make_songs(3, 100);  // the page draws new songs
  w.run_armed_frame();
  EXPECT_EQ(count_kind(w, Kind::Arc), 6);
  rig.run_to_end();
  ASSERT_EQ(rig.results.size(), 1u);
  EXPECT_EQ(rig.results[0].sid, 100 + wheel_result_index(w.angle, 3));
}

TEST(Wheel, ListEmptiedDuringASpinEndsWithoutAResult) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  w.spin();
  w.run_armed_frame();
  rig.songs.clear();
  rig.run_to_end();
  EXPECT_FALSE(w.spin_active);
  EXPECT_EQ(rig.stops, 1);
  EXPECT_TRUE(rig.results.empty());
  EXPECT_EQ(w.items().size(), 5u);
}

TEST(Wheel, ResizeDuringASpinRedrawsAtOnce) {
  WheelRig rig(900, 20);
  Wheel& w = *rig.wheel;
  w.show();
  w.spin();
  w.run_armed_frame();
  w.resize(200, 200);
  const auto rim = std::find_if(w.items().begin(), w.items().end(),
                                [](const CanvasItem& it) { return it.kind == Kind::Oval && it.width == 3; });
  ASSERT_NE(rim, w.items().end());
  EXPECT_DOUBLE_EQ(rim->points[1].x() - rim->points[0].x(), 2 * 74.0);
  EXPECT_TRUE(w.spin_active);
  EXPECT_EQ(rig.run_to_end(), 108);
  EXPECT_EQ(rig.results.size(), 1u);
}

TEST(Wheel, LabelsTurnCounterClockwiseAboutTheirCentre) {
  // A long label at 30°: its ink lies along the line rising to the right
  // through its centre.
  ItemCanvas c;
  c.resize(300, 300);
  c.set_background("#000000");
  c.create_text(150, 150, "MMMMMMMMMMMMMMMM",
                {.font = QFont("Arial", 13, QFont::Bold), .fill = "#ffffff", .angle = 30});
  QImage img(300, 300, QImage::Format_ARGB32);
  c.render(&img);
  double sx = 0, sy = 0, n = 0;
  int up_right = 0, down_right = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x)
      if (qRed(img.pixel(x, y)) > 128) {
        sx += x, sy += y, ++n;
        if (x > 200 && y < 130) ++up_right;
        if (x > 200 && y > 170) ++down_right;
      }
  ASSERT_GT(n, 100);
  EXPECT_NEAR(sx / n, 150, 4);
  EXPECT_NEAR(sy / n, 150, 4);
  EXPECT_GT(up_right, 20);
  EXPECT_EQ(down_right, 0);
}

namespace {
// Draws the top of each band's range and counts the target steps.
struct VizRig {
  Viz viz{nullptr, {700, 36}};
  int draws = 0;
  VizRig() {
    viz.random.real = [this](double, double high) {
      ++draws;
      return high;
    };
  }
};
}  // namespace

// Every title of the catalogue, cut to the wheel's label length, stays
// between the hub and the rim on the page's canvas.
TEST(Wheel, EveryLabelFitsBetweenHubAndRim) {
  const WheelLayout l = wheel_layout({750, 660});
  const double centre = 0.54 * l.radius, hub = 42;
  std::vector<Song> one(1);
  for (const Song& s : Catalogue::builtin().songs()) {
    one[0] = s;
    const auto items = wheel_items({750, 660}, 0, 0, one);
    const auto label = std::find_if(items.begin(), items.end(), [](const CanvasItem& it) {
      return it.kind == CanvasItem::Kind::Text && it.fill == "white";
    });
    ASSERT_NE(label, items.end());
    const double half = QFontMetricsF(label->font).horizontalAdvance(label->text) / 2;
    EXPECT_GE(centre - half, hub) << label->text.toStdString();
    EXPECT_LE(centre + half, l.radius) << label->text.toStdString();
  }
}

TEST(Viz, IdleUntilStarted) {
  VizRig rig;
  Viz& v = rig.viz;
  EXPECT_EQ(v.size(), QSize(700, 36));
  EXPECT_EQ(v.background(), BG);
  ASSERT_EQ(v.items().size(), 56u);
  for (size_t i = 1; i < 56; i += 2) {
    EXPECT_EQ(v.items()[i].fill, "white");
    EXPECT_EQ(v.items()[i].points[0].y(), 34);
  }
  v.show();
  QTest::qWait(300);
  EXPECT_FALSE(v.active);
  EXPECT_EQ(rig.draws, 0);
  for (double h : v.heights) EXPECT_EQ(h, 0);
}

TEST(Viz, StartSetsTargetsAndTheBarsGlide) {
  VizRig rig;
  Viz& v = rig.viz;
  v.start();
  EXPECT_TRUE(v.active);
  EXPECT_EQ(rig.draws, 28);  // a target step at once
  for (int i = 0; i < Viz::N; ++i) EXPECT_EQ(v.target_heights[i], viz_band(i).high);
  for (int k = 0; k < 10; ++k) v.animate();
  EXPECT_NEAR(v.heights[0], 1 - std::pow(0.78, 10), 1e-12);
  v.show();
  v.animate();
  // bar 0 at 0.94 of 32 px: 30 px high
  EXPECT_EQ(v.items()[0].points[0].y(), 36 - std::trunc(v.heights[0] * 32));
  // bars from 10 on stay within 17 px
  for (int i = 10; i < Viz::N; ++i) EXPECT_GE(v.items()[2 * i].points[0].y(), 36 - 17);
}

TEST(Viz, SecondStartKeepsOneTargetTimer) {
  VizRig rig;
  Viz& v = rig.viz;
  v.show();
  v.start();
  v.start();
  EXPECT_EQ(rig.draws, 56);
  // Timers counted, not their ticks: a busy machine delays ticks, it does
  // not add timers.
  auto target_timers = [&] {
    QList<QObject*> objects = v.findChildren<QObject*>();
    objects.prepend(&v);
    int n = 0;
    for (QObject* o : objects)
      for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(o))
        if (t.interval == 130) ++n;
    return n;
  };
  EXPECT_EQ(target_timers(), 1);
  // It runs: new targets keep coming, whole steps of 28 bars, never faster
  // than one timer allows (a late tick only makes fewer).
  QElapsedTimer since;
  since.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.draws >= 6 * 28; }, 30000));
  const int steps = rig.draws / 28 - 2;
  EXPECT_EQ(rig.draws % 28, 0);
  EXPECT_LE(steps, since.elapsed() / 110 + 1) << "more steps than one 130 ms timer makes";
  EXPECT_EQ(target_timers(), 1);
}

TEST(Viz, HiddenStripDoesNotRedraw) {
  VizRig rig;
  Viz& v = rig.viz;
  v.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.heights[0] > 0.3; }, 30000));  // heights keep moving
  EXPECT_EQ(v.items()[0].points[0].y(), 34);  // but the strip still shows the dashes
  v.show();
  EXPECT_EQ(v.items()[0].points[0].y(), 36 - std::trunc(v.heights[0] * 32));
}

TEST(Viz, UnsizedStripDrawnAs380By55) {
  VizRig rig;
  Viz& v = rig.viz;
  v.resize(0, 0);
  v.draw();
  EXPECT_EQ(v.items()[0].points[1].y(), 55);
  EXPECT_NEAR(v.items()[54].points[0].x(), 27 * 380.0 / 28 + 1, 1e-9);
}

namespace {
// Pixels whose colour differs by more than `tolerance` in some channel.
int differing_pixels(const QImage& a, const QImage& b, int tolerance) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++n;
    }
  return n;
}
}  // namespace

TEST(Wheel, CanvasShortcutsPaintLikeThePlainPainter) {
  // The canvas paints large slices and circles its own cheaper way; the
  // result must look like the plain antialiased drawing.
  struct Case {
    const char* fill;
    const char* outline;
    double width, start, extent;
  } cases[] = {{"#e94560", "#ffffff", 2, 0, 29}, {"#533483", "#ffffff", 2, 137.5, 29},
               {"#ff6883", "", 1, 2, 24},        {"#118ab2", "#f59e0b", 3, 300, 100},
               {"", "#ffffff", 2, 45, 90},       {"#06d6a0", "#ffffff", 2, 10, 359}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    ItemCanvas canvas;
    canvas.resize(400, 400);
    canvas.set_background("#0d0d1a");
    canvas.create_arc(50, 50, 350, 350, c.start, c.extent,
                      {.fill = c.fill, .outline = c.outline, .width = c.width});
    QImage ours(400, 400, QImage::Format_ARGB32);
    canvas.render(&ours);

    QImage plain(400, 400, QImage::Format_ARGB32);
    plain.fill(QColor("#0d0d1a"));
    QPainter p(&plain);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(*c.fill ? QBrush(QColor(c.fill)) : QBrush(Qt::NoBrush));
    QPen pen = *c.outline ? QPen(QColor(c.outline), c.width) : QPen(Qt::NoPen);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawPie(QRectF(50, 50, 300, 300), qRound(c.start * 16), qRound(c.extent * 16));
    p.end();
    // A few edge pixels may shade a little differently; no edge may move.
    EXPECT_LT(differing_pixels(ours, plain, 60), 15);
  }
}
