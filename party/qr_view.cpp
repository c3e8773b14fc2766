#include "party/qr_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "party/qr_code.h"

namespace {
// Pixels per module the view asks for when it has the room.
constexpr int PREFERRED_MODULE_PX = 7;
}  // namespace

QrView::QrView(QWidget* parent, int min_module_px) : QWidget(parent), min_module_px_(min_module_px) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setCursor(Qt::PointingHandCursor);
}

void QrView::set_text(const QString& text) {
  text_ = text;
  modules_ = text.isEmpty() ? 0 : QrCode::side_modules(text);
  // A hard floor: a code squeezed below it could no longer be read.
  setMinimumSize(minimumSizeHint());
  updateGeometry();
  update();
}

int QrView::module_px() const { return modules_ == 0 ? 0 : std::min(width(), height()) / modules_; }

QImage QrView::image() const { return module_px() > 0 ? QrCode::image(text_, module_px()) : QImage(); }

QSize QrView::sizeHint() const {
  const int side = modules_ * PREFERRED_MODULE_PX;
  return {side, side};
}

QSize QrView::minimumSizeHint() const {
  const int side = modules_ * min_module_px_;
  return {side, side};
}

void QrView::paintEvent(QPaintEvent*) {
  const QImage code = image();
  if (code.isNull()) return;
  QPainter p(this);
  p.drawImage((width() - code.width()) / 2, (height() - code.height()) / 2,
              code);  // NOLINT(bugprone-integer-division): whole pixels
}

void QrView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}
