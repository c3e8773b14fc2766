#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <unordered_set>

#include "app/app.h"
#include "catalogue/version.h"
#include "members/favorite_rows.h"
#include "members/member_ui.h"

using namespace member_ui;

void App::_build_favorites() {
  QFrame* page = _new_page(QStringLiteral("favorites"));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(page_title_row(page, QStringLiteral("FAVORIS"),
                                QStringLiteral("  ✦  Vos chansons préférées"), TXT, TXT_DIM));

  auto* area_box = new QHBoxLayout();
  area_box->setContentsMargins(20, 0, 20, 0);
  _fav_f = new QFrame(page);
  _fav_f->setObjectName(QStringLiteral("fav_f"));
  auto* lay = new QVBoxLayout(_fav_f);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  area_box->addWidget(_fav_f);
  col->addLayout(area_box, 1);
}

void App::_refresh_favorites() {
  if (!_fav_f) return;
  const auto [name, user] = dm->me();
  if (!user) {
    empty_line(_fav_f, QStringLiteral("Connectez-vous pour voir vos favoris"), TXT_DIM);
    return;
  }
  // Catalogue order, not the order of adding; ids the catalogue lacks are left out.
  const std::vector<int> ids = DataMgr::favorites_of(*user);
  const std::unordered_set<int> wanted(ids.begin(), ids.end());
  std::vector<const Song*> songs;
  for (const Song& s : cat.songs())
    if (wanted.count(s.sid)) songs.push_back(&s);
  if (songs.empty()) {
    empty_line(_fav_f, QStringLiteral("Aucun favori pour l'instant"), TXT_DIM);
    return;
  }

  QVBoxLayout* lay = clear_list_area(_fav_f);
  QVBoxLayout* rows = add_scroll_list(_fav_f, lay, BG, BG_CARD, BG_HOVER);
  auto* list = new FavoriteRows(rows->parentWidget(), QColor(BG_CARD), QColor(BG), QColor(GOLD), QColor(TXT),
                                QColor(ACCENT), QColor(ACCENT));
  list->setObjectName(QStringLiteral("fav_rows"));
  std::vector<Song> listed;
  listed.reserve(songs.size());
  for (const Song* s : songs) listed.push_back(*s);
  list->set_songs(std::move(listed));
  list->on_remove = [this](const Song& song) {
    _guard([&] {
      dm->fav_toggle(song.sid);
      _refresh_favorites();
    });
  };
  list->on_play = [this](const Song& song, const QString& voix, const QString& ext) {
    _guard([&] { _play_fav(song, voix, ext); });
  };
  rows->addWidget(list);
  rows->addStretch(1);
}

void App::_play_fav(const Song& song, const QString& voix, const QString& ext) {
  // A copy: the launch may run the event loop, and the list may be rebuilt meanwhile.
  const Song s = song;
  ctx()._launch(s, _version(voix, ext));
}
