#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/app.h"
#include "members/member_ui.h"

using namespace member_ui;

void App::_build_history() {
  QFrame* page = _new_page(QStringLiteral("history"));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(page_title_row(page, QStringLiteral("HISTORIQUE"),
                                QStringLiteral("  ✦  Vos dernières chansons"), TXT, TXT_DIM));

  auto* area_box = new QHBoxLayout();
  area_box->setContentsMargins(20, 0, 20, 0);
  _hist_f = new QFrame(page);
  _hist_f->setObjectName(QStringLiteral("hist_f"));
  auto* lay = new QVBoxLayout(_hist_f);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  area_box->addWidget(_hist_f);
  col->addLayout(area_box, 1);
}

void App::_refresh_history() {
  if (!_hist_f) return;
  const auto [name, user] = dm->me();
  if (!user) {
    empty_line(_hist_f, QStringLiteral("Connectez-vous pour voir votre historique"), TXT_DIM);
    return;
  }
  const std::vector<DataMgr::HistoryEntry> history = DataMgr::history_of(*user);
  if (history.empty()) {
    empty_line(_hist_f, QStringLiteral("Aucune chanson jouée"), TXT_DIM);
    return;
  }

  QVBoxLayout* lay = clear_list_area(_hist_f);
  QFrame* strip = filled_frame(_hist_f, QColor(BG_CARD));
  strip->setObjectName(QStringLiteral("hist_counter_strip"));
  auto* strip_lay = new QHBoxLayout(strip);
  strip_lay->setContentsMargins(20, 10, 20, 10);
  QLabel* counter =
      text_label(QStringLiteral("🎤  %1 chansons chantées au total").arg(DataMgr::songs_sung_of(*user)), strip,
                 arial(11, true), QColor(GOLD));
  counter->setObjectName(QStringLiteral("hist_counter"));
  counter->setAlignment(Qt::AlignCenter);
  strip_lay->addWidget(counter);
  lay->addWidget(strip);
  lay->addSpacing(10);

  QVBoxLayout* rows = add_scroll_list(_hist_f, lay, BG, BG_CARD, BG_HOVER);
  QWidget* body = rows->parentWidget();
  const QFont date_font = arial(9), title_font = arial(10, true), artist_font = arial(10),
              mode_font = arial(9);
  // Fourteen characters of the date font, whatever the date holds.
  const int date_width = QFontMetrics(date_font).horizontalAdvance(QLatin1Char('0')) * 14;
  const QColor dim(TXT_DIM), txt(TXT), accent(ACCENT), green(GREEN), blue(BLUE);
  int index = 0;
  for (const DataMgr::HistoryEntry& e : history) {
    QFrame* row = add_list_row(body, rows, index++, BG_CARD, BG);
    row->setObjectName(QStringLiteral("hist_row"));
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 7, 0, 7);
    r->setSpacing(0);
    QLabel* date = text_label(QStringLiteral("  ") + e.date, row, date_font, dim);
    date->setObjectName(QStringLiteral("hist_date"));
    date->setFixedWidth(date_width);
    QLabel* title = text_label(e.title, row, title_font, txt);
    title->setObjectName(QStringLiteral("hist_title"));
    title->setContentsMargins(10, 0, 10, 0);
    QLabel* artist = text_label(e.artist, row, artist_font, accent);
    artist->setObjectName(QStringLiteral("hist_artist"));
    QLabel* mode = text_label(QStringLiteral("  [") + e.mode + QLatin1Char(']'), row, mode_font,
                              e.mode.contains(QLatin1String("avec")) ? green : blue);
    mode->setObjectName(QStringLiteral("hist_mode"));
    mode->setContentsMargins(5, 0, 5, 0);
    for (QLabel* l : {date, title, artist, mode}) r->addWidget(l, 0, Qt::AlignVCenter);
    r->addStretch(1);
  }
  rows->addStretch(1);
}
