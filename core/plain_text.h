#pragma once
#include <QString>

// What someone typed or pasted, with tabs and line breaks turned into spaces
// and every other control character gone. Markup stays as the characters it
// is made of.
inline QString without_controls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      out += u' ';
    else if (c.category() != QChar::Other_Control)
      out += c;
  }
  return out;
}

// One line of plain text: without_controls, its ends trimmed.
inline QString plain_line(const QString& text) { return without_controls(text).trimmed(); }
