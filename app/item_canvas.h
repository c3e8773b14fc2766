#pragma once
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/canvas_item.h"

// A widget that paints an ordered list of items. Pages build their drawings
// out of items and tests read the item list instead of pixels.
class ItemCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit ItemCanvas(QWidget* parent = nullptr);

  void set_background(const QString& color);
  QString background() const { return background_; }

  int create_rect(double x0, double y0, double x1, double y1, const ItemStyle& s = {});
  int create_oval(double x0, double y0, double x1, double y1, const ItemStyle& s = {});
  // A pie slice of the oval in the bounding box.
  int create_arc(double x0, double y0, double x1, double y1, double start, double extent,
                 const ItemStyle& s = {});
  int create_polygon(const std::vector<QPointF>& pts, const ItemStyle& s = {});
  int create_line(const std::vector<QPointF>& pts, const ItemStyle& s = {});
  int create_text(double x, double y, const QString& text, const TextStyle& s = {});
  // Replaces every item at once, with new ids, unless the drawing is the
  // same: then nothing changes and nothing is repainted, so an animation
  // that stands still costs no paint.
  void set_items(std::vector<CanvasItem> items);

  // While on, rotated labels are turned with nearest-pixel sampling: about
  // twice as fast and a little rougher, for frames of a fast animation that
  // are replaced before the eye can tell. Repaints when it changes.
  void set_fast_rotation(bool on);
  bool fast_rotation() const { return fast_rotation_; }

  void delete_all();
  void delete_tag(const QString& tag);
  // Changes the fill of every item with the tag (icon recolouring).
  void set_fill_for_tag(const QString& tag, const QString& color);
  void set_outline_for_tag(const QString& tag, const QString& color);

  const std::vector<CanvasItem>& items() const { return items_; }
  std::vector<const CanvasItem*> with_tag(const QString& tag) const;

  // Paints the items onto any device; the widget uses it, benchmarks too.
  void render_items(QPainter& p);

  // Called on resize, press, release, motion, double click, enter and leave.
  std::function<void(QSize)> on_resize;
  std::function<void(QMouseEvent*)> on_press;
  std::function<void(QMouseEvent*)> on_release;
  std::function<void(QMouseEvent*)> on_motion;
  std::function<void(QMouseEvent*)> on_double_click;
  std::function<void()> on_enter;
  std::function<void()> on_leave;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  int add(CanvasItem item);
  int take_id();
  // Text straight or turned, through the caches below.
  void paint_text(QPainter& p, const CanvasItem& it);
  const QStaticText& static_text(const CanvasItem& item);
  // A label's picture, cropped to its ink, and where its top-left corner
  // lies from the top-left of the label's text box.
  struct TextPicture {
    QImage image;
    QPointF origin;
  };
  const TextPicture& text_picture(const CanvasItem& item, const QColor& color, double dpr);

  QString background_;
  std::vector<CanvasItem> items_;
  int next_id_ = 1;
  // Laying out text is the costly part of a frame; layouts are kept across
  // redraws, keyed by font and text.
  QHash<QString, QStaticText> text_cache_;
  // Rotated labels are drawn as turned pictures of themselves, kept likewise.
  QHash<QString, TextPicture> picture_cache_;
  bool fast_rotation_ = false;
};
