#pragma once
// Real X input through xdotool, for faults that live in the real event path:
// quick series of clicks that Qt turns into double clicks, focus handed on
// when a widget goes, a click into a window that is not active yet. Only
// under Xvfb with the xcb platform.
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QWidget>

#include "tests/support/media_wait.h"

// Runs xdotool with `args`; false when it cannot run or fails.
inline bool xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForStarted(5000)) return false;
  // Our event loop keeps running while xdotool works.
  if (!wait_until([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
    p.kill();
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `count` left clicks `delay_ms` apart at `local` of `w` (its centre by
// default), then lets the program handle them.
inline bool x_click(QWidget* w, int count = 1, int delay_ms = 100, QPoint local = QPoint(-1, -1)) {
  if (local == QPoint(-1, -1)) local = w->rect().center();
  const QPoint g = w->mapToGlobal(local);
  const bool ok = xdotool({"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()), "click",
                           "--repeat", QString::number(count), "--delay", QString::number(delay_ms), "1"});
  wait_ms(150);
  return ok;
}

// A key by its X name ("space", "Tab", "a"), sent to the window with the X input focus.
inline bool x_key(const QString& key) {
  const bool ok = xdotool({"key", key});
  wait_ms(150);
  return ok;
}

// The X11 platform is there: the tests that need real X input fail without it.
inline bool on_x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
