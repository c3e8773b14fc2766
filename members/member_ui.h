#pragma once
// The parts the history and favourites pages share: their title row and the
// list area that each showing rebuilds.
#include <QString>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace member_ui {

// Title row of a member page: the title in `TXT`, then the subtitle in `TXT_DIM`.
QWidget* page_title_row(QWidget* parent, const QString& title, const QString& subtitle);

// The list area, 20 px from the page's sides, filling the rest of `page`'s
// column; its contents come and go with each rebuild.
QFrame* add_list_area(QWidget* page, QVBoxLayout* col, const QString& name);

// Replaces whatever the list area shows. The old contents go later, not at
// once: the click that asked for the rebuild may come from one of them. A
// focus inside them moves to the area first, so that it stays on the page.
QVBoxLayout* clear_list_area(QFrame* area);

// The one centred line shown when there is nothing to list.
QLabel* empty_line(QFrame* area, const QString& text);

// A vertical list that scrolls, with its scroll bar at the right, added to
// `lay`. Rows go into the returned layout; the scrolled extent follows them.
QVBoxLayout* add_scroll_list(QWidget* parent, QVBoxLayout* lay);

// One list row named `name`, its background alternating from the first:
// `BG_CARD`, `BG`, with 1 px of space above and below.
QFrame* add_list_row(QWidget* body, QVBoxLayout* rows, int index, const QString& name);

}  // namespace member_ui
