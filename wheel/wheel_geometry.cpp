/*
 * Computes the wheel's drawing and its spin from plain values, keeping no state between calls. A
 * redraw first derives the sizes from the canvas, then stacks glow rings, wedges with labels, hub
 * and pointer, later items covering earlier ones. Wedge i starts at angle + i * step degrees, and
 * the result lookup inverts that same rule, so the two must change together.
 */
#include "wheel/wheel_geometry.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/colors.h"
#include "app/palette.h"

using namespace pal;

namespace {
constexpr int HUB_RADIUS = 42;
constexpr double DEG = std::numbers::pi / 180.0;

CanvasItem circle(int cx, int cy, double r, const QString& fill, const QString& outline, double width) {
  CanvasItem it;
  it.kind = CanvasItem::Kind::Oval;
  it.points = {{cx - r, cy - r}, {cx + r, cy + r}};
  it.fill = fill;
  it.outline = outline;
  it.width = width;
  return it;
}

CanvasItem pie(int cx, int cy, double r, double start, double extent, const QString& fill,
               const QString& outline, double width) {
  CanvasItem it = circle(cx, cy, r, fill, outline, width);
  it.kind = CanvasItem::Kind::Arc;
  it.start = start;
  it.extent = extent;
  return it;
}

CanvasItem text(double x, double y, const QString& s, const QFont& font, const QString& fill, double angle) {
  CanvasItem it;
  it.kind = CanvasItem::Kind::Text;
  it.points = {{x, y}};
  it.text = s;
  it.font = font;
  it.fill = fill;
  it.angle = angle;
  return it;
}
}  // namespace

WheelLayout wheel_layout(QSize size) {
  WheelLayout l;
  l.width = size.width() != 0 ? size.width() : 700;
  l.height = size.height() != 0 ? size.height() : 660;
  l.cx = l.width / 2;
  l.cy = l.height / 2;
  // The 28 pixels hold the glow: its outermost ring lies at most 6 + 5 + 15 = 26 beyond the
  // radius.
  l.radius = std::min(l.cx, l.cy) - 28;
  l.inner_radius = int(std::trunc(0.82 * l.radius));
  l.font_size = std::clamp(int(std::trunc(l.radius / 22.0)), 9, 13);
  // At 750 × 660 the radius is 302 and the font size 13, so 205.36 / 8.06 gives 25 characters.
  l.max_label = std::max(8, int(std::trunc(0.68 * l.radius / (l.font_size * 0.62))));
  return l;
}

double wheel_mod(double x, double m) {
  double r = std::fmod(x, m);
  // fmod keeps the sign of x, so -30 mod 360 becomes 330. A tiny negative x can round up to m
  // itself, which the next line turns into 0.
  if (r < 0) r += m;
  return r >= m ? 0.0 : r;
}

QString wheel_label(const QString& title, int max_chars) {
  // UTF-16 length bounds the character count from above, so short titles
  // need no counting.
  if (title.size() <= max_chars) return title;
  // Counting code points makes an emoji one character and keeps the cut from splitting a surrogate
  // pair.
  const QList<uint> chars = title.toUcs4();
  if (chars.size() <= max_chars) return title;
  const int keep = std::max(0, max_chars - 1);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), keep) + u'.';
}

double wheel_label_rotation(double mid) {
  double ta = wheel_mod(mid, 360.0);
  // Labels on the left half get a half turn: a middle at 120 degrees is written at 300.
  if (ta > 90.0 && ta < 270.0) ta = wheel_mod(ta + 180.0, 360.0);
  return ta;
}

int wheel_glow_radius(int radius, double glow) { return radius + 6 + int(std::trunc(5.0 * std::sin(glow))); }

QString wheel_hub_color(int r) {
  int ar = 0, ag = 0, ab = 0, pr = 0, pg = 0, pb = 0;
  parse_hex_color(ACCENT, ar, ag, ab);
  parse_hex_color(PURPLE, pr, pg, pb);
  // k is 1 at the hub's edge, pure ACCENT, and about 0.05 at radius 2, almost PURPLE.
  const double k = double(r) / HUB_RADIUS;
  auto mix = [k](int a, int p) { return int(std::trunc(a * k + p * (1.0 - k))); };
  return QString::asprintf("#%02x%02x%02x", mix(ar, pr), mix(ag, pg), mix(ab, pb));
}

double wheel_next_glow(double glow) { return wheel_mod(glow + 0.07, 2.0 * std::numbers::pi); }

std::vector<CanvasItem> wheel_items(QSize size, double angle, double glow, const std::vector<Song>& songs) {
  const WheelLayout l = wheel_layout(size);
  const int cx = l.cx, cy = l.cy, R = l.radius;
  std::vector<CanvasItem> out;
  // With twelve songs: 5 rings, 48 wedge items, the rim, 11 hub discs, the hub's edge, the emoji
  // and the pointer.
  out.reserve(68);

  const int gr = wheel_glow_radius(R, glow);
  for (int i = 5; i >= 1; --i) out.push_back(circle(cx, cy, gr + 3 * i, {}, ACCENT, 1));

  const int n = std::min<int>(int(songs.size()), WHEEL_MAX_SONGS);
  // Without songs only the glow rings are drawn, and the division below is never reached with 0.
  if (n == 0) return out;

  const double step = 360.0 / n;
  // The label length rule counts on characters about 0.62 of the size wide:
  // the size is in pixels, so the longest labels fit between hub and rim.
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(l.font_size);
  font.setBold(true);
  const QString white = QStringLiteral("white"), shadow = QStringLiteral("#111111"),
                edge = QStringLiteral("#ffffff");
  for (int i = 0; i < n; ++i) {
    const double a0 = angle + i * step;
    const QString c = WHEEL_COLORS[i % 12];
    const QString light = lighten(c, 35);
    out.push_back(pie(cx, cy, R, a0, step - 1, c, edge, 2));
    // With twelve songs the outer wedge spans 29 degrees and the inner one runs from 2 to 26,
    // leaving a darker border.
    out.push_back(pie(cx, cy, l.inner_radius, a0 + 2, step - 6, light, {}, 1));
    const QString label = wheel_label(songs[i].title, l.max_label);
    const double mid = a0 + step / 2;
    const double tx = cx + 0.54 * R * std::cos(mid * DEG);
    // Canvas y grows downwards, so the sine is subtracted to make angles run counterclockwise.
    const double ty = cy - 0.54 * R * std::sin(mid * DEG);
    const double ta = wheel_label_rotation(mid);
    out.push_back(text(tx + 1, ty + 1, label, font, shadow, ta));
    out.push_back(text(tx, ty, label, font, white, ta));
  }

  out.push_back(circle(cx, cy, R + 2, {}, GOLD, 3));
  // The discs shrink from 42 to 2, each covering the middle of the last, which forms the gradient.
  for (int r = HUB_RADIUS; r >= 2; r -= 4) out.push_back(circle(cx, cy, r, wheel_hub_color(r), {}, 1));
  out.push_back(circle(cx, cy, HUB_RADIUS, {}, GOLD, 2));
  out.push_back(text(cx, cy, QStringLiteral("🎤"), QFont("Arial", 22), QStringLiteral("black"), 0));

  const int ax = cx + R + 10;
  CanvasItem ptr;
  ptr.kind = CanvasItem::Kind::Polygon;
  ptr.points = {QPointF(ax, cy), QPointF(ax + 30, cy - 14), QPointF(ax + 30, cy + 14)};
  ptr.fill = GOLD;
  ptr.outline = QStringLiteral("white");
  ptr.width = 2;
  out.push_back(std::move(ptr));
  return out;
}

double wheel_spin_step(int total, double done, double speed) {
  // A start speed of 20 falls to 11.2 halfway and towards 2.4 at the end. The floor of 0.6 keeps
  // slow spins advancing, so that done reaches total.
  return std::max(speed * (1.0 - (done / total) * 0.88), 0.6);
}

int wheel_result_index(double angle, int n) {
  if (n <= 0) return -1;
  // At angle 100 with twelve songs, 260 / 30 gives index 8, whose wedge runs from 340 to 370
  // degrees and so covers the pointer.
  const double norm = wheel_mod(-angle, 360.0);
  return int(std::trunc(norm / (360.0 / n))) % n;
}
