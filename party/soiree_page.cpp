/*
 * Lays out the host's page for the evening and keeps it in step with the queue. The page holds no
 * queue but the table model's snapshot: a click changes the queue held by Party, and Party's
 * queue_changed signal leads to refresh(), which rebuilds rows, counts and button states. Between
 * changes one timer renews the waiting times and another the count of phones, both only while the
 * page is visible. The width of the table and the height of the side column are shared out by
 * hand, in fit_columns() and fit_side(), after a resize or a change of content.
 */
#include "party/soiree_page.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "app/context.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "app/widgets.h"
#include "catalogue/catalogue.h"
#include "core/dialogs.h"
#include "core/plain_text.h"
#include "party/break_music_box.h"
#include "party/guest_server.h"
#include "party/qr_view.h"
#include "party/queue.h"
#include "party/queue_model.h"

using namespace pal;

namespace {

constexpr int ACTION_W = 30;
constexpr int PASS_W = 54;
constexpr int ABSENT_W = 70;
constexpr int ACTION_GAP = 6;
// Five buttons with a gap before each and one after the last: 3 × 30 + 54 + 70 + 6 × 6 = 250
// pixels. action_rect() walks through the same widths, so a new button has to be added in both
// places.
constexpr int ACTIONS_COLUMN_W = 3 * ACTION_W + PASS_W + ABSENT_W + 6 * ACTION_GAP;
// The host's choice of songs waiting per singer goes up to this.
constexpr int MAX_LIMIT = 10;
constexpr int RIGHT_W = 340;
constexpr int WAIT_W = 76;
// The singer's and the artist's columns at their widest and narrowest; the
// title takes the rest, TITLE_W at least while the names can narrow, and
// never less than TITLE_MIN_W while the artist's column shows.
constexpr int SINGER_MAX_W = 170, SINGER_MIN_W = 110;
constexpr int ARTIST_MAX_W = 150, ARTIST_MIN_W = 100;
constexpr int TITLE_W = 200, TITLE_MIN_W = 160;

using RowAction = SoireePage::RowAction;

// Draws the ↑ ↓ "Passer" "Absent" ✕ of each row and turns a click on one
// into an action.
class RowActionsDelegate : public QStyledItemDelegate {
 public:
  using Handler = std::function<void(quint64, RowAction)>;
  RowActionsDelegate(QObject* parent, Handler handler)
      : QStyledItemDelegate(parent), handler_(std::move(handler)) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The base class paints the cell's background, alternate row colour included; the buttons then
    // go over it.
    QStyledItemDelegate::paint(p, option, index);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // The ends of the queue dim the moves that lead nowhere: the first row can't go up, the last
    // can neither go down nor be passed, and a single row is both. This concerns the drawing
    // alone: editorEvent() still hands on a click on a dimmed button, and the queue's answer
    // settles it.
    const bool first = index.row() == 0;
    const bool last = index.row() == index.model()->rowCount() - 1;
    const bool absent = index.data(QueueTableModel::AbsentRole).toBool();
    for (const auto& [action, glyph, enabled] :
         {std::tuple{RowAction::up, QStringLiteral("↑"), !first},
          std::tuple{RowAction::down, QStringLiteral("↓"), !last},
          std::tuple{RowAction::pass, QStringLiteral("Passer"), !last},
          std::tuple{RowAction::absent, absent ? QStringLiteral("De retour") : QStringLiteral("Absent"),
                     true},
          std::tuple{RowAction::remove, QStringLiteral("✕"), true}}) {
      const QRect r = SoireePage::action_rect(option.rect, action);
      const bool word = action == RowAction::pass || action == RowAction::absent;
      p->setFont(word ? arial(8, true) : arial(10, true));
      p->setPen(Qt::NoPen);
      p->setBrush(QColor(action == RowAction::remove             ? ACCENT
                         : action == RowAction::absent && absent ? PURPLE
                                                                 : BG_HOVER));
      p->drawRoundedRect(r, 4, 4);
      p->setPen(QColor(enabled ? WHITE : TXT_DIM));
      p->drawText(r, Qt::AlignCenter, glyph);
    }
    p->restore();
  }

  // The buttons are drawings, not widgets, so a release of the left button is compared with the
  // rectangles from action_rect(), the ones paint() fills; a change there moves the picture and
  // the click together. A release in a gap between two buttons returns false and starts no action.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    for (RowAction a :
         {RowAction::up, RowAction::down, RowAction::pass, RowAction::absent, RowAction::remove}) {
      if (!SoireePage::action_rect(option.rect, a).contains(me->position().toPoint())) continue;
      // Read before the handler runs: the handler may change the queue and so reset the model,
      // after which `index` is no longer valid. Nothing below the call uses it.
      const quint64 id = index.data(QueueTableModel::EntryIdRole).toULongLong();
      handler_(id, a);
      return true;
    }
    return false;
  }

 private:
  Handler handler_;
};

QPushButton* order_button(const QString& text, QWidget* parent, const QString& name) {
  QPushButton* b = flat_button(text, parent, arial(9, true),
                               {.fg = TXT_DIM, .bg = BG_PANEL, .bg_hover = BG_HOVER, .padding = "7px 14px"});
  b->setObjectName(name);
  b->setCheckable(true);
  // setStyleSheet() replaces the whole sheet, so the checked look is appended to the button's
  // existing one.
  b->setStyleSheet(
      b->styleSheet() +
      QStringLiteral(" QPushButton:checked { color: %1; background-color: %2; }").arg(WHITE, PURPLE));
  return b;
}

// A dark card with a heading in `GOLD`.
QFrame* card(QWidget* parent, const QString& name, const QString& heading, QVBoxLayout** body) {
  // The caller gets the card's layout through `body`, with the heading already in it, and adds its
  // own widgets below; the frame owns that layout.
  QFrame* f = band(parent, BG_CARD, name);
  *body = new QVBoxLayout(f);
  (*body)->setContentsMargins(16, 14, 16, 14);
  (*body)->setSpacing(8);
  (*body)->addWidget(label(heading, f, arial(9, true), GOLD));
  return f;
}

// The height a column of `layout`'s items takes when each item that shows
// takes `height(item)` (below 0: left out).
int column_height(const QLayout* layout, const std::function<int(QLayoutItem*)>& height) {
  // Adds up margins, heights and one spacing between neighbours: margins of 14 and 14, items of 20
  // and 30 and a spacing of 8 give 28 + 50 + 8 = 86.
  const QMargins m = layout->contentsMargins();
  int total = m.top() + m.bottom(), shown = 0;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // An item whose widget is hidden is empty and costs neither height nor spacing, as in Qt's box
    // layouts. Spacer items are empty as well, so a fixed gap added to one of the measured columns
    // would not be counted.
    if (item->isEmpty()) continue;
    const int h = height(item);
    if (h < 0) continue;
    total += h;
    ++shown;
  }
  // The inner max() keeps a column with nothing to show from losing a spacing it never had.
  const int spacing = std::max(0, layout->spacing());
  return total + spacing * std::max(0, shown - 1);
}

}  // namespace

// Steps from left to right until it meets the wanted button, so the order of the list is the order
// on screen. In a cell starting at 0, "Passer" begins at 6 + 36 + 36 = 78 and is 54 wide. In a
// cell 34 high the buttons are min(26, 24) = 24 high. An action not in the list gets an empty
// rectangle, which no click can hit.
QRect SoireePage::action_rect(const QRect& cell, RowAction action) {
  const int h = std::min(cell.height() - 8, 24);
  const int y = cell.center().y() - h / 2 + 1;
  int x = cell.left() + ACTION_GAP;
  for (const auto& [a, w] : {std::pair{RowAction::up, ACTION_W}, std::pair{RowAction::down, ACTION_W},
                             std::pair{RowAction::pass, PASS_W}, std::pair{RowAction::absent, ABSENT_W},
                             std::pair{RowAction::remove, ACTION_W}}) {
    if (a == action) return {x, y, w, h};
    x += w + ACTION_GAP;
  }
  return {};
}

SoireePage::Services SoireePage::Services::of(AppContext& ctx) {
  return {.catalogue = ctx.catalogue(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .music = ctx.break_music(),
          .guard = ctx.guard()};
}

// Builds the queue's column, then the side column, and connects to Party only after that:
// refresh() and refresh_guests() write to widgets from both columns, so those must exist before a
// signal can arrive.
SoireePage::SoireePage(const Services& services, QWidget* parent)
    : QWidget(parent),
      catalogue_(services.catalogue),
      party_(services.party),
      shell_(services.shell),
      guard_(services.guard) {
  setObjectName(QStringLiteral("page_soiree"));
  // A subclass of QWidget does not paint a style sheet background without this attribute. The
  // selector below names the page, so the colour is not applied to its children.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#page_soiree { background-color: %1; }").arg(BG));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* title_row = new QHBoxLayout();
  title_row->setContentsMargins(24, 12, 24, 12);
  title_row->setSpacing(0);
  title_row->addWidget(label(QStringLiteral("SOIRÉE"), this, arial(20, true), TXT));
  count_ = label(QString(), this, arial(10), TXT_DIM);
  count_->setObjectName(QStringLiteral("soiree_count"));
  title_row->addWidget(count_);
  title_row->addStretch(1);
  title_row->addWidget(label(QStringLiteral("Ordre :  "), this, arial(9), TXT_DIM));
  arrival_ = order_button(QStringLiteral("Ordre d'arrivée"), this, QStringLiteral("soiree_arrival"));
  rotation_ = order_button(QStringLiteral("Rotation équitable"), this, QStringLiteral("soiree_rotation"));
  title_row->addWidget(arrival_);
  title_row->addSpacing(2);
  title_row->addWidget(rotation_);
  col->addLayout(title_row);
  col->addWidget(rule(this, ACCENT));

  auto* main_row = new QHBoxLayout();
  main_row->setContentsMargins(24, 16, 24, 16);
  main_row->setSpacing(18);
  col->addLayout(main_row, 1);

  // The queue.
  auto* left = new QVBoxLayout();
  left->setSpacing(0);
  main_row->addLayout(left, 1);
  model_ = new QueueTableModel(catalogue_, this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("soiree_table"));
  table_->setModel(model_);
  table_->setFont(arial(10));
  table_->setFrameShape(QFrame::NoFrame);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(QueueTableModel::ROW_HEIGHT);
  QHeaderView* head = table_->horizontalHeader();
  head->setFont(arial(10, true));
  head->setSectionsClickable(false);
  head->setHighlightSections(false);
  head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Widths are set by code, not by dragging. The title alone stretches and takes what the other
  // columns leave, which is why fit_columns() never sets it.
  head->setSectionResizeMode(QHeaderView::Fixed);
  head->setSectionResizeMode(QueueTableModel::Title, QHeaderView::Stretch);
  head->resizeSection(QueueTableModel::Position, 44);
  head->resizeSection(QueueTableModel::Wait, WAIT_W);
  head->resizeSection(QueueTableModel::VersionCol, 130);
  head->resizeSection(QueueTableModel::Source, 34);
  head->resizeSection(QueueTableModel::Actions, ACTIONS_COLUMN_W);
  // A first fit with whatever width the viewport has now; the real one comes later as a resize,
  // through the event filter installed next.
  fit_columns();
  // The viewport is watched, not the table: its width leaves out the vertical scroll bar, so a bar
  // that appears or goes also leads to a new fit.
  table_->viewport()->installEventFilter(this);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scrolling view this position is in the viewport's coordinates, so indexAt() takes it as
  // it is and the viewport, not the table, maps it to the screen. A click below the last row has
  // no valid index and opens nothing.
  connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    if (index.isValid()) phone_menu(index.row(), table_->viewport()->mapToGlobal(at));
  });
  // The phone menu opens under the clicked cell. A click on the version is passed on for any row,
  // not just one whose file is marked, and names the entry by its id, which stays right if rows
  // move.
  connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == QueueTableModel::Source)
      phone_menu(index.row(), table_->viewport()->mapToGlobal(table_->visualRect(index).bottomLeft()));
    if (index.column() == QueueTableModel::VersionCol)
      guard_([&] { pick_file(index.data(QueueTableModel::EntryIdRole).toULongLong()); });
  });
  // The view does not take ownership of a column's delegate; giving it the table as its parent is
  // what deletes it.
  table_->setItemDelegateForColumn(QueueTableModel::Actions,
                                   new RowActionsDelegate(table_, [this](quint64 id, RowAction a) {
                                     guard_([&] { row_action(id, a); });
                                   }));
  // Colours through the palette: a style sheet on the table itself would
  // route every cell's painting through the style sheet engine, several
  // times slower on a full queue. The header and the scroll bar keep theirs.
  QPalette pal = table_->palette();
  pal.setColor(QPalette::Base, QColor(BG));
  pal.setColor(QPalette::AlternateBase, QColor(BG_CARD));
  pal.setColor(QPalette::Text, QColor(TXT));
  pal.setColor(QPalette::Window, QColor(BG));
  table_->setPalette(pal);
  head->setStyleSheet(QStringLiteral("QHeaderView { background-color: %1; border: none; }"
                                     " QHeaderView::section { color: %2; background-color: %1; border: none;"
                                     " padding: 6px 6px; }")
                          .arg(BG_PANEL, GOLD));
  table_->verticalScrollBar()->setStyleSheet(
      QStringLiteral(
          "QScrollBar:vertical { background-color: %1; width: 12px; margin: 0; border: none; }"
          " QScrollBar::handle:vertical { background-color: %2; min-height: 28px; border-radius: 4px;"
          " margin: 2px; }"
          " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
          " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(BG_CARD, BG_HOVER));
  left->addWidget(table_, 1);
  // Shares its place with the table: refresh() shows one of the two, according to whether the
  // queue has entries.
  empty_ = label(
      QStringLiteral("La file est vide.\nAjoutez des chansons avec « ➕ File » depuis les chansons, la roue "
                     "ou les favoris."),
      this, arial(11), TXT_DIM);
  empty_->setObjectName(QStringLiteral("soiree_empty"));
  empty_->setAlignment(Qt::AlignCenter);
  left->addWidget(empty_, 1);
  left->addSpacing(12);
  left->addWidget(build_message());
  // The music between singers.
  left->addSpacing(12);
  left->addWidget(new BreakMusicBox(services.music, guard_, this));

  // The host's side column.
  auto* right = new QVBoxLayout();
  right->setSpacing(14);
  auto* right_w = new QWidget(this);
  right_w->setFixedWidth(RIGHT_W);
  right_w->installEventFilter(this);
  side_ = right_w;
  right_w->setLayout(right);
  right->setContentsMargins(0, 0, 0, 0);
  main_row->addWidget(right_w);

  next_ = flat_button(QStringLiteral("▶  Lancer le suivant"), this, arial(12, true),
                      {.fg = WHITE, .bg = ACCENT, .bg_hover = ACCENT_HOVER, .padding = "14px 10px"});
  next_->setObjectName(QStringLiteral("soiree_next"));
  connect(next_, &QPushButton::clicked, this, [this] { guard_([this] { party_.play_next(); }); });
  right->addWidget(next_);
  clear_ = flat_button(QStringLiteral("Vider la file"), this, arial(10),
                       {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "8px 10px"});
  clear_->setObjectName(QStringLiteral("soiree_clear"));
  connect(clear_, &QPushButton::clicked, this, [this] { guard_([this] { clear_queue(); }); });
  right->addWidget(clear_);
  // The disabled look is needed because refresh() disables both buttons while the queue is empty.
  for (QPushButton* b : {next_, clear_})
    b->setStyleSheet(
        b->styleSheet() +
        QStringLiteral(" QPushButton:disabled { color: %1; background-color: %2; }").arg(TXT_DIM, BG_PANEL));

  // How many songs a singer, and a phone, may have waiting: one row, so
  // that a small screen keeps its room for the singers and the code.
  {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(label(QStringLiteral("En attente :"), this, arial(9), TXT_DIM), 1);
    QLabel* per_singer = label(QStringLiteral("🎤"), this, arial(9), TXT_DIM);
    per_singer->setToolTip(QStringLiteral("Chansons en attente par chanteur"));
    row->addWidget(per_singer);
    // Makes the four − and + buttons. `change` is the method a click calls, the singers' limit
    // unless another is given, and it is captured together with the step, so each button stays
    // tied to its own limit.
    auto step = [this](const char* name, const QString& text, int delta,
                       void (SoireePage::*change)(int) = &SoireePage::change_limit) {
      QPushButton* b =
          flat_button(text, this, arial(10, true),
                      {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "3px 10px"});
      b->setObjectName(QString::fromLatin1(name));
      connect(b, &QPushButton::clicked, this,
              [this, delta, change] { guard_([&] { (this->*change)(delta); }); });
      return b;
    };
    row->addWidget(step("soiree_limit_down", QStringLiteral("−"), -1));
    limit_ = label(QString(), this, arial(10, true), TXT);
    limit_->setObjectName(QStringLiteral("soiree_limit"));
    limit_->setAlignment(Qt::AlignCenter);
    limit_->setMinimumWidth(24);
    row->addWidget(limit_);
    row->addWidget(step("soiree_limit_up", QStringLiteral("+"), +1));
    // And per phone, by its address on the network.
    QHBoxLayout* phones = row;
    phones->addSpacing(8);
    QLabel* per_phone = label(QStringLiteral("📱"), this, arial(9), TXT_DIM);
    per_phone->setToolTip(QStringLiteral("Chansons en attente par téléphone"));
    phones->addWidget(per_phone);
    phones->addWidget(
        step("soiree_phone_limit_down", QStringLiteral("−"), -1, &SoireePage::change_phone_limit));
    phone_limit_ = label(QString(), this, arial(10, true), TXT);
    phone_limit_->setObjectName(QStringLiteral("soiree_phone_limit"));
    phone_limit_->setAlignment(Qt::AlignCenter);
    phone_limit_->setMinimumWidth(24);
    phones->addWidget(phone_limit_);
    phones->addWidget(
        step("soiree_phone_limit_up", QStringLiteral("+"), +1, &SoireePage::change_phone_limit));
    right->addLayout(row);
  }

  guests_card_ = build_guests();
  right->addWidget(guests_card_);

  QVBoxLayout* singers_body = nullptr;
  QFrame* singers_card = card(this, QStringLiteral("soiree_singers_card"),
                              QStringLiteral("EN ATTENTE PAR CHANTEUR"), &singers_body);
  singers_card_ = singers_card;
  singers_ = label(QString(), singers_card, arial(10), TXT);
  singers_->setObjectName(QStringLiteral("soiree_singers"));
  singers_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The singers follow one another along the lines: a small window shows
  // them all.
  singers_->setWordWrap(true);
  auto* scroll = new QScrollArea(singers_card);
  scroll->setObjectName(QStringLiteral("soiree_singers_scroll"));
  // fit_side() returns early while this pointer is null. Setting it opens the way for resize
  // events, so whatever fit_side() reads (both cards, the code, the singers' label) has to be
  // assigned before this line.
  singers_scroll_ = scroll;
  scroll->setWidget(singers_);
  // Makes the label follow the width of the scroll area and wrap to it; what does not fit in
  // height is scrolled.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Its least height follows the lines (fit_side).
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->verticalScrollBar()->setStyleSheet(table_->verticalScrollBar()->styleSheet());
  singers_body->addWidget(scroll, 1);
  right->addWidget(singers_card, 1);

  // One of the two is always checked: a click on the checked one changes nothing.
  auto* orders = new QButtonGroup(this);
  orders->setExclusive(true);
  orders->addButton(arrival_);
  orders->addButton(rotation_);
  for (auto [button, order] : {std::pair{arrival_, SingerQueue::Order::arrival},
                               std::pair{rotation_, SingerQueue::Order::rotation}}) {
    // clicked comes from a real click and not from setChecked(), so refresh() can set the two
    // buttons without writing the order back to the queue.
    connect(button, &QPushButton::clicked, this, [this, order = order] {
      guard_([&] {
        const SingerQueue::Changed c = party_.queue().set_order(order);
        if (c.save_error) party_.queue_save_failed(*c.save_error);
      });
    });
  }
  // A hidden page skips the rebuilding; showEvent() catches up when the page comes back.
  connect(&party_, &Party::queue_changed, this, [this] {
    if (isVisible()) refresh();
  });
  // Followed even while the page is hidden, unlike the queue: showEvent() does not call
  // refresh_guests(), so the card has to be right already.
  connect(&party_, &Party::guests_changed, this, &SoireePage::refresh_guests);
  // The song being sung goes on: every row's wait gets shorter.
  waits_timer_ = new QTimer(this);
  waits_timer_->setInterval(WAITS_EVERY);
  connect(waits_timer_, &QTimer::timeout, this, &SoireePage::refresh_waits);
  // A first fill while the page is not yet visible, so refresh_guests() does not start the phones'
  // timer here.
  refresh();
  refresh_guests();
}

// Builds the parts for guests on and guests off side by side; refresh_guests() then chooses which
// of them show. The timer is created stopped.
QFrame* SoireePage::build_guests() {
  QVBoxLayout* body = nullptr;
  QFrame* f = card(this, QStringLiteral("soiree_guests_card"), QStringLiteral("INVITÉS"), &body);
  guests_ = flat_button(QString(), f, arial(10, true),
                        {.fg = WHITE, .bg = PURPLE, .bg_hover = PURPLE_HOVER, .padding = "9px 10px"});
  guests_->setObjectName(QStringLiteral("soiree_guests"));
  // Toggles according to the server's state at the moment of the click, not the button's text. The
  // text follows when guests_changed arrives.
  connect(guests_, &QPushButton::clicked, this,
          [this] { guard_([this] { party_.set_guests(!party_.guests().running()); }); });
  body->addWidget(guests_);
  guests_hint_ =
      label(QStringLiteral("Les invités ajoutent leurs chansons depuis leur téléphone, sur le même "
                           "réseau Wi-Fi : ils scannent le code affiché ici."),
            f, arial(9), TXT_DIM);
  guests_hint_->setObjectName(QStringLiteral("soiree_guests_hint"));
  guests_hint_->setWordWrap(true);
  body->addWidget(guests_hint_);
  // The address as a phone types it, in two lines to stay large.
  // Three pixels a module at the least (a small window): still read from
  // close by, and "Afficher le code en grand" serves the room; with no room
  // for that, the button alone (fit_side).
  guest_url_ = label(QString(), f, arial(13, true), TXT);
  guest_url_->setObjectName(QStringLiteral("soiree_guest_url"));
  guest_url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body->addWidget(guest_url_);
  qr_ = new QrView(f, 3);
  qr_->setObjectName(QStringLiteral("soiree_qr"));
  qr_->setToolTip(QStringLiteral("Afficher en grand"));
  connect(qr_, &QrView::clicked, this, &SoireePage::show_big_code);
  body->addWidget(qr_, 1);
  big_ = flat_button(QStringLiteral("⛶  Afficher le code en grand"), f, arial(9),
                     {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "6px 10px"});
  big_->setObjectName(QStringLiteral("soiree_qr_big"));
  connect(big_, &QPushButton::clicked, this, &SoireePage::show_big_code);
  body->addWidget(big_);
  phones_ = label(QString(), f, arial(9), TXT_DIM);
  phones_->setObjectName(QStringLiteral("soiree_phones"));
  body->addWidget(phones_);
  phones_timer_ = new QTimer(this);
  phones_timer_->setInterval(2000);
  connect(phones_timer_, &QTimer::timeout, this, &SoireePage::refresh_phones);
  return f;
}

// Ties the field to the shared message in both directions: message_edited() writes what the host
// types, and `show` brings back a change made anywhere else.
QFrame* SoireePage::build_message() {
  QFrame* f = band(this, BG_CARD, QStringLiteral("soiree_message_card"));
  auto* row = new QHBoxLayout(f);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  row->addWidget(label(QStringLiteral("Message à la salle"), f, arial(9, true), GOLD));
  message_ = new QLineEdit(f);
  message_->setObjectName(QStringLiteral("soiree_message"));
  message_->setMaxLength(Party::ROOM_MESSAGE_MAX);
  message_->setPlaceholderText(QStringLiteral("Un mot pour la salle, affiché sous « À suivre »"));
  message_->setFont(arial(10));
  message_->setFrame(false);
  message_->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none;"
                                         " padding: 6px 8px; selection-background-color: %3; }")
                              .arg(TXT, BG_PANEL, ACCENT));
  row->addWidget(message_, 1);
  message_clear_ =
      flat_button(QStringLiteral("Effacer"), f, arial(9),
                  {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "6px 14px"});
  message_clear_->setObjectName(QStringLiteral("soiree_message_clear"));
  message_clear_->setStyleSheet(
      message_clear_->styleSheet() +
      QStringLiteral(" QPushButton:disabled { color: %1; background-color: %2; }").arg(TXT_DIM, BG_PANEL));
  row->addWidget(message_clear_);

  SharedText& shared = party_.room_message();
  auto show = [this](const QString& v) {
    // The field keeps what the host is typing (a space before the next
    // word) as long as it says the same.
    if (plain_line(message_->text()) != v) {
      // setText() moves the cursor to the end, which would disturb typing in the middle of a line.
      // This is why an equal message leaves the field alone.
      QSignalBlocker block(message_);
      message_->setText(v);
    }
    message_clear_->setEnabled(!v.isEmpty());
  };
  // This first call takes over a message set before the page was built; the observer handles the
  // changes after it.
  show(shared.get());
  shared.observe(this, show);
  // textEdited is sent for the user's own typing and not for setText(), so a message arriving
  // through `show` is not written back.
  connect(message_, &QLineEdit::textEdited, this, &SoireePage::message_edited);
  // Empties the shared message and not the field; the observer then clears the field and disables
  // the button.
  connect(message_clear_, &QPushButton::clicked, this, [this] { party_.room_message().set({}); });
  return f;
}

void SoireePage::message_edited(const QString& typed) {
  // What cannot show on one line goes from the field itself.
  const QString kept = without_controls(typed);
  if (kept != typed) {
    // The field is rewritten only when something was removed, and the cursor is then put back by
    // hand. The shorter text may end before the old position: with the cursor at 12 and 11
    // characters kept, it goes to 11.
    const int cursor = message_->cursorPosition();
    QSignalBlocker block(message_);
    message_->setText(kept);
    message_->setCursorPosition(std::min(cursor, int(kept.size())));
  }
  // Cut to the limit after the clean-up, so that removed characters do not count. Typing that
  // leaves the line as it was, such as a space at the end, sets nothing.
  const QString line = plain_line(kept).left(Party::ROOM_MESSAGE_MAX);
  if (line != party_.room_message().get()) party_.room_message().set(line);
}

// Switches the card between its two states. The visibility of the code is not set here, because it
// depends on the free height too: both paths end in fit_side(), which decides it.
void SoireePage::refresh_guests() {
  const GuestServer& server = party_.guests();
  const bool on = server.running();
  guests_->setText(on ? QStringLiteral("Invités : désactiver") : QStringLiteral("Invités : activer"));
  guests_hint_->setVisible(!on);
  guest_url_->setVisible(on);
  big_->setVisible(on);
  phones_->setVisible(on);
  if (!on) {
    // With guests off, the timer stops and the old code and address are emptied, so an address
    // that no longer serves does not stay in the hidden widgets.
    phones_timer_->stop();
    qr_->set_text({});
    guest_url_->clear();
    fit_side();
    return;
  }
  const QString url = server.url();
  // The second line starts at "/?t=". The line break is for reading only: the code below is made
  // from the unbroken address.
  const int split = url.indexOf(QStringLiteral("/?t="));
  guest_url_->setText(url.left(split) + QLatin1Char('\n') + url.mid(split));
  qr_->set_text(url);
  // No larger than it needs to be: the singers below keep the rest.
  qr_->setMaximumSize(qr_->sizeHint());
  // The address and the count must have their text before fit_side() runs, as it adds up the size
  // hints of the card's parts.
  refresh_phones();
  fit_side();
  // The count is only worth keeping while someone can read it.
  if (isVisible()) phones_timer_->start();
}

// Shown with show() and not exec(), so this returns at once and the page goes on updating behind
// the dialog. No pointer to it is kept: WA_DeleteOnClose frees it, and the connection to
// guests_changed ends with it because the dialog is the receiver.
void SoireePage::show_big_code() {
  if (!party_.guests().running()) return;
  // Over the whole window, as large as its height allows: a code a guest
  // can scan from across the room. A click anywhere or Échap closes it.
  auto* dlg = new QDialog(window(), Qt::FramelessWindowHint | Qt::Dialog);
  dlg->setObjectName(QStringLiteral("dlg_guest_code"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setModal(true);
  dlg->setStyleSheet(QStringLiteral("QDialog { background-color: %1; }").arg(BG));
  dlg->setGeometry(window()->geometry());
  auto* col = new QVBoxLayout(dlg);
  col->setContentsMargins(30, 24, 30, 24);
  col->setSpacing(12);
  QLabel* heading = label(QStringLiteral("📱  Scannez pour choisir vos chansons"), dlg, arial(20, true), TXT);
  heading->setAlignment(Qt::AlignCenter);
  col->addWidget(heading);
  auto* code = new QrView(dlg);
  code->setObjectName(QStringLiteral("guest_code_big"));
  // Drawn from the address at the moment of opening. It is not renewed while the dialog is open; a
  // change of the guests' state closes the dialog instead.
  code->set_text(party_.guests().url());
  connect(code, &QrView::clicked, dlg, &QDialog::close);
  col->addWidget(code, 1);
  QLabel* url = label(party_.guests().url(), dlg, arial(16, true), TXT);
  url->setAlignment(Qt::AlignCenter);
  col->addWidget(url);
  QPushButton* close_b =
      flat_button(QStringLiteral("Fermer"), dlg, arial(11),
                  {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "8px 30px"});
  close_b->setObjectName(QStringLiteral("guest_code_close"));
  connect(close_b, &QPushButton::clicked, dlg, &QDialog::close);
  col->addWidget(close_b, 0, Qt::AlignHCenter);
  // Guests switched off meanwhile: the code no longer opens anything.
  connect(&party_, &Party::guests_changed, dlg, &QDialog::close);
  dlg->show();
}

void SoireePage::refresh_phones() {
  const int n = party_.guests().api().phones_seen();
  phones_->setText(n == 0   ? QStringLiteral("Aucun téléphone connecté pour l'instant")
                   : n == 1 ? QStringLiteral("📱 1 téléphone dans la dernière minute")
                            : QStringLiteral("📱 %1 téléphones dans la dernière minute").arg(n));
}

void SoireePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Changes to the queue were skipped while the page was hidden, so the rows are rebuilt before
  // the timer begins to renew their waits.
  refresh();
  waits_timer_->start();
  // The guests' card was kept up to date meanwhile; only the count of phones stood still, so it is
  // read at once and not 2 seconds later.
  if (party_.guests().running()) {
    refresh_phones();
    phones_timer_->start();
  }
}

// Ends the periodic work of a page nobody sees; showEvent() starts both timers again, the phones'
// one if guests are on.
void SoireePage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  phones_timer_->stop();
  waits_timer_->stop();
}

// The waits take in the countdown between singers, whose length Party knows and the queue is told
// here. Both refreshes come through this method, so they reckon with the same length.
SingerQueue::Timed SoireePage::timed_entries() const {
  return party_.queue().entries_with_waits(std::chrono::seconds(Party::COUNTDOWN_S));
}

void SoireePage::refresh_waits() {
  // Another queue than the rows (a change not heard of yet): all of it.
  if (!model_->set_waits(timed_entries())) refresh();
}

// Rebuilds what depends on the queue: rows, counts, the state of the buttons, the singers' lines
// and both limits. The methods that change the queue leave the display to this one.
void SoireePage::refresh() {
  const SingerQueue& q = party_.queue();
  SingerQueue::Timed timed = timed_entries();
  // Counted before the move below, after which `timed` no longer holds its entries for certain.
  const int n = int(timed.entries.size());
  model_->set_entries(std::move(timed));
  table_->setVisible(n > 0);
  empty_->setVisible(n == 0);
  count_->setText(n == 0 ? QStringLiteral("  ✦  aucune chanson en attente")
                         : QStringLiteral("  ✦  %1 chanson(s) en attente").arg(n));
  next_->setEnabled(n > 0);
  clear_->setEnabled(n > 0);
  const bool rotation = q.order() == SingerQueue::Order::rotation;
  // The checked button of an exclusive group can't be unchecked directly. The call that passes
  // true does the switching, and the group then releases the other button.
  arrival_->setChecked(!rotation);
  rotation_->setChecked(rotation);
  // A singer and their count stay on one line (no-break spaces).
  QStringList waiting;
  for (const auto& [singer, count] : q.waiting_per_singer())
    waiting << QStringLiteral("%1\u00A0\u00A0·\u00A0\u00A0%2")
                   .arg(QString(singer).replace(u' ', u'\u00A0'))
                   .arg(count);
  // The ordinary spaces between two singers are the places where the label may break its lines.
  singers_->setText(waiting.isEmpty() ? QStringLiteral("—") : waiting.join(QStringLiteral("     ")));
  limit_->setText(QString::number(q.max_per_singer()));
  phone_limit_->setText(QString::number(q.max_per_phone()));
  // Comes last, since it measures the singers' text set above.
  fit_side();
}

// The resizes are only observed: the event goes on to its widget, and Qt lays out as usual.
bool SoireePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == side_ && event->type() == QEvent::Resize) fit_side();
  if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) fit_columns();
  return QWidget::eventFilter(watched, event);
}

void SoireePage::fit_columns() {
  QHeaderView* head = table_->horizontalHeader();
  // Example: with 534 pixels for these columns and a viewport of 1000, 466 are left. The artist
  // shows, since 466 - 110 - 100 = 256 is at least 160. The names share 466 - 200 = 266: the
  // singer gets 266 × 170 / 320 = 141, the artist 125, and the title stretches over the remaining
  // 200.
  int fixed = 0;
  for (int c : {QueueTableModel::Position, QueueTableModel::Wait, QueueTableModel::VersionCol,
                QueueTableModel::Source, QueueTableModel::Actions})
    fixed += head->sectionSize(c);
  const int left = std::max(0, table_->viewport()->width() - fixed);
  // The title first: a narrow window drops the artist's column (the
  // title's tooltip names the artist) rather than cut the titles short.
  const bool artist = left - SINGER_MIN_W - ARTIST_MIN_W >= TITLE_MIN_W;
  head->setSectionHidden(QueueTableModel::Artist, !artist);
  // The names take what the title leaves beyond its share, each up to its
  // widest.
  const int names = left - TITLE_W;
  // The names share in proportion to their widest sizes, and the lower bound can then eat into the
  // title's share. With 370 left, both names stand at their narrowest, 110 and 100, and the title
  // at exactly 160. With 369 the artist goes, the singer gets 169 and the title is back at 200.
  const int singer = std::clamp(artist ? names * SINGER_MAX_W / (SINGER_MAX_W + ARTIST_MAX_W) : names,
                                SINGER_MIN_W, SINGER_MAX_W);
  head->resizeSection(QueueTableModel::Singer, singer);
  if (artist)
    head->resizeSection(QueueTableModel::Artist, std::clamp(names - singer, ARTIST_MIN_W, ARTIST_MAX_W));
}

// Shares the side column's height by priority: first the fixed parts, then the singers' lines, and
// last the code, which shows only if the rest can hold it at its smallest.
void SoireePage::fit_side() {
  if (!side_ || !singers_scroll_) return;
  auto* column = side_->layout();
  auto* guests_body = guests_card_->layout();
  auto* singers_body = singers_card_->layout();
  // Everything but the singers' lines and the code, as large as it asks.
  const int fixed = column_height(column, [&](QLayoutItem* item) {
    // The two flexible parts are counted differently. The code returns -1 and is left out together
    // with its spacing, as it may not show at all; the singers' scroll area returns 0, so the
    // spacing above it is kept while its height is worked out below.
    if (item->widget() == guests_card_)
      return column_height(guests_body,
                           [&](QLayoutItem* i) { return i->widget() == qr_ ? -1 : i->sizeHint().height(); });
    if (item->widget() == singers_card_)
      return column_height(singers_body, [&](QLayoutItem* i) {
        return i->widget() == singers_scroll_ ? 0 : i->sizeHint().height();
      });
    return item->sizeHint().height();
  });
  // Negative when the fixed parts alone are taller than the column; the steps below allow for
  // that.
  const int room = side_->height() - fixed;
  // Every line when it fits; one at the least, the others a scroll away.
  const int one_line = QFontMetrics(singers_->font()).height() + 4;
  // If the card has no width, 340 - 32 = 308 stands in: the column less the card's two side
  // margins of 16.
  const int width = singers_card_->width() > 0 ? singers_scroll_->width() : RIGHT_W - 32;
  // The lines get the height they ask for, up to the room there is, but one line in any case. With
  // one line at 20 and the text asking for 90, a room of 60 gives 60 and a room of -5 gives 20.
  const int lines = std::max(one_line, std::min(singers_->heightForWidth(width) + 4, room));
  singers_scroll_->setMinimumHeight(lines);
  // Showing the code adds one more spacing to the guests' card, which the sum above left out.
  const int left = room - lines - guests_body->spacing();
  // The small code is shown or hidden nowhere else. Since the fixed height leaves the code out,
  // its own visibility does not change the next result, and the code can't switch on and off from
  // one pass to the next.
  qr_->setVisible(party_.guests().running() && left >= qr_->minimumSizeHint().height());
}

// The limit stays within 1 and MAX_LIMIT: at 10 a step up asks for 11 and gets 10, at 1 a step
// down asks for 0 and gets 1. The new number reaches the label through refresh().
void SoireePage::change_limit(int delta) {
  SingerQueue& q = party_.queue();
  const int limit = std::clamp(q.max_per_singer() + delta, 1, MAX_LIMIT);
  const SingerQueue::Changed c = q.set_max_per_singer(limit);
  if (c.save_error) party_.queue_save_failed(*c.save_error);
}

void SoireePage::change_phone_limit(int delta) {
  SingerQueue& q = party_.queue();
  // The same range as for singers, but a separate limit in the queue: changing one leaves the
  // other alone.
  const SingerQueue::Changed c = q.set_max_per_phone(std::clamp(q.max_per_phone() + delta, 1, MAX_LIMIT));
  if (c.save_error) party_.queue_save_failed(*c.save_error);
}

void SoireePage::phone_menu(int row, const QPoint& where) {
  const auto& entries = model_->entries();
  // The row comes from a click and is checked against the rows now in the model. Past this, the
  // menu is for songs asked for from a phone whose address is known; the host's own rows open
  // nothing.
  if (row < 0 || row >= int(entries.size())) return;
  const SingerQueue::Entry& e = entries[std::size_t(row)];
  if (e.source != SingerQueue::Source::guest || e.address.isEmpty()) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("soiree_phone_menu"));
  QAction* block = menu.addAction(QStringLiteral("Bloquer ce téléphone"));
  block->setObjectName(QStringLiteral("soiree_block_phone"));
  // Copied before the menu opens: exec() runs an event loop in which the queue can change and
  // refresh() replace the vector that `e` refers to. A menu closed without a choice returns null,
  // which does not match `block`.
  const QString address = e.address;
  if (menu.exec(where) == block) guard_([&] { block_phone(address); });
}

void SoireePage::block_phone(const QString& address) {
  SingerQueue& q = party_.queue();
  // Counted afresh from the queue, as the table's rows may have aged while the menu was open. The
  // number serves the question alone: block_address() is given the address, not these entries.
  // Declining returns before anything has changed.
  const auto entries = q.entries();
  const auto n = std::count_if(entries.begin(), entries.end(), [&](const SingerQueue::Entry& e) {
    return e.source == SingerQueue::Source::guest && e.address == address;
  });
  if (!guard_.dialogs().yes_no(
          QStringLiteral("Bloquer ce téléphone"),
          n == 1 ? QStringLiteral(
                       "Retirer sa chanson de la file et refuser ses demandes jusqu'à la fin de la soirée ?")
                 : QStringLiteral(
                       "Retirer ses %1 chansons de la file et refuser ses demandes jusqu'à la fin de la "
                       "soirée ?")
                       .arg(n)))
    return;
  const SingerQueue::Changed c = q.block_address(address);
  if (c.save_error) party_.queue_save_failed(*c.save_error);
}

void SoireePage::row_action(quint64 id, RowAction action) {
  SingerQueue& q = party_.queue();
  // Looks the entry up by id, since rows may have moved since they were drawn; one that has gone
  // meanwhile ends the action quietly. The copy is needed after a removal, when the notification
  // still reads the singer and the song from it.
  std::optional<SingerQueue::Entry> row;
  for (const SingerQueue::Entry& e : q.entries())
    if (e.id == id) row = e;
  if (!row) return;
  if (action == RowAction::absent) {
    // Every song of the singer stays, passed over until "De retour".
    const SingerQueue::Changed c = q.set_absent(row->singer, !row->absent);
    if (c.save_error) party_.queue_save_failed(*c.save_error);
    return;
  }
  // Also serves as the mark of a removal, the one action here that offers a way back.
  const std::optional<SingerQueue::Entry> removed = action == RowAction::remove ? row : std::nullopt;
  // "Absent" has returned above, so the last branch stands for a removal alone. An action added to
  // RowAction without its own branch would fall into it and remove the song.
  const SingerQueue::Changed c = action == RowAction::up     ? q.move_up(id)
                                 : action == RowAction::down ? q.move_down(id)
                                 : action == RowAction::pass ? q.pass(id)
                                                             : q.remove(id);
  if (c.save_error) party_.queue_save_failed(*c.save_error);
  // The moves end here, as does a removal that the queue reports as no change, so the notification
  // speaks only of a song that really went.
  if (!c.changed || !removed) return;
  // A removal at one click: the notification can put it back in its place.
  const Song* song = catalogue_.by_id(removed->song);
  // The undo holds Party's address and the entry's id, not the page, so the page need not exist
  // when it is clicked, but Party must. A title the catalogue doesn't have is left blank in the
  // text.
  shell_.notify_with_action(
      QStringLiteral("✕  %1 : %2 retiré").arg(removed->singer, song ? song->title : QString()),
      QStringLiteral("Annuler"), [party = &party_, id] {
        const SingerQueue::Changed back = party->queue().restore(id);
        if (back.save_error) party->queue_save_failed(*back.save_error);
      });
}

void SoireePage::pick_file(quint64 id) { party_.pick_file(id); }

// Asks first because, unlike the removal of one song, clearing offers no undo here; an empty queue
// raises no question. The number shown is the one at the time of asking, while clear() acts on the
// queue as it stands after the answer.
void SoireePage::clear_queue() {
  const int n = party_.queue().size();
  if (n == 0) return;
  if (!guard_.dialogs().yes_no(QStringLiteral("Vider la file"),
                               n == 1 ? QStringLiteral("Retirer la chanson de la file ?")
                                      : QStringLiteral("Retirer les %1 chansons de la file ?").arg(n)))
    return;
  const SingerQueue::Changed c = party_.queue().clear();
  if (c.save_error) party_.queue_save_failed(*c.save_error);
}
