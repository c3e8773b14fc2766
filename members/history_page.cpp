/*
 * Shows the signed-in member's past songs under a strip with their total. The constructor makes
 * the title and the list area; refresh_history() fills hist_f_ with either a message or the strip
 * and one row per entry, in the order history() gives. showEvent() and the member_changed signal
 * both lead there, and no entries are kept between two refreshes.
 */
#include "members/history_page.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/context.h"
#include "app/palette.h"
#include "app/widgets.h"
#include "members/data_mgr.h"
#include "members/member_ui.h"

using namespace pal;

using namespace member_ui;

HistoryPage::Services HistoryPage::Services::of(AppContext& ctx) { return {.members = ctx.members()}; }

HistoryPage::HistoryPage(const Services& services, QWidget* parent)
    : QWidget(parent), members_(services.members) {
  setObjectName(QStringLiteral("page_history"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#page_history { background-color: %1; }").arg(BG));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(
      page_title_row(this, QStringLiteral("HISTORIQUE"), QStringLiteral("  ✦  Vos dernières chansons")));
  hist_f_ = add_list_area(this, col, QStringLiteral("hist_f"));

  connect(&members_, &DataMgr::member_changed, this, [this] {
    if (isVisible()) refresh_history();
  });
}

void HistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window coming back from the task bar is no new showing of the page.
  if (!event->spontaneous()) refresh_history();
}

void HistoryPage::refresh_history() {
  // Checked before the history, so that nobody signed in and a member without songs get different
  // messages.
  if (members_.me().isEmpty()) {
    empty_line(hist_f_, QStringLiteral("Connectez-vous pour voir votre historique"));
    return;
  }
  const std::vector<DataMgr::HistoryEntry> history = members_.history();
  if (history.empty()) {
    empty_line(hist_f_, QStringLiteral("Aucune chanson jouée"));
    return;
  }

  QVBoxLayout* lay = clear_list_area(hist_f_);
  QFrame* strip = band(hist_f_, BG_CARD, QStringLiteral("hist_counter_strip"));
  auto* strip_lay = new QHBoxLayout(strip);
  strip_lay->setContentsMargins(20, 10, 20, 10);
  // The total is read on its own and not counted from the history, so it may differ from the
  // number of rows below.
  QLabel* counter = label(QStringLiteral("🎤  %1 chansons chantées au total").arg(members_.songs_sung()),
                          strip, arial(11, true), GOLD);
  counter->setObjectName(QStringLiteral("hist_counter"));
  counter->setAlignment(Qt::AlignCenter);
  strip_lay->addWidget(counter);
  lay->addWidget(strip);
  lay->addSpacing(10);

  QVBoxLayout* rows = add_scroll_list(hist_f_, lay);
  QWidget* body = rows->parentWidget();
  const QFont date_font = arial(9), title_font = arial(10, true), artist_font = arial(10),
              mode_font = arial(9);
  // Fourteen characters of the date font, whatever the date holds.
  const int date_width = QFontMetrics(date_font).horizontalAdvance(QLatin1Char('0')) * 14;
  int index = 0;
  for (const DataMgr::HistoryEntry& e : history) {
    QFrame* row = add_list_row(body, rows, index++, QStringLiteral("hist_row"));
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 7, 0, 7);
    r->setSpacing(0);
    // The texts come from the member file: shown as they are, never as markup.
    QLabel* date = label(QStringLiteral("  ") + e.date, row, date_font, TXT_DIM);
    date->setObjectName(QStringLiteral("hist_date"));
    // The same width in each row lines the titles up in a column. With a 6 px digit it is 14 * 6 =
    // 84 px, the two leading spaces included; a longer date is cut off.
    date->setFixedWidth(date_width);
    QLabel* title = label(e.title, row, title_font, TXT);
    title->setObjectName(QStringLiteral("hist_title"));
    title->setContentsMargins(10, 0, 10, 0);
    QLabel* artist = label(e.artist, row, artist_font, ACCENT);
    artist->setObjectName(QStringLiteral("hist_artist"));
    // The colour follows the text: a mode containing "avec" in lower case is green, any other is
    // blue. So "avec paroles" shows as "[avec paroles]" in green, while "Avec paroles" would be
    // blue.
    QLabel* mode = label(QStringLiteral("  [") + e.mode + QLatin1Char(']'), row, mode_font,
                         e.mode.contains(QLatin1String("avec")) ? GREEN : BLUE);
    mode->setObjectName(QStringLiteral("hist_mode"));
    mode->setContentsMargins(5, 0, 5, 0);
    // Stretch 0 here leaves the spare width to the stretch added after them, so the four texts
    // stay together on the left.
    for (QLabel* l : {date, title, artist, mode}) r->addWidget(l, 0, Qt::AlignVCenter);
    r->addStretch(1);
  }
  // Keeps a few rows at the top instead of spreading them over the area.
  rows->addStretch(1);
}
