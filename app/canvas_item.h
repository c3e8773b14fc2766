#pragma once
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

// One drawing item of an ItemCanvas. Coordinates are in widget pixels.
// Angles are in degrees, counter-clockwise positive from 3 o'clock, with
// the screen's y axis pointing down. Widget-free, so geometry code can build
// item lists that tests read without a window.
struct CanvasItem {
  enum class Kind { Rect, Oval, Arc, Polygon, Line, Text };
  enum class Anchor { Center, N, S, E, W, NE, NW, SE, SW };

  int id = 0;
  Kind kind = Kind::Rect;
  std::vector<QPointF> points;  // Rect/Oval/Arc: two bounding corners; Polygon/Line: vertices; Text: anchor
  QString fill;                 // empty: no fill
  double fill_opacity = 1.0;    // < 1 for the see-through white fills
  QString outline;              // empty: no outline
  double width = 1.0;           // outline or line width
  double start = 0.0;           // Arc: start angle
  double extent = 0.0;          // Arc: extent
  QString text;
  QFont font;
  double angle = 0.0;  // Text: rotation about the anchor point
  Anchor anchor = Anchor::Center;
  QStringList tags;

  bool has_tag(const QString& tag) const { return tags.contains(tag); }
  // Same drawing, whatever the ids.
  bool same_drawing(const CanvasItem& o) const {
    return kind == o.kind && points == o.points && fill == o.fill && fill_opacity == o.fill_opacity &&
           outline == o.outline && width == o.width && start == o.start && extent == o.extent &&
           text == o.text && font == o.font && angle == o.angle && anchor == o.anchor && tags == o.tags;
  }
};

// Style fields for the create_* calls, filled with designated initializers.
struct ItemStyle {
  QString fill;
  QString outline;
  double width = 1.0;
  double fill_opacity = 1.0;
  QStringList tags;
};

struct TextStyle {
  QFont font;
  QString fill = "black";
  double angle = 0.0;
  CanvasItem::Anchor anchor = CanvasItem::Anchor::Center;
  QStringList tags;
};
