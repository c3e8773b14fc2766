#pragma once
#include <QWidget>

#include "app/guard.h"

class Catalogue;
class DataMgr;
class Party;
class Shell;

class AppContext;
class QFrame;
struct Song;
struct Version;

// The favourites page ("page_favorites"): the current member's favourite
// songs in catalogue order, each with its four versions to launch and "✕" to
// take it out. The list is rebuilt from the member store each time the page
// is shown, after each removal, and when the member changes while it is on
// screen.
class FavoritesPage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    const Catalogue& catalogue;
    DataMgr& members;
    Party& party;
    Shell& shell;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit FavoritesPage(const Services& services, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh_favorites();
  void play_fav(const Song& song, Version version);

  const Catalogue& catalogue_;
  DataMgr& members_;
  Party& party_;
  Shell& shell_;
  Guard guard_;
  QFrame* fav_f_ = nullptr;  // the list area
};
