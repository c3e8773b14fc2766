#include "app/item_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ItemCanvas::ItemCanvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ItemCanvas::set_background(const QString& color) {
  background_ = color;
  update();
}

int ItemCanvas::add(CanvasItem item) {
  item.id = next_id_++;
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

void ItemCanvas::delete_all() {
  items_.clear();
  update();
}

void ItemCanvas::delete_tag(const QString& tag) {
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const CanvasItem& it) { return it.has_tag(tag); }),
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

std::vector<const CanvasItem*> ItemCanvas::with_tag(const QString& tag) const {
  std::vector<const CanvasItem*> out;
  for (const auto& it : items_)
    if (it.has_tag(tag)) out.push_back(&it);
  return out;
}

const QStaticText& ItemCanvas::static_text(const CanvasItem& item) {
  const QString key = item.font.key() + QChar(0x1f) + item.text;
  auto it = text_cache_.find(key);
  if (it == text_cache_.end()) {
    if (text_cache_.size() > 1024) text_cache_.clear();
    QStaticText st(item.text);
    st.setTextFormat(Qt::PlainText);
    st.prepare(QTransform(), item.font);
    it = text_cache_.insert(key, st);
  }
  return it.value();
}

static QPointF anchor_offset(CanvasItem::Anchor a, QSizeF size) {
  const double w = size.width(), h = size.height();
  switch (a) {
    case CanvasItem::Anchor::Center: return {-w / 2, -h / 2};
    case CanvasItem::Anchor::N: return {-w / 2, 0};
    case CanvasItem::Anchor::S: return {-w / 2, -h};
    case CanvasItem::Anchor::E: return {-w, -h / 2};
    case CanvasItem::Anchor::W: return {0, -h / 2};
    case CanvasItem::Anchor::NE: return {-w, 0};
    case CanvasItem::Anchor::NW: return {0, 0};
    case CanvasItem::Anchor::SE: return {-w, -h};
    case CanvasItem::Anchor::SW: return {0, -h};
  }
  return {};
}

void ItemCanvas::render_items(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  for (const CanvasItem& it : items_) {
    QBrush brush = Qt::NoBrush;
    if (!it.fill.isEmpty() && it.kind != CanvasItem::Kind::Text) {
      QColor c(it.fill);
      c.setAlphaF(std::clamp(it.fill_opacity, 0.0, 1.0));
      brush = QBrush(c);
    }
    QPen pen = Qt::NoPen;
    if (!it.outline.isEmpty() && it.width > 0) {
      pen = QPen(QColor(it.outline), it.width);
      pen.setJoinStyle(Qt::MiterJoin);
    }
    p.setBrush(brush);
    p.setPen(pen);
    switch (it.kind) {
      case CanvasItem::Kind::Rect:
        p.drawRect(QRectF(it.points[0], it.points[1]).normalized());
        break;
      case CanvasItem::Kind::Oval:
        p.drawEllipse(QRectF(it.points[0], it.points[1]).normalized());
        break;
      case CanvasItem::Kind::Arc:
        p.drawPie(QRectF(it.points[0], it.points[1]).normalized(), qRound(it.start * 16),
                  qRound(it.extent * 16));
        break;
      case CanvasItem::Kind::Polygon:
        p.drawPolygon(it.points.data(), int(it.points.size()));
        break;
      case CanvasItem::Kind::Line: {
        QPen lp(QColor(it.fill.isEmpty() ? it.outline : it.fill), it.width);
        lp.setCapStyle(Qt::FlatCap);
        p.setPen(lp);
        p.drawPolyline(it.points.data(), int(it.points.size()));
        break;
      }
      case CanvasItem::Kind::Text: {
        if (it.text.isEmpty()) break;
        const QStaticText& st = static_text(it);
        p.setFont(it.font);
        p.setPen(QColor(it.fill.isEmpty() ? QStringLiteral("black") : it.fill));
        const QPointF off = anchor_offset(it.anchor, st.size());
        if (it.angle == 0.0) {
          p.drawStaticText(it.points[0] + off, st);
        } else {
          p.save();
          p.translate(it.points[0]);
          p.rotate(-it.angle);  // counter-clockwise on screen
          p.drawStaticText(off, st);
          p.restore();
        }
        break;
      }
    }
  }
}

void ItemCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!background_.isEmpty()) p.fillRect(rect(), QColor(background_));
  render_items(p);
}

void ItemCanvas::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (on_resize) on_resize(size());
}
void ItemCanvas::mousePressEvent(QMouseEvent* e) {
  if (on_press) on_press(e);
}
void ItemCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (on_release) on_release(e);
}
void ItemCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (on_motion) on_motion(e);
}
void ItemCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  if (on_double_click) on_double_click(e);
  else if (on_press) on_press(e);
}
void ItemCanvas::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  if (on_enter) on_enter();
}
void ItemCanvas::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (on_leave) on_leave();
}
