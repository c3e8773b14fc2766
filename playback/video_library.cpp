/*
 * Keeps the folder setting, the stored setting and the availability check in step: each change of
 * the folder goes through on_folder(), which trims it, stores it and starts a new scan.
 */
#include "playback/video_library.h"

#include <QFileInfo>
#include <QSettings>

#include "core/dialogs.h"

VideoLibrary::VideoLibrary(const Catalogue& catalogue, QSettings& settings)
    : settings_(settings), availability_(catalogue) {
  if (const QVariant remembered = settings_.value(QStringLiteral("video_folder"));
      remembered.typeId() == QMetaType::QString) {
    const QString dir = remembered.toString();
    if (!dir.isEmpty() && dir.size() < 4096 && QFileInfo(dir).isDir()) folder.set(dir);
  }
  folder.observe(this, [this](const QString&) { on_folder(); });
  // An empty folder equals the initial checked_folder_, so nothing is scanned then.
  on_folder();
}

VideoLibrary::~VideoLibrary() = default;

void VideoLibrary::choose(Dialogs& dialogs) {
  const QString dir = dialogs.choose_directory(QStringLiteral("Dossier vidéos"));
  if (!dir.isEmpty()) folder.set(dir);
}

void VideoLibrary::on_folder() {
  const QString dir = folder.get().trimmed();
  // Written on every keystroke of the settings field: only a change counts.
  if (dir == checked_folder_) return;
  checked_folder_ = dir;
  // An empty field is not stored: the last folder stays remembered.
  if (!dir.isEmpty()) settings_.setValue(QStringLiteral("video_folder"), dir);
  emit folder_changed(dir);
  // The callback runs on the pass's thread; the queued call emits the signal on this object's
  // thread.
  availability_.scan(dir, [this] {
    QMetaObject::invokeMethod(this, &VideoLibrary::availability_changed, Qt::QueuedConnection);
  });
  emit availability_changed();
}
