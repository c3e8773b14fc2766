/*
 * Drives the wheel page by mouse clicks, first alone on a TestContext and then inside the whole
 * App. A click on the spin button arms a spin whose frames are mostly run by hand, without waiting
 * for timers. When it stops, the song under the pointer becomes the wheel selection and the
 * player's song, and labels, favourite text, cover, applause and level strip follow. The tests
 * compare those results with what the wheel has drawn and with the shared now_playing state. A
 * wheel holding one song makes the outcome certain where a test needs a given song.
 */
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "app/app.h"
#include "app/colors.h"
#include "app/palette.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "core/sound_mgr.h"
#include "covers/covers.h"
#include "members/data_mgr.h"
#include "tests/covers/cover_server.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
#include "tests/support/test_env.h"
#include "wheel/viz.h"
#include "wheel/wheel.h"
#include "wheel/wheel_geometry.h"
#include "wheel/wheel_page.h"

using namespace pal;

namespace {

// Channels now playing `chunk`.
int playing(const Mix_Chunk* chunk) {
  int n = 0;
  for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
    if (Mix_Playing(ch) && Mix_GetChunk(ch) == chunk) ++n;
  return n;
}

// Loopback, where nothing answers: every uncached cover is "nothing".
CoversConfig nowhere() { return {.deezer_host = "127.0.0.1", .lastfm_host = "127.0.0.1", .port = 9}; }

// Taken from the source tree, so the tests play the real effects whatever the resource directory
// is.
std::filesystem::path shipped_sounds() { return std::filesystem::path(VOXARIA_SOURCE_DIR) / "sound"; }

QColor pixel(const QPixmap& pm, int x, int y) { return pm.toImage().pixelColor(x, y); }

// Spins the wheel under `root` with its button and runs every frame at once.
void spin_to_end(QWidget* root) {
  auto* wheel = root->findChild<Wheel*>("wheel");
  ASSERT_NE(wheel, nullptr);
  // The click only starts the spin. A failed ASSERT in this helper leaves the helper, not the test
  // that called it, so callers check the resulting selection themselves.
  QTest::mouseClick(root->findChild<QPushButton*>("spin_btn"), Qt::LeftButton);
  ASSERT_TRUE(wheel->spin_active);
  // Each call runs one waiting frame and returns false once none is armed. A spin of several
  // seconds thus ends at once, and no timer can slip in between.
  while (wheel->run_armed_frame()) {
  }
  ASSERT_FALSE(wheel->spin_active);
}

// Index of the wedge whose share of the circle covers the pointer at 0°,
// read from the drawn items.
int wedge_under_pointer(const Wheel* wheel) {
  // Only the outer wedge of a song has a white outline. The inner one has none, so each song is
  // counted once and positions match the song list.
  std::vector<const CanvasItem*> wedges;
  for (const CanvasItem& it : wheel->items())
    if (it.kind == CanvasItem::Kind::Arc && it.outline == "#ffffff") wedges.push_back(&it);
  const double step = 360.0 / double(wedges.size());
  for (size_t i = 0; i < wedges.size(); ++i) {
    // How far the pointer at 0° lies past the wedge's start, counter-clockwise. With 12 songs a
    // start of 340° gives 20°, less than the 30° step, so that wedge is hit; a start of 10° gives
    // 350° and is not. The outer fmod turns 360 into 0, so a wedge that starts right at the
    // pointer counts.
    const double from_start = std::fmod(360.0 - std::fmod(wedges[i]->start, 360.0), 360.0);
    if (from_start < step) return int(i);
  }
  return -1;
}

// The four version buttons, in the order of ALL_VERSIONS.
const char* const VERSION_BUTTONS[] = {"wheel_play_normal_mp4", "wheel_play_normal_avi",
                                       "wheel_play_chante_mp4", "wheel_play_chante_avi"};

// What a test wants switched on. The defaults give a silent page without covers or a member, so
// each test names just what it depends on.
struct PageSetup {
  bool sound = false;
  bool images = false;
  std::optional<TestContext::Member> member;
  std::optional<CoversConfig> covers;  // unset: nowhere()
};

// One wheel page on a test context, filling a shown window.
struct WheelPageTest : ::testing::Test {
  std::optional<TestContext> tc;
  // A child of tc->window, so it ends with `tc`. A test that deletes the page itself sets this to
  // null.
  WheelPage* page = nullptr;

  void TearDown() override { tc.reset(); }

  // May be called again within one test: the old context, with its window and page, goes before
  // the new one is built. References taken from ctx() do not survive that.
  void start(const PageSetup& s = {}) {
    page = nullptr;
    tc.reset();
    // The options are adjusted in a callback because the context needs them while it is being
    // built; changing them afterwards would come too late.
    tc.emplace(s.member, [&](AppOptions& o) {
      o.sound_ok = s.sound;
      o.sound_dir = shipped_sounds();
      o.images_ok = s.images;
      o.covers = s.covers ? *s.covers : nowhere();
    });
    page = new WheelPage(WheelPage::Services::of(ctx()), &tc->window);
    auto* lay = new QVBoxLayout(&tc->window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page);
    tc->window.show();
    // Lets the show and layout events through, so that the widgets have their real sizes before a
    // test reads pixels or positions.
    QApplication::processEvents();
  }

  AppContext& ctx() { return **tc; }
  template <typename T = QWidget>
  T* find(const char* name) const {
    // A missing widget is reported under its name, and null is still returned, so a test that goes
    // on to use the pointer needs its own ASSERT.
    T* w = page->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  Wheel* wheel() const { return find<Wheel>("wheel"); }
  Viz* viz() const { return find<Viz>("viz"); }
  QPushButton* button(const char* name) const { return find<QPushButton>(name); }
  QString text(const char* name) const {
    // Labels are tried before buttons. An unknown name gives a text that says so, and a comparison
    // then fails with a readable message.
    if (auto* l = page->findChild<QLabel*>(name)) return l->text();
    if (auto* b = page->findChild<QPushButton*>(name)) return b->text();
    return QStringLiteral("<no %1>").arg(name);
  }
  QPixmap cover() const { return find<QLabel>("cov_lbl")->pixmap(); }
  void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

  void spin() { spin_to_end(page); }
  // A spin of a wheel holding `song` alone, which lands on it.
  void land_on(const Song& song) {
    // One song fills the whole circle, so it wins at any final angle. The wheel's former songs are
    // replaced; tests that need them later copy the list first.
    ctx().now_playing().put_on_wheel({song});
    spin();
  }

  QStringList wheel_labels() const {
    QStringList out;
    // The white fill selects the labels and skips their dark shadows, which repeat the same text.
    for (const CanvasItem& it : wheel()->items())
      if (it.kind == CanvasItem::Kind::Text && it.fill == "white") out << it.text;
    return out;
  }

  std::vector<DataMgr::HistoryEntry> history() { return ctx().members().history(); }
};

}  // namespace

TEST_F(WheelPageTest, BuiltEmptyWithTheDefaultCover) {
  start({.images = true});
  EXPECT_EQ(page->objectName(), "page_wheel");
  // Its own background, where nothing else is drawn (the title row's margin).
  EXPECT_EQ(page->grab().toImage().pixelColor(2, 2), QColor(BG));
  EXPECT_EQ(wheel()->sizeHint(), QSize(750, 660));
  // The wheel copies the shared list when the page is built, with no write to now_playing needed
  // to fill it.
  EXPECT_EQ(wheel()->songs, ctx().now_playing().wheel_songs().get());
  EXPECT_EQ(viz()->height(), 36);
  EXPECT_EQ(find<QFrame>("wheel_panel")->width(), 310);

  QStringList texts;
  for (const QLabel* l : page->findChildren<QLabel*>()) texts << l->text();
  for (const char* t : {"ROUE  ALÉATOIRE", "  ✦  Laissez le hasard décider !", "SÉLECTION", "VOIX ORIGINALE",
                        "VOIX DIFFÉRENTE"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;

  EXPECT_FALSE(ctx().now_playing().wheel_selection().get());
  EXPECT_EQ(text("sel_title"), "—");
  EXPECT_EQ(text("sel_artist"), "");
  EXPECT_EQ(text("sel_album"), "");
  EXPECT_EQ(text("fav_w"), "☆   Ajouter aux favoris");
  EXPECT_EQ(text("spin_btn"), "🎲   TOURNER !");
  EXPECT_EQ(text("new_songs_btn"), "🔀   Nouvelles chansons");
  EXPECT_FALSE(viz()->active);

  // 110 × 110 in BG_PANEL, the note drawn from (38, 38) on.
  const QPixmap pm = cover();
  ASSERT_FALSE(pm.isNull());
  EXPECT_EQ(pm.size(), QSize(110, 110));
  const QImage img = pm.toImage();
  // Pixels that differ from the panel colour are taken as part of the note. Their exact number
  // depends on the font, so the test asks for a modest minimum, and for none at all left of or
  // above 38.
  int marked = 0;
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 110; ++x) {
      const bool drawn = img.pixelColor(x, y) != QColor(BG_PANEL);
      if (x < 38 || y < 38) {
        // An ASSERT, so a wrongly drawn area fails once and not for thousands of pixels.
        ASSERT_FALSE(drawn) << x << "," << y;
      }
      marked += drawn;
    }
  EXPECT_GT(marked, 20);
}

// What the user sees: each button drawn in its colour, and in its hover
// colour while the pointer is over it.
TEST_F(WheelPageTest, ButtonsTakeTheirHoverColours) {
  start();
  const struct Case {
    const char* name;
    QString text, normal, over;
  } cases[] = {
      {"spin_btn", "🎲   TOURNER !", ACCENT, "#ff2d55"},
      {"new_songs_btn", "🔀   Nouvelles chansons", PURPLE, "#9333ea"},
      {"fav_w", "☆   Ajouter aux favoris", BG_PANEL, BG_HOVER},
      {VERSION_BUTTONS[0], "🎵 Avec paroles", GREEN, "#2cd59d"},
      {VERSION_BUTTONS[1], "🎼 Sans paroles", BLUE, lighten(BLUE, 28)},
      {VERSION_BUTTONS[2], "🎵 Avec paroles", TEAL, lighten(TEAL, 28)},
      {VERSION_BUTTONS[3], "🎼 Sans paroles", PURPLE, lighten(PURPLE, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPushButton* b = button(c.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), c.text);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    // The padding's corner holds no text.
    EXPECT_EQ(b->grab().toImage().pixelColor(1, 1), QColor(c.normal));
    // Moving the pointer and then running the event loop brings the enter event and the repaint.
    // Moving to the page's corner below takes the pointer off the button and must bring the normal
    // colour back.
    QTest::mouseMove(b, b->rect().center());
    QApplication::processEvents();
    EXPECT_TRUE(b->underMouse());
    EXPECT_EQ(b->grab().toImage().pixelColor(1, 1), QColor(c.over));
    QTest::mouseMove(page, QPoint(2, 2));
    QApplication::processEvents();
    EXPECT_EQ(b->grab().toImage().pixelColor(1, 1), QColor(c.normal));
  }
}

TEST_F(WheelPageTest, FullSpinShowsTheSongUnderThePointer) {
  start({.sound = true});
  SoundMgr& sm = ctx().sounds();
  ASSERT_TRUE(sm.ok());
  ASSERT_EQ(sm.appl().size(), 1u);
  // Connected before the spin, so it sees every announcement the spin makes.
  QSignalSpy chosen(page, &WheelPage::song_chosen);
  spin();

  // Worked out from the drawn wedges and not with wheel_result_index, so a drawing that disagrees
  // with the chosen song is caught.
  const int under = wedge_under_pointer(wheel());
  ASSERT_GE(under, 0);
  const Song expected = ctx().now_playing().wheel_songs().get()[under];
  ASSERT_TRUE(ctx().now_playing().wheel_selection().get());
  EXPECT_EQ(ctx().now_playing().wheel_selection().get()->sid, expected.sid);
  EXPECT_EQ(text("sel_title"), expected.title);
  EXPECT_EQ(text("sel_artist"), expected.artist);
  EXPECT_EQ(text("sel_album"), expected.album);
  EXPECT_EQ(text("fav_w"), "☆  Favoris");

  EXPECT_TRUE(viz()->active);
  EXPECT_EQ(playing(sm.appl()[0]), 1);
  // The wheel sound fades out beside the applause.
  ASSERT_TRUE(sm.wheel_ch());
  EXPECT_EQ(Mix_FadingChannel(*sm.wheel_ch()), MIX_FADING_OUT);

  // The player's song follows, and the page announces the choice once.
  ASSERT_TRUE(ctx().now_playing().current_song().get());
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, expected.sid);
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0][0].value<Song>(), expected);
  // Landing on a song only selects it: nothing is launched and no page change is asked for.
  EXPECT_TRUE(tc->launches.empty());
  EXPECT_TRUE(tc->pages.isEmpty());

  // The same seed draws the same spin.
  const int sid = expected.sid;
  const double angle = wheel()->angle;
  start({.sound = true});
  spin();
  EXPECT_EQ(ctx().now_playing().wheel_selection().get()->sid, sid);
  EXPECT_EQ(wheel()->angle, angle);
}

TEST_F(WheelPageTest, SpinButtonDuringASpinChangesNothing) {
  start();
  QSignalSpy chosen(page, &WheelPage::song_chosen);
  click("spin_btn");
  // Five frames bring the wheel well into the spin, so a restart would show in its angle.
  for (int i = 0; i < 5; ++i) wheel()->run_armed_frame();
  // A copy of the whole generator state: a single number drawn by the second click would make the
  // comparison fail.
  const std::mt19937 rng_before = ctx().rng();
  const double angle = wheel()->angle;
  click("spin_btn");
  EXPECT_EQ(ctx().rng(), rng_before);  // no new spin drawn
  EXPECT_EQ(wheel()->angle, angle);
  EXPECT_TRUE(wheel()->spin_active);
  EXPECT_FALSE(ctx().now_playing().wheel_selection().get());
  EXPECT_EQ(chosen.size(), 0);
}

TEST_F(WheelPageTest, NewSongsReplaceTheWheelAndKeepTheSelection) {
  start();
  spin();
  const Song chosen = *ctx().now_playing().wheel_selection().get();
  const std::vector<Song> before = ctx().now_playing().wheel_songs().get();

  click("new_songs_btn");
  ASSERT_EQ(ctx().now_playing().wheel_songs().get().size(), 12u);
  // A set drops repeated ids, so a size of 12 proves that no song is on the wheel twice.
  std::set<int> ids;
  for (const Song& s : ctx().now_playing().wheel_songs().get()) ids.insert(s.sid);
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_NE(ctx().now_playing().wheel_songs().get(), before);
  // Drawn at once.
  const QStringList labels = wheel_labels();
  ASSERT_EQ(labels.size(), 12);
  // The label limit depends on the size the layout gave the wheel, so it is taken from the live
  // widget and not from the size hint.
  const int m = wheel_layout(wheel()->size()).max_label;
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(labels[i], wheel_label(ctx().now_playing().wheel_songs().get()[i].title, m));
  EXPECT_EQ(ctx().now_playing().wheel_selection().get()->sid, chosen.sid);
  EXPECT_EQ(text("sel_title"), chosen.title);

  // During a spin: the spin ends on the new list.
  click("spin_btn");
  // Ten frames in, the spin is under way with the old songs. The swap must neither stop it nor
  // leave it choosing from the old list.
  for (int i = 0; i < 10; ++i) wheel()->run_armed_frame();
  click("new_songs_btn");
  const std::vector<Song> during = ctx().now_playing().wheel_songs().get();
  EXPECT_EQ(wheel_labels()[0], wheel_label(during[0].title, m));
  while (wheel()->run_armed_frame()) {
  }
  // The wedges are read after the wheel has stopped, and their index is applied to the list put
  // there during the spin.
  EXPECT_EQ(ctx().now_playing().wheel_selection().get()->sid, during[wedge_under_pointer(wheel())].sid);
}

TEST_F(WheelPageTest, SongsChangedFromAnotherPageAreRedrawn) {
  start();
  std::vector<Song> three = ctx().now_playing().wheel_songs().get();
  three.resize(3);
  // Written straight to the shared state, with no call on the page: the redraw has to come from
  // the page watching that state.
  ctx().now_playing().put_on_wheel(three);
  EXPECT_EQ(wheel_labels().size(), 3);
  EXPECT_EQ(wheel()->songs, three);
}

// The bottom bar's next-song control writes the selection: the labels
// follow; the favourite text and the cover stay with the last spin.
TEST_F(WheelPageTest, SelectionWrittenElsewhereMovesOnlyTheLabels) {
  // Taken from the built-in catalogue because the favourite list needs the sid before a context
  // exists.
  const Song song = Catalogue::builtin().songs()[4];
  start({.images = true, .member = TestContext::Member{.favs = {song.sid}}});
  QImage red(110, 110, QImage::Format_RGBA8888);
  red.fill(QColor("#ff0000"));
  // Puts the cover into the cache, so the spin shows it at once and without a request.
  ctx().covers()->remember(song.artist, song.title, red);
  land_on(song);
  ASSERT_EQ(text("fav_w"), "★  Favori");
  ASSERT_EQ(pixel(cover(), 55, 55), QColor("#ff0000"));
  // Connected after the spin, so its count covers only the writes made from here on.
  QSignalSpy chosen(page, &WheelPage::song_chosen);

  const Song next = ctx().catalogue().next(song);
  ctx().now_playing().select_on_wheel(next);
  EXPECT_EQ(text("sel_title"), next.title);
  EXPECT_EQ(text("sel_artist"), next.artist);
  EXPECT_EQ(text("sel_album"), next.album);
  EXPECT_EQ(text("fav_w"), "★  Favori");
  EXPECT_EQ(pixel(cover(), 55, 55), QColor("#ff0000"));
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, song.sid);  // the bar writes that one itself
  EXPECT_EQ(chosen.size(), 0);

  // No selection at all leaves the labels as they are.
  ctx().now_playing().select_on_wheel(std::nullopt);
  EXPECT_EQ(text("sel_title"), next.title);
}

TEST_F(WheelPageTest, VersionButtonsNeedASpinFirst) {
  // A member is present, so an empty history at the end shows that the clicks recorded nothing.
  start({.member = TestContext::Member{}});
  for (const char* name : VERSION_BUTTONS) click(name);
  const auto infos = tc->dialogs.of_kind("information");
  ASSERT_EQ(infos.size(), 4u);
  for (const auto& c : infos) {
    EXPECT_EQ(c.title, "Info");
    EXPECT_EQ(c.text, "Tournez d'abord la roue !");
  }
  EXPECT_TRUE(tc->launches.empty());
  EXPECT_TRUE(history().empty());
}

TEST_F(WheelPageTest, VersionButtonsLaunchTheSelectionAndRecordIt) {
  start({.member = TestContext::Member{}});
  spin();
  const Song song = *ctx().now_playing().wheel_selection().get();
  for (const char* name : VERSION_BUTTONS) click(name);

  ASSERT_EQ(tc->launches.size(), 4u);
  // Launches are kept in the order of the clicks, and the buttons are listed in the order of
  // ALL_VERSIONS, so one index serves both.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tc->launches[i].first, song);
    EXPECT_EQ(tc->launches[i].second, ALL_VERSIONS[i]);
  }
  EXPECT_TRUE(tc->dialogs.calls.empty());
  const auto h = history();  // newest first
  ASSERT_EQ(h.size(), 4u);
  // Listed backwards, because the newest entry comes first: the last button clicked is the sung
  // version without lyrics.
  const QStringList modes = {"chante sans paroles", "chante avec paroles", "sans paroles", "avec paroles"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(h[i].id, song.sid);
    EXPECT_EQ(h[i].title, song.title);
    EXPECT_EQ(h[i].artist, song.artist);
    EXPECT_EQ(h[i].mode, modes[i]);
  }
}

TEST_F(WheelPageTest, FavouriteToggle) {
  start({.member = TestContext::Member{}});
  // Reads the data file from disk on each call, so a difference means the change has really been
  // saved. A file that cannot be opened counts as empty.
  const auto file_bytes = [&] {
    QFile f(QString::fromStdString(tc->data_file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Nothing selected: nothing happens.
  const QByteArray before = file_bytes();
  click("fav_w");
  EXPECT_EQ(text("fav_w"), "☆   Ajouter aux favoris");
  EXPECT_EQ(file_bytes(), before);

  // A copy, since land_on replaces the wheel's songs and a later step still needs songs[0].
  const std::vector<Song> songs = ctx().now_playing().wheel_songs().get();
  const Song song = songs[3];
  land_on(song);
  EXPECT_EQ(text("fav_w"), "☆  Favoris");
  click("fav_w");
  EXPECT_EQ(text("fav_w"), "★  Favori");
  EXPECT_TRUE(ctx().members().is_fav(song.sid));
  EXPECT_NE(file_bytes(), before);  // saved at once

  // A result that is already a favourite shows it; pressing removes it.
  land_on(songs[0]);
  EXPECT_EQ(text("fav_w"), "☆  Favoris");
  land_on(song);
  EXPECT_EQ(text("fav_w"), "★  Favori");
  click("fav_w");
  EXPECT_EQ(text("fav_w"), "☆  Favoris");
  EXPECT_FALSE(ctx().members().is_fav(song.sid));
}

TEST_F(WheelPageTest, FavouriteWithoutMemberStaysOff) {
  start();
  // Without a member there is nobody to keep a favourite for, so the click must change neither the
  // text nor the stored state.
  const Song song = ctx().now_playing().wheel_songs().get()[0];
  land_on(song);
  click("fav_w");
  EXPECT_EQ(text("fav_w"), "☆  Favoris");
  EXPECT_FALSE(ctx().members().is_fav(song.sid));
}

TEST_F(WheelPageTest, CoverFoundReplacesTheDefaultAndNothingFoundKeepsIt) {
  start({.images = true});
  Covers* covers = ctx().covers();
  ASSERT_TRUE(covers);
  const std::vector<Song> songs = ctx().now_playing().wheel_songs().get();
  const Song with_cover = songs[0];
  QImage red(110, 110, QImage::Format_RGBA8888);
  red.fill(QColor("#ff0000"));
  covers->remember(with_cover.artist, with_cover.title, red);
  land_on(with_cover);
  EXPECT_EQ(pixel(cover(), 55, 55), QColor("#ff0000"));

  // Uncached: the default cover at once, and it stays when nothing is found.
  const Song without = songs[1];
  land_on(without);
  // (5, 5) lies in the margin outside the note, so it shows the plain panel colour with the
  // default cover and would be red if the previous cover had stayed.
  EXPECT_EQ(pixel(cover(), 5, 5), QColor(BG_PANEL));
  // cached() has two levels: no value while the song has not been looked up, and an empty value
  // once the search ended with nothing. The wait is for the first, and the check after it reads
  // the second.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return covers->cached(without.artist, without.title).has_value(); }, 30000));
  EXPECT_FALSE(*covers->cached(without.artist, without.title));
  EXPECT_EQ(pixel(cover(), 5, 5), QColor(BG_PANEL));
  EXPECT_EQ(cover().size(), QSize(110, 110));
}

// Fetches end in any order: the cover of an earlier spin that comes late
// must not replace what belongs beside the song the panel names now.
TEST_F(WheelPageTest, LateCoverOfAnEarlierSelectionIsDropped) {
  CoverServer server;
  ASSERT_TRUE(server.start());
  const struct Case {
    const char* name;
    const char* second;  // the next spin's title (scenario words), or none: the bar's next song
    std::optional<QColor> shown;
  } cases[] = {
      {"second spin with a cover", "dz_empty lf_found", CoverServer::BLUE},
      {"second spin without a cover", "dz_empty", std::nullopt},
      {"next song from the bottom bar", nullptr, std::nullopt},
  };
  // Numbers the artists, so each case asks for songs that no earlier case can have put into a
  // cache.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.images = true, .covers = server.config()});
    Covers* covers = ctx().covers();
    // Taken before any spin, as the picture the last two cases must end with.
    const QImage default_cover = cover().toImage();
    ++run;
    // The server holds this answer back for a second.
    const Song slow{
        .sid = 1, .title = "dz_slow", .artist = QStringLiteral("Late%1").arg(run), .album = "A", .piste = 1};
    land_on(slow);
    ASSERT_EQ(text("sel_title"), slow.title);

    if (c.second) {
      const Song fast{
          .sid = 2, .title = c.second, .artist = QStringLiteral("Fast%1").arg(run), .album = "B", .piste = 2};
      land_on(fast);
      ASSERT_EQ(text("sel_title"), fast.title);
      // Waits until the second song's search is over, found or not, so that the slow answer is the
      // only one still open.
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return covers->cached(fast.artist, fast.title).has_value(); }, 10000));
    } else {
      const Song next = ctx().catalogue().songs().front();
      ctx().now_playing().select_on_wheel(next);
      // Writes both the selection and the player's song, the two things a step to the next song
      // changes.
      ctx().now_playing().show_in_player(next);
      ASSERT_EQ(text("sel_title"), next.title);
    }
    // A condition of the test itself: if the slow answer were already in, its lateness would not
    // be tested and the case would prove nothing.
    ASSERT_FALSE(covers->cached(slow.artist, slow.title)) << "the first cover must come last";
    ASSERT_TRUE(QTest::qWaitFor([&] { return covers->cached(slow.artist, slow.title).has_value(); }, 10000));
    ASSERT_TRUE(*covers->cached(slow.artist, slow.title)) << "the late cover was found";
    // The cache may be filled before the page has been told. The short wait runs the event loop,
    // so a wrong repaint would have happened before the picture is taken.
    QTest::qWait(50);

    const QImage shown = cover().toImage();
    if (c.shown) {
      const QColor mid = shown.pixelColor(55, 55);
      // A few steps of difference are allowed in each channel, so the comparison is with the
      // colour and not with exact pixel values.
      EXPECT_NEAR(mid.red(), c.shown->red(), 6);
      EXPECT_NEAR(mid.green(), c.shown->green(), 6);
      EXPECT_NEAR(mid.blue(), c.shown->blue(), 6);
    } else {
      EXPECT_EQ(shown, default_cover);
    }
  }
}

// A cover that arrives after the page is gone finds nothing to draw into.
TEST_F(WheelPageTest, CoverArrivingAfterThePageIsGoneIsDropped) {
  CoverServer server;
  ASSERT_TRUE(server.start());
  start({.images = true, .covers = server.config()});
  const Song slow{.sid = 1, .title = "dz_slow", .artist = "Gone", .album = "A", .piste = 1};
  land_on(slow);
  // The answer is held back for a second, so the request is still open when the page goes. The
  // context and its covers live on and receive it.
  delete page;
  page = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ctx().covers()->cached(slow.artist, slow.title).has_value(); }, 10000));
  EXPECT_TRUE(*ctx().covers()->cached(slow.artist, slow.title));
  // Gives a late delivery time to run. The test passes if nothing touches the deleted page.
  QTest::qWait(50);
}

// A page that goes before the context leaves no observer behind, and one
// that outlives it (the test window goes last) leaves it alone.
TEST_F(WheelPageTest, PageAndContextEndInEitherOrder) {
  start();
  delete page;
  page = nullptr;
  // A page's observers are dropped at the next write after it goes.
  const auto write_both = [&] {
    ctx().now_playing().put_on_wheel(ctx().catalogue().random_sample(ctx().rng()));
    ctx().now_playing().select_on_wheel(ctx().catalogue().songs().front());
  };
  // Clears the observers of the page just deleted, so the counts below are those the context has
  // without a page.
  write_both();
  const size_t songs_watchers = ctx().now_playing().wheel_songs().observer_count();
  const size_t sel_watchers = ctx().now_playing().wheel_selection().observer_count();
  // Built without a parent, so the test owns it and deletes it itself. It must add exactly one
  // observer to each value.
  auto* again = new WheelPage(WheelPage::Services::of(ctx()));
  EXPECT_EQ(ctx().now_playing().wheel_songs().observer_count(), songs_watchers + 1);
  EXPECT_EQ(ctx().now_playing().wheel_selection().observer_count(), sel_watchers + 1);
  delete again;
  write_both();
  EXPECT_EQ(ctx().now_playing().wheel_songs().observer_count(), songs_watchers);
  EXPECT_EQ(ctx().now_playing().wheel_selection().observer_count(), sel_watchers);

  // TestContext destroys the context before the window holding the page.
  start();
  // There is nothing to compare here: the page is destroyed after the context it was using, and
  // its destructor must get by without it.
  tc.reset();
}

// The wheel sound goes on as long as the wheel turns, on a real mixer and
// real timers, and fades out when the wheel stops.
TEST_F(WheelPageTest, WheelSoundLastsUntilTheWheelStops) {
  start({.sound = true});
  SoundMgr& sm = ctx().sounds();
  ASSERT_TRUE(sm.ok());
  ASSERT_NE(sm.wheel_snd(), nullptr);
  // The longest spin there is: 361 frames, about 5.8 s.
  wheel()->random = {[](int, int) { return 1800; }, [](double, double) { return 12.0; }};
  click("spin_btn");
  ASSERT_TRUE(wheel()->spin_active);
  ASSERT_TRUE(sm.wheel_ch());
  const int ch = *sm.wheel_ch();
  // True only while the same channel plays the wheel chunk at full volume. A fade that starts
  // before the wheel has stopped counts as silence.
  auto wheel_sounds = [&] {
    return Mix_Playing(ch) && Mix_GetChunk(ch) == sm.wheel_snd() && Mix_FadingChannel(ch) == MIX_NO_FADING;
  };

  int polls = 0, silent = 0;
  bool at_last_poll = false;
  QElapsedTimer clock;
  clock.start();
  // The frames come from real timers here, which run inside qWait. The two-minute limit keeps a
  // wheel that does not stop from hanging the test.
  while (wheel()->spin_active && clock.elapsed() < 120000) {
    // Looked at before the wait, while the spin is known to be active. After the loop the variable
    // therefore describes the last moment before the stop, not the fade after it.
    at_last_poll = wheel_sounds();
    ++polls;
    silent += !at_last_poll;
    QTest::qWait(20);
  }
  ASSERT_FALSE(wheel()->spin_active);
  EXPECT_EQ(wheel()->frames(), 361);
  EXPECT_GE(clock.elapsed(), 5000);
  EXPECT_GE(polls, 20);  // enough looks to mean something, however busy the machine
  EXPECT_EQ(silent, 0) << "the wheel turned in silence for " << silent << " of " << polls << " looks";
  EXPECT_TRUE(at_last_poll) << "silent just before the wheel stopped";

  // Stopped: the short fade beside the applause, then silence.
  EXPECT_EQ(Mix_FadingChannel(ch), MIX_FADING_OUT);
  EXPECT_EQ(playing(sm.appl()[0]), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Mix_Playing(ch); }, 20000));
}

TEST_F(WheelPageTest, WithoutImageSupportNoCoverAndTheRestWorks) {
  start({.sound = true, .images = false});
  EXPECT_FALSE(ctx().covers());
  // With images off the label has no pixmap at all, not even the default cover, and a spin must
  // leave it so.
  EXPECT_TRUE(cover().isNull());
  spin();
  ASSERT_TRUE(ctx().now_playing().wheel_selection().get());
  EXPECT_EQ(text("sel_title"), ctx().now_playing().wheel_selection().get()->title);
  EXPECT_TRUE(cover().isNull());
  EXPECT_TRUE(viz()->active);
  EXPECT_EQ(playing(ctx().sounds().appl()[0]), 1);
}

TEST_F(WheelPageTest, WithoutSoundEverythingElseWorks) {
  start({.sound = false, .images = true});
  EXPECT_FALSE(ctx().sounds().ok());
  EXPECT_FALSE(ctx().sounds().mixer_open());
  QSignalSpy chosen(page, &WheelPage::song_chosen);
  spin();
  ASSERT_TRUE(ctx().now_playing().wheel_selection().get());
  // The choice must not depend on the mixer: the song is still the one drawn under the pointer,
  // although no sound marks the start or the end.
  EXPECT_EQ(ctx().now_playing().wheel_selection().get()->sid,
            ctx().now_playing().wheel_songs().get()[wedge_under_pointer(wheel())].sid);
  EXPECT_EQ(text("sel_artist"), ctx().now_playing().wheel_selection().get()->artist);
  EXPECT_TRUE(viz()->active);
  EXPECT_FALSE(cover().isNull());
  ASSERT_TRUE(ctx().now_playing().current_song().get());
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, ctx().now_playing().wheel_selection().get()->sid);
  EXPECT_EQ(chosen.size(), 1);
}

// The page in the whole program: the shell shows it, and a spin reaches the
// player page and the real launch.
namespace {

struct WheelInApp : ::testing::Test {
  // Declared before the App, which keeps a pointer to it through its options, so it is destroyed
  // after the App.
  ScriptedDialogs dialogs;
  QTemporaryDir dir{test_home() + "/wheel-app-XXXXXX"};
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;

  void TearDown() override {
    // The App was built on this window, so it goes first, while the window still exists.
    app.reset();
    root.reset();
  }

  // With `member` the data file is prepared by a separate DataMgr, which is gone before the App
  // opens the same file. The App then finds the login made here, using the same iteration count of
  // 1.
  void start(bool member = false) {
    const std::filesystem::path data = std::filesystem::path(dir.path().toStdString()) / "voxaria_data.json";
    if (member) {
      DataMgr seed(data, 1);
      seed.create("ana", "pw");
      seed.login("ana", "pw");
    }
    AppOptions o;
    o.dialogs = &dialogs;
    // A fixed seed makes the songs drawn and the spin the same on each run.
    o.seed = 11;
    o.data_file = data;
    o.pw_iterations = 1;
    o.sound_ok = false;
    o.images_ok = false;
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), o);
    root->show();
    app->ctx().shell().show_page("wheel");
    QApplication::processEvents();
  }

  AppContext& ctx() { return app->ctx(); }
  template <typename T = QWidget>
  T* find(const char* name) const {
    T* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void land_on(const Song& song) {
    ctx().now_playing().put_on_wheel({song});
    spin_to_end(root.get());
  }
};

}  // namespace

TEST_F(WheelInApp, ShownByTheShellAndFollowedByThePlayer) {
  start();
  QWidget* page = find("page_wheel");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(qobject_cast<WheelPage*>(page));

  spin_to_end(root.get());
  ASSERT_TRUE(ctx().now_playing().wheel_selection().get());
  // A copy, so the comparisons below do not depend on later writes to the selection.
  const Song expected = *ctx().now_playing().wheel_selection().get();
  EXPECT_EQ(find<QLabel>("sel_title")->text(), expected.title);
  EXPECT_EQ(find<QLabel>("pl_title_lbl")->text(), expected.title);
  EXPECT_EQ(find<QLabel>("pl_artist_lbl")->text(), expected.artist);
  auto* tree = find<QTreeWidget>("pl_tree");
  const QList<QTreeWidgetItem*> rows = tree->selectedItems();
  ASSERT_EQ(rows.size(), 1);
  // A row carries its song's sid as text in the user role, which identifies it even if two songs
  // share a title.
  EXPECT_EQ(rows[0]->data(0, Qt::UserRole).toString(), QString::number(expected.sid));
  EXPECT_EQ(tree->currentItem(), rows[0]);
  EXPECT_EQ(ctx().shell().current_page(), "wheel");  // the player follows without being shown
}

TEST_F(WheelInApp, PlayerFollowsEvenWhenItsListHidesTheSong) {
  start();
  const Song song = ctx().now_playing().wheel_songs().get()[2];
  ctx().shell().show_page("player");
  // A search that matches nothing empties the player's list. The ASSERT below makes sure of that,
  // because otherwise the song could still be found as a row.
  QTest::keyClicks(find<QLineEdit>("pl_search"), "zzzz-no-such-song");
  auto* tree = find<QTreeWidget>("pl_tree");
  ASSERT_EQ(tree->topLevelItemCount(), 0);
  ctx().shell().show_page("wheel");
  land_on(song);
  ASSERT_TRUE(ctx().now_playing().current_song().get());
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, song.sid);
  // With no row to take the texts from, the player has to fill them from the shared current song.
  EXPECT_EQ(find<QLabel>("pl_title_lbl")->text(), song.title);
  EXPECT_EQ(find<QLabel>("pl_artist_lbl")->text(), song.artist);
  // No row is selected either, so nothing in the list claims to be the current song.
  EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(WheelInApp, VersionButtonsWithoutAFolderWarnAndStillRecord) {
  start(true);
  spin_to_end(root.get());
  const Song song = *ctx().now_playing().wheel_selection().get();
  for (const char* name : VERSION_BUTTONS) QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton);

  // No video folder: each launch stops at its warning, and the song is
  // recorded all the same.
  const auto warnings = dialogs.of_kind("warning");
  ASSERT_EQ(warnings.size(), 4u);
  for (const auto& w : warnings) EXPECT_EQ(w.title, "Dossier manquant");
  // A member must be logged in, since the entries counted below are read from that member's
  // history.
  ASSERT_FALSE(ctx().members().me().isEmpty());
  const auto h = ctx().members().history();
  ASSERT_EQ(h.size(), 4u);
  for (const auto& e : h) EXPECT_EQ(e.id, song.sid);
}
