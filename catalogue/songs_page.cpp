/*
 * Shows the catalogue as a table to search and sort, and acts on the selected row: play, queue,
 * mark as favourite or send to the wheel. The search text, album and artist are shared values; a
 * write to one runs do_search(), which filters the catalogue and passes the rows to fill_tree(),
 * where the model, the count and the version buttons are brought up to date together. A heading
 * click takes the same path with a sort in between. The actions find their song through the sid of
 * the selected row, not its position, so they do not depend on the order on show.
 */
#include "catalogue/songs_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/bind.h"
#include "app/context.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "app/version_look.h"
#include "app/widgets.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "catalogue/song_table_model.h"
#include "catalogue/version.h"
#include "core/dialogs.h"
#include "members/data_mgr.h"
#include "playback/video_availability.h"
#include "playback/video_library.h"

using namespace pal;

namespace {

// The wheel holds this many songs; a song sent to it pushes out the oldest.
constexpr size_t WHEEL_SIZE = 12;

// A read-only drop-down list whose arrow is drawn in TXT_DIM: the style's
// own arrow takes the text colour.
class DimArrowCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // The base class paints first, then the triangle goes on top; the style sheet set in drop_down()
  // gives the arrow no image of its own. It is 8 pixels wide and 5 high: with the centre at (100,
  // 12) its corners are (96, 10), (104, 10) and (100, 15).
  void paintEvent(QPaintEvent* e) override {
    QComboBox::paintEvent(e);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Asking the style for the arrow's rectangle keeps the triangle in place when the combo
    // changes size.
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

// `first` becomes row 0, ahead of `rest`. `chars` sets the width: with the size policy below, the
// size hint follows that many characters and not the longest entry, so one long album name cannot
// stretch the search bar.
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
  // combobox-popup: 0 asks for a list instead of a menu-like popup; in styles that use the latter,
  // Qt ignores setMaxVisibleItems() for a combo that is not editable.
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
  // The widths come from the viewport, not the whole widget, since the vertical scroll bar takes
  // part of the latter. The base widths add up to 850, so a viewport of 1050 has 200 to spare, 50
  // a column: 350, 250, 350 and 100.
  void resizeEvent(QResizeEvent* e) override {
    QTableView::resizeEvent(e);
    const auto widths = song_column_widths(viewport()->width());
    for (int i = 0; i < int(widths.size()); ++i) horizontalHeader()->resizeSection(i, widths[size_t(i)]);
  }
};

// Object name of a version's button: the prefix "songs_play_" and index 2 give "songs_play_2".
QString version_name(const QString& prefix, Version v) { return prefix + QString::number(v.index()); }

}  // namespace

// The page's one link to the whole context: the constructor takes just these services.
SongsPage::Services SongsPage::Services::of(AppContext& ctx) {
  return {.catalogue = ctx.catalogue(),
          .search = ctx.search(),
          .videos = ctx.videos(),
          .now_playing = ctx.now_playing(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .members = ctx.members(),
          .guard = ctx.guard()};
}

// filter_ is built from catalogue_, so catalogue_ must stay declared before it in the class.
// SongFilter keeps a reference to the song vector, which therefore has to outlive the page.
SongsPage::SongsPage(const Services& services, QWidget* parent)
    : QWidget(parent),
      catalogue_(services.catalogue),
      search_(services.search),
      videos_(services.videos),
      now_playing_(services.now_playing),
      party_(services.party),
      shell_(services.shell),
      members_(services.members),
      guard_(services.guard),
      filter_(std::make_unique<SongFilter>(catalogue_.songs())) {
  setObjectName(QStringLiteral("page_songs"));
  // A QWidget subclass needs this attribute to paint a style sheet background. The id selector
  // below keeps that background off the child widgets.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#page_songs { background-color: %1; }").arg(BG));
  const Catalogue& cat = catalogue_;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* title_row = new QHBoxLayout();
  title_row->setContentsMargins(24, 12, 24, 12);
  title_row->setSpacing(0);
  title_row->addWidget(label(QStringLiteral("CHANSONS"), this, arial(20, true), TXT));
  QLabel* subtitle =
      label(QStringLiteral("  ✦  %1 titres disponibles").arg(cat.size()), this, arial(10), TXT_DIM);
  subtitle->setObjectName("songs_subtitle");
  title_row->addWidget(subtitle);
  title_row->addStretch(1);
  col->addLayout(title_row);

  // The search bar: the text and both choices are the shared values.
  QFrame* bar = band(this, BG_CARD, QStringLiteral("songs_search_bar"));
  auto* bar_row = new QHBoxLayout(bar);
  bar_row->setContentsMargins(16, 11, 16, 11);
  bar_row->setSpacing(8);
  bar_row->addWidget(label(QStringLiteral("🔍"), bar, arial(13), TXT_DIM));
  auto* entry = new QLineEdit(bar);
  entry->setObjectName("songs_search");
  entry->setFont(arial(11));
  entry->setFrame(false);
  // The insertion cursor takes the text colour, near white here.
  entry->setStyleSheet(
      QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none; padding: 4px 6px;"
                     " selection-background-color: %3; selection-color: white; }")
          .arg(TXT, BG_PANEL, PURPLE));
  // Room for 22 zeros in the field's own font, plus the 6 pixels of padding on each side. With a
  // zero 8 pixels wide that is 8 * 22 + 12 = 188.
  entry->setFixedWidth(QFontMetrics(entry->font()).horizontalAdvance(QLatin1Char('0')) * 22 + 12);
  bind_line_edit(entry, search_.text);
  bar_row->addWidget(entry);
  bar_row->addSpacing(12);
  bar_row->addWidget(label(QStringLiteral("Album:"), bar, arial(9), TXT_DIM));
  QComboBox* album = drop_down(bar, ALL_ALBUMS, cat.albums(), 28);
  album->setObjectName("songs_album");
  bind_combo(album, search_.album);
  bar_row->addWidget(album);
  bar_row->addSpacing(12);
  bar_row->addWidget(label(QStringLiteral("Artiste:"), bar, arial(9), TXT_DIM));
  QComboBox* artist = drop_down(bar, ALL_ARTISTS, cat.artists(), 22);
  artist->setObjectName("songs_artist");
  bind_combo(artist, search_.artist);
  bar_row->addWidget(artist);
  bar_row->addStretch(1);
  count_ = label(QString(), bar, arial(9, true), GOLD);
  count_->setObjectName("songs_count");
  bar_row->addWidget(count_);
  col->addWidget(bar);

  tree_ = new SongTableView(this);
  tree_->setObjectName("songs_tree");
  // The view is the model's parent and deletes it; setModel() alone would not take ownership.
  model_ = new SongTableModel(tree_);
  tree_->setModel(model_);
  tree_->setFont(arial(10));
  tree_->setFrameShape(QFrame::NoFrame);
  tree_->setShowGrid(false);
  // Rows alternate BG and BG_CARD. The style sheet paints the rows, so the
  // colours are its own; the model's background role would be ignored.
  tree_->setAlternatingRowColors(true);
  tree_->setWordWrap(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown, so the viewport keeps its width, and the columns theirs, when a search leaves
  // too few rows to scroll.
  tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tree_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The view must not sort by itself: heading clicks go to sort() below, which orders the rows
  // before they reach the model.
  tree_->setSortingEnabled(false);
  tree_->verticalHeader()->hide();
  // Fixed sections take the default size set next, so rows are not measured from their contents.
  tree_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tree_->verticalHeader()->setDefaultSectionSize(SongTableModel::ROW_HEIGHT);
  QHeaderView* head = tree_->horizontalHeader();
  head->setFont(arial(10, true));
  head->setSectionsClickable(true);
  head->setSectionsMovable(false);
  head->setHighlightSections(false);
  head->setSortIndicatorShown(false);
  head->setStretchLastSection(false);
  // Interactive sections accept the widths that resizeEvent() sets with resizeSection(). A width
  // dragged by the user lasts until the table is next resized.
  head->setSectionResizeMode(QHeaderView::Interactive);
  head->setDefaultAlignment(Qt::AlignCenter);
  // Starting widths, until the first resize event shares out the spare room.
  for (int i = 0; i < int(SONG_COLUMN_WIDTHS.size()); ++i)
    head->resizeSection(i, SONG_COLUMN_WIDTHS[size_t(i)]);
  tree_->setStyleSheet(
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
  // sort() wants the heading's text, not its number, because the last sorted column is remembered
  // by its heading.
  connect(head, &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < int(SONG_HEADINGS.size())) sort(SONG_HEADINGS[size_t(section)]);
  });
  // The index is not needed: the first press of the double click has already selected the row, and
  // tree_dbl() reads the selection.
  connect(tree_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { tree_dbl(); });
  // The selection model exists only since setModel() above. Another setModel() call would bring a
  // new one and leave this connection on the old.
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { mark_versions(); });
  // Videos may come or go while the same row stays selected, so the marks cannot wait for the next
  // selection.
  connect(&videos_, &VideoLibrary::availability_changed, this, [this] { mark_versions(); });
  col->addWidget(tree_, 1);

  QFrame* actions = band(this, BAR_BG, QStringLiteral("songs_actions"));
  auto* actions_col = new QVBoxLayout(actions);
  actions_col->setContentsMargins(0, 0, 0, 0);
  actions_col->setSpacing(0);
  actions_col->addWidget(rule(actions, ACCENT));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(6);
  row->addStretch(1);
  for (Version v : ALL_VERSIONS) {
    // A version with lyrics opens its voice's group and brings the caption. The caption stands in
    // front of the whole group only while ALL_VERSIONS lists that version before the others of the
    // same voice.
    if (v.lyrics == Lyrics::shown)
      row->addWidget(v.voice == Voice::original
                         ? label(QStringLiteral("ORIGINAL :"), actions, arial(8, true), GOLD)
                         : label(QStringLiteral("  CHANTÉ :"), actions, arial(8, true), ORANGE));
    const VersionLook look = version_look(VersionPlace::songs, v);
    QPushButton* b = flat_button(QString::fromUtf8(look.text), actions, arial(9, true),
                                 {QStringLiteral("white"), QString::fromLatin1(look.color)});
    b->setObjectName(version_name(QStringLiteral("songs_play_"), v));
    // `v` is captured by value: the loop variable is gone by the time of a click.
    connect(b, &QPushButton::clicked, this, [this, v] { play_tree(v); });
    version_buttons_[v.index()] = b;
    row->addWidget(b);
  }
  QPushButton* queue_btn = flat_button(QStringLiteral("➕ File"), actions, arial(9, true),
                                       {.fg = WHITE, .bg = ACCENT, .bg_hover = ACCENT_HOVER});
  queue_btn->setObjectName("songs_queue");
  connect(queue_btn, &QPushButton::clicked, this, [this] { queue_tree(); });
  row->addWidget(queue_btn);
  row->addSpacing(10);
  QPushButton* fav = flat_button(QStringLiteral("⭐ Favori"), actions, arial(9, true), {GOLD, PURPLE});
  fav->setObjectName("songs_fav");
  connect(fav, &QPushButton::clicked, this, [this] { fav_tree(); });
  row->addWidget(fav);
  QPushButton* to_wheel_btn =
      flat_button(QStringLiteral("🎡 Vers la roue"), actions, arial(9), {TXT, BG_HOVER});
  to_wheel_btn->setObjectName("songs_to_wheel");
  connect(to_wheel_btn, &QPushButton::clicked, this, [this] { to_wheel(); });
  row->addWidget(to_wheel_btn);
  row->addStretch(1);
  actions_col->addLayout(row);
  col->addWidget(actions);

  // This has to follow the creation of count_, model_ and the buttons, since fill_tree() writes to
  // them. An empty query keeps every song, in catalogue order.
  fill_tree(filter_->filter({}));

  // Every write of a search value re-runs the filter, even one that changes
  // nothing, whoever makes it. The values outlive the page.
  QPointer<SongsPage> self(this);
  // Each value calls back on its own, so writing the album and then the artist fills the table
  // twice. Once the page is deleted, `self` reads null and the callback does nothing.
  for (SharedText* v : {&search_.text, &search_.album, &search_.artist}) {
    v->observe([self](const QString&) {
      if (self) self->do_search();
    });
  }
}

// Defined here because deleting filter_ through its unique_ptr needs the complete SongFilter type,
// which this file includes.
SongsPage::~SongsPage() = default;

// Every change of the rows passes through here. The model reset clears the selection without a
// selectionChanged signal, so mark_versions() is called by hand; otherwise the buttons would keep
// the marks of a song that is no longer selected.
void SongsPage::fill_tree(const std::vector<const Song*>& songs) {
  DataMgr& dm = members_;
  model_->fill(songs, [&dm](int sid) { return dm.is_fav(sid); });
  count_->setText(QStringLiteral("%1 chanson(s)").arg(songs.size()));
  mark_versions();
}

// The query's last field keeps its default, false, so search words are looked for in title and
// performer but not in the album. Rows come back in catalogue order: a heading's sort lasts until
// the next search.
void SongsPage::do_search() {
  fill_tree(filter_->filter({search_.text.get(), search_.album.get(), search_.artist.get()}));
}

// sort_col_ and sort_rev_ carry the last click over to the next one. From a fresh page, a first
// click on "Titre" leaves sort_rev_ false and the titles ascend; a second click sets it to true
// and they descend.
void SongsPage::sort(const QString& heading) {
  if (!apply_sort_click(sort_col_, sort_rev_, heading)) return;
  // The rows are filtered afresh instead of reordering those on show. The sort is stable, so songs
  // with equal keys fall back to catalogue order and not to that of an earlier sort.
  auto rows = filter_->filter({search_.text.get(), search_.album.get(), search_.artist.get()});
  // The optional holds a value here: apply_sort_click() returned true, which it does only for a
  // known heading.
  filter_->sort(rows, *sort_field_for(heading), sort_rev_);
  fill_tree(rows);
}

// Null when no row is selected. Otherwise the row id is turned back into a number and looked up,
// so "42" gives by_id(42). The pointer comes from the catalogue, not from the table's rows, and a
// refill of the table does not invalidate it.
const Song* SongsPage::tree_selected() const {
  const QModelIndexList rows = tree_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  return catalogue_.by_id(rows.first().data(SongTableModel::RowIdRole).toString().toInt());
}

// Shows which versions of the selected song have no video: dim text, a grey background, a tooltip
// and a suffix. With no selection nothing counts as missing and the buttons take their normal
// look. A marked button stays enabled, so a click on it still reaches play_tree().
void SongsPage::mark_versions() {
  const Song* song = tree_selected();
  const VideoAvailability& videos = videos_.availability();
  for (Version v : ALL_VERSIONS) {
    QWidget* b = version_buttons_[v.index()];
    if (!b) continue;
    const bool missing = song && !videos.has(song->sid, v);
    const VersionLook look = version_look(VersionPlace::songs, v);
    b->setToolTip(missing ? QStringLiteral("pas de vidéo") : QString());
    b->setStyleSheet(
        flat_button_style({missing ? QString::fromLatin1(TXT_DIM) : QStringLiteral("white"),
                           missing ? QString::fromLatin1(BG_HOVER) : QString::fromLatin1(look.color)}));
    // The cast holds because the constructor stores only QPushButtons in this array. The text is
    // rebuilt from look.text on each call, so the suffix never piles up and goes away when a video
    // turns up.
    static_cast<QPushButton*>(b)->setText(QString::fromUtf8(look.text) +
                                          (missing ? QStringLiteral(" · pas de vidéo") : QString()));
  }
}

void SongsPage::tree_dbl() {
  if (const Song* s = tree_selected()) dlg_play(*s);
}

// Tells the user when nothing is selected and returns nothing, so play_tree() and queue_tree()
// need only skip their action. fav_tree() and to_wheel() do not use it: without a selection they
// return silently.
std::optional<Song> SongsPage::selected_or_tell() {
  const Song* s = tree_selected();
  if (!s) {
    guard_.dialogs().information(QStringLiteral("Info"), QStringLiteral("Sélectionnez une chanson."));
    return std::nullopt;
  }
  // A copy: what follows may run the event loop, and the table with it.
  return *s;
}

// The message about a missing selection and the launch both run inside guard_. The lambda holds
// `version` by reference, so guard_ has to run it before returning, not store it for later.
void SongsPage::play_tree(Version version) {
  guard_([&] {
    if (const std::optional<Song> song = selected_or_tell()) party_.launch(*song, version);
  });
}

// Same pattern as play_tree(), but the song goes to the shell, which takes over from there.
void SongsPage::queue_tree() {
  guard_([&] {
    if (const std::optional<Song> song = selected_or_tell()) shell_.ask_singer(*song);
  });
}

void SongsPage::fav_tree() {
  guard_([&] {
    const Song* s = tree_selected();
    if (!s) return;
    members_.fav_toggle(s->sid);
    // Stars are read only when the model is filled, so the new state shows only after a refill.
    // The refill also clears the selection: a second toggle needs the row to be selected again.
    do_search();
  });
}

// Adds the song at the end of the wheel's list and shows the wheel page. With no selection, or a
// song already on the wheel, nothing changes and the page stays on show.
void SongsPage::to_wheel() {
  const Song* s = tree_selected();
  if (!s) return;
  // A copy to edit, since the wheel's list can be changed only by handing a new one to
  // put_on_wheel().
  std::vector<Song> songs = now_playing_.wheel_songs().get();
  if (std::any_of(songs.begin(), songs.end(), [s](const Song& w) { return w.sid == s->sid; })) return;
  songs.push_back(*s);
  // Keeps the last twelve. With 13 songs, end() - 12 is the second one, so the first is erased; a
  // list of 20 would lose its first 8. The size test also keeps end() - 12 from falling before
  // begin().
  if (songs.size() > WHEEL_SIZE) songs.erase(songs.begin(), songs.end() - WHEEL_SIZE);
  now_playing_.put_on_wheel(std::move(songs));
  shell_.show_page(QStringLiteral("wheel"));
}

// Opens a dialog with the song's details and one button per version, a row for each voice. show()
// returns at once and the clicks come later, so nothing that the buttons use may refer to `song`
// or to other locals: `go` holds its own copies.
void SongsPage::dlg_play(const Song& song) {
  const FramedDialog frame = framed_dialog(this, QStringLiteral("dlg_play"), QStringLiteral("Lancer"),
                                           {400, 400}, QStringLiteral("LANCER LA CHANSON"), 12);
  QDialog* dlg = frame.dlg;
  QVBoxLayout* col = frame.col;

  // Adds one centred text to the dialog, with its own space above and below, and returns the label
  // so that it can be named. The fixed width gives word wrap a line length, so a long title grows
  // downwards instead of sideways.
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

  // A failed recording leaves the dialog open: the user may try again.
  QPointer<QDialog> guard(dlg);
  // launch() comes before close(), so an exception from it skips the closing. If the dialog has
  // been deleted by the time launch() returns, `guard` reads null and there is nothing to close.
  auto go = [this, song, guard](Version v) {
    guard_([&] {
      party_.launch(song, v);
      if (guard) guard->close();
    });
  };
  // Null until a version with lyrics creates a row; the versions after it join that row until the
  // next one with lyrics. ALL_VERSIONS must therefore begin with such a version, or addWidget()
  // below would be called on a null layout.
  QHBoxLayout* buttons = nullptr;
  for (Version v : ALL_VERSIONS) {
    if (v.lyrics == Lyrics::shown) {
      const bool original = v.voice == Voice::original;
      auto* cap_row = new QHBoxLayout();
      cap_row->setContentsMargins(30, 14, 30, 6);
      cap_row->addWidget(
          label(original ? QStringLiteral("VOIX ORIGINALE") : QStringLiteral("VOIX DIFFÉRENTE"), dlg,
                arial(9, true), original ? GOLD : ORANGE));
      col->addLayout(cap_row);
      buttons = new QHBoxLayout();
      buttons->setContentsMargins(30, 0, 30, 0);
      buttons->setSpacing(8);
      col->addLayout(buttons);
    }
    const VersionLook look = version_look(VersionPlace::launch_dialog, v);
    QPushButton* b = flat_button(
        QString::fromUtf8(look.text), dlg, arial(10),
        {QStringLiteral("white"), QString::fromLatin1(look.color), {}, {}, QStringLiteral("9px 10px")});
    b->setObjectName(version_name(QStringLiteral("dlg_play_"), v));
    // Each button keeps its own copy of `go`. With `dlg` as the context object, the connection
    // ends when the dialog is deleted.
    connect(b, &QPushButton::clicked, dlg, [go, v] { go(v); });
    buttons->addWidget(b, 1);
  }

  QPushButton* cancel = flat_button(QStringLiteral("Annuler"), dlg, arial(10),
                                    {TXT_DIM, BG_PANEL, {}, {}, QStringLiteral("6px 22px")});
  cancel->setObjectName("dlg_cancel");
  connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
  auto* cancel_row = new QHBoxLayout();
  cancel_row->setContentsMargins(0, 22, 0, 0);
  cancel_row->addWidget(cancel, 0, Qt::AlignHCenter);
  col->addLayout(cancel_row);
  // Takes up the height left over, so the contents stay together at the top.
  col->addStretch(1);

  dlg->show();
}
