/*
 * Builds a window with two stacked faces, the video area and the card, and places it over a given
 * screen without activating it.
 */
#include "room/room_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStackedLayout>

#include "room/room_card.h"

RoomWindow::RoomWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("room_window"));
  setWindowTitle(QStringLiteral("VOXARIA — salle"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  video_ = new QWidget(this);
  video_->setObjectName(QStringLiteral("room_video"));
  video_->setAutoFillBackground(true);
  video_->setPalette(p);
  // Under X11 the video area gets a window of its own, whose id can be handed to the player.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) video_->setAttribute(Qt::WA_NativeWindow);
  card_ = new RoomCard(this);
  card_->setObjectName(QStringLiteral("room_card"));
  stack_->addWidget(video_);
  stack_->addWidget(card_);
  // The stack starts on the first widget added, the video; the card has to be chosen explicitly.
  stack_->setCurrentWidget(card_);
}

void RoomWindow::show_on(QScreen* screen) {
  if (!screen) return;
  if (this->screen() != screen) {
    // A window moves to another X screen only through a new native window.
    const bool was_visible = isVisible();
    // Hidden before the change of screen; the show() at the end brings it back.
    if (was_visible) hide();
    setScreen(screen);
  }
  // Puts the window on the target screen before the full-screen state is set, so that it fills
  // that one.
  setGeometry(screen->geometry());
  // Not showFullScreen(): that one also activates the window, and the
  // keyboard stays with the host's.
  setWindowState(windowState() | Qt::WindowFullScreen);
  show();
}

void RoomWindow::show_video(bool video) {
  stack_->setCurrentWidget(video ? video_ : static_cast<QWidget*>(card_));
}

bool RoomWindow::showing_video() const { return stack_->currentWidget() == video_; }
