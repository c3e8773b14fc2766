#pragma once
// Small builders shared by the pages: the "Arial" fonts of the window and
// plain coloured labels on whatever background their page has.
#include <QFont>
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
