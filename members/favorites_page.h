#pragma once
#include <QWidget>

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
  explicit FavoritesPage(AppContext& ctx, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh_favorites();
  void play_fav(const Song& song, Version version);

  AppContext& ctx_;
  QFrame* fav_f_ = nullptr;  // the list area
};
