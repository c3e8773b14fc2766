// The embedded player page and _launch, through which every page plays a song.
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
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <iterator>

#include "app/app.h"
#include "app/bind.h"
#include "app/item_canvas.h"
#include "app/widgets.h"
#include "catalogue/version.h"
#include "playback/audio_math.h"
#include "playback/playback.h"
#include "playback/player_math.h"
#include "wheel/sound_mgr.h"

namespace {

constexpr const char* PAUSE_BG = "#e65100";
constexpr const char* ICON_COLOR = "#333344";
constexpr const char* HINT_COLOR = "#444455";
constexpr double ICON_AT = 0.40;
constexpr double HINT_AT = 0.58;
constexpr double MESSAGE_AT = 0.45;
constexpr int POLL_MS = 500;

const QString HINT_TEXT = QStringLiteral("Sélectionnez une chanson et cliquez sur Lire");
const QString NO_LIBRARY_TEXT = QStringLiteral(
    "⚠  Le module de lecture vidéo (libVLC) n'est pas installé.\n\n"
    "Pour l'installer : sudo apt install vlc-plugin-base vlc-plugin-video-output\n"
    "puis relancez VOXARIA.\n\n"
    "Ou utilisez → 🎬 Ouvrir dans VLC");

QString button_style(const QString& fg, const QString& bg) {
  return QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; padding: 6px 12px; }")
      .arg(fg, bg);
}

QPushButton* flat_button(const QString& text, QWidget* parent, const QFont& font, const char* fg,
                         const char* bg) {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  b->setStyleSheet(button_style(fg, bg));
  return b;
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
    icon = label(QStringLiteral("🎬"), this, arial(60), ICON_COLOR);
    icon->setAlignment(Qt::AlignCenter);
    hint = label(HINT_TEXT, this, arial(12), HINT_COLOR);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
  }

  void place() {
    const int w = width(), h = height();
    icon->adjustSize();
    icon->move((w - icon->width()) / 2, int(h * ICON_AT) - icon->height() / 2);
    const int hw = std::max(1, w - 40);
    const int hh = hint->heightForWidth(hw) > 0 ? hint->heightForWidth(hw) : hint->sizeHint().height();
    hint->setGeometry((w - hw) / 2, int(h * hint_at) - hh / 2, hw, hh);
  }

  QLabel* icon;
  QLabel* hint;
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
             "QScrollBar::handle:vertical { background: #333344; min-height: 24px; border-radius: 4px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
      .arg(BG_CARD, TXT, PURPLE, BG_PANEL, GOLD);
}

}  // namespace

void App::_build_player() {
  QFrame* page = _new_page(QStringLiteral("player"));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // 1. Title row
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 14, 24, 10);
    row->setSpacing(0);
    row->addWidget(label(QStringLiteral("LECTEUR"), page, arial(20, true), TXT));
    row->addWidget(
        label(QStringLiteral("  ✦  Lecteur intégré + ouverture externe"), page, arial(10), TXT_DIM), 0,
        Qt::AlignBottom);
    row->addStretch(1);
    col->addLayout(row);
  }

  // 2. Info strip
  {
    QFrame* strip = band(page, BG_PANEL, QStringLiteral("pl_info"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(14);
    QFrame* bar = band(strip, ACCENT, QStringLiteral("pl_info_bar"));
    bar->setFixedWidth(4);
    row->addWidget(bar);
    auto* names = new QVBoxLayout();
    names->setContentsMargins(0, 8, 0, 8);
    names->setSpacing(2);
    _pl_title_lbl = label(QStringLiteral("Aucune chanson sélectionnée"), strip, arial(13, true), TXT);
    _pl_title_lbl->setObjectName("pl_title_lbl");
    _pl_artist_lbl = label(QString(), strip, arial(10), ACCENT);
    _pl_artist_lbl->setObjectName("pl_artist_lbl");
    names->addWidget(_pl_title_lbl);
    names->addWidget(_pl_artist_lbl);
    row->addLayout(names, 1);
    col->addWidget(strip);
  }

  // 3. Body: video column, then the song panel
  auto* body = new QHBoxLayout();
  body->setContentsMargins(16, 12, 16, 12);
  body->setSpacing(12);
  col->addLayout(body, 1);

  // Video column
  {
    auto* video_col = new QVBoxLayout();
    video_col->setContentsMargins(0, 0, 0, 0);
    video_col->setSpacing(0);
    auto* area = new VideoArea(page);
    _video_frame = area;
    _pl_icon = area->icon;
    _pl_hint = area->hint;
    _pl_hint->setObjectName("pl_hint");
    video_col->addWidget(area, 1);

    QFrame* strip = band(page, BG_PANEL, QStringLiteral("pl_controls"));
    auto* strip_col = new QVBoxLayout(strip);
    strip_col->setContentsMargins(14, 8, 14, 8);
    strip_col->setSpacing(6);
    _progress_canvas = new ItemCanvas(strip);
    _progress_canvas->setObjectName("progress_canvas");
    _progress_canvas->setFixedHeight(player::BAR_HEIGHT);
    _progress_canvas->set_background(BG_PANEL);
    _progress_canvas->setCursor(Qt::PointingHandCursor);
    _progress_canvas->on_resize = [this](QSize) { _pl_draw_progress(); };
    _progress_canvas->on_press = [this](QMouseEvent* e) {
      if (e->button() == Qt::LeftButton) _pl_seek_click(e->position().x());
    };
    _progress_canvas->on_motion = [this](QMouseEvent* e) {
      if (e->buttons() & Qt::LeftButton) _pl_seek_click(e->position().x());
    };
    strip_col->addWidget(_progress_canvas);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    _play_pause_btn = flat_button(QStringLiteral("▶  LIRE"), strip, arial(11, true), "white", GREEN);
    _play_pause_btn->setObjectName("play_pause_btn");
    connect(_play_pause_btn, &QPushButton::clicked, this, [this] { _guard([this] { _pl_play_pause(); }); });
    row->addWidget(_play_pause_btn);
    auto* stop = flat_button(QStringLiteral("⏹  STOP"), strip, arial(11), "white", "#333344");
    stop->setObjectName("stop_btn");
    connect(stop, &QPushButton::clicked, this, [this] { _guard([this] { _pl_stop(); }); });
    row->addWidget(stop);
    _fs_btn = flat_button(QStringLiteral("⛶  Plein écran"), strip, arial(11), "white", PURPLE);
    _fs_btn->setObjectName("fs_btn");
    connect(_fs_btn, &QPushButton::clicked, this, [this] { _guard([this] { _pl_toggle_fullscreen(); }); });
    row->addWidget(_fs_btn);
    row->addSpacing(10);
    row->addWidget(label(QStringLiteral("🔊"), strip, arial(12), TXT_DIM));
    _pl_vol_slider = new QSlider(Qt::Horizontal, strip);
    _pl_vol_slider->setObjectName("pl_vol_slider");
    _pl_vol_slider->setRange(0, 100);
    _pl_vol_slider->setFixedWidth(90);
    _pl_vol_slider->setCursor(Qt::PointingHandCursor);
    _pl_vol_slider->setStyleSheet(QStringLiteral("QSlider { background: transparent; }"
                                                 "QSlider::groove:horizontal { height: 4px; background: %1; }"
                                                 "QSlider::sub-page:horizontal { background: %2; }"
                                                 "QSlider::handle:horizontal { background: %3; width: 10px;"
                                                 " margin: -4px 0; border-radius: 5px; }")
                                      .arg(BG_HOVER, CYAN, TXT));
    bind_slider(_pl_vol_slider, vol_general, [this](int pos) { _guard([&] { _pl_set_volume(pos); }); });
    row->addWidget(_pl_vol_slider);
    row->addSpacing(10);
    _pl_time_lbl = label(QStringLiteral("0:00 / 0:00"), strip, arial(9), TXT_DIM);
    _pl_time_lbl->setObjectName("pl_time_lbl");
    row->addWidget(_pl_time_lbl);
    row->addStretch(1);
    strip_col->addLayout(row);
    video_col->addWidget(strip);
    body->addLayout(video_col, 1);
  }

  // Right panel
  {
    QFrame* panel = band(page, BG_CARD, QStringLiteral("pl_panel"));
    panel->setFixedWidth(380);
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(10, 10, 10, 10);
    pc->setSpacing(6);
    auto* heading = label(QStringLiteral("CHOISIR UNE CHANSON"), panel, arial(9, true), TXT_DIM);
    heading->setAlignment(Qt::AlignCenter);
    pc->addWidget(heading);

    _pl_search_entry = new QLineEdit(panel);
    _pl_search_entry->setObjectName("pl_search");
    _pl_search_entry->setFont(arial(9));
    _pl_search_entry->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none; padding: 5px;"
                       " selection-background-color: %3; }")
            .arg(TXT, BG_PANEL, PURPLE));
    bind_line_edit(_pl_search_entry, _pl_search);
    _pl_search.observe([this](const QString&) { _guard([this] { _pl_filter(); }); });
    pc->addWidget(_pl_search_entry);

    _pl_tree = new QTreeWidget(panel);
    _pl_tree->setObjectName("pl_tree");
    _pl_tree->setColumnCount(2);
    _pl_tree->setHeaderLabels({QStringLiteral("Titre"), QStringLiteral("Artiste")});
    _pl_tree->setRootIsDecorated(false);
    _pl_tree->setIndentation(0);
    _pl_tree->setUniformRowHeights(true);
    _pl_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    _pl_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    _pl_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _pl_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _pl_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pl_tree->setFont(arial(9));
    _pl_tree->header()->setFont(arial(9, true));
    _pl_tree->header()->setSectionsMovable(false);
    _pl_tree->header()->setStretchLastSection(false);
    _pl_tree->header()->setMinimumSectionSize(110);
    _pl_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    _pl_tree->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    _pl_tree->header()->resizeSection(0, 210);
    _pl_tree->header()->resizeSection(1, 150);
    _pl_tree->setStyleSheet(tree_style());
    connect(_pl_tree, &QTreeWidget::itemSelectionChanged, this, [this] { _guard([this] { _pl_select(); }); });
    pc->addWidget(_pl_tree, 1);

    pc->addWidget(label(QStringLiteral("VERSION :"), panel, arial(8, true), TXT_DIM));
    const struct {
      const char* text;
      const char* bg;
      const char* voix;
      const char* ext;
    } versions[] = {
        {"Orig + paroles", GREEN, "normal", "mp4"},
        {"Orig sans", BLUE, "normal", "avi"},
        {"Chanté + paroles", "#2e7d32", "chante", "mp4"},
        {"Chanté sans", "#0d47a1", "chante", "avi"},
    };
    QHBoxLayout* vrow = nullptr;
    for (size_t i = 0; i < std::size(versions); ++i) {
      if (i % 2 == 0) {
        vrow = new QHBoxLayout();
        vrow->setSpacing(6);
        pc->addLayout(vrow);
      }
      const auto& v = versions[i];
      auto* b = flat_button(QString::fromUtf8(v.text), panel, arial(8), "white", v.bg);
      b->setObjectName(QStringLiteral("pl_version_%1_%2").arg(v.voix, v.ext));
      const QString voix = QString::fromLatin1(v.voix), ext = QString::fromLatin1(v.ext);
      connect(b, &QPushButton::clicked, this, [this, voix, ext] { _guard([&] { _pl_load(voix, ext); }); });
      vrow->addWidget(b, 1);
      _pl_version_btns.append(b);
    }
    QFrame* line = band(panel, BG_PANEL, QStringLiteral("pl_panel_line"));
    line->setFixedHeight(1);
    pc->addSpacing(4);
    pc->addWidget(line);
    pc->addSpacing(4);
    _pl_vlc_btn = flat_button(QStringLiteral("🎬  Ouvrir dans VLC (plein écran)"), panel, arial(9, true),
                              "white", ORANGE);
    _pl_vlc_btn->setObjectName("pl_vlc_btn");
    connect(_pl_vlc_btn, &QPushButton::clicked, this, [this] { _guard([this] { _pl_open_vlc(); }); });
    pc->addWidget(_pl_vlc_btn);
    _pl_default_btn =
        flat_button(QStringLiteral("📂  Autre lecteur (défaut Windows)"), panel, arial(9), TXT, BG_PANEL);
    _pl_default_btn->setObjectName("pl_default_btn");
    connect(_pl_default_btn, &QPushButton::clicked, this, [this] { _guard([this] { _pl_open_default(); }); });
    pc->addWidget(_pl_default_btn);
    body->addWidget(panel);
  }

  // One single-shot timer is the whole poll: restarting it can never make
  // a second loop.
  _pl_poll = new QTimer(page);
  _pl_poll->setObjectName("pl_poll");
  _pl_poll->setSingleShot(true);
  _pl_poll->setInterval(POLL_MS);
  connect(_pl_poll, &QTimer::timeout, this, [this] { _guard([this] { _pl_update_timer(); }); });

  // Keyboard: a click on the page or the video gives them the focus, and a
  // launch hands it to the video, so the player's keys work from there.
  page->setFocusPolicy(Qt::ClickFocus);
  _video_frame->setFocusPolicy(Qt::ClickFocus);
  page->installEventFilter(new PageKeys(page, [this](QKeyEvent* e) {
    bool done = false;
    _guard([&] { done = _pl_shortcut(e); });
    return done;
  }));

  std::vector<const Song*> all;
  all.reserve(cat.songs().size());
  for (const Song& s : cat.songs()) all.push_back(&s);
  _pl_fill_list(all);
  // Whoever chooses the player's song (the list, a launch, the wheel, the
  // bottom bar), the page shows it and selects its row when the search
  // shows it.
  _pl_current_song.observe([this](const std::optional<Song>& song) {
    if (!song) return;
    _pl_title_lbl->setText(song->title);
    _pl_artist_lbl->setText(song->artist);
    const QString id = QString::number(song->sid);
    for (int i = 0; i < _pl_tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = _pl_tree->topLevelItem(i);
      if (item->data(0, Qt::UserRole).toString() != id) continue;
      if (_pl_tree->currentItem() != item) _pl_tree->setCurrentItem(item);
      _pl_tree->scrollToItem(item);
      break;
    }
  });
}

void App::_pl_fill_list(const std::vector<const Song*>& songs) {
  QList<QTreeWidgetItem*> rows;
  rows.reserve(qsizetype(songs.size()));
  for (const Song* s : songs) {
    auto* item = new QTreeWidgetItem({s->title, s->artist});
    item->setData(0, Qt::UserRole, QString::number(s->sid));
    rows.append(item);
  }
  _pl_tree->setUpdatesEnabled(false);
  _pl_tree->clear();
  _pl_tree->addTopLevelItems(rows);
  // A new list starts at its first row, not at the old list's offset.
  _pl_tree->scrollToTop();
  _pl_tree->setUpdatesEnabled(true);
}

void App::_pl_filter() {
  // Not trimmed: a leading space only matches after a space.
  const QString needle = _pl_search.get().toLower();
  std::vector<const Song*> kept;
  kept.reserve(cat.songs().size());
  for (const Song& s : cat.songs()) {
    if (needle.isEmpty() || s.title.toLower().contains(needle) || s.artist.toLower().contains(needle))
      kept.push_back(&s);
  }
  _pl_fill_list(kept);
}

void App::_pl_select() {
  const QList<QTreeWidgetItem*> sel = _pl_tree->selectedItems();
  if (sel.isEmpty()) return;
  const Song* s = cat.by_id(sel.first()->data(0, Qt::UserRole).toString().toInt());
  if (!s) return;
  _pl_current_song.set(*s);
}

void App::_pl_load(const QString& voix, const QString& ext) {
  if (!_pl_current_song.get()) {
    dialogs().information(QStringLiteral("Info"),
                          QStringLiteral("Sélectionnez d'abord une chanson dans la liste."));
    return;
  }
  // A copy: the launch may change the current song.
  const Song song = *_pl_current_song.get();
  ctx()._launch(song, _version(voix, ext), AppContext::History::before_launch);
}

void App::_pl_set_play_button(bool playing) {
  _play_pause_btn->setText(playing ? QStringLiteral("⏸  PAUSE") : QStringLiteral("▶  LIRE"));
  _play_pause_btn->setStyleSheet(button_style(QStringLiteral("white"), playing ? PAUSE_BG : GREEN));
}

void App::_pl_show_hint(const QString& text, const char* color, double at) {
  auto* area = static_cast<VideoArea*>(_video_frame);
  _pl_hint->setText(text);
  _pl_hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  area->hint_at = at;
  // The message stands alone: the icon would sit under its first lines.
  _pl_icon->setVisible(at != MESSAGE_AT);
  area->place();
  _pl_hint->show();
}

void App::_pl_bind_video(QWidget* target) {
  if (!_pl_vlc_player || !target) return;
  // Clicks and keys over the video reach our widgets (double click, Escape).
  _pl_vlc_player->set_video_input(false, false);
  // Offscreen window ids mean nothing to libVLC (it crashes on them):
  // there the player plays without a window of ours.
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    _pl_vlc_player->set_xwindow(uint32_t(target->winId()));
}

void App::_launch(int piste, const QString& title, const QString& artist, const QString& album,
                  const QString& voix, const QString& ext) {
  // 1. The file, or nothing at all
  const std::optional<QString> path = _resolve_video_path(piste, title, album, voix, ext);
  if (!path) return;
  // 2-3. Song and file
  const Song* found = cat.by_album_piste(album, piste);
  _pl_current_file = *path;
  // The labels and the song's row follow the current song.
  _pl_title_lbl->setText(title);
  _pl_artist_lbl->setText(artist);
  if (found) _pl_current_song.set(*found);
  // 5-7. Stop, show the page, and let it reach its final size on screen
  _pl_stop();
  _tab(QStringLiteral("player"));
  // The player's keys work at once, unless the user is typing somewhere.
  if (!qobject_cast<QLineEdit*>(QApplication::focusWidget())) _video_frame->setFocus(Qt::OtherFocusReason);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QApplication::processEvents();

  // 8. The player
  try {
    try {
      _ensure_vlc_instance();
    } catch (const VlcUnavailable&) {
      // 9. The external players still have the file.
      _pl_show_hint(NO_LIBRARY_TEXT, GOLD, MESSAGE_AT);
      return;
    }
    _pl_vlc_player = std::make_unique<VlcPlayer>(_pl_vlc_instance);  // the old one is released here
    _pl_vlc_player->set_media(*path);
    _pl_bind_video(_video_frame);
    _pl_vlc_player->set_volume(vol_general.get());
    _pl_vlc_player->set_mute(_muted.get());  // the bar's mute holds for every new player
    _apply_vlc_eq();
    _apply_pitch();
    _pl_hint->hide();
    if (!_pl_vlc_player->play()) throw VlcError("la lecture ne démarre pas");
    _pl_playing = true;
    _pl_set_play_button(true);
    // The pitch wrote its status before the player counted as playing.
    _set_audio_status(audio::status_pitch(pitch_var.get()));
    _pl_start_poll();
    _toast(QStringLiteral("▶  ") + title);
  } catch (const std::exception& e) {
    // 10.
    dialogs().error(QStringLiteral("Erreur lecteur"),
                    QStringLiteral("Impossible de lire dans le mini-player :\n%1\n\n"
                                   "Utilisez le bouton '🎬 Ouvrir dans VLC' dans le panneau droit.")
                        .arg(QString::fromUtf8(e.what())));
  }
}

void App::_pl_start_poll() {
  _pl_poll->stop();
  _pl_update_timer();
}

void App::_pl_update_timer() {
  if (!_pl_playing || !_pl_vlc_player) return;
  const int64_t length = _pl_vlc_player->length();
  const int64_t time = std::max<int64_t>(0, _pl_vlc_player->time());
  if (length > 0) {
    _progress_var = double(time) / double(length) * 100.0;
    _pl_draw_progress(_progress_var);
    _pl_time_lbl->setText(player::time_text(time, length));
  }
  const VlcState state = _pl_vlc_player->state();
  // An unreadable file: libVLC gives up, or ends at once having found
  // nothing to play. No end of a song: the user is told instead.
  if (_pl_vlc_player->failed() || state == VlcState::Error ||
      (state == VlcState::Ended && !_pl_vlc_player->decoded_anything())) {
    _pl_unreadable();
    return;
  }
  if (state == VlcState::Ended) {
    _pl_stop();
    _pl_draw_progress(0);
    sm->play_end_song();
    return;
  }
  _pl_poll->start();
}

void App::_pl_unreadable() {
  _pl_stop();  // the poll ends with the playing flag
  // The external players may still read it: the file stays current.
  const QString file = _pl_current_file ? QDir::toNativeSeparators(*_pl_current_file) : QString();
  dialogs().error(QStringLiteral("Fichier illisible"),
                  QStringLiteral("Impossible de lire cette vidéo :\n%1\n\n"
                                 "Le fichier est peut-être abîmé ou dans un format inconnu. "
                                 "Essayez le bouton '🎬 Ouvrir dans VLC' dans le panneau droit.")
                      .arg(file));
}

void App::_pl_play_pause() {
  if (!_pl_vlc_player) {
    dialogs().information(QStringLiteral("Info"),
                          QStringLiteral("Chargez d'abord une chanson avec les boutons de version."));
    return;
  }
  if (_pl_playing) {
    _pl_vlc_player->pause();
    _pl_playing = false;
    _pl_set_play_button(false);
  } else {
    _pl_vlc_player->play();
    _pl_playing = true;
    _pl_set_play_button(true);
    _pl_start_poll();
  }
}

void App::_pl_stop() {
  if (_pl_vlc_player) _pl_vlc_player->stop();
  _pl_playing = false;
  _pl_set_play_button(false);
  _progress_var = 0;
  _pl_time_lbl->setText(player::time_text(0, 0));
  _pl_draw_progress(0);
}

void App::_pl_set_volume(double position) {
  const int v = int(position);
  if (_pl_vlc_player) _pl_vlc_player->set_volume(v);
  vol_general.set(v);
}

void App::_pl_draw_progress(std::optional<double> percent) {
  if (!_progress_canvas) return;
  const int w = _progress_canvas->width();
  if (w < 2) return;
  const auto g = player::progress_geometry(w, percent.value_or(_progress_var));
  _progress_canvas->delete_all();
  _progress_canvas->create_rect(0, player::TRACK_TOP, w, player::TRACK_BOTTOM,
                                {.fill = BG_HOVER, .tags = {"track"}});
  if (g.fill_x > 0)
    _progress_canvas->create_rect(0, player::TRACK_TOP, g.fill_x, player::TRACK_BOTTOM,
                                  {.fill = ACCENT, .tags = {"fill"}});
  const int r = player::KNOB_RADIUS;
  _progress_canvas->create_oval(g.knob_x - r, 1, g.knob_x + r, 1 + 2 * r, {.fill = TXT, .tags = {"knob"}});
}

bool App::_pl_shortcut(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  // Typing and moving in the song list keep their own keys.
  const QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<const QLineEdit*>(focus)) return false;
  if (focus && _pl_tree && (focus == _pl_tree || _pl_tree->isAncestorOf(focus))) return false;
  switch (e->key()) {
    case Qt::Key_Space:
      _pl_play_pause();
      return true;
    case Qt::Key_F:
      _pl_toggle_fullscreen();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      _pl_seek_by(e->key() == Qt::Key_Left ? -player::SEEK_STEP_MS : player::SEEK_STEP_MS);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      _pl_set_volume(player::volume_step(vol_general.get(), e->key() == Qt::Key_Up ? 1 : -1));
      return true;
    default:
      return false;
  }
}

void App::_pl_seek_by(int64_t delta_ms) {
  if (!_pl_vlc_player) return;
  const int64_t length = _pl_vlc_player->length();
  if (length <= 0) return;
  const int64_t t = std::clamp<int64_t>(std::max<int64_t>(0, _pl_vlc_player->time()) + delta_ms, 0, length);
  _pl_vlc_player->set_time(t);
  // Shown at once, also while paused, when no poll tick follows.
  _progress_var = double(t) / double(length) * 100.0;
  _pl_draw_progress(_progress_var);
  _pl_time_lbl->setText(player::time_text(t, length));
}

void App::_pl_seek_click(double x) {
  const int w = _progress_canvas ? _progress_canvas->width() : 0;
  if (w < 2) return;
  const double p = player::seek_percent(x, w);
  _progress_var = p;
  _pl_draw_progress(p);
  if (!_pl_vlc_player) return;
  const int64_t length = _pl_vlc_player->length();
  if (length > 0) _pl_vlc_player->set_time(player::seek_time(length, p));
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

void App::_pl_open_vlc() {
  if (!_pl_current_file) {
    dialogs().information(QStringLiteral("Info"), QStringLiteral("Chargez d'abord une chanson."));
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
      open_with_default(*_pl_current_file);
      return;
    }
    // No shell, no wait.
    if (!QProcess::startDetached(exe, {QStringLiteral("--fullscreen"), external_path(*_pl_current_file)}))
      throw std::runtime_error(QStringLiteral("Impossible de démarrer VLC :\n%1").arg(exe).toStdString());
  } catch (const std::exception& e) {
    dialogs().error(QStringLiteral("Erreur"), QString::fromUtf8(e.what()));
  }
}

void App::_pl_open_default() {
  if (!_pl_current_file) {
    dialogs().information(QStringLiteral("Info"), QStringLiteral("Chargez d'abord une chanson."));
    return;
  }
  try {
    open_with_default(*_pl_current_file);
  } catch (const std::exception& e) {
    dialogs().error(QStringLiteral("Erreur"), QString::fromUtf8(e.what()));
  }
}

// --- the audio values applied to the player ---

void App::_set_audio_status(const QString& text) { ctx().audio_status.set(text); }
void App::_ensure_vlc_instance() { ctx().playback().ensure_instance(); }
bool App::_get_vlc_active() const { return ctx_->playback().active(); }
void App::_on_vol_general(int) { ctx().playback().on_vol_general(); }
void App::_on_vol_micro(int) { ctx().playback().on_vol_micro(); }
void App::_on_eq_bass(int) { _apply_vlc_eq(); }
void App::_on_eq_mid(int) { _apply_vlc_eq(); }
void App::_on_eq_treble(int) { _apply_vlc_eq(); }
void App::_apply_vlc_eq() { ctx().playback().apply_eq(); }
void App::_apply_pitch() { ctx().playback().apply_pitch(); }
