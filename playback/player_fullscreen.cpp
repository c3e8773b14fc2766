// Full screen for the embedded player: a frameless black window over the
// whole screen that the video moves into and back out of.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <functional>
#include <utility>

#include "app/shell.h"
#include "core/dialogs.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/player_page.h"
#include "room/room.h"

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

PlayerPage::Resume PlayerPage::resume_state() const {
  const Playback& pb = playback_;
  if (!pb.player()) return Resume::stopped;
  if (pb.playing()) return Resume::playing;
  switch (pb.player()->state()) {
    case VlcState::Opening:
    case VlcState::Buffering:
    case VlcState::Playing:
    case VlcState::Paused:
      return Resume::paused;
    default:
      return Resume::stopped;  // a later play starts the media from its beginning
  }
}

void PlayerPage::resume_in(QWidget* target, int64_t time_ms, Resume as) {
  VlcPlayer* p = playback_.player();
  // libVLC reads the window when its video output starts, and needs the old
  // window until it stops: moving the video takes a stop and a new start.
  p->stop();
  bind_video(target);
  if (as == Resume::stopped) return;
  if (as == Resume::paused) {
    // libVLC pauses only a media it has opened (before, a pause stops it):
    // play silently until it plays, then pause, unless the user pressed
    // play in the meantime. The seek goes again after the pause: the one
    // made while opening lands, but the time libVLC tells stays 0 until
    // playback resumes.
    p->set_mute(true);
    p->on(VlcEvent::Playing, [this, p, time_ms] {
      if (p->state() != VlcState::Playing) return;  // an earlier start's late news
      p->on(VlcEvent::Playing, {});
      if (!playback_.playing()) {
        p->pause();
        if (time_ms > 0) p->set_time(time_ms);
      }
      p->set_mute(audio_.muted.get());
    });
  }
  if (!p->play()) throw VlcError("la lecture ne reprend pas");
  // Queued behind the opening of the media, so it lands once it is open.
  if (time_ms > 0) p->set_time(time_ms);
}

void PlayerPage::toggle_fullscreen() {
  if (!current_file_) {
    guard_.dialogs().information(QStringLiteral("Info"), QStringLiteral("Chargez d'abord une chanson."));
    return;
  }
  VlcPlayer* player = playback_.player();

  if (!fs_win_ && room_.video_area()) {
    // The room has a screen of its own: the host's window stays as it is.
    shell_.notify(QStringLiteral("📺  La vidéo est sur l'écran de la salle"));
    return;
  }
  if (fs_win_) {
    // Leaving
    const Resume as = resume_state();
    int64_t t = 0;
    try {
      if (player) {
        t = std::max<int64_t>(0, player->time());
        // Stopped, not paused: the window goes away next and the video
        // output must not draw into a window that no longer exists.
        player->stop();
      }
      auto* win = static_cast<FullScreenWindow*>(std::exchange(fs_win_, nullptr));
      win->closing = true;
      win->close();
    } catch (const std::exception&) {
    }
    fs_btn_->setText(QStringLiteral("⛶  Plein écran"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!player) return;
    try {
      resume_in(video_frame_, t, as);
    } catch (const std::exception&) {
    }
    return;
  }

  // Entering
  const Resume as = resume_state();
  int64_t t = 0;
  if (player) {
    t = std::max<int64_t>(0, player->time());
    player->pause();
  }

  // From the window's own event: leave once the event is done with it.
  auto leave = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          guard_([this] {
            if (fs_win_) toggle_fullscreen();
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
    guard_([&] { done = handle_shortcut(e); });
    return done;
  };
  // A window of the main window, so it stays above it; this page deletes it
  // when it goes, since the window's handlers reach the page.
  auto* win = new FullScreenWindow(window_, leave, keys);
  connect(win, &QObject::destroyed, this, [this, win] {
    if (fs_win_ != win) return;
    fs_win_ = nullptr;
    fs_btn_->setText(QStringLiteral("⛶  Plein écran"));
  });
  // Without a screen of its own, this is the room's screen: the video while
  // a song is on, the room's card between songs.
  auto* lay = new QStackedLayout(win);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* area = new QWidget(win);
  area->setObjectName("pl_fs_area");
  area->setAutoFillBackground(true);
  area->setPalette(win->palette());
  if (QGuiApplication::platformName() == QLatin1String("xcb")) area->setAttribute(Qt::WA_NativeWindow);
  lay->addWidget(area);
  auto* card = new RoomCard(win);
  card->setObjectName("pl_fs_card");
  lay->addWidget(card);
  room_.follow(card);
  const auto stage = [lay, area, card](bool song) {
    lay->setCurrentWidget(song ? area : static_cast<QWidget*>(card));
  };
  stage(as != Resume::stopped || room_.song_on());
  connect(&room_, &Room::song_on_changed, win, stage);
  QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (screen) win->setGeometry(screen->geometry());
  win->showFullScreen();
  win->raise();
  win->activateWindow();
  win->setFocus(Qt::ActiveWindowFocusReason);
  fs_win_ = win;
  fs_btn_->setText(QStringLiteral("⊡  Mini-player"));

  try {
    QCoreApplication::sendPostedEvents(win, QEvent::LayoutRequest);
    QApplication::processEvents();
    if (!playback_.player()) throw VlcError("aucune vidéo n'est chargée dans le lecteur");
    resume_in(area, t, as);
  } catch (const std::exception& e) {
    // The black window stays until Escape or a double click.
    guard_.dialogs().error(QStringLiteral("Erreur plein écran"), QString::fromUtf8(e.what()));
  }
}
