#pragma once
// Small builders shared by the pages and dialogs: the "Arial" fonts of the
// window, plain coloured labels on whatever background their page has, and
// named frames filled with one colour.
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include "app/palette.h"

inline QFont arial(int points, bool bold = false) {
  return QFont(QStringLiteral("Arial"), points, bold ? QFont::Bold : QFont::Normal);
}

inline QLabel* label(const QString& text, QWidget* parent, const QFont& font, const char* color) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  return l;
}

// A frame filled with `color`; the name scopes the colour to the frame, so
// its children keep their own backgrounds.
inline QFrame* band(QWidget* parent, const char* color, const QString& name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; }").arg(name, color));
  return f;
}

// The program's modal dialogs share one frame: a `BG` window with a 4-pixel
// `PURPLE` strip along the top, then a `BG_CARD` band with the heading
// centred in `GOLD`. The dialog deletes itself when closed; its content goes
// into `col`, under the heading.
struct FramedDialog {
  QDialog* dlg;
  QVBoxLayout* col;
};

inline FramedDialog framed_dialog(QWidget* parent, const QString& name, const QString& title, QSize size,
                                  const QString& heading, int heading_points) {
  auto* dlg = new QDialog(parent);
  dlg->setObjectName(name);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(title);
  dlg->setFixedSize(size);
  dlg->setWindowModality(Qt::ApplicationModal);
  dlg->setStyleSheet(QStringLiteral("QDialog#%1 { background-color: %2; }").arg(name, BG));
  auto* col = new QVBoxLayout(dlg);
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
  return {dlg, col};
}
