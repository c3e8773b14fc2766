/*
 * Builds the page of the signed-in member's favourites and connects its buttons to the rest of the
 * program. The title and the list area are made once, in the constructor; refresh_favorites() then
 * fills fav_f_ with a message or a new FavoriteRows. That widget holds its own copy of the songs,
 * so a change in the member store shows up only after another refresh.
 */
#include "members/favorites_page.h"

#include <QFrame>
#include <QShowEvent>
#include <QVBoxLayout>
#include <unordered_set>

#include "app/context.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "members/data_mgr.h"
#include "members/favorite_rows.h"
#include "members/member_ui.h"

using namespace pal;

using namespace member_ui;

FavoritesPage::Services FavoritesPage::Services::of(AppContext& ctx) {
  return {.catalogue = ctx.catalogue(),
          .members = ctx.members(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .guard = ctx.guard()};
}

FavoritesPage::FavoritesPage(const Services& services, QWidget* parent)
    : QWidget(parent),
      catalogue_(services.catalogue),
      members_(services.members),
      party_(services.party),
      shell_(services.shell),
      guard_(services.guard) {
  setObjectName(QStringLiteral("page_favorites"));
  // A QWidget subclass paints a style sheet background only with this set. The id selector below
  // keeps the colour to the page itself and off its child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#page_favorites { background-color: %1; }").arg(BG));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(
      page_title_row(this, QStringLiteral("FAVORIS"), QStringLiteral("  ✦  Vos chansons préférées")));
  fav_f_ = add_list_area(this, col, QStringLiteral("fav_f"));

  connect(&members_, &DataMgr::member_changed, this, [this] {
    // A hidden page can skip this, as showEvent() rebuilds the list when it comes back.
    if (isVisible()) refresh_favorites();
  });
}

void FavoritesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window coming back from the task bar is no new showing of the page.
  if (!event->spontaneous()) refresh_favorites();
}

void FavoritesPage::refresh_favorites() {
  if (members_.me().isEmpty()) {
    empty_line(fav_f_, QStringLiteral("Connectez-vous pour voir vos favoris"));
    return;
  }
  // Catalogue order, not the order of adding; ids the catalogue lacks are left out.
  const std::vector<int> ids = members_.favorites();
  // The set keeps each lookup quick during the walk through the catalogue, and drops repeated ids.
  // Favourites 9, 3, 3, 12 with a catalogue of 3, 7, 9 give songs 3 and 9.
  const std::unordered_set<int> wanted(ids.begin(), ids.end());
  std::vector<Song> listed;
  listed.reserve(ids.size());
  for (const Song& s : catalogue_.songs())
    if (wanted.count(s.sid)) listed.push_back(s);
  if (listed.empty()) {
    empty_line(fav_f_, QStringLiteral("Aucun favori pour l'instant"));
    return;
  }

  QVBoxLayout* lay = clear_list_area(fav_f_);
  QVBoxLayout* rows = add_scroll_list(fav_f_, lay);
  auto* list = new FavoriteRows(rows->parentWidget(), QColor(BG_CARD), QColor(BG), QColor(GOLD), QColor(TXT),
                                QColor(ACCENT), QColor(ACCENT));
  list->setObjectName(QStringLiteral("fav_rows"));
  list->set_songs(std::move(listed));
  list->on_remove = [this](const Song& song) {
    guard_([&] {
      // The store is changed first, since the refresh reads the ids from it again.
      members_.fav_toggle(song.sid);
      refresh_favorites();
    });
  };
  list->on_play = [this](const Song& song, Version version) { guard_([&] { play_fav(song, version); }); };
  list->on_queue = [this](const Song& song) { shell_.ask_singer(song); };
  rows->addWidget(list);
  // The list has a fixed height; the stretch takes what is left, so a short list stays at the top.
  rows->addStretch(1);
}

void FavoritesPage::play_fav(const Song& song, Version version) {
  // A copy: the launch may run the event loop, and the list may be rebuilt meanwhile.
  const Song s = song;  // NOLINT(performance-unnecessary-copy-initialization)
  party_.launch(s, version);
}
