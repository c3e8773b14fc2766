#pragma once
// Small widget helpers shared by the member dialog and the history and
// favourites pages. List rows are coloured through palettes rather than a
// style sheet each: style sheets cost far more per widget.
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/focus.h"
#include "app/widgets.h"

namespace member_ui {

using ::arial;

// A label with no background of its own: it shows its parent's. Texts come
// from the member file, so they are never read as markup.
inline QLabel* text_label(const QString& text, QWidget* parent, const QFont& font, const QColor& color) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  return l;
}

// A frame filled with one colour.
inline QFrame* filled_frame(QWidget* parent, const QColor& color) {
  auto* f = new QFrame(parent);
  f->setAutoFillBackground(true);
  QPalette p = f->palette();
  p.setColor(QPalette::Window, color);
  f->setPalette(p);
  return f;
}

// Title row of a member page: title, then subtitle, on BG.
inline QWidget* page_title_row(QWidget* parent, const QString& title, const QString& subtitle,
                               const char* txt, const char* txt_dim) {
  auto* row = new QWidget(parent);
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(24, 14, 24, 14);
  lay->setSpacing(0);
  QLabel* t = text_label(title, row, arial(20, true), QColor(txt));
  t->setObjectName(QStringLiteral("page_title"));
  QLabel* s = text_label(subtitle, row, arial(10), QColor(txt_dim));
  s->setObjectName(QStringLiteral("page_subtitle"));
  lay->addWidget(t, 0, Qt::AlignVCenter);
  lay->addWidget(s, 0, Qt::AlignVCenter);
  lay->addStretch(1);
  return row;
}

// Replaces whatever the list area shows. The old contents go later, not at
// once: the click that asked for the rebuild may come from one of them.
inline QVBoxLayout* clear_list_area(QFrame* area) {
  auto* lay = static_cast<QVBoxLayout*>(area->layout());
  for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    lay->removeWidget(w);
    move_focus_out(w, area);
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  while (QLayoutItem* item = lay->takeAt(0)) delete item;
  return lay;
}

// The one line shown when there is nothing to list.
inline QLabel* empty_line(QFrame* area, const QString& text, const char* txt_dim) {
  QVBoxLayout* lay = clear_list_area(area);
  auto* l = text_label(text, area, arial(12), QColor(txt_dim));
  l->setObjectName(QStringLiteral("empty_line"));
  l->setAlignment(Qt::AlignCenter);
  lay->addSpacing(60);
  lay->addWidget(l);
  lay->addSpacing(60);
  lay->addStretch(1);
  return l;
}

// A vertical list that scrolls, with its scroll bar at the right, added to
// `lay`. Rows go into the returned layout; the scrolled extent follows them.
inline QVBoxLayout* add_scroll_list(QWidget* parent, QVBoxLayout* lay, const char* bg, const char* bar,
                                    const char* handle) {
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
          .arg(bar, handle));
  QWidget* body = filled_frame(scroll, QColor(bg));
  body->setObjectName(QStringLiteral("list_body"));
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  scroll->setWidget(body);
  QPalette p = scroll->viewport()->palette();
  p.setColor(QPalette::Window, QColor(bg));
  scroll->viewport()->setPalette(p);
  lay->addWidget(scroll, 1);
  return rows;
}

// One list row, its background alternating from the first: `first`, `second`,
// with 1 px of space above and below.
inline QFrame* add_list_row(QWidget* body, QVBoxLayout* rows, int index, const char* first,
                            const char* second) {
  QFrame* row = filled_frame(body, QColor(index % 2 == 0 ? first : second));
  row->setObjectName(QStringLiteral("list_row"));
  rows->addSpacing(1);
  rows->addWidget(row);
  rows->addSpacing(1);
  return row;
}

}  // namespace member_ui
