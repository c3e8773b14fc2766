#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <random>

#include "app/app.h"
#include "app/colors.h"
#include "app/widgets.h"
#include "catalogue/version.h"
#include "wheel/sound_mgr.h"
#include "wheel/viz.h"
#include "wheel/wheel.h"

namespace {

constexpr int PANEL_WIDTH = 310;
constexpr int WRAP_WIDTH = 270;
constexpr int COVER_SIZE = 110;

QFrame* rule(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFixedHeight(1);
  f->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(BG_PANEL));
  return f;
}

// A flat button whose background follows the pointer: `hover` while it is
// over the button, `normal` again when it leaves. The colour shown is kept
// in the "bgc" property.
class HoverButton : public QObject {
 public:
  HoverButton(QPushButton* b, QString fg, QString normal, QString hover, QString padding)
      : QObject(b),
        b_(b),
        fg_(std::move(fg)),
        normal_(std::move(normal)),
        hover_(std::move(hover)),
        padding_(std::move(padding)) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->installEventFilter(this);
    paint(normal_);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Enter) paint(hover_);
    if (e->type() == QEvent::Leave) paint(normal_);
    return QObject::eventFilter(o, e);
  }

 private:
  void paint(const QString& bg) {
    b_->setProperty("bgc", bg);
    b_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; padding: %3; }")
            .arg(fg_, bg, padding_));
  }
  QPushButton* b_;
  QString fg_, normal_, hover_, padding_;
};

QPushButton* hover_button(const QString& text, QWidget* parent, const QFont& font, const QString& fg,
                          const QString& bg, const QString& hover, const QString& padding) {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  new HoverButton(b, fg, bg, hover, padding);
  return b;
}

}  // namespace

QString App::_lighten(const QString& color, int amount) { return lighten(color, amount); }

QPushButton* App::_pbtn(QWidget* parent, const QString& text, const QString& color,
                        std::function<void()> action) {
  auto* b = hover_button(text, parent, arial(8, true), QStringLiteral("white"), color, _lighten(color, 28),
                         QStringLiteral("6px 4px"));
  connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  return b;
}

void App::_build_wheel() {
  QFrame* page = _new_page(QStringLiteral("wheel"));
  wheel_songs.observe([this](const std::vector<Song>&) { _wheel_songs_changed(); });
  auto* page_layout = new QVBoxLayout(page);
  page_layout->setContentsMargins(0, 0, 0, 0);
  page_layout->setSpacing(0);

  // Title row
  auto* title_row = new QHBoxLayout();
  title_row->setContentsMargins(24, 14, 24, 8);
  title_row->setSpacing(0);
  title_row->addWidget(label(QStringLiteral("ROUE  ALÉATOIRE"), page, arial(20, true), TXT), 0,
                       Qt::AlignBottom);
  title_row->addWidget(label(QStringLiteral("  ✦  Laissez le hasard décider !"), page, arial(10), TXT_DIM), 0,
                       Qt::AlignBottom);
  title_row->addStretch(1);
  page_layout->addLayout(title_row);

  auto* body = new QHBoxLayout();
  body->setContentsMargins(10, 0, 10, 0);
  body->setSpacing(8);
  page_layout->addLayout(body, 1);

  // Left column: wheel, buttons, level strip
  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  body->addLayout(left, 1);

  WheelSound snd;
  if (sm) {
    snd.play_wheel = [this] { sm->play_wheel(); };
    snd.stop_wheel = [this] { sm->stop_wheel(); };
  }
  _wheel_list = wheel_songs.get();
  _wheel = new Wheel(page, _wheel_list, [this](const Song& s) { _on_spin(s); }, std::move(snd), {750, 660});
  _wheel->setObjectName("wheel");
  _wheel->random = _random_source();
  // Never larger than asked for; a short window shrinks it and the drawing follows.
  _wheel->setMaximumSize(750, 660);
  _wheel->setMinimumSize(200, 200);
  left->addWidget(_wheel, 0, Qt::AlignHCenter);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 4, 0, 8);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  _spin_btn = hover_button(QStringLiteral("🎲   TOURNER !"), page, arial(13, true), QStringLiteral("white"),
                           ACCENT, QStringLiteral("#ff2d55"), QStringLiteral("8px 28px"));
  _spin_btn->setObjectName("spin_btn");
  connect(_spin_btn, &QPushButton::clicked, this, [this] { _guard([this] { _wheel->spin(); }); });
  buttons->addWidget(_spin_btn);
  _new_songs_btn =
      hover_button(QStringLiteral("🔀   Nouvelles chansons"), page, arial(10), QStringLiteral("white"), PURPLE,
                   QStringLiteral("#9333ea"), QStringLiteral("10px 18px"));
  _new_songs_btn->setObjectName("new_songs_btn");
  connect(_new_songs_btn, &QPushButton::clicked, this, [this] { _guard([this] { _rnd_wheel(); }); });
  buttons->addWidget(_new_songs_btn);
  buttons->addStretch(1);
  left->addLayout(buttons);

  _viz = new Viz(page, {0, 36});
  _viz->setObjectName("viz");
  _viz->random = _random_source();
  _viz->setFixedHeight(36);
  auto* viz_row = new QHBoxLayout();
  viz_row->setContentsMargins(18, 0, 18, 0);
  viz_row->addWidget(_viz);
  left->addLayout(viz_row);
  left->addStretch(1);

  // Right panel: the selection
  auto* panel = new QFrame(page);
  panel->setObjectName("wheel_panel");
  panel->setFixedWidth(PANEL_WIDTH);
  panel->setStyleSheet(QStringLiteral("QFrame#wheel_panel { background-color: %1; }").arg(BG_CARD));
  body->addWidget(panel);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 12);
  col->setSpacing(0);

  auto* head = new QFrame(panel);
  head->setObjectName("wheel_panel_head");
  head->setStyleSheet(QStringLiteral("QFrame#wheel_panel_head { background-color: %1; }").arg(BG_PANEL));
  auto* head_layout = new QVBoxLayout(head);
  head_layout->setContentsMargins(0, 8, 0, 8);
  head_layout->addWidget(label(QStringLiteral("SÉLECTION"), head, arial(9, true), TXT_DIM), 0,
                         Qt::AlignHCenter);
  col->addWidget(head);

  _cov_lbl = new QLabel(panel);
  _cov_lbl->setObjectName("cov_lbl");
  // The same room with or without a picture, so the panel does not jump.
  _cov_lbl->setFixedSize(COVER_SIZE, COVER_SIZE);
  _cov_lbl->setStyleSheet(QStringLiteral("background-color: %1;").arg(BG_CARD));
  col->addSpacing(16);
  col->addWidget(_cov_lbl, 0, Qt::AlignHCenter);
  col->addSpacing(12);

  auto wrapped = [&](QLabel* l) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    l->setFixedWidth(WRAP_WIDTH);
    col->addWidget(l, 0, Qt::AlignHCenter);
  };
  _sel_title = label(QStringLiteral("—"), panel, arial(13, true), TXT);
  _sel_title->setObjectName("sel_title");
  wrapped(_sel_title);
  col->addSpacing(4);
  _sel_artist = label(QString(), panel, arial(10, true), ACCENT);
  _sel_artist->setObjectName("sel_artist");
  _sel_artist->setAlignment(Qt::AlignHCenter);
  col->addWidget(_sel_artist, 0, Qt::AlignHCenter);
  col->addSpacing(2);
  _sel_album = label(QString(), panel, arial(8), TXT_DIM);
  _sel_album->setObjectName("sel_album");
  wrapped(_sel_album);
  // The bottom bar's next-song control moves the selection too: the labels
  // follow it, the cover and the favourite text stay until the next spin.
  sel_song.observe([this](const std::optional<Song>& s) {
    if (!s) return;
    _sel_title->setText(s->title);
    _sel_artist->setText(s->artist);
    _sel_album->setText(s->album);
  });
  col->addSpacing(12);
  col->addWidget(rule(panel));

  struct Version {
    const char* text;
    const char* color;
    const char* voix;
    const char* ext;
  };
  struct Row {
    const char* heading;
    const char* color;
    Version a, b;
  };
  const Row rows[] = {
      {"VOIX ORIGINALE",
       GOLD,
       {"🎵 Avec paroles", GREEN, "normal", "mp4"},
       {"🎼 Sans paroles", BLUE, "normal", "avi"}},
      {"VOIX DIFFÉRENTE",
       ORANGE,
       {"🎵 Avec paroles", TEAL, "chante", "mp4"},
       {"🎼 Sans paroles", PURPLE, "chante", "avi"}},
  };
  _wheel_version_btns.clear();
  for (const Row& r : rows) {
    auto* heading_box = new QHBoxLayout();
    heading_box->setContentsMargins(10, 10, 10, 4);
    heading_box->addWidget(label(QString::fromUtf8(r.heading), panel, arial(8, true), r.color));
    heading_box->addStretch(1);
    col->addLayout(heading_box);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(4);
    for (const Version& v : {r.a, r.b}) {
      const QString voix = QString::fromLatin1(v.voix), ext = QString::fromLatin1(v.ext);
      QPushButton* b = _pbtn(panel, QString::fromUtf8(v.text), QString::fromLatin1(v.color),
                             [this, voix, ext] { _play_sel(voix, ext); });
      b->setObjectName(QStringLiteral("wheel_play_%1_%2").arg(voix, ext));
      line->addWidget(b, 1);
      _wheel_version_btns.append(b);
    }
    col->addLayout(line);
  }
  col->addSpacing(12);
  col->addWidget(rule(panel));
  col->addSpacing(10);

  _fav_w = hover_button(QStringLiteral("☆   Ajouter aux favoris"), panel, arial(9, true), GOLD, BG_PANEL,
                        BG_HOVER, QStringLiteral("8px 4px"));
  _fav_w->setObjectName("fav_w");
  connect(_fav_w, &QPushButton::clicked, this, [this] { _fav_sel(); });
  auto* fav_row = new QHBoxLayout();
  fav_row->setContentsMargins(8, 0, 8, 0);
  fav_row->addWidget(_fav_w);
  col->addLayout(fav_row);
  col->addStretch(1);

  _default_cover();
}

// Draws from the program's one random source, so a seed fixes every spin.
RandomSource App::_random_source() {
  return {
      [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); },
      [this](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); },
  };
}

void App::_default_cover() {
  if (!opts.images_ok || !_cov_lbl) return;
  QImage img(COVER_SIZE, COVER_SIZE, QImage::Format_RGBA8888);
  if (img.isNull()) return;
  img.fill(QColor(BG_PANEL));
  {
    QPainter p(&img);
    p.setPen(QColor(TXT_DIM));
    p.drawText(QRect(38, 38, COVER_SIZE - 38, COVER_SIZE - 38), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("🎵"));
  }
  QPixmap pm = QPixmap::fromImage(img);
  if (pm.isNull()) return;
  _cover_tk = std::move(pm);
  _cov_lbl->setPixmap(_cover_tk);
}

void App::_set_cover(const QString& artist, const QString& title) {
  _default_cover();
  if (!cvr) return;
  QPointer<QLabel> lbl = _cov_lbl;
  cvr->get(artist, title, [this, lbl, artist, title](const Covers::Cover& cover) {
    if (!cover || cover->isNull() || !lbl) return;
    // Fetches end in any order: the cover of an earlier spin that comes
    // late must not sit beside the name of the song shown now.
    const std::optional<Song>& now = sel_song.get();
    if (!now || now->artist != artist || now->title != title) return;
    QPixmap pm = QPixmap::fromImage(*cover);
    if (pm.isNull()) return;
    _cover_tk = std::move(pm);
    lbl->setPixmap(_cover_tk);
  });
}

void App::_rnd_wheel() { wheel_songs.set(cat.random_sample(rng)); }

void App::_wheel_songs_changed() {
  _wheel_list = wheel_songs.get();
  if (_wheel) _wheel->_draw();
}

void App::_on_spin(const Song& song_in) {
  const Song song = song_in;  // the caller's list may change under us
  _guard([&] {
    sel_song.set(song);
    _fav_w->setText(dm->is_fav(song.sid) ? QStringLiteral("★  Favori") : QStringLiteral("☆  Favoris"));
    _viz->start();
    _set_cover(song.artist, song.title);
    if (sm) sm->play_applause();

    // Last, the player page follows the wheel: a failure here ends only this
    // part, the selection above is complete.
    _pl_current_song.set(song);
  });
}

void App::_play_sel(const QString& voix, const QString& ext) {
  if (!sel_song.get()) {
    dialogs().information(QStringLiteral("Info"), QStringLiteral("Tournez d'abord la roue !"));
    return;
  }
  const Song song = *sel_song.get();
  _guard([&] { ctx()._launch(song, _version(voix, ext)); });
}

void App::_fav_sel() {
  if (!sel_song.get()) return;
  const int sid = sel_song.get()->sid;
  _guard([&] {
    const bool added = dm->fav_toggle(sid);
    _fav_w->setText(added ? QStringLiteral("★  Favori") : QStringLiteral("☆  Favoris"));
  });
}
