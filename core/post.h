#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <utility>

// Hands `fn` to the UI event loop; callable from any thread. Take the
// QPointer on the UI thread (when the work starts) and pass copies to the
// worker: when the context is gone by the time the task runs, the task is
// dropped, so a result that arrives after its window closed does nothing.
template <typename F>
void post_to_ui(const QPointer<QObject>& context, F&& fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [context, fn = std::forward<F>(fn)]() mutable {
        if (context) fn();
      },
      Qt::QueuedConnection);
}
