/*
 * Copies each shared value into its widget, then observes later writes; the editable widgets also
 * connect a signal that writes edits back. Those connections hold the value by reference, so it
 * must outlive the widget. Blocked or user-only signals keep a program's write from returning as
 * an edit.
 */
#include "app/bind.h"

#include <QPointer>
#include <QSignalBlocker>

void bind_line_edit(QLineEdit* edit, SharedText& value) {
  edit->setText(value.get());
  QPointer<QLineEdit> guard(edit);
  value.observe(edit, [guard](const QString& v) {
    // Typing comes back here through the value; skipping equal text keeps the cursor, which
    // setText would move to the end.
    if (guard && guard->text() != v) {
      QSignalBlocker block(guard.data());
      guard->setText(v);
    }
  });
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&value](const QString& t) { value.set(t); });
}

void bind_combo(QComboBox* combo, SharedText& value) {
  {
    QSignalBlocker block(combo);
    combo->setCurrentText(value.get());
  }
  QPointer<QComboBox> guard(combo);
  value.observe(combo, [guard](const QString& v) {
    if (!guard) return;
    QSignalBlocker block(guard.data());
    const int i = guard->findText(v, Qt::MatchExactly);
    // A text missing from the list leaves the choice as it was.
    if (i >= 0) guard->setCurrentIndex(i);
  });
  QObject::connect(combo, &QComboBox::activated, combo,
                   [combo, &value](int) { value.set(combo->currentText()); });
}

void bind_slider(QSlider* slider, SharedInt& value, const std::function<void(int)>& on_user) {
  {
    QSignalBlocker block(slider);
    slider->setValue(value.get());
  }
  QPointer<QSlider> guard(slider);
  value.observe(slider, [guard](int v) {
    if (!guard) return;
    QSignalBlocker block(guard.data());
    // Clamped by the slider: with a range of 0 to 100, 120 shows as 100 while the shared value
    // stays 120.
    guard->setValue(v);
  });
  // valueChanged is blocked while the program moves the slider, so what
  // reaches here is the user's doing (drag, click, keys, wheel).
  QObject::connect(slider, &QSlider::valueChanged, slider, [&value, on_user](int v) {
    value.set(v);
    if (on_user) on_user(v);
  });
}

void bind_label(QLabel* label, SharedInt& value, const std::function<QString(int)>& format) {
  label->setText(format(value.get()));
  QPointer<QLabel> guard(label);
  // The copied format runs on later writes, so anything it captures by reference must still exist
  // then.
  value.observe(label, [guard, format](int v) {
    if (guard) guard->setText(format(v));
  });
}
