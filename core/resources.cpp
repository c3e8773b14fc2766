/*
 * Works out the resource folder anew on each call, an override first, so sound_path follows a
 * later change.
 */
#include "core/resources.h"

#include <QCoreApplication>

namespace {
std::filesystem::path& override_dir() {
  static std::filesystem::path dir;
  return dir;
}
}  // namespace

std::filesystem::path resource_dir() {
  if (!override_dir().empty()) return override_dir();
  if (QCoreApplication::instance()) {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  }
  // Without an application object Qt cannot tell the folder, so the kernel's link does; if
  // unreadable, the working directory stands in.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// An empty path brings back the default lookup.
void set_resource_dir(const std::filesystem::path& dir) { override_dir() = dir; }

QString sound_path(const QString& name) {
  return QString::fromStdString((resource_dir() / "sound" / name.toStdString()).string());
}
