/*
 * Checks and brightens "#rrggbb" text; lighten takes its channels from parse_hex_color and hands
 * back whatever that rejects.
 */
#include "app/colors.h"

#include <algorithm>

bool parse_hex_color(const QString& color, int& r, int& g, int& b) {
  if (color.size() != 7 || color[0] != u'#') return false;
  bool ok_r = false, ok_g = false, ok_b = false;
  // Written before the digits are checked, so r, g and b mean nothing after a false return.
  r = color.mid(1, 2).toInt(&ok_r, 16);
  g = color.mid(3, 2).toInt(&ok_g, 16);
  b = color.mid(5, 2).toInt(&ok_b, 16);
  // toInt accepts a sign or spaces; only plain hex digits are a colour
  for (int i = 1; i < 7; ++i) {
    const QChar c = color[i];
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hex) return false;
  }
  return ok_r && ok_g && ok_b;
}

QString lighten(const QString& color, int amount) {
  int r = 0, g = 0, b = 0;
  if (!parse_hex_color(color, r, g, b)) return color;
  // Zero padding keeps two digits per channel: with amount 10, 00 gives 0a, while fa (250) reaches
  // 260 and is capped to ff.
  auto ch = [amount](int v) { return QString::asprintf("%02x", std::min(255, v + amount)); };
  return "#" + ch(r) + ch(g) + ch(b);
}
