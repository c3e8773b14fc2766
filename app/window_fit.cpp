#include "app/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WindowFit fit_window(QSize minimum, QSize available, QMargins frame) {
  const QSize room(std::max(0, available.width() - frame.left() - frame.right()),
                   std::max(0, available.height() - frame.top() - frame.bottom()));
  // On a screen of the supported size or more, the least size gives way to
  // the frame; a smaller screen is not supported, and nothing gives way.
  const QSize least(
      available.width() >= minimum.width() ? std::min(minimum.width(), room.width()) : minimum.width(),
      available.height() >= minimum.height() ? std::min(minimum.height(), room.height()) : minimum.height());
  return {room, least};
}

namespace {

class OnScreen : public QObject {
 public:
  OnScreen(QWidget* window, QSize minimum) : QObject(window), window_(window), minimum_(minimum) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::ScreenChangeInternal:
        fit();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void fit() {
    if (busy_ || !window_->isVisible()) return;
    const QScreen* screen = window_->screen();
    if (!screen) return;
    busy_ = true;
    const QRect avail = screen->availableGeometry();
    // The frame is known once the window manager has framed the window.
    const QRect outer = window_->frameGeometry(), inner = window_->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const WindowFit fit = fit_window(minimum_, avail.size(), frame);
    if (window_->minimumSize() != fit.minimum) window_->setMinimumSize(fit.minimum);
    // The first time it is framed, the window comes whole into the free
    // area where it can; later sizes are the user's.
    if (!framed_ && !frame.isNull()) {
      framed_ = true;
      if (!(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        QSize size = window_->size();
        if (avail.width() >= minimum_.width()) size.setWidth(std::min(size.width(), fit.room.width()));
        if (avail.height() >= minimum_.height()) size.setHeight(std::min(size.height(), fit.room.height()));
        if (size != window_->size()) window_->resize(size);
        const QSize whole = size.grownBy(frame);
        QPoint at = outer.topLeft();
        if (whole.width() <= avail.width())
          at.setX(std::clamp(at.x(), avail.left(), avail.right() + 1 - whole.width()));
        if (whole.height() <= avail.height())
          at.setY(std::clamp(at.y(), avail.top(), avail.bottom() + 1 - whole.height()));
        if (at != outer.topLeft()) window_->move(at);
      }
    }
    busy_ = false;
  }

  QWidget* window_;
  QSize minimum_;
  bool framed_ = false;
  bool busy_ = false;
};

}  // namespace

void keep_on_screen(QWidget* window, QSize minimum) {
  // The offscreen platform has no screen anyone looks at.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  new OnScreen(window, minimum);
}
