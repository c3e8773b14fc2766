#pragma once
#include <QDialog>
#include <QStringList>

#include "catalogue/catalogue.h"
#include "catalogue/version.h"

class AppContext;
class QLabel;
class QLineEdit;

// "Ajouter à la file": who sings this song, and in which of its four
// versions. The names of the night are offered to pick (the logged-in
// member's first); a version button adds the song and closes the dialog, a
// refused name keeps it open with the reason. Modal, deletes itself when
// closed.
class SingerDialog : public QDialog {
  Q_OBJECT
 public:
  SingerDialog(AppContext& ctx, const Song& song, QWidget* parent = nullptr);

  // The names offered: the member's, then the queue's latest singers, at
  // most ten, each once.
  static QStringList offered_names(AppContext& ctx);

 private:
  void add(Version version);

  AppContext& ctx_;
  Song song_;
  QLineEdit* name_ = nullptr;
  QLabel* msg_ = nullptr;
};
