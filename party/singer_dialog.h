#pragma once
#include <QDialog>
#include <QStringList>

#include "app/guard.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"

class DataMgr;
class Party;
class Shell;
class VideoLibrary;

class AppContext;
class QLabel;
class QLineEdit;

// "Ajouter à la file": who sings this song, and in which of its four
// versions. The names of the night are offered to pick (the logged-in
// member's first); a version button adds the song and closes the dialog, a
// refused name keeps it open with the reason. "Tonalité" (−6..+6) starts at
// the key the singer last sang the song in and is remembered with the song.
// Modal, deletes itself when closed.
class SingerDialog : public QDialog {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    VideoLibrary& videos;
    Party& party;
    Shell& shell;
    DataMgr& members;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  SingerDialog(const Services& services, const Song& song, QWidget* parent = nullptr);

  // The names offered: the member's, then the queue's latest singers, at
  // most ten, each once.
  static QStringList offered_names(DataMgr& members, Party& party);

 private:
  void add(Version version);
  void set_key(int key);

  VideoLibrary& videos_;
  Party& party_;
  Shell& shell_;
  DataMgr& members_;
  Guard guard_;
  Song song_;
  QLineEdit* name_ = nullptr;
  QLabel* msg_ = nullptr;
  QLabel* key_label_ = nullptr;
  int key_ = 0;
};
