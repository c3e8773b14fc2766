#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/bind.h"
#include "app/widgets.h"
#include "catalogue/song_table_model.h"
#include "catalogue/version.h"

namespace {

QPushButton* flat_button(const QString& text, QWidget* parent, const QFont& font, const QString& fg,
                         const QString& bg, const char* padding = "6px 14px") {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);  // no Enter binding in dialogs
  b->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; padding: %3; }")
          .arg(fg, bg, QLatin1String(padding)));
  return b;
}

QFrame* rule(QWidget* parent, const char* color) {
  auto* f = new QFrame(parent);
  f->setFixedHeight(1);
  f->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(color));
  return f;
}

// A read-only drop-down list whose arrow is drawn in TXT_DIM: the style's
// own arrow takes the text colour.
class DimArrowCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QComboBox::paintEvent(e);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect r = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
    const QPointF c = QRectF(r).center();
    QPainterPath tri;
    tri.moveTo(c.x() - 4, c.y() - 2);
    tri.lineTo(c.x() + 4, c.y() - 2);
    tri.lineTo(c.x(), c.y() + 3);
    tri.closeSubpath();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(tri, QColor(TXT_DIM));
  }
};

DimArrowCombo* drop_down(QWidget* parent, const QString& first, const QStringList& rest, int chars) {
  auto* cb = new DimArrowCombo(parent);
  cb->setEditable(false);
  cb->setFont(arial(9));
  cb->addItem(first);
  cb->addItems(rest);
  cb->setMinimumContentsLength(chars);
  cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cb->setCursor(Qt::PointingHandCursor);
  // A list of about 20 rows with a scroll bar, not one as tall as the screen.
  cb->setMaxVisibleItems(20);
  cb->setStyleSheet(
      QStringLiteral("QComboBox { color: %1; background-color: %2; border: none; padding: 4px 6px;"
                     " selection-background-color: %3; combobox-popup: 0; }"
                     " QComboBox::drop-down { border: none; width: 18px; }"
                     " QComboBox::down-arrow { image: none; }"
                     " QComboBox QAbstractItemView { color: %1; background-color: %2; border: none;"
                     " selection-background-color: %3; selection-color: white; outline: 0; }"
                     " QComboBox QScrollBar:vertical { background-color: %4; width: 12px; margin: 0;"
                     " border: none; }"
                     " QComboBox QScrollBar::handle:vertical { background-color: %5; min-height: 28px;"
                     " border-radius: 4px; margin: 2px; }"
                     " QComboBox QScrollBar::add-line:vertical, QComboBox QScrollBar::sub-line:vertical"
                     " { height: 0; }"
                     " QComboBox QScrollBar::add-page:vertical, QComboBox QScrollBar::sub-page:vertical"
                     " { background: none; }")
          .arg(TXT, BG_PANEL, PURPLE, BG_CARD, BG_HOVER));
  cb->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return cb;
}

// The song table: the base column widths, spare width shared out evenly.
class SongTableView : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTableView::resizeEvent(e);
    const auto widths = song_column_widths(viewport()->width());
    for (int i = 0; i < int(widths.size()); ++i) horizontalHeader()->resizeSection(i, widths[size_t(i)]);
  }
};

}  // namespace

void App::_build_songs() {
  QFrame* page = _new_page(QStringLiteral("songs"));
  _song_filter = std::make_unique<SongFilter>(cat.songs());
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // 1. Title row
  auto* title_row = new QHBoxLayout();
  title_row->setContentsMargins(24, 12, 24, 12);
  title_row->setSpacing(0);
  title_row->addWidget(label(QStringLiteral("CHANSONS"), page, arial(20, true), TXT));
  QLabel* subtitle =
      label(QStringLiteral("  ✦  %1 titres disponibles").arg(cat.size()), page, arial(10), TXT_DIM);
  subtitle->setObjectName("songs_subtitle");
  title_row->addWidget(subtitle);
  title_row->addStretch(1);
  col->addLayout(title_row);

  // 2. Search bar
  QFrame* bar = band(page, BG_CARD, QStringLiteral("songs_search_bar"));
  auto* bar_row = new QHBoxLayout(bar);
  bar_row->setContentsMargins(16, 11, 16, 11);
  bar_row->setSpacing(8);
  bar_row->addWidget(label(QStringLiteral("🔍"), bar, arial(13), TXT_DIM));
  _s_entry = new QLineEdit(bar);
  _s_entry->setObjectName("songs_search");
  _s_entry->setFont(arial(11));
  _s_entry->setFrame(false);
  // The insertion cursor takes the text colour, near white here.
  _s_entry->setStyleSheet(
      QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none; padding: 4px 6px;"
                     " selection-background-color: %3; selection-color: white; }")
          .arg(TXT, BG_PANEL, PURPLE));
  _s_entry->setFixedWidth(QFontMetrics(_s_entry->font()).horizontalAdvance(QLatin1Char('0')) * 22 + 12);
  bind_line_edit(_s_entry, search_var);
  bar_row->addWidget(_s_entry);
  bar_row->addSpacing(12);
  bar_row->addWidget(label(QStringLiteral("Album:"), bar, arial(9), TXT_DIM));
  _album_cb = drop_down(bar, ALL_ALBUMS, cat.albums(), 28);
  _album_cb->setObjectName("songs_album");
  bind_combo(_album_cb, album_var);
  bar_row->addWidget(_album_cb);
  bar_row->addSpacing(12);
  bar_row->addWidget(label(QStringLiteral("Artiste:"), bar, arial(9), TXT_DIM));
  _artist_cb = drop_down(bar, ALL_ARTISTS, cat.artists(), 22);
  _artist_cb->setObjectName("songs_artist");
  bind_combo(_artist_cb, artist_var);
  bar_row->addWidget(_artist_cb);
  bar_row->addStretch(1);
  _count = label(QString(), bar, arial(9, true), GOLD);
  _count->setObjectName("songs_count");
  bar_row->addWidget(_count);
  col->addWidget(bar);

  // 3. The table
  _tree = new SongTableView(page);
  _tree->setObjectName("songs_tree");
  _songs_model = new SongTableModel(_tree);
  _tree->setModel(_songs_model);
  _tree->setFont(arial(10));
  _tree->setFrameShape(QFrame::NoFrame);
  _tree->setShowGrid(false);
  // Rows alternate BG and BG_CARD. The style sheet paints the rows, so the
  // colours are its own; the model's background role would be ignored.
  _tree->setAlternatingRowColors(true);
  _tree->setWordWrap(false);
  _tree->setSelectionMode(QAbstractItemView::SingleSelection);
  _tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  _tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _tree->setSortingEnabled(false);
  _tree->verticalHeader()->hide();
  _tree->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  _tree->verticalHeader()->setDefaultSectionSize(SongTableModel::ROW_HEIGHT);
  QHeaderView* head = _tree->horizontalHeader();
  head->setFont(arial(10, true));
  head->setSectionsClickable(true);
  head->setSectionsMovable(false);
  head->setHighlightSections(false);
  head->setSortIndicatorShown(false);
  head->setStretchLastSection(false);
  head->setSectionResizeMode(QHeaderView::Interactive);
  head->setDefaultAlignment(Qt::AlignCenter);
  for (int i = 0; i < int(SONG_COLUMN_WIDTHS.size()); ++i)
    head->resizeSection(i, SONG_COLUMN_WIDTHS[size_t(i)]);
  _tree->setStyleSheet(
      QStringLiteral(
          "QTableView { color: %1; background-color: %2; alternate-background-color: %6; border: none;"
          " outline: 0; }"
          " QTableView::item { border: none; padding-left: 4px; padding-right: 4px; }"
          " QTableView::item:selected { background-color: %3; color: white; }"
          " QHeaderView { background-color: %4; border: none; }"
          " QHeaderView::section { color: %5; background-color: %4; border: none; padding: 6px 4px; }"
          " QScrollBar:vertical { background-color: %6; width: 12px; margin: 0; border: none; }"
          " QScrollBar::handle:vertical { background-color: %7; min-height: 28px; border-radius: 4px;"
          " margin: 2px; }"
          " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
          " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(TXT, BG, PURPLE, BG_PANEL, GOLD, BG_CARD, BG_HOVER));
  connect(head, &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < int(SONG_HEADINGS.size())) _sort(SONG_HEADINGS[size_t(section)]);
  });
  connect(_tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { _tree_dbl(); });
  col->addWidget(_tree, 1);

  // 4. Action bar
  QFrame* actions = band(page, BAR_BG, QStringLiteral("songs_actions"));
  auto* actions_col = new QVBoxLayout(actions);
  actions_col->setContentsMargins(0, 0, 0, 0);
  actions_col->setSpacing(0);
  actions_col->addWidget(rule(actions, ACCENT));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(6);
  row->addStretch(1);
  auto version_button = [&](const QString& text, const char* color, const QString& voix, const QString& ext) {
    QPushButton* b = flat_button(text, actions, arial(9, true), QStringLiteral("white"), color);
    connect(b, &QPushButton::clicked, this, [this, voix, ext] { _play_tree(voix, ext); });
    row->addWidget(b);
  };
  row->addWidget(label(QStringLiteral("ORIGINAL :"), actions, arial(8, true), GOLD));
  version_button(QStringLiteral("🎵 Avec paroles"), GREEN, QStringLiteral("normal"), QStringLiteral("mp4"));
  version_button(QStringLiteral("🎼 Sans paroles"), BLUE, QStringLiteral("normal"), QStringLiteral("avi"));
  row->addWidget(label(QStringLiteral("  CHANTÉ :"), actions, arial(8, true), ORANGE));
  version_button(QStringLiteral("🎵 Avec paroles"), TEAL, QStringLiteral("chante"), QStringLiteral("mp4"));
  version_button(QStringLiteral("🎼 Sans paroles"), PURPLE, QStringLiteral("chante"), QStringLiteral("avi"));
  row->addSpacing(10);
  QPushButton* fav = flat_button(QStringLiteral("⭐ Favori"), actions, arial(9, true), GOLD, PURPLE);
  fav->setObjectName("songs_fav");
  connect(fav, &QPushButton::clicked, this, [this] { _fav_tree(); });
  row->addWidget(fav);
  QPushButton* to_wheel = flat_button(QStringLiteral("🎡 Vers la roue"), actions, arial(9), TXT, BG_HOVER);
  to_wheel->setObjectName("songs_to_wheel");
  connect(to_wheel, &QPushButton::clicked, this, [this] { _to_wheel(); });
  row->addWidget(to_wheel);
  row->addStretch(1);
  actions_col->addLayout(row);
  col->addWidget(actions);

  _fill_tree(_song_filter->filter({}));
}

void App::_fill_tree(const std::vector<const Song*>& songs) {
  if (!_songs_model) return;
  _songs_model->fill(songs, [this](int sid) { return dm && dm->is_fav(sid); });
  if (_count) _count->setText(QStringLiteral("%1 chanson(s)").arg(songs.size()));
}

void App::_do_search() {
  // The search values may change before the page exists.
  if (!_song_filter) return;
  _fill_tree(_song_filter->filter({search_var.get(), album_var.get(), artist_var.get()}));
}

void App::_sort(const QString& heading) {
  if (!_song_filter || !apply_sort_click(_sort_col, _sort_rev, heading)) return;
  auto rows = _song_filter->filter({search_var.get(), album_var.get(), artist_var.get()});
  _song_filter->sort(rows, *sort_field_for(heading), _sort_rev);
  _fill_tree(rows);
}

const Song* App::_tree_selected() const {
  if (!_tree || !_tree->selectionModel()) return nullptr;
  const QModelIndexList rows = _tree->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  return cat.by_id(rows.first().data(SongTableModel::RowIdRole).toString().toInt());
}

void App::_tree_dbl() {
  if (const Song* s = _tree_selected()) _dlg_play(*s);
}

void App::_play_tree(const QString& voix, const QString& ext) {
  _guard([&] {
    const Song* s = _tree_selected();
    if (!s) {
      dialogs().information(QStringLiteral("Info"), QStringLiteral("Sélectionnez une chanson."));
      return;
    }
    // A copy: the launch may run the event loop, and the table with it.
    const Song song = *s;
    ctx()._launch(song, _version(voix, ext));
  });
}

void App::_fav_tree() {
  _guard([&] {
    const Song* s = _tree_selected();
    if (!s) return;
    dm->fav_toggle(s->sid);
    _do_search();
  });
}

void App::_to_wheel() {
  const Song* s = _tree_selected();
  if (!s) return;
  std::vector<Song> songs = wheel_songs.get();
  if (std::any_of(songs.begin(), songs.end(), [s](const Song& w) { return w.sid == s->sid; })) return;
  songs.push_back(*s);
  if (songs.size() > 12) songs.erase(songs.begin(), songs.end() - 12);
  wheel_songs.set(std::move(songs));
  _tab(QStringLiteral("wheel"));
}

void App::_dlg_play(const Song& song) {
  const FramedDialog frame = framed_dialog(root, QStringLiteral("dlg_play"), QStringLiteral("Lancer"),
                                           {400, 400}, QStringLiteral("LANCER LA CHANSON"), 12);
  QDialog* dlg = frame.dlg;
  QVBoxLayout* col = frame.col;
  _play_dlg = dlg;

  auto centred_wrapped = [&](const QString& text, const QFont& font, const char* color, int top, int bottom) {
    QLabel* l = label(text, dlg, font, color);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setFixedWidth(360);
    auto* r = new QHBoxLayout();
    r->setContentsMargins(0, top, 0, bottom);
    r->addWidget(l, 0, Qt::AlignHCenter);
    col->addLayout(r);
    return l;
  };
  centred_wrapped(song.title, arial(13, true), TXT, 18, 4)->setObjectName("dlg_title");
  centred_wrapped(QStringLiteral("par  ") + song.artist, arial(10), ACCENT, 2, 2)
      ->setObjectName("dlg_artist");
  centred_wrapped(song.album, arial(9), TXT_DIM, 4, 12)->setObjectName("dlg_album");

  auto* rule_row = new QHBoxLayout();
  rule_row->setContentsMargins(22, 0, 22, 2);
  rule_row->addWidget(rule(dlg, BG_PANEL));
  col->addLayout(rule_row);

  QPointer<QDialog> guard(dlg);
  auto go = [this, song, guard](const QString& voix, const QString& ext) {
    _guard([&] {
      ctx()._launch(song, _version(voix, ext));
      if (guard) guard->close();
    });
  };
  struct Version {
    const char* text;
    const char* color;
    const char* voix;
    const char* ext;
  };
  auto version_rows = [&](const QString& caption, const char* caption_color,
                          std::array<Version, 2> versions) {
    QLabel* cap = label(caption, dlg, arial(9, true), caption_color);
    auto* cap_row = new QHBoxLayout();
    cap_row->setContentsMargins(30, 14, 30, 6);
    cap_row->addWidget(cap);
    col->addLayout(cap_row);
    auto* r = new QHBoxLayout();
    r->setContentsMargins(30, 0, 30, 0);
    r->setSpacing(8);
    for (const Version& v : versions) {
      QPushButton* b = flat_button(QString::fromUtf8(v.text), dlg, arial(10), QStringLiteral("white"),
                                   QString::fromLatin1(v.color), "9px 10px");
      const QString voix = QString::fromLatin1(v.voix), ext = QString::fromLatin1(v.ext);
      connect(b, &QPushButton::clicked, dlg, [go, voix, ext] { go(voix, ext); });
      r->addWidget(b, 1);
    }
    col->addLayout(r);
  };
  version_rows(QStringLiteral("VOIX ORIGINALE"), GOLD,
               {{{"🎵 Avec paroles", GREEN, "normal", "mp4"}, {"🎼 Sans paroles", BLUE, "normal", "avi"}}});
  version_rows(
      QStringLiteral("VOIX DIFFÉRENTE"), ORANGE,
      {{{"🎵 Avec paroles", "#2e7d32", "chante", "mp4"}, {"🎼 Sans paroles", "#0d47a1", "chante", "avi"}}});

  QPushButton* cancel = flat_button(QStringLiteral("Annuler"), dlg, arial(10), TXT_DIM, BG_PANEL, "6px 22px");
  cancel->setObjectName("dlg_cancel");
  connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
  auto* cancel_row = new QHBoxLayout();
  cancel_row->setContentsMargins(0, 22, 0, 0);
  cancel_row->addWidget(cancel, 0, Qt::AlignHCenter);
  col->addLayout(cancel_row);
  col->addStretch(1);

  dlg->show();
}
