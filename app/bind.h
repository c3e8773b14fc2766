#pragma once
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <functional>

#include "core/shared_value.h"

// Ties widgets to shared values. A widget follows every write of its value;
// a user's edit writes the value. Handlers given here run only on the
// user's own movement, never when the program sets the value.

void bind_line_edit(QLineEdit* edit, SharedText& value);
void bind_combo(QComboBox* combo, SharedText& value);
// `on_user` runs after the value is written, with the new value.
void bind_slider(QSlider* slider, SharedInt& value, const std::function<void(int)>& on_user = {});
// The label shows format(value) on every write.
void bind_label(QLabel* label, SharedInt& value, const std::function<QString(int)>& format);
