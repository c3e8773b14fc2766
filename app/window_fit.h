#pragma once
#include <QMargins>
#include <QSize>

class QWidget;

// The main window on a screen whose free area (panels aside) is
// `available`, with the window manager's frame around it: the room inside
// the frame, and the least size, which gives way to the frame on a screen
// of the supported size (`minimum`) or more.
struct WindowFit {
  QSize room;
  QSize minimum;
};
WindowFit fit_window(QSize minimum, QSize available, QMargins frame);

// Keeps the top-level `window` within its screen's available area, frame
// included: its least size follows the frame and the screen; the first time
// a window manager frames it, it is made to fit whole. `minimum` is the
// least size it asks for where the screen has room.
void keep_on_screen(QWidget* window, QSize minimum);
