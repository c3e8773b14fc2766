#pragma once
#include <QString>
#include <QStringList>

// The questions the program asks the person at the screen. The program uses
// the Qt implementation; tests answer through a scripted one.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void information(const QString& title, const QString& text) = 0;
  virtual void warning(const QString& title, const QString& text) = 0;
  virtual void error(const QString& title, const QString& text) = 0;
  virtual bool yes_no(const QString& title, const QString& text) = 0;
  // Empty result: cancelled.
  virtual QString choose_directory(const QString& title) = 0;
  // `filters` in Qt's form, e.g. "Vidéos (*.mp4 *.avi)"; opens in `start_dir`
  // (the working folder when empty); empty result: cancelled.
  virtual QString choose_file(const QString& title, const QStringList& filters, const QString& start_dir) = 0;
};
