#pragma once
// Waiting on a condition in tests without widgets (a QCoreApplication):
// the event loop runs meanwhile, and the wait ends as soon as it holds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `pred` holds (true) or `ms` have passed (false).
template <typename Pred>
bool wait_for(Pred pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    // The loop runs until the next look: events are handled as they come.
    QEventLoop step;
    QTimer::singleShot(2, &step, &QEventLoop::quit);
    step.exec();
  }
  return true;
}
