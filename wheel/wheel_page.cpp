/*
 * Builds the page around the wheel and ties its controls to the shared song state in now_playing_.
 * New songs are written there, and an observer copies them into songs_ and redraws the wheel. When
 * a spin ends, the wheel calls on_spin, which stores the selection, and a second observer fills in
 * the labels. The play, queue and favourite buttons read that stored selection at the moment of
 * the click, so they also follow changes made elsewhere.
 */
#include "wheel/wheel_page.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/colors.h"
#include "app/context.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "app/version_look.h"
#include "app/widgets.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "core/dialogs.h"
#include "core/random_source.h"
#include "core/sound_mgr.h"
#include "covers/covers.h"
#include "members/data_mgr.h"
#include "wheel/viz.h"
#include "wheel/wheel.h"

using namespace pal;

namespace {

constexpr int PANEL_WIDTH = 310;
constexpr int WRAP_WIDTH = 270;
constexpr int COVER_SIZE = 110;
constexpr int HOVER_LIGHTEN = 28;

const QString FAV_ON = QStringLiteral("★  Favori");
const QString FAV_OFF = QStringLiteral("☆  Favoris");

}  // namespace

WheelPage::Services WheelPage::Services::of(AppContext& ctx) {
  // Designated initialisers must follow the order in which Services declares its fields, so a new
  // field goes in at the matching place.
  return {.catalogue = ctx.catalogue(),
          .now_playing = ctx.now_playing(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .members = ctx.members(),
          .sounds = ctx.sounds(),
          .covers = ctx.covers(),
          .images_ok = ctx.options().images_ok,
          .random = ctx.random_source(),
          .rng = ctx.rng(),
          .guard = ctx.guard()};
}

WheelPage::WheelPage(const Services& services, QWidget* parent)
    : QWidget(parent),
      catalogue_(services.catalogue),
      now_playing_(services.now_playing),
      party_(services.party),
      shell_(services.shell),
      members_(services.members),
      sounds_(services.sounds),
      covers_(services.covers),
      images_ok_(services.images_ok),
      random_(services.random),
      rng_(services.rng),
      guard_(services.guard) {
  setObjectName(QStringLiteral("page_wheel"));
  // A plain QWidget subclass paints no style sheet background without this attribute. The selector
  // in the sheet names this object, so child widgets do not inherit the colour.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#page_wheel { background-color: %1; }").arg(BG));
  // The songs are copied before build because the Wheel constructor draws from songs_ straight
  // away.
  songs_ = now_playing_.wheel_songs().get();
  // The widgets must exist before the observers below are registered, since those write to the
  // labels and the wheel.
  build();
  // Whoever writes the wheel's songs (this page, the songs page), the
  // wheel shows them at once, during a spin too.
  // Both observers go with the page, which may outlive the songs' owner.
  now_playing_.wheel_songs().observe(this, [this](const std::vector<Song>&) { on_wheel_songs(); });
  // The bottom bar's next-song control moves the selection too: the labels
  // follow it, the cover and the favourite text stay until the next spin.
  now_playing_.wheel_selection().observe(this, [this](const std::optional<Song>& s) {
    // An emptied selection leaves the last song's labels on screen.
    if (!s) return;
    sel_title_->setText(s->title);
    sel_artist_->setText(s->artist);
    sel_album_->setText(s->album);
  });
}

WheelPage::~WheelPage() = default;

// Makes one play button, with text and colour taken from the version's look. The click handler
// holds its own copy of the version, because the parameter is gone by then, but looks up the song
// only when clicked.
QPushButton* WheelPage::player_button(QWidget* parent, Version version) {
  const VersionLook look = version_look(VersionPlace::wheel, version);
  const QString color = QString::fromLatin1(look.color);
  QPushButton* b = flat_button(QString::fromUtf8(look.text), parent, arial(8, true),
                               {.fg = WHITE,
                                .bg = color,
                                .bg_hover = lighten(color, HOVER_LIGHTEN),
                                .padding = QStringLiteral("6px 4px")});
  b->setObjectName(QStringLiteral("wheel_play_%1_%2").arg(version.voix(), version.ext()));
  connect(b, &QPushButton::clicked, this, [this, version] { play_selection(version); });
  return b;
}

void WheelPage::build() {
  auto* page_layout = new QVBoxLayout(this);
  page_layout->setContentsMargins(0, 0, 0, 0);
  page_layout->setSpacing(0);

  auto* title_row = new QHBoxLayout();
  title_row->setContentsMargins(24, 14, 24, 8);
  title_row->setSpacing(0);
  title_row->addWidget(label(QStringLiteral("ROUE  ALÉATOIRE"), this, arial(20, true), TXT), 0,
                       Qt::AlignBottom);
  title_row->addWidget(label(QStringLiteral("  ✦  Laissez le hasard décider !"), this, arial(10), TXT_DIM), 0,
                       Qt::AlignBottom);
  title_row->addStretch(1);
  page_layout->addLayout(title_row);

  auto* body = new QHBoxLayout();
  body->setContentsMargins(10, 0, 10, 0);
  body->setSpacing(8);
  page_layout->addLayout(body, 1);

  // Left column: the wheel, its two buttons, the level strip.
  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  body->addLayout(left, 1);

  SoundMgr* sm = &sounds_;
  // The sound functions hold a bare pointer, so the sound manager has to outlive the wheel.
  WheelSound snd{.play_wheel = [sm] { sm->play_wheel(); }, .stop_wheel = [sm] { sm->stop_wheel(); }};
  // The wheel keeps a reference to songs_, not a copy. The page may assign new content to that
  // vector, but the vector itself must live as long as the wheel can draw.
  wheel_ = new Wheel(this, songs_, [this](const Song& s) { on_spin(s); }, std::move(snd), {750, 660});
  wheel_->setObjectName(QStringLiteral("wheel"));
  // The program's one random source: a seed fixes every spin.
  wheel_->random = random_;
  // Never larger than asked for; a short window shrinks it and the drawing follows.
  wheel_->setMaximumSize(750, 660);
  // At 200 × 200 the wheel's radius is still 100 - 28 = 72, which leaves the wedges visible around
  // the hub of 42.
  wheel_->setMinimumSize(200, 200);
  left->addWidget(wheel_, 0, Qt::AlignHCenter);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 4, 0, 8);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPushButton* spin_btn = flat_button(
      QStringLiteral("🎲   TOURNER !"), this, arial(13, true),
      {.fg = WHITE, .bg = ACCENT, .bg_hover = ACCENT_HOVER, .padding = QStringLiteral("8px 28px")});
  spin_btn->setObjectName(QStringLiteral("spin_btn"));
  // A click during a spin has no effect: spin returns at once while one is active or when there
  // are no songs.
  connect(spin_btn, &QPushButton::clicked, this, [this] { guard_([this] { wheel_->spin(); }); });
  buttons->addWidget(spin_btn);
  QPushButton* new_songs_btn = flat_button(
      QStringLiteral("🔀   Nouvelles chansons"), this, arial(10),
      {.fg = WHITE, .bg = PURPLE, .bg_hover = PURPLE_HOVER, .padding = QStringLiteral("10px 18px")});
  new_songs_btn->setObjectName(QStringLiteral("new_songs_btn"));
  connect(new_songs_btn, &QPushButton::clicked, this, [this] { guard_([this] { draw_new_songs(); }); });
  buttons->addWidget(new_songs_btn);
  buttons->addStretch(1);
  left->addLayout(buttons);

  // The width of 0 is no real size: it makes the strip hint at its default 380 and lets the row
  // stretch it. At 36 high, a full bar measures 32 pixels.
  viz_ = new Viz(this, {0, 36});
  viz_->setObjectName(QStringLiteral("viz"));
  viz_->random = random_;
  viz_->setFixedHeight(36);
  auto* viz_row = new QHBoxLayout();
  viz_row->setContentsMargins(18, 0, 18, 0);
  viz_row->addWidget(viz_);
  left->addLayout(viz_row);
  left->addStretch(1);

  // Right panel: the selection.
  QFrame* panel = band(this, BG_CARD, QStringLiteral("wheel_panel"));
  panel->setFixedWidth(PANEL_WIDTH);
  body->addWidget(panel);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 12);
  col->setSpacing(0);

  QFrame* head = band(panel, BG_PANEL, QStringLiteral("wheel_panel_head"));
  auto* head_layout = new QVBoxLayout(head);
  head_layout->setContentsMargins(0, 8, 0, 8);
  head_layout->addWidget(label(QStringLiteral("SÉLECTION"), head, arial(9, true), TXT_DIM), 0,
                         Qt::AlignHCenter);
  col->addWidget(head);

  cov_lbl_ = new QLabel(panel);
  cov_lbl_->setObjectName(QStringLiteral("cov_lbl"));
  // The same room with or without a picture, so the panel does not jump.
  cov_lbl_->setFixedSize(COVER_SIZE, COVER_SIZE);
  cov_lbl_->setStyleSheet(QStringLiteral("background-color: %1;").arg(BG_CARD));
  col->addSpacing(16);
  col->addWidget(cov_lbl_, 0, Qt::AlignHCenter);
  col->addSpacing(12);

  // Sets up a label for text of any length and adds it to the column. The fixed width makes a long
  // title break into lines instead of being cut by the panel, and leaves (310 - 270) / 2 = 20
  // pixels on each side.
  auto wrapped = [&](QLabel* l) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    l->setFixedWidth(WRAP_WIDTH);
    col->addWidget(l, 0, Qt::AlignHCenter);
  };
  sel_title_ = label(QStringLiteral("—"), panel, arial(13, true), TXT);
  sel_title_->setObjectName(QStringLiteral("sel_title"));
  wrapped(sel_title_);
  col->addSpacing(4);
  sel_artist_ = label(QString(), panel, arial(10, true), ACCENT);
  sel_artist_->setObjectName(QStringLiteral("sel_artist"));
  sel_artist_->setAlignment(Qt::AlignHCenter);
  col->addWidget(sel_artist_, 0, Qt::AlignHCenter);
  col->addSpacing(2);
  sel_album_ = label(QString(), panel, arial(8), TXT_DIM);
  sel_album_->setObjectName(QStringLiteral("sel_album"));
  wrapped(sel_album_);
  col->addSpacing(12);
  col->addWidget(rule(panel, BG_PANEL));

  // Two rows, original voice then sung voice, each with and without lyrics.
  const struct {
    const char* heading;
    const char* color;
    Voice voice;
  } rows[] = {
      {"VOIX ORIGINALE", GOLD, Voice::original},
      {"VOIX DIFFÉRENTE", ORANGE, Voice::sung},
  };
  for (const auto& r : rows) {
    auto* heading_box = new QHBoxLayout();
    heading_box->setContentsMargins(10, 10, 10, 4);
    heading_box->addWidget(label(QString::fromUtf8(r.heading), panel, arial(8, true), r.color));
    heading_box->addStretch(1);
    col->addLayout(heading_box);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(4);
    // The equal stretch of 1 gives both buttons of a row the same width, whatever their texts.
    for (Lyrics lyrics : {Lyrics::shown, Lyrics::hidden})
      line->addWidget(player_button(panel, {r.voice, lyrics}), 1);
    col->addLayout(line);
  }
  col->addSpacing(12);
  col->addWidget(rule(panel, BG_PANEL));
  col->addSpacing(10);

  // This longer text is only the starting state: the first spin or toggle replaces it with FAV_ON
  // or FAV_OFF.
  fav_w_ =
      flat_button(QStringLiteral("☆   Ajouter aux favoris"), panel, arial(9, true),
                  {.fg = GOLD, .bg = BG_PANEL, .bg_hover = BG_HOVER, .padding = QStringLiteral("8px 4px")});
  fav_w_->setObjectName(QStringLiteral("fav_w"));
  connect(fav_w_, &QPushButton::clicked, this, [this] { toggle_favorite(); });
  QPushButton* queue_btn = flat_button(
      QStringLiteral("➕ File"), panel, arial(9, true),
      {.fg = WHITE, .bg = ACCENT, .bg_hover = ACCENT_HOVER, .padding = QStringLiteral("8px 10px")});
  queue_btn->setObjectName(QStringLiteral("wheel_queue"));
  connect(queue_btn, &QPushButton::clicked, this, [this] { queue_selection(); });
  auto* fav_row = new QHBoxLayout();
  fav_row->setContentsMargins(8, 0, 8, 0);
  fav_row->setSpacing(4);
  fav_row->addWidget(fav_w_, 1);
  fav_row->addWidget(queue_btn);
  col->addLayout(fav_row);
  col->addStretch(1);

  // This needs cov_lbl_, so it can only run once the panel is built.
  default_cover();
}

// Draws the placeholder picture. When images are off, or the image or pixmap cannot be made, it
// returns early and the label keeps what it shows.
void WheelPage::default_cover() {
  if (!images_ok_) return;
  QImage img(COVER_SIZE, COVER_SIZE, QImage::Format_RGBA8888);
  if (img.isNull()) return;
  img.fill(QColor(BG_PANEL));
  {
    // The inner block destroys the painter, which ends the painting before the image is converted
    // to a pixmap.
    QPainter p(&img);
    p.setPen(QColor(TXT_DIM));
    p.drawText(QRect(38, 38, COVER_SIZE - 38, COVER_SIZE - 38), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("🎵"));
  }
  const QPixmap pm = QPixmap::fromImage(img);
  if (pm.isNull()) return;
  cov_lbl_->setPixmap(pm);
}

// Shows the placeholder first, so the previous song's picture goes at once and the placeholder
// stays if no cover arrives. Without a cover service nothing more happens.
void WheelPage::set_cover(const QString& artist, const QString& title) {
  default_cover();
  Covers* covers = covers_;
  if (!covers) return;
  // The answer may come after the page is destroyed. The QPointer is then null and the callback
  // stops, where a captured this would dangle. Artist and title are captured by value for the same
  // reason: the references may be gone.
  QPointer<WheelPage> self = this;
  covers->get(artist, title, [self, artist, title](const Covers::Cover& cover) {
    if (!self || !cover || cover->isNull()) return;
    // Fetches end in any order: the cover of an earlier spin that comes
    // late must not sit beside the name of the song shown now.
    const std::optional<Song>& now = self->now_playing_.wheel_selection().get();
    // Say song A is spun, then song B, and A's cover arrives last: the selection now holds B, so
    // A's picture is dropped. Moving the selection from the bottom bar discards a pending cover in
    // the same way.
    if (!now || now->artist != artist || now->title != title) return;
    const QPixmap pm = QPixmap::fromImage(*cover);
    if (pm.isNull()) return;
    self->cov_lbl_->setPixmap(pm);
  });
}

// The page does not touch songs_ here. It writes to the shared list, and the observer brings the
// songs back through on_wheel_songs, the same path that other writers take.
void WheelPage::draw_new_songs() { now_playing_.put_on_wheel(catalogue_.random_sample(rng_)); }

void WheelPage::on_wheel_songs() {
  // Assigning to songs_ changes the very vector the wheel reads. If a spin is running, it goes on,
  // and its result is picked from the new songs.
  songs_ = now_playing_.wheel_songs().get();
  wheel_->draw();
}

void WheelPage::on_spin(const Song& song_in) {
  const Song song = song_in;  // the wheel's list may change under us
  guard_([&] {
    // The selection is stored before the cover is requested, because the cover callback compares
    // its song with the stored one. The other way round, a cover delivered at once would be
    // checked against the previous song and dropped.
    now_playing_.select_on_wheel(song);
    fav_w_->setText(members_.is_fav(song.sid) ? FAV_ON : FAV_OFF);
    // Later spins call this again, which only draws new targets and restarts the strip's timer.
    viz_->start();
    set_cover(song.artist, song.title);
    sounds_.play_applause();
    // Last, the player page follows the wheel: a failure there ends only
    // that part, the selection above is complete.
    now_playing_.show_in_player(song);
  });
  // The signal is sent in a guarded call of its own, so that a failure partway through the block
  // above does not also keep listeners from hearing about the song.
  guard_([&] { emit song_chosen(song); });
}

// Plays whatever is selected at the time of the click, which need not be the song the wheel
// stopped on. With no selection it only tells the user to spin first.
void WheelPage::play_selection(Version version) {
  if (!now_playing_.wheel_selection().get()) {
    guard_.dialogs().information(QStringLiteral("Info"), QStringLiteral("Tournez d'abord la roue !"));
    return;
  }
  // The song is copied out, so the launch keeps working on the same one even if the selection
  // changes meanwhile.
  const Song song = *now_playing_.wheel_selection().get();
  guard_([&] { party_.launch(song, version); });
}

void WheelPage::queue_selection() {
  if (!now_playing_.wheel_selection().get()) {
    guard_.dialogs().information(QStringLiteral("Info"), QStringLiteral("Tournez d'abord la roue !"));
    return;
  }
  const Song song = *now_playing_.wheel_selection().get();
  // Nothing is queued here: the page only passes the song to the shell, which asks for the singer.
  shell_.ask_singer(song);
}

void WheelPage::toggle_favorite() {
  // Without a selection the click is ignored silently, unlike the play and queue buttons, which
  // show a message.
  if (!now_playing_.wheel_selection().get()) return;
  const int sid = now_playing_.wheel_selection().get()->sid;
  guard_([&] {
    const bool added = members_.fav_toggle(sid);
    // The text follows the result of fav_toggle rather than flipping what the button showed,
    // because the selection may have moved to another song since that text was set. If the toggle
    // throws, this line is skipped and the old text stays.
    fav_w_->setText(added ? FAV_ON : FAV_OFF);
  });
}
