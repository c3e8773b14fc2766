// Full screen for the embedded player: a frameless black window over the
// whole screen that the video moves into and back out of.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <functional>

#include "app/app.h"

namespace {

// Escape or a double click leaves; so does the window manager closing it.
class FullScreenWindow : public QWidget {
 public:
  FullScreenWindow(QWidget* parent, std::function<void()> leave, std::function<bool(QKeyEvent*)> keys)
      : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
        leave_(std::move(leave)),
        keys_(std::move(keys)) {
    setObjectName("pl_fs_win");
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
  }
  // Set before we close it ourselves, so closing does not ask to leave again.
  bool closing = false;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      leave_();
      return;
    }
    if (keys_(e)) return;
    QWidget::keyPressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      leave_();
      return;
    }
    QWidget::mouseDoubleClickEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!closing) {
      // Leaving closes us properly, after the video has left this window.
      e->ignore();
      leave_();
      return;
    }
    QWidget::closeEvent(e);
  }

 private:
  std::function<void()> leave_;
  std::function<bool(QKeyEvent*)> keys_;
};

}  // namespace

App::PlResume App::_pl_resume_state() const {
  if (!_pl_vlc_player) return PlResume::stopped;
  if (_pl_playing) return PlResume::playing;
  switch (_pl_vlc_player->state()) {
    case VlcState::Opening:
    case VlcState::Buffering:
    case VlcState::Playing:
    case VlcState::Paused:
      return PlResume::paused;
    default:
      return PlResume::stopped;  // a later play starts the media from its beginning
  }
}

void App::_pl_resume_in(QWidget* target, int64_t time_ms, PlResume as) {
  // libVLC reads the window when its video output starts, and needs the old
  // window until it stops: moving the video takes a stop and a new start.
  _pl_vlc_player->stop();
  _pl_bind_video(target);
  if (as == PlResume::stopped) return;
  if (as == PlResume::paused) {
    // libVLC pauses only a media it has opened (before, a pause stops it):
    // play silently until it plays, then pause, unless the user pressed
    // play in the meantime. The seek goes again after the pause: the one
    // made while opening lands, but the time libVLC tells stays 0 until
    // playback resumes.
    VlcPlayer* p = _pl_vlc_player.get();
    p->set_mute(true);
    p->on(VlcEvent::Playing, [this, p, time_ms] {
      if (p->state() != VlcState::Playing) return;  // an earlier start's late news
      p->on(VlcEvent::Playing, {});
      if (!_pl_playing) {
        p->pause();
        if (time_ms > 0) p->set_time(time_ms);
      }
      p->set_mute(_muted.get());
    });
  }
  if (!_pl_vlc_player->play()) throw VlcError("la lecture ne reprend pas");
  // Queued behind the opening of the media, so it lands once it is open.
  if (time_ms > 0) _pl_vlc_player->set_time(time_ms);
}

void App::_pl_toggle_fullscreen() {
  if (!_pl_current_file) {
    dialogs().information(QStringLiteral("Info"), QStringLiteral("Chargez d'abord une chanson."));
    return;
  }

  if (_pl_fullscreen && _pl_fs_win) {
    // Leaving
    const PlResume as = _pl_resume_state();
    int64_t t = 0;
    try {
      if (_pl_vlc_player) {
        t = std::max<int64_t>(0, _pl_vlc_player->time());
        // Stopped, not paused: the window goes away next and the video
        // output must not draw into a window that no longer exists.
        _pl_vlc_player->stop();
      }
      auto* win = static_cast<FullScreenWindow*>(_pl_fs_win.data());
      win->closing = true;
      win->close();
    } catch (const std::exception&) {
    }
    _pl_fs_win = nullptr;
    _pl_fs_area = nullptr;
    _pl_fullscreen = false;
    _fs_btn->setText(QStringLiteral("⛶  Plein écran"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!_pl_vlc_player) return;
    try {
      _pl_resume_in(_video_frame, t, as);
    } catch (const std::exception&) {
    }
    return;
  }

  // Entering
  const PlResume as = _pl_resume_state();
  int64_t t = 0;
  if (_pl_vlc_player) {
    t = std::max<int64_t>(0, _pl_vlc_player->time());
    _pl_vlc_player->pause();
  }

  // A child of the page tree, so it goes with the App.
  // From the window's own event: leave once the event is done with it.
  auto leave = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          _guard([this] {
            if (_pl_fullscreen) _pl_toggle_fullscreen();
          });
        },
        Qt::QueuedConnection);
  };
  auto keys = [this, leave](QKeyEvent* e) {
    if (e->key() == Qt::Key_F && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      leave();
      return true;
    }
    bool done = false;
    _guard([&] { done = _pl_shortcut(e); });
    return done;
  };
  auto* win = new FullScreenWindow(_outer ? static_cast<QWidget*>(_outer) : root, leave, keys);
  auto* lay = new QVBoxLayout(win);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* area = new QWidget(win);
  area->setObjectName("pl_fs_area");
  area->setAutoFillBackground(true);
  area->setPalette(win->palette());
  if (QGuiApplication::platformName() == QLatin1String("xcb")) area->setAttribute(Qt::WA_NativeWindow);
  lay->addWidget(area);
  QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
  if (screen) win->setGeometry(screen->geometry());
  win->showFullScreen();
  win->raise();
  win->activateWindow();
  win->setFocus(Qt::ActiveWindowFocusReason);
  _pl_fs_win = win;
  _pl_fs_area = area;
  _pl_fullscreen = true;
  _fs_btn->setText(QStringLiteral("⊡  Mini-player"));

  try {
    QCoreApplication::sendPostedEvents(win, QEvent::LayoutRequest);
    QApplication::processEvents();
    if (!_pl_vlc_player) throw VlcError("aucune vidéo n'est chargée dans le lecteur");
    _pl_resume_in(area, t, as);
  } catch (const std::exception& e) {
    // The black window stays until Escape or a double click.
    dialogs().error(QStringLiteral("Erreur plein écran"), QString::fromUtf8(e.what()));
  }
}
