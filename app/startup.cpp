/*
 * Reads the environment to choose a Qt platform, and loads Qt's French texts into the application.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

std::optional<QByteArray> preferred_platform(const std::function<QByteArray(const char*)>& env) {
  if (!env("QT_QPA_PLATFORM").isEmpty()) return std::nullopt;
  // Without an X11 display xcb could not start, so the choice stays with Qt.
  if (env("DISPLAY").isEmpty()) return std::nullopt;
  const bool wayland = !env("WAYLAND_DISPLAY").isEmpty() || env("XDG_SESSION_TYPE") == "wayland";
  if (!wayland) return std::nullopt;
  // Qt tries the entries from left to right.
  return QByteArray("xcb;wayland");
}

bool install_french_qt_texts(QCoreApplication& app) {
  // Installing does not transfer ownership, so the application is made the parent.
  auto* tr = new QTranslator(&app);
  if (!tr->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete tr;
    return false;
  }
  return QCoreApplication::installTranslator(tr);
}
