/*
 * Builds the styled widgets and the dialog frame that pages share, with colours applied through
 * style sheets. The widget builders create their widget as a child of the given parent, which owns
 * it, and leave placing it in a layout to the caller. The dialog frame is itself put together from
 * the band and label builders.
 */
#include "app/widgets.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/palette.h"

using namespace pal;

QFont arial(int points, bool bold) {
  return QFont(QStringLiteral("Arial"), points, bold ? QFont::Bold : QFont::Normal);
}

QFont helvetica(int points, bool bold) {
  return QFont(QStringLiteral("Helvetica"), points, bold ? QFont::Bold : QFont::Normal);
}

QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QString& color) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  return l;
}

QString flat_button_style(const ButtonLook& look) {
  const QString fg_hover = look.fg_hover.isEmpty() ? look.fg : look.fg_hover;
  const QString bg_hover = look.bg_hover.isEmpty() ? look.bg : look.bg_hover;
  // One arg() call with all five strings fills the markers in a single pass, so a % sequence
  // inside a value is not replaced in turn.
  return QStringLiteral(
             "QPushButton { color: %1; background-color: %2; border: none; padding: %3; }"
             " QPushButton:hover { color: %4; background-color: %5; }")
      .arg(look.fg, look.bg, look.padding, fg_hover, bg_hover);
}

QPushButton* flat_button(const QString& text, QWidget* parent, const QFont& font, const ButtonLook& look) {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  b->setStyleSheet(flat_button_style(look));
  return b;
}

QSlider* level_slider(QWidget* parent, const QString& name, const SliderLook& look) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  slider->setRange(0, 100);
  slider->setFixedWidth(look.width);
  slider->setCursor(Qt::PointingHandCursor);
  // The negative margin lets the round handle overhang the 4-pixel groove.
  const int overhang = look.handle_px / 2 - 1;
  // The three colours fill %1 to %3 together; each later arg() takes the lowest marker left, so
  // width, overhang and radius must keep this order. A handle_px of 10 gives 10, 4 and 5.
  slider->setStyleSheet(QStringLiteral("QSlider { background: transparent; }"
                                       "QSlider::groove:horizontal { height: 4px; background: %1; }"
                                       "QSlider::sub-page:horizontal { background: %2; }"
                                       "QSlider::handle:horizontal { background: %3; width: %4px;"
                                       " margin: -%5px 0; border-radius: %6px; }")
                            .arg(BG_HOVER, look.fill, look.handle.isEmpty() ? look.fill : look.handle)
                            .arg(look.handle_px)
                            .arg(overhang)
                            .arg(look.handle_px / 2));
  return slider;
}

QFrame* rule(QWidget* parent, const QString& color, Qt::Orientation orientation) {
  auto* f = new QFrame(parent);
  // Only the thickness is fixed; the length is left to the layout.
  if (orientation == Qt::Horizontal)
    f->setFixedHeight(1);
  else
    f->setFixedWidth(1);
  f->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(color));
  return f;
}

QFrame* band(QWidget* parent, const QString& color, const QString& name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  // The name becomes an ID selector, so it must equal the object name set above and be a plain
  // identifier without spaces.
  f->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; }").arg(name, color));
  return f;
}

FramedDialog framed_dialog(QWidget* parent, const QString& name, const QString& title, QSize size,
                           const QString& heading, int heading_points) {
  auto* dlg = new QDialog(parent);
  return {dlg, frame_dialog(dlg, name, title, size, heading, heading_points)};
}

// `dlg` must not have a layout yet: Qt keeps the first one, and the returned column would not
// manage the dialog.
QVBoxLayout* frame_dialog(QDialog* dlg, const QString& name, const QString& title, QSize size,
                          const QString& heading, int heading_points) {
  dlg->setObjectName(name);
  // Closing destroys the dialog, so it has to come from new, and a raw pointer kept past that
  // point dangles.
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(title);
  dlg->setFixedSize(size);
  // Takes effect only when set before the dialog is shown.
  dlg->setWindowModality(Qt::ApplicationModal);
  dlg->setStyleSheet(QStringLiteral("QDialog#%1 { background-color: %2; }").arg(name, BG));
  auto* col = new QVBoxLayout(dlg);
  // Without margins or spacing the strip and the heading band reach the dialog's edges; content
  // added below has to bring its own.
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  QFrame* strip = band(dlg, PURPLE, QStringLiteral("dlg_strip"));
  strip->setFixedHeight(4);
  col->addWidget(strip);
  QFrame* head = band(dlg, BG_CARD, QStringLiteral("dlg_head"));
  auto* head_col = new QVBoxLayout(head);
  head_col->setContentsMargins(0, 14, 0, 14);
  QLabel* l = label(heading, head, arial(heading_points, true), GOLD);
  l->setObjectName(QStringLiteral("dlg_heading"));
  l->setAlignment(Qt::AlignCenter);
  head_col->addWidget(l);
  col->addWidget(head);
  return col;
}
