#pragma once
#include <QString>

// One line of plain text from what someone typed or pasted: tabs and line
// breaks become spaces, every other control character goes, and the ends
// are trimmed. Markup stays as the characters it is made of.
inline QString plain_line(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      out += u' ';
    else if (c.category() != QChar::Other_Control)
      out += c;
  }
  return out.trimmed();
}
