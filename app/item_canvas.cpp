/*
 * Keeps a list of drawing items and paints them in list order, so later items cover earlier ones.
 * The create functions and set_items fill the list, the tag functions edit or thin it, and each
 * change asks Qt for a repaint. Painting turns an item's colours into a brush and a pen, then
 * picks a route by kind, with cheaper routes for circle slices and rotated labels. Text passes
 * through two caches, one of layouts and one of ready pictures, which outlive the items. Mouse,
 * hover and resize events go to optional handlers set by the owner.
 */
#include "app/item_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

// paintEvent may leave parts of the widget unpainted, so Qt must not assume that it covers every
// pixel.
ItemCanvas::ItemCanvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

void ItemCanvas::set_background(const QString& color) {
  background_ = color;
  update();
}

// Common end of the create functions: numbers the item and appends it, which puts it on top of the
// drawing. The returned id is the one stored in the list.
int ItemCanvas::add(CanvasItem item) {
  item.id = take_id();
  items_.push_back(std::move(item));
  update();
  return items_.back().id;
}

static CanvasItem shape(CanvasItem::Kind kind, std::vector<QPointF> pts, const ItemStyle& s) {
  CanvasItem it;
  it.kind = kind;
  it.points = std::move(pts);
  it.fill = s.fill;
  it.outline = s.outline;
  it.width = s.width;
  it.fill_opacity = s.fill_opacity;
  it.tags = s.tags;
  return it;
}

int ItemCanvas::create_rect(double x0, double y0, double x1, double y1, const ItemStyle& s) {
  return add(shape(CanvasItem::Kind::Rect, {{x0, y0}, {x1, y1}}, s));
}

int ItemCanvas::create_oval(double x0, double y0, double x1, double y1, const ItemStyle& s) {
  return add(shape(CanvasItem::Kind::Oval, {{x0, y0}, {x1, y1}}, s));
}

// Angles are in degrees, as paint_arc multiplies them by 16 for Qt: 0 is at three o'clock and
// positive values run counter-clockwise.
int ItemCanvas::create_arc(double x0, double y0, double x1, double y1, double start, double extent,
                           const ItemStyle& s) {
  CanvasItem it = shape(CanvasItem::Kind::Arc, {{x0, y0}, {x1, y1}}, s);
  it.start = start;
  it.extent = extent;
  return add(std::move(it));
}

int ItemCanvas::create_polygon(const std::vector<QPointF>& pts, const ItemStyle& s) {
  return add(shape(CanvasItem::Kind::Polygon, pts, s));
}

int ItemCanvas::create_line(const std::vector<QPointF>& pts, const ItemStyle& s) {
  return add(shape(CanvasItem::Kind::Line, pts, s));
}

int ItemCanvas::create_text(double x, double y, const QString& text, const TextStyle& s) {
  CanvasItem it;
  it.kind = CanvasItem::Kind::Text;
  it.points = {{x, y}};
  it.text = text;
  it.font = s.font;
  it.fill = s.fill;
  it.angle = s.angle;
  it.anchor = s.anchor;
  it.tags = s.tags;
  return add(std::move(it));
}

// The comparison covers the lengths as well as the items, so a longer list with the same beginning
// counts as a change. Ids set by the caller are overwritten.
void ItemCanvas::set_items(std::vector<CanvasItem> items) {
  const bool same = std::equal(items.begin(), items.end(), items_.begin(), items_.end(),
                               [](const CanvasItem& a, const CanvasItem& b) { return a.same_drawing(b); });
  if (same) return;  // the items and their ids stay
  for (auto& it : items) it.id = take_id();
  items_ = std::move(items);
  update();
}

int ItemCanvas::take_id() {
  // Animations run for days: wrap rather than overflow.
  const int id = next_id_;
  // After 2147483647 comes 1, so an id is never zero or negative.
  next_id_ = next_id_ == std::numeric_limits<int>::max() ? 1 : next_id_ + 1;
  return id;
}

void ItemCanvas::set_fast_rotation(bool on) {
  if (on == fast_rotation_) return;
  fast_rotation_ = on;
  update();
}

void ItemCanvas::delete_all() {
  items_.clear();
  update();
}

void ItemCanvas::delete_tag(const QString& tag) {
  items_.erase(
      std::remove_if(items_.begin(), items_.end(), [&](const CanvasItem& it) { return it.has_tag(tag); }),
      items_.end());
  update();
}

void ItemCanvas::set_fill_for_tag(const QString& tag, const QString& color) {
  for (auto& it : items_)
    if (it.has_tag(tag)) it.fill = color;
  update();
}

void ItemCanvas::set_outline_for_tag(const QString& tag, const QString& color) {
  for (auto& it : items_)
    if (it.has_tag(tag)) it.outline = color;
  update();
}

// The pointers lead into items_ itself: adding, deleting or replacing items can leave them
// dangling, so use them before the next change.
std::vector<const CanvasItem*> ItemCanvas::with_tag(const QString& tag) const {
  std::vector<const CanvasItem*> out;
  for (const auto& it : items_)
    if (it.has_tag(tag)) out.push_back(&it);
  return out;
}

// Returns the cached layout of the item's text, making it on first use. The reference points into
// the hash and holds only until another text is inserted or the cache is emptied.
const QStaticText& ItemCanvas::static_text(const CanvasItem& item) {
  // The control character keeps the font key and the text apart, so two different pairs do not run
  // together into one key.
  const QString key = item.font.key() + QChar(0x1f) + item.text;
  auto it = text_cache_.find(key);
  if (it == text_cache_.end()) {
    // The cache is emptied whole rather than entry by entry; texts still in use are simply laid
    // out again when next painted.
    if (text_cache_.size() > 1024) text_cache_.clear();
    QStaticText st(item.text);
    // Without this Qt would guess the format, and a title that looks like markup would be rendered
    // as rich text.
    st.setTextFormat(Qt::PlainText);
    // Lays the text out in the item's font now, since the size read later for anchoring would
    // otherwise be that of the default font.
    st.prepare(QTransform(), item.font);
    it = text_cache_.insert(key, st);
  }
  return it.value();
}

// Step from the anchor point to the top-left corner of the text box. For a box of 100 x 20, SW
// gives (0, -20): the text stands above and to the right of its point.
static QPointF anchor_offset(CanvasItem::Anchor a, QSizeF size) {
  const double w = size.width(), h = size.height();
  switch (a) {
    case CanvasItem::Anchor::Center:
      return {-w / 2, -h / 2};
    case CanvasItem::Anchor::N:
      return {-w / 2, 0};
    case CanvasItem::Anchor::S:
      return {-w / 2, -h};
    case CanvasItem::Anchor::E:
      return {-w, -h / 2};
    case CanvasItem::Anchor::W:
      return {0, -h / 2};
    case CanvasItem::Anchor::NE:
      return {-w, 0};
    case CanvasItem::Anchor::NW:
      return {0, 0};
    case CanvasItem::Anchor::SE:
      return {-w, -h};
    case CanvasItem::Anchor::SW:
      return {0, -h};
  }
  return {};
}

// A fill under an opaque outline at least 1.5 px wide has its edge hidden
// by the outline, so it can skip antialiasing, which on large shapes costs
// ten times the fill itself.
static bool outline_hides_edge(const QPen& pen) {
  return pen.style() != Qt::NoPen && pen.widthF() >= 1.5 && pen.color().alpha() == 255;
}

// Draws a shape in one pass, or fill and outline separately when the fill can skip antialiasing.
// `draw` may run twice, so it must only issue the shape and leave pen and brush alone.
// Antialiasing is switched back on because the items that follow count on it.
template <class Draw>
static void fill_and_outline(QPainter& p, const QBrush& brush, const QPen& pen, Draw draw) {
  if (brush.style() != Qt::NoBrush && outline_hides_edge(pen)) {
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.setRenderHint(QPainter::Antialiasing, false);
    draw();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    draw();
    return;
  }
  p.setBrush(brush);
  p.setPen(pen);
  draw();
}

// The outline of a pie slice of a circle: the two radii as lines and the
// arc. Qt's general stroker on the closed pie path is several times slower.
static void outline_circle_pie(QPainter& p, const QRectF& box, int start16, int extent16, const QPen& pen) {
  const QPointF c = box.center();
  const double r = box.width() / 2;
  // Point on the circle for an angle in sixteenths of a degree. Screen y grows downwards, hence
  // the minus: 1440 is 90 degrees and gives the top of the circle.
  auto rim = [&](int a16) {
    const double a = a16 / 16.0 * M_PI / 180.0;
    return QPointF(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
  };
  QPen radius_pen = pen;
  radius_pen.setCapStyle(Qt::SquareCap);  // fills the corners as the mitre would
  p.setBrush(Qt::NoBrush);
  p.setPen(radius_pen);
  const QLineF radii[2] = {{c, rim(start16)}, {c, rim(start16 + extent16)}};
  p.drawLines(radii, 2);
  p.drawArc(box, start16, extent16);
}

// An opaque slice of a circle narrower than a half: filled without
// antialiasing half a pixel inside its edge, then edged with an antialiased
// hairline along that inner line, which shades the edge pixels about as an
// antialiased fill would, at a fraction of the cost on large slices. False
// for the shapes this does not suit.
static bool fill_circle_pie(QPainter& p, const QRectF& box, int start16, int extent16, const QColor& color) {
  constexpr double INSET = 0.5;
  double start = start16 / 16.0, extent = extent16 / 16.0;
  // Turns a clockwise slice into the same slice counter-clockwise: start 90 with extent -30
  // becomes start 60 with extent 30.
  if (extent < 0) start += extent, extent = -extent;
  const double r = box.width() / 2 - INSET;
  // From 180 degrees on, the polygon would no longer be convex, which drawConvexPolygon requires.
  if (extent <= 0 || extent >= 180 || r < 8) return false;
  const double rad = M_PI / 180.0;
  const QPointF c = box.center();
  auto at = [&](double deg, double dist) {
    return QPointF(c.x() + dist * std::cos(deg * rad), c.y() - dist * std::sin(deg * rad));
  };
  // For a 60 degree slice this is 0.5 / sin(30°), so the tip moves 1 px from the centre along the
  // bisector. The narrower the slice, the further it moves.
  const double apex = INSET / std::sin(extent / 2 * rad);  // where the edges moved inwards meet
  const double delta = std::asin(INSET / r) / rad;         // the edges' ends on the inner circle
  const double arc = extent - 2 * delta;
  // A very thin slice has nothing left after the inset; the caller then draws it the general way.
  if (apex >= r || arc <= 0) return false;
  // Chords of at most about 3 px pass for a curve: with r = 100 and an arc of 59.4 degrees, 103.7
  // / 3 rounds up to 35 steps.
  const int steps = std::max(2, int(std::ceil(arc * rad * r / 3.0)));
  QPolygonF poly;
  poly.reserve(steps + 2);
  poly << at(start + extent / 2, apex);
  for (int i = 0; i <= steps; ++i) poly << at(start + delta + arc * i / steps, r);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawConvexPolygon(poly);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen hairline(color, 1);
  // Keeps the line one device pixel wide whatever the painter's scale.
  hairline.setCosmetic(true);
  p.setPen(hairline);
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(poly);
  return true;
}

// Smallest rectangle holding every pixel that is not fully transparent.
static QRect ink_rect(const QImage& img) {
  // The bounds start inside out, so the first inked pixel sets all four, and right stays -1 if
  // there is none.
  int left = img.width(), right = -1, top = img.height(), bottom = -1;
  for (int y = 0; y < img.height(); ++y) {
    // Reads four bytes per pixel, so the image must be in a 32-bit format, as text_picture's is.
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(row[x]) != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Returns the label drawn upright, ready to be turned. Colour and pixel ratio are baked into the
// pixels, so both belong to the key, whereas the angle does not: a spinning label reuses one
// picture. The reference holds until the next insertion.
const ItemCanvas::TextPicture& ItemCanvas::text_picture(const CanvasItem& item, const QColor& color,
                                                        double dpr) {
  const QString key = item.font.key() + QChar(0x1f) + color.name(QColor::HexArgb) + QChar(0x1f) +
                      QString::number(dpr) + QChar(0x1f) + item.text;
  auto it = picture_cache_.find(key);
  if (it == picture_cache_.end()) {
    if (picture_cache_.size() > 512) picture_cache_.clear();
    constexpr int PAD = 2;  // room for glyphs reaching out of their box
    const QStaticText& st = static_text(item);
    // Size in logical pixels: a text box of 50.3 x 12 gives 55 x 16, and at a ratio of 2 the image
    // has 110 x 32 pixels.
    const QSize size(int(std::ceil(st.size().width())) + 2 * PAD,
                     int(std::ceil(st.size().height())) + 2 * PAD);
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter ip(&img);
    ip.scale(dpr, dpr);
    ip.setRenderHint(QPainter::TextAntialiasing, true);
    ip.setFont(item.font);
    ip.setPen(color);
    ip.drawStaticText(QPointF(PAD, PAD), st);
    ip.end();
    // Turning costs by the pixel: keep the ink and a transparent pixel
    // around it, so the turned edges fade out smoothly.
    const QRect ink = ink_rect(img).adjusted(-1, -1, 1, 1).intersected(img.rect());
    TextPicture pic;
    pic.image = ink.isEmpty() ? QImage() : img.copy(ink);
    pic.image.setDevicePixelRatio(dpr);
    // Back from image pixels to logical ones, less the padding: at a ratio of 2, ink starting at
    // pixel 10 lies 10 / 2 - 2 = 3 from the text box's left side.
    pic.origin = QPointF(ink.x() / dpr - PAD, ink.y() / dpr - PAD);
    it = picture_cache_.insert(key, pic);
  }
  return it.value();
}

// Device rows of a smooth-turned label drawn at once; Qt threads a fill of
// 96 rows or more.
static constexpr int SMOOTH_BAND = 48;

// Picks the cheapest way to draw a slice. An outlined circle slice gets its fill and its edge
// separately; an opaque one without outline tries fill_circle_pie; ovals, full turns and what that
// function refuses go through Qt's pie.
static void paint_arc(QPainter& p, const CanvasItem& it, const QBrush& brush, const QPen& pen) {
  const QRectF r = QRectF(it.points[0], it.points[1]).normalized();
  const int start16 = qRound(it.start * 16), extent16 = qRound(it.extent * 16);
  const bool circle = r.width() == r.height() && std::abs(extent16) < 360 * 16;
  if (circle && pen.style() != Qt::NoPen) {
    if (brush.style() != Qt::NoBrush) {
      p.setRenderHint(QPainter::Antialiasing, !outline_hides_edge(pen));
      p.setPen(Qt::NoPen);
      p.setBrush(brush);
      p.drawPie(r, start16, extent16);
      p.setRenderHint(QPainter::Antialiasing, true);
    }
    outline_circle_pie(p, r, start16, extent16, pen);
  } else {
    // The fill and its hairline overlap, which would show as a darker rim in a translucent colour,
    // so only opaque fills qualify.
    const bool done = circle && brush.style() != Qt::NoBrush && brush.color().alpha() == 255 &&
                      fill_circle_pie(p, r, start16, extent16, brush.color());
    if (!done) fill_and_outline(p, brush, pen, [&] { p.drawPie(r, start16, extent16); });
  }
}

void ItemCanvas::paint_text(QPainter& p, const CanvasItem& it) {
  if (it.text.isEmpty()) return;
  // This reference stays valid through text_picture below, which looks up the same key and so
  // inserts no new layout.
  const QStaticText& st = static_text(it);
  const QColor color(it.fill.isEmpty() ? QStringLiteral("black") : it.fill);
  const QPointF off = anchor_offset(it.anchor, st.size());
  if (it.angle == 0.0) {
    p.setFont(it.font);
    p.setPen(color);
    p.drawStaticText(it.points[0] + off, st);
  } else {
    // Rotated glyphs miss the glyph cache at every new angle; turning
    // a picture of the label is several times cheaper.
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const TextPicture& pic = text_picture(it, color, dpr);
    if (pic.image.isNull()) return;
    // The hints, clip and transform changed below must not reach the next item; restore puts them
    // back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);  // the picture's edge is transparent
    p.setRenderHint(QPainter::SmoothPixmapTransform, !fast_rotation_);
    const QTransform world = p.worldTransform();
    // Factors apply from left to right: the picture turns about its anchor point at the origin,
    // moves to the item's position, then follows the painter's own transform.
    const QTransform turn = QTransform().rotate(-it.angle) *  // counter-clockwise on screen
                            QTransform::fromTranslate(it.points[0].x(), it.points[0].y()) * world;
    const QRectF src(off + pic.origin, pic.image.deviceIndependentSize());
    const QRect box = turn.mapRect(src).toAlignedRect();
    // Each band replaces the clip, so a painter that already has one takes the plain route, as do
    // fractional pixel ratios and scaled or turned painters.
    if (!fast_rotation_ && !p.hasClipping() && dpr == std::round(dpr) &&
        world.type() <= QTransform::TxTranslate && box.height() * dpr > SMOOTH_BAND) {
      // Qt hands the rows of a tall smooth-turned picture to its thread
      // pool, and waking those threads costs more than the sampling:
      // bands this short stay on this thread, with the same pixels.
      const int band = std::max(1, int(SMOOTH_BAND / dpr));
      // At a ratio of 1, a box 100 rows high takes three passes, starting at rows 0, 48 and 96
      // from its top. At a ratio of 2 a band is 24 logical rows, again 48 device rows.
      for (int y = box.top(); y <= box.bottom(); y += band) {
        p.setWorldTransform(world);
        p.setClipRect(QRect(box.left() - 1, y, box.width() + 2, band), Qt::ReplaceClip);
        p.setWorldTransform(turn);
        p.drawImage(src.topLeft(), pic.image);
      }
    } else {
      p.setWorldTransform(turn);
      p.drawImage(src.topLeft(), pic.image);
    }
    p.restore();
  }
}

void ItemCanvas::render_items(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  for (const CanvasItem& it : items_) {
    QBrush brush = Qt::NoBrush;
    if (!it.fill.isEmpty() && it.kind != CanvasItem::Kind::Text) {
      QColor c(it.fill);
      // This replaces any alpha in the colour string, so a shape's transparency comes from
      // fill_opacity alone. Text skips this step and keeps the alpha of its colour.
      c.setAlphaF(std::clamp(it.fill_opacity, 0.0, 1.0));
      brush = QBrush(c);
    }
    QPen pen = Qt::NoPen;
    // An outline needs both a colour and a positive width; otherwise the shape has no edge line.
    if (!it.outline.isEmpty() && it.width > 0) {
      pen = QPen(QColor(it.outline), it.width);
      pen.setJoinStyle(Qt::MiterJoin);
    }
    switch (it.kind) {
      case CanvasItem::Kind::Rect: {
        const QRectF r = QRectF(it.points[0], it.points[1]).normalized();
        fill_and_outline(p, brush, pen, [&] { p.drawRect(r); });
        break;
      }
      case CanvasItem::Kind::Oval: {
        const QRectF r = QRectF(it.points[0], it.points[1]).normalized();
        fill_and_outline(p, brush, pen, [&] { p.drawEllipse(r); });
        break;
      }
      case CanvasItem::Kind::Arc:
        paint_arc(p, it, brush, pen);
        break;
      case CanvasItem::Kind::Polygon:
        fill_and_outline(p, brush, pen, [&] { p.drawPolygon(it.points.data(), int(it.points.size())); });
        break;
      case CanvasItem::Kind::Line: {
        // A line takes its colour from fill and falls back on outline; fill_opacity plays no part
        // here.
        QPen lp(QColor(it.fill.isEmpty() ? it.outline : it.fill), it.width);
        lp.setCapStyle(Qt::FlatCap);
        p.setPen(lp);
        p.drawPolyline(it.points.data(), int(it.points.size()));
        break;
      }
      case CanvasItem::Kind::Text:
        paint_text(p, it);
        break;
    }
  }
}

void ItemCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // With no background set, what lies behind the widget shows through.
  if (!background_.isEmpty()) p.fillRect(rect(), QColor(background_));
  render_items(p);
}

void ItemCanvas::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (on_resize) on_resize(size());
}
// The mouse handlers do not call the base class, which would ignore the event and pass it on to
// the parent; a press on the canvas stops here even with no handler set.
void ItemCanvas::mousePressEvent(QMouseEvent* e) {
  if (on_press) on_press(e);
}
void ItemCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (on_release) on_release(e);
}
void ItemCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (on_motion) on_motion(e);
}
// Qt reports the second press of a quick pair as a double click instead of a press. Handing it to
// on_press lets fast clicking count every press.
void ItemCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  if (on_double_click)
    on_double_click(e);
  else if (on_press)
    on_press(e);
}
void ItemCanvas::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  if (on_enter) on_enter();
}
void ItemCanvas::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (on_leave) on_leave();
}
