// The embedded player page; play() is where every launch of the program
// ends up.
#include "playback/player_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "app/bind.h"
#include "app/context.h"
#include "app/focus.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "app/version_look.h"
#include "app/widgets.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/sound_mgr.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/player_math.h"
#include "playback/resolve_progress.h"
#include "playback/video_library.h"
#include "playback/video_resolve.h"
#include "room/room.h"

using namespace pal;

namespace {

constexpr double ICON_AT = 0.40;
constexpr double HINT_AT = 0.58;
constexpr double MESSAGE_AT = 0.45;
constexpr int POLL_MS = 500;
// An end of the media this far before its length is its file failing.
constexpr int64_t CUT_SHORT_MS = 3000;
const QString HINT_TEXT = QStringLiteral("Sélectionnez une chanson et cliquez sur Lire");
const QString NO_LIBRARY_TEXT = QStringLiteral(
    "⚠  Le module de lecture vidéo (libVLC) n'est pas installé.\n\n"
    "Pour l'installer : sudo apt install vlc-plugin-base vlc-plugin-video-output\n"
    "puis relancez VOXARIA.\n\n"
    "Ou utilisez → 🎬 Ouvrir dans VLC");

// The page's buttons: white text on `bg`, a little narrower than the
// builders' default.
ButtonLook look(const char* bg, const char* fg = "white") {
  return {
      .fg = QString::fromLatin1(fg), .bg = QString::fromLatin1(bg), .padding = QStringLiteral("6px 12px")};
}

// The black video area. libVLC draws into its native window; the icon and
// the hint sit centred at fixed fractions of its height beneath the video.
class VideoArea : public QWidget {
 public:
  explicit VideoArea(QWidget* parent) : QWidget(parent) {
    setObjectName("video_frame");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      // Only this area needs its own X window; its ancestors stay alien.
      setAttribute(Qt::WA_DontCreateNativeAncestors);
      setAttribute(Qt::WA_NativeWindow);
    }
    icon = label(QStringLiteral("🎬"), this, arial(60), SLATE);
    icon->setObjectName("pl_icon");
    icon->setAlignment(Qt::AlignCenter);
    hint = label(HINT_TEXT, this, arial(12), HINT_GREY);
    hint->setObjectName("pl_hint");
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    room = label(QString(), this, arial(16, true), TXT);
    room->setObjectName("pl_room_line");
    room->setAlignment(Qt::AlignCenter);
    room->setWordWrap(true);
    room->hide();
  }

  void place() {
    const int w = width(), h = height();
    icon->adjustSize();
    icon->move((w - icon->width()) / 2, int(h * ICON_AT) - icon->height() / 2);
    const int hw = std::max(1, w - 40);
    const int hh = hint->heightForWidth(hw) > 0 ? hint->heightForWidth(hw) : hint->sizeHint().height();
    hint->setGeometry((w - hw) / 2, int(h * hint_at) - hh / 2, hw, hh);
    room->setGeometry(20, h / 4, std::max(1, w - 40), h / 2);
  }

  QLabel* icon;
  QLabel* hint;
  QLabel* room;
  double hint_at = HINT_AT;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    place();
  }
};

// Hands the keys that reach the page (nothing inside it took them) to the
// player's shortcuts; a hidden page sees no keys.
class PageKeys : public QObject {
 public:
  PageKeys(QObject* parent, std::function<bool(QKeyEvent*)> handle)
      : QObject(parent), handle_(std::move(handle)) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && handle_(static_cast<QKeyEvent*>(e))) return true;
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<bool(QKeyEvent*)> handle_;
};

// Tk-like table look: flat headings, 28-pixel rows, a purple selection.
QString tree_style() {
  return QStringLiteral(
             "QTreeWidget { background-color: %1; color: %2; border: none; outline: 0; }"
             "QTreeWidget::item { height: 28px; padding-left: 4px; }"
             "QTreeWidget::item:selected { background-color: %3; color: white; }"
             "QHeaderView { background-color: %4; }"
             "QHeaderView::section { background-color: %4; color: %5; border: none; padding: 4px; }"
             "QScrollBar:vertical { background: %4; width: 12px; margin: 0; }"
             "QScrollBar::handle:vertical { background: %6; min-height: 24px; border-radius: 4px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
      .arg(BG_CARD, TXT, PURPLE, BG_PANEL, GOLD, SLATE);
}

}  // namespace

PlayerPage::Services PlayerPage::Services::of(AppContext& ctx, Room& room) {
  return {.catalogue = ctx.catalogue(),
          .audio = ctx.audio(),
          .playback = ctx.playback(),
          .now_playing = ctx.now_playing(),
          .videos = ctx.videos(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .sounds = ctx.sounds(),
          .room = room,
          .window = ctx.window(),
          .guard = ctx.guard()};
}

PlayerPage::PlayerPage(const Services& services, QWidget* parent)
    : QWidget(parent),
      catalogue_(services.catalogue),
      audio_(services.audio),
      playback_(services.playback),
      now_playing_(services.now_playing),
      videos_(services.videos),
      party_(services.party),
      shell_(services.shell),
      sounds_(services.sounds),
      room_(services.room),
      window_(services.window),
      guard_(services.guard) {
  setObjectName("page_player");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#page_player { background-color: %1; }").arg(BG));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // Title row
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 14, 24, 10);
    row->setSpacing(0);
    row->addWidget(label(QStringLiteral("LECTEUR"), this, arial(20, true), TXT));
    row->addWidget(
        label(QStringLiteral("  ✦  Lecteur intégré + ouverture externe"), this, arial(10), TXT_DIM), 0,
        Qt::AlignBottom);
    row->addStretch(1);
    col->addLayout(row);
  }

  // Info strip: the chosen song
  {
    QFrame* strip = band(this, BG_PANEL, QStringLiteral("pl_info"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(14);
    QFrame* bar = band(strip, ACCENT, QStringLiteral("pl_info_bar"));
    bar->setFixedWidth(4);
    row->addWidget(bar);
    auto* names = new QVBoxLayout();
    names->setContentsMargins(0, 8, 0, 8);
    names->setSpacing(2);
    title_lbl_ = label(QStringLiteral("Aucune chanson sélectionnée"), strip, arial(13, true), TXT);
    title_lbl_->setObjectName("pl_title_lbl");
    artist_lbl_ = label(QString(), strip, arial(10), ACCENT);
    artist_lbl_->setObjectName("pl_artist_lbl");
    names->addWidget(title_lbl_);
    names->addWidget(artist_lbl_);
    row->addLayout(names, 1);
    col->addWidget(strip);
  }

  // "À suivre": shown between two songs of the queue.
  {
    QFrame* strip = band(this, BG_CARD, QStringLiteral("pl_next_bar"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    next_lbl_ = label(QString(), strip, arial(12, true), GOLD);
    next_lbl_->setObjectName("pl_next_lbl");
    row->addWidget(next_lbl_, 1);
    next_count_ = label(QString(), strip, arial(11), TXT);
    next_count_->setObjectName("pl_next_count");
    row->addWidget(next_count_);
    QPushButton* now =
        flat_button(QStringLiteral("Lancer maintenant"), strip, arial(10, true),
                    {.fg = WHITE, .bg = ACCENT, .bg_hover = ACCENT_HOVER, .padding = "7px 14px"});
    now->setObjectName("pl_next_now");
    connect(now, &QPushButton::clicked, this, [this] {
      next_cancel();
      guard_([this] { party_.play_next(); });
    });
    row->addWidget(now);
    QPushButton* wait =
        flat_button(QStringLiteral("Attendre"), strip, arial(10),
                    {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "7px 14px"});
    wait->setObjectName("pl_next_wait");
    connect(wait, &QPushButton::clicked, this, [this] { next_cancel(); });
    row->addWidget(wait);
    next_bar_ = strip;
    next_bar_->hide();
    col->addWidget(strip);
    // The night's countdown, as the room's screen shows it too.
    party_.countdown().observe(this, [this](const std::optional<int>&) { next_refresh(); });
    connect(&party_, &Party::queue_changed, this, [this] {
      if (next_bar_->isVisibleTo(this)) next_refresh();
      if (room_line_->isVisibleTo(this)) show_room_line();
    });
    connect(&room_, &Room::video_area_changed, this, [this] { guard_([this] { follow_room(); }); });
    connect(this, &PlayerPage::song_ended, this, [this] { next_offer(); });
  }

  // Body: video column, then the song panel
  auto* body = new QHBoxLayout();
  body->setContentsMargins(16, 12, 16, 12);
  body->setSpacing(12);
  col->addLayout(body, 1);

  // Video column
  {
    auto* video_col = new QVBoxLayout();
    video_col->setContentsMargins(0, 0, 0, 0);
    video_col->setSpacing(0);
    auto* area = new VideoArea(this);
    video_frame_ = area;
    icon_ = area->icon;
    hint_ = area->hint;
    room_line_ = area->room;
    video_col->addWidget(area, 1);

    QFrame* strip = band(this, BG_PANEL, QStringLiteral("pl_controls"));
    auto* strip_col = new QVBoxLayout(strip);
    strip_col->setContentsMargins(14, 8, 14, 8);
    strip_col->setSpacing(6);
    progress_canvas_ = new ItemCanvas(strip);
    progress_canvas_->setObjectName("progress_canvas");
    progress_canvas_->setFixedHeight(player::BAR_HEIGHT);
    progress_canvas_->set_background(BG_PANEL);
    progress_canvas_->setCursor(Qt::PointingHandCursor);
    progress_canvas_->on_resize = [this](QSize) { draw_progress(); };
    progress_canvas_->on_press = [this](QMouseEvent* e) {
      if (e->button() == Qt::LeftButton) seek_click(e->position().x());
    };
    progress_canvas_->on_motion = [this](QMouseEvent* e) {
      if (e->buttons() & Qt::LeftButton) seek_click(e->position().x());
    };
    strip_col->addWidget(progress_canvas_);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    play_pause_btn_ = flat_button(QStringLiteral("▶  LIRE"), strip, arial(11, true), look(GREEN));
    play_pause_btn_->setObjectName("play_pause_btn");
    connect(play_pause_btn_, &QPushButton::clicked, this, [this] { guard_([this] { play_pause(); }); });
    row->addWidget(play_pause_btn_);
    auto* stop_btn = flat_button(QStringLiteral("⏹  STOP"), strip, arial(11), look(SLATE));
    stop_btn->setObjectName("stop_btn");
    connect(stop_btn, &QPushButton::clicked, this, [this] { guard_([this] { stop(); }); });
    row->addWidget(stop_btn);
    fs_btn_ = flat_button(QStringLiteral("⛶  Plein écran"), strip, arial(11), look(PURPLE));
    fs_btn_->setObjectName("fs_btn");
    connect(fs_btn_, &QPushButton::clicked, this, [this] { guard_([this] { toggle_fullscreen(); }); });
    row->addWidget(fs_btn_);
    row->addSpacing(10);
    row->addWidget(label(QStringLiteral("🔊"), strip, arial(12), TXT_DIM));
    QSlider* volume =
        level_slider(strip, QStringLiteral("pl_vol_slider"), {.fill = CYAN, .width = 90, .handle = TXT});
    bind_slider(volume, audio_.volume);
    row->addWidget(volume);
    row->addSpacing(10);
    time_lbl_ = label(QStringLiteral("0:00 / 0:00"), strip, arial(9), TXT_DIM);
    time_lbl_->setObjectName("pl_time_lbl");
    row->addWidget(time_lbl_);
    row->addStretch(1);
    strip_col->addLayout(row);
    video_col->addWidget(strip);
    body->addLayout(video_col, 1);
  }

  // Song panel
  {
    QFrame* panel = band(this, BG_CARD, QStringLiteral("pl_panel"));
    panel->setFixedWidth(380);
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(10, 10, 10, 10);
    pc->setSpacing(6);
    auto* heading = label(QStringLiteral("CHOISIR UNE CHANSON"), panel, arial(9, true), TXT_DIM);
    heading->setAlignment(Qt::AlignCenter);
    pc->addWidget(heading);

    search_entry_ = new QLineEdit(panel);
    search_entry_->setObjectName("pl_search");
    search_entry_->setFont(arial(9));
    search_entry_->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none; padding: 5px;"
                       " selection-background-color: %3; }")
            .arg(TXT, BG_PANEL, PURPLE));
    bind_line_edit(search_entry_, search_);
    search_.observe(this, [this](const QString&) { guard_([this] { filter_list(); }); });
    pc->addWidget(search_entry_);

    tree_ = new QTreeWidget(panel);
    tree_->setObjectName("pl_tree");
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QStringLiteral("Titre"), QStringLiteral("Artiste")});
    tree_->setRootIsDecorated(false);
    tree_->setIndentation(0);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setFont(arial(9));
    tree_->header()->setFont(arial(9, true));
    tree_->header()->setSectionsMovable(false);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setMinimumSectionSize(110);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    tree_->header()->resizeSection(0, 210);
    tree_->header()->resizeSection(1, 150);
    tree_->setStyleSheet(tree_style());
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { guard_([this] { select_row(); }); });
    pc->addWidget(tree_, 1);

    pc->addWidget(label(QStringLiteral("VERSION :"), panel, arial(8, true), TXT_DIM));
    QHBoxLayout* vrow = nullptr;
    for (const Version v : ALL_VERSIONS) {
      if (v.index() % 2 == 0) {
        vrow = new QHBoxLayout();
        vrow->setSpacing(6);
        pc->addLayout(vrow);
      }
      const VersionLook vl = version_look(VersionPlace::player, v);
      auto* b = flat_button(QString::fromUtf8(vl.text), panel, arial(8), look(vl.color));
      b->setObjectName(QStringLiteral("pl_version_%1_%2").arg(v.voix(), v.ext()));
      connect(b, &QPushButton::clicked, this, [this, v] { guard_([&] { load_song(v); }); });
      vrow->addWidget(b, 1);
    }
    QFrame* line = band(panel, BG_PANEL, QStringLiteral("pl_panel_line"));
    line->setFixedHeight(1);
    pc->addSpacing(4);
    pc->addWidget(line);
    pc->addSpacing(4);
    auto* vlc =
        flat_button(QStringLiteral("🎬  Ouvrir dans VLC (plein écran)"), panel, arial(9, true), look(ORANGE));
    vlc->setObjectName("pl_vlc_btn");
    connect(vlc, &QPushButton::clicked, this, [this] { guard_([this] { open_in_vlc(); }); });
    pc->addWidget(vlc);
    auto* other = flat_button(QStringLiteral("📂  Autre lecteur (défaut du système)"), panel, arial(9),
                              look(BG_PANEL, TXT));
    other->setObjectName("pl_default_btn");
    connect(other, &QPushButton::clicked, this, [this] { guard_([this] { open_in_default_player(); }); });
    pc->addWidget(other);
    body->addWidget(panel);
  }

  // One single-shot timer is the whole poll: restarting it can never make
  // a second loop.
  poll_ = new QTimer(this);
  poll_->setObjectName("pl_poll");
  poll_->setSingleShot(true);
  poll_->setInterval(POLL_MS);
  connect(poll_, &QTimer::timeout, this, [this] { guard_([this] { update_timer(); }); });

  // Keyboard: a click on the page or the video gives them the focus, and a
  // launch hands it to the video, so the player's keys work from there.
  setFocusPolicy(Qt::ClickFocus);
  video_frame_->setFocusPolicy(Qt::ClickFocus);
  installEventFilter(new PageKeys(this, [this](QKeyEvent* e) {
    // Hidden, the page may still hold the window's focus (an inactive
    // window keeps it where it was): its keys are then no one's.
    if (!isVisible()) return false;
    bool done = false;
    guard_([&] { done = handle_shortcut(e); });
    return done;
  }));

  std::vector<const Song*> all;
  all.reserve(catalogue_.songs().size());
  for (const Song& s : catalogue_.songs()) all.push_back(&s);
  fill_list(all);
  // Whoever chooses the player's song (the list, a launch, the wheel, the
  // bottom bar), the page shows it and selects its row when the search
  // shows it.
  song_observer_ =
      now_playing_.current_song().observe([this](const std::optional<Song>& song) { show_song(song); });
}

PlayerPage::~PlayerPage() {
  now_playing_.current_song().unobserve(song_observer_);
  // The media player goes before the windows it draws into: the video area
  // and the full-screen window, whose handlers reach this page.
  playback_.release();
  delete std::exchange(fs_win_, nullptr);
}

void PlayerPage::show_song(const std::optional<Song>& song) {
  if (!song) return;
  title_lbl_->setText(song->title);
  artist_lbl_->setText(song->artist);
  const QString id = QString::number(song->sid);
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toString() != id) continue;
    if (tree_->currentItem() != item) tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
    break;
  }
}

void PlayerPage::fill_list(const std::vector<const Song*>& songs) {
  QList<QTreeWidgetItem*> rows;
  rows.reserve(qsizetype(songs.size()));
  for (const Song* s : songs) {
    auto* item = new QTreeWidgetItem({s->title, s->artist});
    item->setData(0, Qt::UserRole, QString::number(s->sid));
    rows.append(item);
  }
  tree_->setUpdatesEnabled(false);
  tree_->clear();
  tree_->addTopLevelItems(rows);
  // A new list starts at its first row, not at the old list's offset.
  tree_->scrollToTop();
  tree_->setUpdatesEnabled(true);
}

void PlayerPage::filter_list() {
  // Not trimmed: a leading space only matches after a space.
  const QString needle = search_.get().toLower();
  const auto& songs = catalogue_.songs();
  std::vector<const Song*> kept;
  kept.reserve(songs.size());
  for (const Song& s : songs) {
    if (needle.isEmpty() || s.title.toLower().contains(needle) || s.artist.toLower().contains(needle))
      kept.push_back(&s);
  }
  fill_list(kept);
}

void PlayerPage::select_row() {
  const QList<QTreeWidgetItem*> sel = tree_->selectedItems();
  if (sel.isEmpty()) return;
  const Song* s = catalogue_.by_id(sel.first()->data(0, Qt::UserRole).toString().toInt());
  if (!s) return;
  now_playing_.show_in_player(*s);
}

void PlayerPage::load_song(Version version) {
  if (!now_playing_.current_song().get()) {
    guard_.dialogs().information(QStringLiteral("Info"),
                                 QStringLiteral("Sélectionnez d'abord une chanson dans la liste."));
    return;
  }
  // A copy: the launch may change the current song.
  const Song song = *now_playing_.current_song().get();
  party_.launch(song, version, Party::History::before_launch);
}

void PlayerPage::set_play_button(bool playing) {
  play_pause_btn_->setText(playing ? QStringLiteral("⏸  PAUSE") : QStringLiteral("▶  LIRE"));
  play_pause_btn_->setStyleSheet(flat_button_style(look(playing ? DEEP_ORANGE : GREEN)));
}

void PlayerPage::show_hint(const QString& text, const char* color, double at) {
  auto* area = static_cast<VideoArea*>(video_frame_);
  hint_->setText(text);
  hint_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  area->hint_at = at;
  // The message stands alone: the icon would sit under its first lines.
  icon_->setVisible(at != MESSAGE_AT);
  area->place();
  hint_->show();
}

void PlayerPage::bind_video(QWidget* target) {
  VlcPlayer* p = playback_.player();
  if (!p || !target) return;
  // Clicks and keys over the video reach our widgets (double click, Escape).
  p->set_video_input(false, false);
  // Offscreen window ids mean nothing to libVLC (it crashes on them):
  // there the player plays without a window of ours.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) p->set_xwindow(uint32_t(target->winId()));
}

QWidget* PlayerPage::video_target() const {
  if (QWidget* room = room_.video_area()) return room;
  if (QWidget* fs_area = fs_win_ ? fs_win_->findChild<QWidget*>(QStringLiteral("pl_fs_area")) : nullptr)
    return fs_area;
  return video_frame_;
}

void PlayerPage::follow_room() {
  // The host's window never goes full screen while the room has a screen
  // of its own.
  if (room_.video_area() && fs_win_) toggle_fullscreen();
  if (VlcPlayer* p = playback_.player()) {
    const Resume as = resume_state();
    const int64_t t = std::max<int64_t>(0, p->time());
    resume_in(video_target(), t, as);
  }
  show_room_line();
}

void PlayerPage::show_room_line() {
  const bool there = room_.video_area() != nullptr;
  if (there) {
    const std::optional<SingerQueue::Entry> now = party_.queued_now();
    QString text = QStringLiteral("📺  Sur l'écran de la salle");
    if (playback_.player() && !title_lbl_->text().isEmpty()) {
      text += QStringLiteral("\n") + title_lbl_->text();
      if (now) text += QStringLiteral(" — ") + now->singer;
    }
    room_line_->setText(text);
    icon_->hide();
  } else if (!room_line_->isHidden()) {
    icon_->show();
  }
  room_line_->setVisible(there);
}

std::optional<QString> PlayerPage::find_video(const Song& song, Version version) {
  // A long search runs the event loop: neither the countdown nor the poll
  // may act meanwhile.
  const Party::CountdownHold hold(party_);
  poll_->stop();
  const auto resume = qScopeGuard([this] {
    if (playback_.playing()) start_poll();
  });
  const TreeSearch search = [this](const QString& folder, const QString& filename,
                                   const FolderFilter& accept) {
    ResolveProgress progress(window_, filename);
    return find_in_tree(folder, filename, progress.callback(), accept);
  };
  return locate_video_path(catalogue_, videos_.folder.get(),
                           {song.piste, song.title, song.album, version.voix(), version.ext()}, search)
      .path;
}

bool PlayerPage::play(const Song& song, Version version, const std::optional<QString>& file, bool quiet) {
  // While the file is found (questions and progress windows run the event
  // loop), neither the countdown nor the poll may start anything.
  std::optional<QString> path;
  {
    const Party::CountdownHold hold(party_);
    poll_->stop();
    path = file ? file : find_video_asking(song, version);
  }
  if (!path) {
    // Nothing new plays: what was going on goes on.
    if (playback_.playing()) start_poll();
    return false;
  }
  next_cancel();  // this launch replaces whatever came next
  emit song_launching();
  quiet_ = quiet;
  started_ = false;
  length_untold_.emplace(song.sid, version);
  // A song from outside the catalogue plays too, and leaves the chosen one.
  const Song* found = catalogue_.by_album_piste(song.album, song.piste);
  current_file_ = *path;
  // The labels and the song's row follow the current song.
  title_lbl_->setText(song.title);
  artist_lbl_->setText(song.artist);
  if (found) now_playing_.show_in_player(*found);
  // Stop, show the page, and let it reach its final size on screen: libVLC
  // takes the video window as it is when playback starts.
  stop();
  shell_.show_page(QStringLiteral("player"));
  // The player's keys work at once after the host's own launch, unless they
  // are typing somewhere; a launch on its own leaves the focus alone.
  if (!shell_.unattended() && !is_text_field(QApplication::focusWidget()))
    video_frame_->setFocus(Qt::OtherFocusReason);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QApplication::processEvents();

  Playback& pb = playback_;
  try {
    try {
      pb.ensure_instance();
    } catch (const VlcUnavailable&) {
      // The external players still have the file.
      show_hint(NO_LIBRARY_TEXT, GOLD, MESSAGE_AT);
      return false;
    }
    pb.load(*path);  // the old player is released here
    // A launch in full screen (the next singer of the queue) plays there,
    // and on the room's screen when it has one.
    bind_video(video_target());
    hint_->hide();
    show_room_line();
    watch_end(*pb.player());
    if (!pb.start()) throw VlcError("la lecture ne démarre pas");
    set_play_button(true);
    start_poll();
    shell_.notify(QStringLiteral("▶  ") + song.title);
    return true;
  } catch (const std::exception& e) {
    if (quiet) return false;
    guard_.dialogs().error(QStringLiteral("Erreur lecteur"),
                           QStringLiteral("Impossible de lire dans le mini-player :\n%1\n\n"
                                          "Utilisez le bouton '🎬 Ouvrir dans VLC' dans le panneau droit.")
                               .arg(QString::fromUtf8(e.what())));
    return false;
  }
}

void PlayerPage::start_poll() {
  poll_->stop();
  // A start or a resume: the player's time has the whole limit to move.
  stall_time_.reset();
  stall_since_.start();
  update_timer();
}

bool PlayerPage::watch_stall(int64_t time) {
  if (time != stall_time_) {
    stall_time_ = time;
    stall_since_.start();
    return false;
  }
  if (stall_since_.elapsed() < stall_limit_.count()) return false;
  qCWarning(playback_log) << "song stuck at" << time << "ms for" << stall_since_.elapsed() << "ms";
  song_stuck();
  return true;
}

void PlayerPage::song_stuck() {
  poll_->stop();
  stop();
  draw_progress(0);
  shell_.notify(QStringLiteral("Lecture bloquée : %1").arg(title_lbl_->text()));
  // Not an end: no end-of-song sound; the queue hears of it, then the
  // countdown to the next singer starts as after an end.
  emit song_stalled();
  next_offer();
}

void PlayerPage::update_timer() {
  const Playback& pb = playback_;
  VlcPlayer* p = pb.player();
  if (!pb.playing() || !p) return;
  const int64_t length = p->length();
  const int64_t time = std::max<int64_t>(0, p->time());
  tell_length(length);
  if (length > 0) {
    progress_var_ = double(time) / double(length) * 100.0;
    draw_progress(progress_var_);
    time_lbl_->setText(player::time_text(time, length));
  }
  const VlcState state = p->state();
  if (!started_ && state == VlcState::Playing && (time > 0 || p->decoded_anything())) {
    started_ = true;
    emit song_started();
  }
  // The end and a failure come as libVLC's own events (watch_end).
  if (state == VlcState::Ended || state == VlcState::Error) return;
  if (watch_stall(p->time())) return;
  poll_->start();
}

void PlayerPage::tell_length(int64_t length) {
  if (length <= 0 || !length_untold_) return;
  const auto [sid, version] = *length_untold_;
  length_untold_.reset();
  emit length_known(sid, version, length);
}

void PlayerPage::watch_end(VlcPlayer& player) {
  player.on(VlcEvent::EndReached, [this] { guard_([this] { song_reached_end(); }); });
  player.on(VlcEvent::EncounteredError, [this] {
    guard_([this] {
      if (playback_.playing()) report_unreadable();
    });
  });
}

void PlayerPage::song_reached_end() {
  const Playback& pb = playback_;
  VlcPlayer* p = pb.player();
  if (!pb.playing() || !p) return;
  // An unreadable file: libVLC ends at once having found nothing to play.
  // No end of a song: the user is told instead.
  if (p->failed() || !p->decoded_anything()) {
    report_unreadable();
    return;
  }
  if (!started_) {
    started_ = true;
    emit song_started();
  }
  // A file that stops giving anything (cut short, its drive gone) ends
  // libVLC's reading early: no end of the song, it is stuck.
  const int64_t length = p->length();
  tell_length(length);
  const int64_t reached = std::max(p->time(), stall_time_.value_or(-1));
  qCDebug(playback_log) << "end reached at" << reached << "of" << length << "ms";
  if (length > 0 && reached >= 0 && reached < length - CUT_SHORT_MS) {
    qCWarning(playback_log) << "song cut short at" << reached << "of" << length << "ms";
    song_stuck();
    return;
  }
  poll_->stop();
  stop();
  draw_progress(0);
  sounds_.play_end_song();
  emit song_ended();
}

void PlayerPage::report_unreadable() {
  poll_->stop();
  stop();
  if (quiet_) {
    // The queue's launch: the night goes on, the host is told another way.
    emit song_failed();
    return;
  }
  // The external players may still read it: the file stays current.
  const QString file = current_file_ ? QDir::toNativeSeparators(*current_file_) : QString();
  guard_.dialogs().error(QStringLiteral("Fichier illisible"),
                         QStringLiteral("Impossible de lire cette vidéo :\n%1\n\n"
                                        "Le fichier est peut-être abîmé ou dans un format inconnu. "
                                        "Essayez le bouton '🎬 Ouvrir dans VLC' dans le panneau droit.")
                             .arg(file));
}

void PlayerPage::play_pause() {
  Playback& pb = playback_;
  if (!pb.player()) {
    guard_.dialogs().information(QStringLiteral("Info"),
                                 QStringLiteral("Chargez d'abord une chanson avec les boutons de version."));
    return;
  }
  if (pb.playing()) {
    pb.pause();
    set_play_button(false);
  } else {
    pb.resume();
    set_play_button(true);
    start_poll();
  }
}

void PlayerPage::stop() {
  Playback& pb = playback_;
  pb.stop();
  set_play_button(false);
  progress_var_ = 0;
  time_lbl_->setText(player::time_text(0, 0));
  draw_progress(0);
}

void PlayerPage::set_volume(int position) { audio_.volume.set(position); }

void PlayerPage::draw_progress(std::optional<double> percent) {
  const int w = progress_canvas_->width();
  if (w < 2) return;
  const auto g = player::progress_geometry(w, percent.value_or(progress_var_));
  progress_canvas_->delete_all();
  progress_canvas_->create_rect(0, player::TRACK_TOP, w, player::TRACK_BOTTOM,
                                {.fill = BG_HOVER, .tags = {"track"}});
  if (g.fill_x > 0)
    progress_canvas_->create_rect(0, player::TRACK_TOP, g.fill_x, player::TRACK_BOTTOM,
                                  {.fill = ACCENT, .tags = {"fill"}});
  const int r = player::KNOB_RADIUS;
  progress_canvas_->create_oval(g.knob_x - r, 1, g.knob_x + r, 1 + 2 * r, {.fill = TXT, .tags = {"knob"}});
}

bool PlayerPage::handle_shortcut(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  // "+" takes Shift on many layouts.
  const bool key_step = e->key() == Qt::Key_Plus || e->key() == Qt::Key_Minus;
  if (mods != Qt::NoModifier && !(key_step && mods == Qt::ShiftModifier)) return false;
  // Typing and moving in the song list keep their own keys.
  const QWidget* focus = QApplication::focusWidget();
  if (is_text_field(focus)) return false;
  if (focus && (focus == tree_ || tree_->isAncestorOf(focus))) return false;
  switch (e->key()) {
    case Qt::Key_Space:
      play_pause();
      return true;
    case Qt::Key_F:
      toggle_fullscreen();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      seek_by(e->key() == Qt::Key_Left ? -player::SEEK_STEP_MS : player::SEEK_STEP_MS);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      set_volume(player::volume_step(audio_.volume.get(), e->key() == Qt::Key_Up ? 1 : -1));
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Minus: {
      // The key, a semitone at a time, as the audio panel's buttons move it.
      audio_.key.set(audio::clamp_pitch(audio_.key.get() + (e->key() == Qt::Key_Plus ? 1 : -1)));
      return true;
    }
    default:
      return false;
  }
}

void PlayerPage::seek_by(int64_t delta_ms) {
  VlcPlayer* p = playback_.player();
  if (!p) return;
  const int64_t length = p->length();
  if (length <= 0) return;
  const int64_t t = std::clamp<int64_t>(std::max<int64_t>(0, p->time()) + delta_ms, 0, length);
  p->set_time(t);
  // Shown at once, also while paused, when no poll tick follows.
  progress_var_ = double(t) / double(length) * 100.0;
  draw_progress(progress_var_);
  time_lbl_->setText(player::time_text(t, length));
}

void PlayerPage::seek_click(double x) {
  const int w = progress_canvas_->width();
  if (w < 2) return;
  const double p = player::seek_percent(x, w);
  progress_var_ = p;
  draw_progress(p);
  VlcPlayer* vp = playback_.player();
  if (!vp) return;
  const int64_t length = vp->length();
  if (length > 0) vp->set_time(player::seek_time(length, p));
}

namespace {

// The file as the external program will see it: absolute, so a folder
// name starting with "-" cannot read as one of its options.
QString external_path(const QString& file) { return QFileInfo(file).absoluteFilePath(); }

void open_with_default(const QString& file) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(external_path(file))))
    throw std::runtime_error(
        QStringLiteral("Aucune application ne sait ouvrir ce fichier :\n%1").arg(file).toStdString());
}

}  // namespace

void PlayerPage::open_in_vlc() {
  if (!current_file_) {
    guard_.dialogs().information(QStringLiteral("Info"), QStringLiteral("Chargez d'abord une chanson."));
    return;
  }
  try {
    // The standard Windows installs; elsewhere these names are not absolute
    // paths and are skipped (a relative one would run a file from the
    // working folder), and the VLC found on the PATH takes their place.
    QString exe;
    for (const QString& c : {QStringLiteral("C:\\Program Files\\VideoLAN\\VLC\\vlc.exe"),
                             QStringLiteral("C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe")}) {
      const QFileInfo fi(c);
      if (fi.isAbsolute() && fi.exists()) {
        exe = c;
        break;
      }
    }
#ifndef Q_OS_WIN
    if (exe.isEmpty()) exe = QStandardPaths::findExecutable(QStringLiteral("vlc"));
#endif
    if (exe.isEmpty()) {
      open_with_default(*current_file_);
      return;
    }
    // No shell, no wait.
    if (!QProcess::startDetached(exe, {QStringLiteral("--fullscreen"), external_path(*current_file_)}))
      throw std::runtime_error(QStringLiteral("Impossible de démarrer VLC :\n%1").arg(exe).toStdString());
  } catch (const std::exception& e) {
    guard_.dialogs().error(QStringLiteral("Erreur"), QString::fromUtf8(e.what()));
  }
}

void PlayerPage::open_in_default_player() {
  if (!current_file_) {
    guard_.dialogs().information(QStringLiteral("Info"), QStringLiteral("Chargez d'abord une chanson."));
    return;
  }
  try {
    open_with_default(*current_file_);
  } catch (const std::exception& e) {
    guard_.dialogs().error(QStringLiteral("Erreur"), QString::fromUtf8(e.what()));
  }
}

void PlayerPage::next_offer() { party_.start_countdown(); }

void PlayerPage::next_refresh() {
  const std::optional<int> left = party_.countdown().get();
  // Marked entries are passed over: the one announced is the one that plays.
  const std::optional<SingerQueue::Entry> next = party_.queue().next_waiting();
  if (!left || !next) {
    next_bar_->hide();
    return;
  }
  next_bar_->show();
  const SingerQueue::Entry& head = *next;
  const Song* song = catalogue_.by_id(head.song);
  next_lbl_->setText(QStringLiteral("À suivre : %1 — %2").arg(head.singer, song ? song->title : QString()));
  next_count_->setText(QStringLiteral("%1 s").arg(*left));
}

void PlayerPage::next_cancel() { party_.stop_countdown(); }
