/*
 * Builds the shared parts of the member pages as plain Qt widgets. A page calls add_list_area()
 * once for its frame, then refills that frame on each rebuild: clear_list_area() empties it and
 * hands back its layout, which takes either add_scroll_list() with rows from add_list_row(), or
 * the single line of empty_line(). No state is kept here: everything hangs on the widgets passed
 * in, and Qt's parent links own what is created.
 */
#include "members/member_ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/focus.h"
#include "app/palette.h"
#include "app/widgets.h"

using namespace pal;

namespace member_ui {

QWidget* page_title_row(QWidget* parent, const QString& title, const QString& subtitle) {
  auto* row = new QWidget(parent);
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(24, 14, 24, 14);
  lay->setSpacing(0);
  QLabel* t = label(title, row, arial(20, true), TXT);
  t->setObjectName(QStringLiteral("page_title"));
  QLabel* s = label(subtitle, row, arial(10), TXT_DIM);
  s->setObjectName(QStringLiteral("page_subtitle"));
  lay->addWidget(t, 0, Qt::AlignVCenter);
  lay->addWidget(s, 0, Qt::AlignVCenter);
  // The stretch takes all spare width, which keeps title and subtitle together at the left.
  lay->addStretch(1);
  return row;
}

QFrame* add_list_area(QWidget* page, QVBoxLayout* col, const QString& name) {
  auto* box = new QHBoxLayout();
  box->setContentsMargins(20, 0, 20, 0);
  auto* area = new QFrame(page);
  area->setObjectName(name);
  // clear_list_area() casts the area's layout back to this type, so it must stay a QVBoxLayout.
  auto* lay = new QVBoxLayout(area);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  box->addWidget(area);
  col->addLayout(box, 1);
  return area;
}

// Expects a frame made by add_list_area(), as the cast is unchecked. Returns the same layout, now
// empty, ready for new contents.
QVBoxLayout* clear_list_area(QFrame* area) {
  auto* lay = static_cast<QVBoxLayout*>(area->layout());
  for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    lay->removeWidget(w);
    move_focus_out(w, area);
    w->hide();
    // Detaching at once matters because deletion waits for the event loop: a second rebuild before
    // then would otherwise find the old widgets again.
    w->setParent(nullptr);
    w->deleteLater();
  }
  while (QLayoutItem* item = lay->takeAt(0)) delete item;
  return lay;
}

// Clears the area itself, so callers need not. The area owns the label, and the next clear deletes
// it.
QLabel* empty_line(QFrame* area, const QString& text) {
  QVBoxLayout* lay = clear_list_area(area);
  QLabel* l = label(text, area, arial(12), TXT_DIM);
  l->setObjectName(QStringLiteral("empty_line"));
  l->setAlignment(Qt::AlignCenter);
  lay->addSpacing(60);
  lay->addWidget(l);
  lay->addSpacing(60);
  lay->addStretch(1);
  return l;
}

QVBoxLayout* add_scroll_list(QWidget* parent, QVBoxLayout* lay) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("list_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }"
                     "QScrollBar::handle:vertical { background: %2; min-height: 30px; border-radius: 4px;"
                     " margin: 2px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(BG_CARD, BG_HOVER));
  QFrame* body = band(scroll, BG, QStringLiteral("list_body"));
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // The body has its layout before it is handed over: QScrollArea does not show a widget whose
  // layout is added afterwards. The scroll area owns the body from here on.
  scroll->setWidget(body);
  QPalette p = scroll->viewport()->palette();
  p.setColor(QPalette::Window, QColor(BG));
  scroll->viewport()->setPalette(p);
  lay->addWidget(scroll, 1);
  return rows;
}

// Index 0 gets `BG_CARD`, 1 `BG`, 2 `BG_CARD` again. Neighbouring rows end up 2 px apart, one from
// each.
QFrame* add_list_row(QWidget* body, QVBoxLayout* rows, int index, const QString& name) {
  QFrame* row = band(body, index % 2 == 0 ? BG_CARD : BG, name);
  rows->addSpacing(1);
  rows->addWidget(row);
  rows->addSpacing(1);
  return row;
}

}  // namespace member_ui
