/*
 * Encodes text with libqrencode and paints the result; both calls encode afresh, so the side
 * reported and the picture drawn agree for the same text.
 */
#include "party/qr_code.h"

#include <qrencode.h>

#include <QPainter>
#include <algorithm>
#include <memory>

namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

QrPtr encode(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // Level M: a photo taken at an angle or a little blurred still reads.
  return QrPtr(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
}

}  // namespace

int QrCode::side_modules(const QString& text) {
  const QrPtr code = encode(text);
  return code ? code->width + 2 * QUIET_MODULES : 0;
}

QImage QrCode::image(const QString& text, int module_px) {
  const QrPtr code = encode(text);
  if (!code) return {};
  module_px = std::max(1, module_px);
  // A code 25 modules wide at 7 pixels per module gives (25 + 8) × 7 = 231 pixels.
  const int side = (code->width + 2 * QUIET_MODULES) * module_px;
  QImage img(side, side, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // Only the lowest bit of a module's byte says black; libqrencode keeps other facts about the
  // module in the rest.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        p.fillRect((x + QUIET_MODULES) * module_px, (y + QUIET_MODULES) * module_px, module_px, module_px,
                   Qt::black);
  return img;
}
