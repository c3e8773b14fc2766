#pragma once
#include <QObject>
#include <QString>

#include "catalogue/catalogue.h"
#include "core/shared_value.h"
#include "playback/video_availability.h"

class Dialogs;
class QSettings;

// The video folder: chosen by the host, remembered for the next start, and
// its files checked in the background after each choice.
class VideoLibrary : public QObject {
  Q_OBJECT
 public:
  // Takes the folder remembered in `settings` when it is still there: a
  // restart (or a crash) does not leave the queue without its videos.
  VideoLibrary(const Catalogue& catalogue, QSettings& settings);
  ~VideoLibrary() override;

  // The settings page's field writes it on every keystroke.
  SharedText folder;
  // Which songs have their videos in the folder.
  VideoAvailability& availability() { return availability_; }
  // Lets the host choose the folder.
  void choose(Dialogs& dialogs);

 signals:
  // Another folder than the one checked last (trimmed).
  void folder_changed(const QString& folder);
  // The check of the folder's files is done.
  void availability_changed();

 private:
  void on_folder();

  QSettings& settings_;
  VideoAvailability availability_;
  QString checked_folder_;  // the folder whose files were last checked
};
