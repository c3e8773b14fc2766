#pragma once
// What the program settles before and right after the QApplication exists.
#include <QByteArray>
#include <functional>
#include <optional>

class QCoreApplication;

// The Qt platform to ask for when the user asked for none. The embedded
// video is drawn into X11 windows, so on a Wayland desktop with X11 within
// reach (XWayland) the program runs on xcb; Wayland stays the fallback.
// `env` reads an environment variable (empty: unset).
std::optional<QByteArray> preferred_platform(const std::function<QByteArray(const char*)>& env);

// Installs Qt's own French texts (message box buttons, file choosers) on
// `app`, whatever the system language: the program speaks French throughout.
// False when the translation file is missing.
bool install_french_qt_texts(QCoreApplication& app);
