#pragma once
// Keeps the keyboard focus on the page the user sees. When a widget holding
// the focus is hidden or deleted, Qt hands the focus to the next widget of
// the tab chain, which in this window is the header search field: typed keys
// would land there and its first focus would switch pages.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

// Gives the focus to `to` when it sits in `leaving` or one of its children;
// call it before `leaving` is hidden or deleted.
inline void move_focus_out(QWidget* leaving, QWidget* to) {
  QWidget* f = QApplication::focusWidget();
  if (!f || !leaving || !to) return;
  if (f == leaving || leaving->isAncestorOf(f)) to->setFocus(Qt::OtherFocusReason);
}

// A widget that takes typed text: keys belong to it, never to a shortcut.
inline bool is_text_field(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}
