#pragma once
// Small builders shared by the pages and dialogs: the "Arial" fonts of the
// window, plain coloured labels on whatever background their page has, and
// named frames filled with one colour.
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>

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
