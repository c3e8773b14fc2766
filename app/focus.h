#pragma once
// Keeps the keyboard focus on the page the user sees. When a widget holding
// the focus is hidden or deleted, Qt hands the focus to the next widget of
// the tab chain, which in this window is the header search field: typed keys
// would land there and its first focus would switch pages.
#include <QApplication>
#include <QWidget>

// Gives the focus to `to` when it sits in `leaving` or one of its children;
// call it before `leaving` is hidden or deleted.
inline void move_focus_out(QWidget* leaving, QWidget* to) {
  QWidget* f = QApplication::focusWidget();
  if (!f || !leaving || !to) return;
  if (f == leaving || leaving->isAncestorOf(f)) to->setFocus(Qt::OtherFocusReason);
}
