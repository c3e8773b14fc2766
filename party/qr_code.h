#pragma once
#include <QImage>
#include <QString>

// A QR code as a picture to scan from across the room: black modules on
// white, each a square of whole pixels, inside a quiet zone of four modules.
struct QrCode {
  static constexpr int QUIET_MODULES = 4;

  // The code's side in modules, quiet zone included; 0 when `text` cannot
  // be encoded.
  static int side_modules(const QString& text);
  // `module_px` pixels per module (at least 1); a null image when `text`
  // cannot be encoded.
  static QImage image(const QString& text, int module_px);
};
