/*
 * Checks the arithmetic behind the wheel and the level strip without opening a window.
 * wheel_layout turns a canvas size into a centre, radii and label limits, and wheel_items turns
 * size, angle, glow phase and songs into a flat list of CanvasItems; viz_items does the same for
 * the strip. Many tests pick items by position, so drawing order is part of what they fix: an item
 * added in the middle shifts the indices after it. The spin step, the winning index, the label
 * cutting and the easing are checked as plain functions on tables of numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/colors.h"
#include "app/palette.h"
#include "tests/support/test_env.h"
#include "wheel/viz_geometry.h"
#include "wheel/wheel_geometry.h"

using namespace pal;

using Kind = CanvasItem::Kind;

namespace {
// An empty title means numbered titles. Numbers start at 0 but sids at 1, so "Song 12" is the
// thirteenth song.
std::vector<Song> make_songs(int n, const QString& title = {}) {
  std::vector<Song> out;
  for (int i = 0; i < n; ++i)
    out.push_back({.sid = i + 1, .title = title.isEmpty() ? QStringLiteral("Song %1").arg(i) : title});
  return out;
}

// The first two points are opposite corners of the bounding box, so half its width is the radius:
// corners at x = 73 and 677 give 302. This holds for ovals and for arcs.
double radius_of(const CanvasItem& it) { return (it.points[1].x() - it.points[0].x()) / 2; }
QPointF centre_of(const CanvasItem& it) { return (it.points[0] + it.points[1]) / 2; }

// Returns pointers into `items`, so the caller's vector must outlive the result and stay
// unchanged. Passing a temporary would leave them dangling.
std::vector<const CanvasItem*> of_kind(const std::vector<CanvasItem>& items, Kind k) {
  std::vector<const CanvasItem*> out;
  for (const auto& it : items)
    if (it.kind == k) out.push_back(&it);
  return out;
}
}  // namespace

TEST(WheelLayout, SizesFromTheCanvas) {
  struct Case {
    QSize size;
    int cx, cy, r, inner, font, max_label;
  } cases[] = {
      {{750, 660}, 375, 330, 302, 247, 13, 25},
      {{0, 0}, 350, 330, 302, 247, 13, 25},  // a reported 0 stands for 700 × 660
      {{200, 200}, 100, 100, 72, 59, 9, 8},
      {{751, 661}, 375, 330, 302, 247, 13, 25},
  };
  // In this table the radius is the smaller half of the canvas less 28: 330 − 28 = 302, and 100 −
  // 28 = 72. Odd sizes lose their half pixel, so 751 × 661 gives the same layout as 750 × 660.
  for (const auto& c : cases) {
    const WheelLayout l = wheel_layout(c.size);
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
    EXPECT_EQ(l.cx, c.cx);
    EXPECT_EQ(l.cy, c.cy);
    EXPECT_EQ(l.radius, c.r);
    EXPECT_EQ(l.inner_radius, c.inner);
    EXPECT_EQ(l.font_size, c.font);
    EXPECT_EQ(l.max_label, c.max_label);
  }
}

TEST(WheelGeometry, PageCanvasItemByItem) {
  std::vector<Song> songs = make_songs(12);
  songs[0].title = "ABCDEFGHIJKLMNOPQRSTUVWXY";       // 25: whole
  songs[1].title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30: 24 and "."
  const auto items = wheel_items({750, 660}, 0.0, 0.0, songs);
  // 5 glow rings, 12 × 4 song items, the rim, 11 hub discs, the hub ring, the microphone and the
  // pointer make 68. It is an ASSERT because everything below indexes into the list.
  ASSERT_EQ(items.size(), 68u);

  // Glow rings, largest first, at phase 0: gr = 302 + 6.
  for (int i = 0; i < 5; ++i) {
    const CanvasItem& ring = items[i];
    EXPECT_EQ(ring.kind, Kind::Oval);
    EXPECT_EQ(centre_of(ring), QPointF(375, 330));
    // The radii run from 323 for the first ring down to 311 for the fifth.
    EXPECT_DOUBLE_EQ(radius_of(ring), 308 + 3 * (5 - i));
    EXPECT_EQ(ring.outline, ACCENT);
    EXPECT_TRUE(ring.fill.isEmpty());
    EXPECT_EQ(ring.width, 1);
  }

  // Four items per song: outer wedge, inner wedge, shadow, label.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const CanvasItem& outer = items[5 + 4 * i];
    const CanvasItem& inner = items[6 + 4 * i];
    const CanvasItem& shadow = items[7 + 4 * i];
    const CanvasItem& label = items[8 + 4 * i];
    EXPECT_EQ(outer.kind, Kind::Arc);
    // The box is the centre plus and minus the radius: 375 ± 302 across and 330 ± 302 down. The
    // inner wedge uses 247 in the same way.
    EXPECT_EQ(outer.points, (std::vector<QPointF>{{73, 28}, {677, 632}}));
    EXPECT_DOUBLE_EQ(outer.start, 30.0 * i);
    // Twelve songs get 30° each. The outer wedge stops 1° short, which leaves a gap to its
    // neighbour. The inner wedge starts 2° in and covers 24°, so it ends 3° before the outer one
    // does.
    EXPECT_DOUBLE_EQ(outer.extent, 29.0);
    EXPECT_EQ(outer.fill, WHEEL_COLORS[i]);
    EXPECT_EQ(outer.outline, "#ffffff");
    EXPECT_EQ(outer.width, 2);

    EXPECT_EQ(inner.kind, Kind::Arc);
    EXPECT_EQ(inner.points, (std::vector<QPointF>{{128, 83}, {622, 577}}));
    EXPECT_DOUBLE_EQ(inner.start, 30.0 * i + 2);
    EXPECT_DOUBLE_EQ(inner.extent, 24.0);
    EXPECT_EQ(inner.fill, lighten(WHEEL_COLORS[i], 35));
    EXPECT_TRUE(inner.outline.isEmpty());

    // The label sits on the middle of its slice, at 15° for the first song, 0.54 of the radius
    // from the centre. The sine is subtracted because angles run counter-clockwise while y grows
    // downwards.
    const double mid = (30.0 * i + 15) * std::numbers::pi / 180;
    const QPointF at(375 + 0.54 * 302 * std::cos(mid), 330 - 0.54 * 302 * std::sin(mid));
    EXPECT_EQ(label.kind, Kind::Text);
    EXPECT_NEAR(label.points[0].x(), at.x(), 1e-9);
    EXPECT_NEAR(label.points[0].y(), at.y(), 1e-9);
    EXPECT_NEAR(shadow.points[0].x(), at.x() + 1, 1e-9);
    EXPECT_NEAR(shadow.points[0].y(), at.y() + 1, 1e-9);
    EXPECT_EQ(label.fill, "white");
    EXPECT_EQ(shadow.fill, "#111111");
    EXPECT_EQ(label.text, shadow.text);
    EXPECT_EQ(label.angle, shadow.angle);
    EXPECT_EQ(label.font.family(), "Arial");
    EXPECT_EQ(label.font.pixelSize(), 13);
    EXPECT_TRUE(label.font.bold());
    EXPECT_EQ(label.anchor, CanvasItem::Anchor::Center);
    EXPECT_EQ(label.font, shadow.font);
  }
  EXPECT_EQ(items[8].text, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  // The limit of 25 includes the full stop, so a title of 30 characters keeps 24 of its own.
  EXPECT_EQ(items[12].text, "ABCDEFGHIJKLMNOPQRSTUVWX.");
  EXPECT_DOUBLE_EQ(items[8].angle, 15.0);
  EXPECT_DOUBLE_EQ(items[8 + 4 * 3].angle, 285.0);  // mid 105°: turned to read inwards
  EXPECT_DOUBLE_EQ(items[8 + 4 * 6].angle, 15.0);   // mid 195°

  const CanvasItem& rim = items[53];
  EXPECT_EQ(rim.kind, Kind::Oval);
  EXPECT_DOUBLE_EQ(radius_of(rim), 304);
  EXPECT_EQ(rim.outline, GOLD);
  EXPECT_EQ(rim.width, 3);
  EXPECT_TRUE(rim.fill.isEmpty());

  // Radii fall from 42 to 2 in steps of 4. The largest disc comes first, since a later one is
  // drawn over the middle of those before it; the reverse order would hide the small ones.
  for (int k = 0; k < 11; ++k) {
    const CanvasItem& disc = items[54 + k];
    EXPECT_DOUBLE_EQ(radius_of(disc), 42 - 4 * k);
    EXPECT_EQ(centre_of(disc), QPointF(375, 330));
    EXPECT_TRUE(disc.outline.isEmpty());
  }
  EXPECT_EQ(items[54].fill, ACCENT);
  EXPECT_EQ(items[64].fill, "#813ae6");  // r = 2: almost PURPLE

  const CanvasItem& hub_ring = items[65];
  EXPECT_DOUBLE_EQ(radius_of(hub_ring), 42);
  EXPECT_EQ(hub_ring.outline, GOLD);
  EXPECT_EQ(hub_ring.width, 2);

  const CanvasItem& mic = items[66];
  EXPECT_EQ(mic.text, "🎤");
  EXPECT_EQ(mic.points[0], QPointF(375, 330));
  EXPECT_EQ(mic.font.pointSize(), 22);
  EXPECT_EQ(mic.angle, 0);

  const CanvasItem& pointer = items[67];
  EXPECT_EQ(pointer.kind, Kind::Polygon);
  // The tip lies 10 px outside the wheel, at 375 + 302 + 10 = 687. The base is 30 px further out
  // and reaches 14 px above and below the centre line.
  EXPECT_EQ(pointer.points, (std::vector<QPointF>{{687, 330}, {717, 316}, {717, 344}}));
  EXPECT_EQ(pointer.fill, GOLD);
  EXPECT_EQ(pointer.outline, "white");
  EXPECT_EQ(pointer.width, 2);
}

TEST(WheelGeometry, GlowRingsStayBetween306And328) {
  const auto songs = make_songs(12);
  double low = 1e9, high = 0;
  for (int k = 0; k < 400; ++k) {
    // 400 steps make one full turn of the phase and include the quarter turns, where a sine
    // reaches its extremes. At phase 0 the rings span 311 to 323, so the limits below leave 5 px
    // either way.
    const double glow = k * 2 * std::numbers::pi / 400;
    const auto items = wheel_items({750, 660}, 0, glow, songs);
    for (int i = 0; i < 5; ++i) {
      low = std::min(low, radius_of(items[i]));
      high = std::max(high, radius_of(items[i]));
    }
  }
  EXPECT_EQ(low, 306);
  EXPECT_EQ(high, 328);
}

TEST(WheelGeometry, SongCounts) {
  // Nothing but the glow rings without songs.
  const auto none = wheel_items({750, 660}, 0, 0, {});
  ASSERT_EQ(none.size(), 5u);
  for (const auto& it : none) EXPECT_EQ(it.kind, Kind::Oval);

  const auto one = wheel_items({750, 660}, 40, 0, make_songs(1));
  const auto arcs = of_kind(one, Kind::Arc);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_DOUBLE_EQ(arcs[0]->start, 40);
  // A single song gets the whole 360°, less the same 1° and 6° that the wedges of a full wheel
  // give up. Its start of 40 is the wheel's angle passed in.
  EXPECT_DOUBLE_EQ(arcs[0]->extent, 359);
  EXPECT_DOUBLE_EQ(arcs[1]->extent, 354);

  const auto many = wheel_items({750, 660}, 0, 0, make_songs(13));
  // The thirteenth song is left out, so the list is as long as with twelve songs and holds two
  // arcs for each of them.
  EXPECT_EQ(many.size(), 68u);
  EXPECT_EQ(of_kind(many, Kind::Arc).size(), 24u);
  for (const auto* t : of_kind(many, Kind::Text)) EXPECT_NE(t->text, "Song 12");
}

TEST(WheelGeometry, SmallAndUnsizedCanvases) {
  const auto small = wheel_items({200, 200}, 0, 0, make_songs(3, "ABCDEFGHIJKL"));
  EXPECT_DOUBLE_EQ(radius_of(*of_kind(small, Kind::Arc)[0]), 72);
  const auto texts = of_kind(small, Kind::Text);
  EXPECT_EQ(texts[0]->font.pixelSize(), 9);
  EXPECT_EQ(texts[0]->text, "ABCDEFG.");  // at least 8 characters kept
  const auto pointer = of_kind(small, Kind::Polygon);
  // The tip follows the smaller layout: 100 + 72 + 10 = 182. On the unsized canvas below the
  // centre is x = 350, which gives 662.
  EXPECT_EQ(pointer[0]->points[0], QPointF(182, 100));

  const auto unsized = wheel_items({0, 0}, 0, 0, make_songs(2));
  EXPECT_EQ(of_kind(unsized, Kind::Arc)[0]->points, (std::vector<QPointF>{{48, 28}, {652, 632}}));
  EXPECT_EQ(of_kind(unsized, Kind::Polygon)[0]->points[0], QPointF(662, 330));
}

TEST(WheelGeometry, Labels) {
  EXPECT_EQ(wheel_label("ABCDEFGH", 8), "ABCDEFGH");  // exactly m: whole
  EXPECT_EQ(wheel_label("ABCDEFGHI", 8), "ABCDEFG.");
  EXPECT_EQ(wheel_label("", 8), "");
  // Characters, not UTF-16 units: an emoji counts once and is never split.
  EXPECT_EQ(wheel_label("🎤🎤🎤🎤🎤🎤🎤🎤", 8), "🎤🎤🎤🎤🎤🎤🎤🎤");
  // Each emoji takes two UTF-16 units, so a cut by QString length would keep only half as many and
  // could split a pair.
  EXPECT_EQ(wheel_label("🎤🎤🎤🎤🎤🎤🎤🎤🎤", 8), "🎤🎤🎤🎤🎤🎤🎤.");
  // Nine characters and the full stop fill the limit of 10; the space that came tenth is dropped.
  EXPECT_EQ(wheel_label("ÉLÉPHANTS ROSES", 10), "ÉLÉPHANTS.");
}

TEST(WheelGeometry, LabelRotationNeverUpsideDown) {
  struct Case {
    double mid, rotation;
  } cases[] = {{0, 0},    {45, 45},   {90, 90},   {90.5, 270.5}, {100, 280}, {180, 0},
               {269, 89}, {270, 270}, {300, 300}, {460, 280},    {735, 15},  {-10, 350}};
  // The angle is first brought into 0 to 360, then turned by 180° when strictly between 90° and
  // 270°. So 460 becomes 100 and then 280, −10 becomes 350, and 90 and 270 themselves stay as they
  // are.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(wheel_label_rotation(c.mid), c.rotation) << c.mid;
}

TEST(WheelGeometry, ColoursAndHub) {
  // 35 is added to each channel: f5 is 245 and would reach 280, so it stops at 255, while a6
  // becomes c9 and 23 becomes 46.
  EXPECT_EQ(lighten("#f5a623", 35), "#ffc946");  // red capped at 255
  EXPECT_EQ(WHEEL_COLORS[10], WHEEL_COLORS[0]);
  EXPECT_EQ(WHEEL_COLORS[11], WHEEL_COLORS[1]);
  EXPECT_EQ(wheel_hub_color(42), ACCENT);
  EXPECT_EQ(wheel_hub_color(22), "#b53fa3");
}

TEST(WheelSpin, StepAndResult) {
  EXPECT_DOUBLE_EQ(wheel_spin_step(900, 0, 20), 20);
  // The step shrinks by 0.88 of the share already turned: halfway through, 20° becomes 11.2°. At
  // the very end only 0.12 of it is left, so 0.5° would give 0.06° and the floor of 0.6° takes
  // over.
  EXPECT_DOUBLE_EQ(wheel_spin_step(900, 450, 20), 20 * (1 - 0.5 * 0.88));
  EXPECT_DOUBLE_EQ(wheel_spin_step(900, 900, 0.5), 0.6);  // never slower than 0.6°

  struct Case {
    double angle;
    int n, index;
  } cases[] = {{0, 12, 0},  {181.5, 12, 5}, {1, 12, 11}, {30, 12, 11}, {359.99, 12, 0}, {0, 1, 0},
               {200, 1, 0}, {1e-15, 12, 0}, {90, 4, 3},  {271, 4, 0},  {180, 2, 1},     {181, 2, 0}};
  // The index is how many whole slices fit between the wheel's angle and 360°: 181.5° leaves
  // 178.5°, and 178.5 / 30 gives 5. At 1e-15 the difference rounds to exactly 360 and the quotient
  // to 12, one past the last song, so it has to wrap to 0.
  for (const auto& c : cases) EXPECT_EQ(wheel_result_index(c.angle, c.n), c.index) << c.angle << " " << c.n;
}

TEST(VizGeometry, Bands) {
  struct Case {
    int bar;
    double low, high;
    const char* color;
  } cases[] = {{0, 0.5, 1.0, ACCENT},    {4, 0.5, 1.0, ACCENT},    {5, 0.3, 0.85, ACCENT},
               {6, 0.3, 0.85, ACCENT},   {7, 0.3, 0.85, PURPLE},   {9, 0.3, 0.85, PURPLE},
               {10, 0.05, 0.55, PURPLE}, {13, 0.05, 0.55, PURPLE}, {14, 0.05, 0.55, CYAN},
               {20, 0.05, 0.55, CYAN},   {21, 0.05, 0.55, GREEN},  {27, 0.05, 0.55, GREEN}};
  // Level ranges change at bars 5 and 10, colours at 7, 14 and 21. The cases stand on both sides
  // of each border, so the two divisions are checked independently.
  for (const auto& c : cases) {
    const VizBand b = viz_band(c.bar);
    EXPECT_EQ(b.low, c.low) << c.bar;
    EXPECT_EQ(b.high, c.high) << c.bar;
    EXPECT_STREQ(b.color, c.color) << c.bar;
  }
}

TEST(VizGeometry, IdleStripIsARowOfWhiteDashes) {
  const auto items = viz_items({700, 36}, VizLevels{});
  ASSERT_EQ(items.size(), 56u);
  // Each bar is followed by its cap. At level zero both take the same 2 px rectangle, and the cap,
  // drawn second, leaves only white to be seen.
  for (int i = 0; i < VIZ_BARS; ++i) {
    const CanvasItem& bar = items[2 * i];
    const CanvasItem& cap = items[2 * i + 1];
    EXPECT_EQ(bar.kind, Kind::Rect);
    // 23 px wide at a pitch of 25 px, standing on the bottom edge
    EXPECT_EQ(bar.points, (std::vector<QPointF>{{i * 25.0 + 1, 34}, {i * 25.0 + 24, 36}}));
    EXPECT_EQ(bar.fill, viz_band(i).color);
    EXPECT_TRUE(bar.outline.isEmpty());
    EXPECT_EQ(cap.points, (std::vector<QPointF>{{i * 25.0 + 1, 34}, {i * 25.0 + 24, 36}}));
    EXPECT_EQ(cap.fill, "white");
    EXPECT_TRUE(cap.outline.isEmpty());
  }
}

TEST(VizGeometry, BarHeights) {
  VizLevels h{};
  h[0] = 1.0;   // full usable height: 32 of 36
  h[1] = 0.5;   // 16
  h[2] = 0.05;  // 1.6: the 2-px minimum
  h[3] = 0.55;  // 17.6: 17
  const auto items = viz_items({700, 36}, h);
  // Even indices are the bars and odd ones their caps. A bar's top is the strip height less the
  // bar height: 36 − 32 = 4, 36 − 16 = 20, 36 − 2 = 34 and 36 − 17 = 19.
  EXPECT_EQ(items[0].points[0].y(), 4);
  EXPECT_EQ(items[1].points, (std::vector<QPointF>{{1, 4}, {24, 6}}));
  EXPECT_EQ(items[2].points[0].y(), 20);
  EXPECT_EQ(items[4].points[0].y(), 34);
  EXPECT_EQ(items[6].points[0].y(), 19);

  // A reported 0 × 0 stands for 380 × 55.
  const auto unsized = viz_items({0, 0}, h);
  EXPECT_EQ(unsized[0].points[0], QPointF(1, 4));
  EXPECT_EQ(unsized[0].points[1].y(), 55);
  // 28 bars share 380 px, a pitch of about 13.57 that is not rounded, and each bar keeps 1 px free
  // on either side.
  EXPECT_NEAR(unsized[2].points[0].x(), 380.0 / 28 + 1, 1e-9);
  EXPECT_NEAR(unsized[0].points[1].x(), 380.0 / 28 - 1, 1e-9);
}

TEST(VizGeometry, EaseCovers22PercentOfTheGap) {
  VizLevels h{}, t{};
  t.fill(1.0);
  t[1] = 0.0;
  h[1] = 0.5;
  viz_ease(h, t);
  EXPECT_DOUBLE_EQ(h[0], 0.22);
  // The same share applies on the way down: the gap from 0.5 to 0 closes by 0.11 and leaves 0.39.
  EXPECT_DOUBLE_EQ(h[1], 0.5 - 0.5 * 0.22);
  // Starts at 1 because one step has already been made, so ten are done in all. Each leaves 0.78
  // of the gap, and 0.78 to the tenth power is about 0.083.
  for (int k = 1; k < 10; ++k) viz_ease(h, t);
  EXPECT_NEAR(h[0], 1 - std::pow(0.78, 10), 1e-12);  // about 92 % after 280 ms
  EXPECT_GT(h[0], 0.91);
}
