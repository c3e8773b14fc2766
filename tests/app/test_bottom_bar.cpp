// The bottom bar: navigation colours, pointer rules, volume steps, voice
// mode, launch, next song, mute and the shortcuts. The bar alone on a test
// context, and on the whole window where a behaviour reaches other pages.
#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/bottom_bar.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "members/data_mgr.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_media.h"
#include "tests/support/vlc_plugins.h"

using namespace pal;

namespace {

// The keys with an entry in the navigation group. "player" and "settings" are real pages without
// one, so showing them leaves the whole group dim.
const QStringList NAV_KEYS{"home", "songs", "wheel", "history", "favorites"};
const Version ORIGINAL{Voice::original, Lyrics::shown};
const Version SUNG{Voice::sung, Lyrics::shown};

// Polishing first makes sure the widget's style is applied before its palette is read. name()
// gives the colour as "#rrggbb" text, which compares directly with the palette constants.
QString text_color(QWidget* w) {
  w->ensurePolished();
  return w->palette().color(w->foregroundRole()).name();
}

// Null for no match and also for several, so an icon drawn twice under one tag fails a test just
// as a missing one does.
const CanvasItem* tagged(ItemCanvas* cv, const char* tag) {
  auto items = cv->with_tag(tag);
  return items.size() == 1 ? items[0] : nullptr;
}

// The event goes straight to this widget and is handled before the call returns. The real pointer
// does not move, so no matching leave follows by itself: a test sends leave() when it wants one.
void enter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// Finding the bar's buttons by name, under `root`.
struct BarWidgets {
  // Must be set before any lookup. The fixtures give their window, while a test without a fixture
  // can give the bar itself, since the search covers descendants at any depth.
  QWidget* root = nullptr;

  template <typename T = QWidget>
  T* w(const QString& name) {
    // The key "vol_cv" finds the widget named "bar_vol_cv", and a bare key such as "vocal" finds
    // the frame around canvas and label. A wrong name records a failure and still returns null, so
    // callers must pass names that exist.
    auto* found = root->findChild<T*>("bar_" + name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  ItemCanvas* cv(const QString& key) { return w<ItemCanvas>(key + "_cv"); }
  QLabel* lbl(const QString& key) { return w<QLabel>(key + "_lbl"); }
  QString icon(const QString& key, const char* tag = "ic") {
    auto* item = tagged(cv(key), tag);
    return item ? item->fill : QString("<none>");
  }
  QString icon_text(const QString& key, const char* tag = "ic") {
    auto* item = tagged(cv(key), tag);
    return item ? item->text : QString("<none>");
  }
  // With no position given, QTest clicks the centre of the canvas, well away from the frame's
  // margin that some tests aim at.
  void click(const QString& key) { QTest::mouseClick(cv(key), Qt::LeftButton); }
  // Checks the icon and label of the whole group, so an entry that stays lit after a page change
  // is caught too. An empty key matches no entry and therefore demands that all five are dim.
  void expect_nav(const QString& accent_key) {
    for (const QString& key : NAV_KEYS) {
      const QString want = key == accent_key ? ACCENT : TXT_DIM;
      EXPECT_EQ(icon(key, "icon"), want) << key.toStdString();
      EXPECT_EQ(text_color(lbl(key)), want) << key.toStdString();
    }
  }
};

// The bar alone, across the bottom of a window of its own, after the first
// page was shown (as the window builds it).
struct Bar : ::testing::Test, BarWidgets {
  TestContext tc{TestContext::Member{}};
  BottomBar* bar = nullptr;
  // Refers into the context's catalogue, so it has to be declared after `tc`, which is built first
  // and destroyed last.
  const std::vector<Song>& songs = tc->catalogue().songs();

  void SetUp() override {
    // Shown before the bar is built, so the bar gets no notice of it and starts with every entry
    // dim. Moving this below the bar's creation would light "home".
    tc->shell().show_page("home");
    auto* col = new QVBoxLayout(&tc.window);
    col->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare height and keeps the bar against the bottom edge.
    col->addStretch(1);
    bar = new BottomBar(BottomBar::Services::of(*tc), &tc.window);
    col->addWidget(bar);
    root = &tc.window;
    tc.window.show();
    // Lets the pending show and layout events run, so that positions and sizes are real before a
    // test clicks or measures.
    QApplication::processEvents();
    // Drops the "home" request made above. Tests can then compare the list with just the pages
    // they asked for themselves.
    tc.pages.clear();
  }
  // The bar goes before the context its hooks reach.
  void TearDown() override { delete bar; }
  std::vector<DataMgr::HistoryEntry> history() { return tc->members().history(); }
};

}  // namespace

TEST_F(Bar, NavigationDimAtStartThenFollowsPageRequests) {
  EXPECT_EQ(bar->objectName(), "bottom_bar");
  EXPECT_EQ(bar->height(), 72);
  EXPECT_EQ(tc->shell().current_page(), "home");
  expect_nav("");  // the first page was shown before the bar existed
  // The list moves between pages with and without an entry, and includes a key that is no page at
  // all. It ends on "home" to show that this entry does light up once the bar is there to hear the
  // request.
  for (const char* key : {"songs", "player", "favorites", "history", "settings", "nowhere", "home"}) {
    tc->shell().show_page(key);
    expect_nav(NAV_KEYS.contains(key) ? key : "");
  }
}

TEST_F(Bar, NavigationClicksAndHover) {
  // Frame margin, icon and label all lead to the page.
  QTest::mouseClick(w("wheel"), Qt::LeftButton, {}, QPoint(1, 2));
  QTest::mouseClick(cv("history"), Qt::LeftButton);
  QTest::mouseClick(lbl("songs"), Qt::LeftButton);
  // A right click must ask for no page, which is why "favorites" is absent from the expected list.
  QTest::mouseClick(lbl("favorites"), Qt::RightButton);
  EXPECT_EQ(tc.pages, QStringList({"wheel", "history", "songs"}));
  expect_nav("songs");

  // Hovering the label alone brightens the icon as well: the two change colour together.
  enter(lbl("songs"));
  EXPECT_EQ(icon("songs", "icon"), TXT);
  EXPECT_EQ(text_color(lbl("songs")), TXT);
  // "songs" is the current page, so leaving goes back to the accent colour; "home", further down,
  // goes back to dim.
  leave(lbl("songs"));
  EXPECT_EQ(icon("songs", "icon"), ACCENT);
  EXPECT_EQ(text_color(lbl("songs")), ACCENT);
  enter(cv("home"));
  EXPECT_EQ(text_color(lbl("home")), TXT);
  // The leave goes to the frame although the enter went to the canvas, so the frame handles the
  // pointer too.
  leave(w("home"));
  EXPECT_EQ(icon("home", "icon"), TXT_DIM);
  EXPECT_EQ(text_color(lbl("home")), TXT_DIM);
}

TEST_F(Bar, ControlsReactOnCanvasAndLabelOnly) {
  // The frame's margin takes no click.
  QTest::mouseClick(w("vocal"), Qt::LeftButton, {}, QPoint(1, 20));
  EXPECT_EQ(icon("vocal"), TXT_DIM);
  EXPECT_TRUE(tc.toasts.isEmpty());
  QTest::mouseClick(lbl("vocal"), Qt::LeftButton);
  EXPECT_EQ(icon("vocal"), CYAN);
  QTest::mouseClick(cv("vocal"), Qt::LeftButton);
  EXPECT_EQ(icon("vocal"), TXT_DIM);
  // One toast for each of the two effective clicks. The click in the margin added none.
  EXPECT_EQ(tc.toasts.size(), 2);

  // Only the canvas takes the hover.
  enter(lbl("lancer"));
  EXPECT_EQ(icon("lancer"), GREEN);
  EXPECT_EQ(text_color(lbl("lancer")), TXT_DIM);
  enter(cv("lancer"));
  EXPECT_EQ(icon("lancer"), TXT);
  EXPECT_EQ(text_color(lbl("lancer")), TXT);
  leave(cv("lancer"));
  EXPECT_EQ(icon("lancer"), GREEN);
  EXPECT_EQ(text_color(lbl("lancer")), TXT_DIM);

  // Leaving restores the state's colour, not the resting one.
  click("vocal");
  enter(cv("vocal"));
  leave(cv("vocal"));
  EXPECT_EQ(icon("vocal"), CYAN);
  // Mute is on from here, so its resting colour would be dim while its state colour is the accent.
  click("muet");
  enter(cv("muet"));
  leave(cv("muet"));
  EXPECT_EQ(icon("muet"), ACCENT);

  // Discs: only "Lancer" has one among the six.
  for (const char* key : {"vol_down", "vol_up", "vocal", "suivant", "muet"})
    EXPECT_EQ(cv(key)->items().size(), 1u) << key;
  // Stops the test on a wrong count, because the next line indexes the list. The disc is the first
  // item and the icon the second.
  ASSERT_EQ(cv("lancer")->items().size(), 2u);
  EXPECT_EQ(cv("lancer")->items()[0].fill, "#0a2a10");
}

TEST_F(Bar, VolumeStepsWriteEvenAtTheBounds) {
  EXPECT_EQ(icon_text("vol", "vi"), "🔊");
  EXPECT_EQ(lbl("vol")->text(), "Vol");  // built state until the first change
  int writes = 0;
  // Counts notifications, not changes of value: a write that repeats the current value counts as
  // well.
  tc->audio().volume.observe([&](int) { ++writes; });

  // A step is 5 and the result stays within 0 to 100: 80 goes to 75, 3 goes to 0 and not to -2,
  // and two steps up from 100 stay at 100. The icon changes between 45 and 50, and again at 0.
  const struct {
    int from;
    int downs, ups;
    int want;
    const char* icon;
  } cases[] = {{80, 1, 0, 75, "🔊"},   {50, 1, 0, 45, "🔉"}, {50, 10, 0, 0, "🔇"}, {0, 3, 0, 0, "🔇"},
               {100, 0, 2, 100, "🔊"}, {45, 0, 1, 50, "🔊"}, {3, 1, 0, 0, "🔇"}};
  for (const auto& c : cases) {
    tc->audio().volume.set(c.from);
    // Setting the starting value notified the observer too, so the count restarts here and holds
    // the clicks alone.
    writes = 0;
    // Steps down go through the canvas and steps up through the label, so both click targets are
    // exercised.
    for (int i = 0; i < c.downs; ++i) click("vol_down");
    for (int i = 0; i < c.ups; ++i) QTest::mouseClick(lbl("vol_up"), Qt::LeftButton);
    EXPECT_EQ(tc->audio().volume.get(), c.want) << c.from;
    // Three steps down from 0 must give three writes, although the value never moves.
    EXPECT_EQ(writes, c.downs + c.ups) << c.from;
    EXPECT_EQ(icon_text("vol", "vi"), c.icon) << c.from;
    EXPECT_EQ(lbl("vol")->text(), QString("Vol %1%").arg(c.want));
  }
  // The indicator takes no click.
  writes = 0;
  QTest::mouseClick(cv("vol"), Qt::LeftButton);
  QTest::mouseClick(lbl("vol"), Qt::LeftButton);
  EXPECT_EQ(writes, 0);

  // Another page's slider writes the value: the indicator follows at once.
  tc->audio().volume.set(30);
  EXPECT_EQ(icon_text("vol", "vi"), "🔉");
  EXPECT_EQ(lbl("vol")->text(), "Vol 30%");
  // No player yet: nothing to apply, nothing reported.
  EXPECT_TRUE(tc->audio().status.get().isEmpty());
}

// Each step reaches the player of the moment, even at the bound.
TEST(BarWithPlayer, VolumeStepsApplyToThePlayer) {
  ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start";
  // No member is logged in here, and the audio output options keep the test from needing a sound
  // device.
  TestContext tc(std::nullopt, [](AppOptions& o) { o.vlc_options = {"--aout=amem,none", "--quiet"}; });
  auto* bar = new BottomBar(BottomBar::Services::of(*tc), &tc.window);
  Playback& pb = tc->playback();
  // The file does not exist and need not play: loading it is enough to have a player that the
  // volume steps can be applied to.
  pb.load(QStringLiteral("/nonexistent/song.mp4"));
  BarWidgets b{bar};
  tc->audio().volume.set(10);
  b.click("vol_down");
  EXPECT_EQ(tc->audio().status.get(), audio::status_volume(5));
  // Cleared so that the text read next can come only from the clicks that follow.
  tc->audio().status.set(QString());
  // From 5, the first click reaches 0 and the second is already at the bound.
  b.click("vol_down");
  b.click("vol_down");
  EXPECT_EQ(tc->audio().status.get(), audio::status_volume(0));
  tc->audio().volume.set(100);
  // Cleared after the volume is set, not before, so that a report caused by setting 100 cannot
  // pass for the click's own.
  tc->audio().status.set(QString());
  QTest::mouseClick(b.lbl("vol_up"), Qt::LeftButton);
  EXPECT_EQ(tc->audio().status.get(), audio::status_volume(100));
  // The player is released and the bar deleted while the context they use is still alive.
  pb.release();
  delete bar;
}

TEST_F(Bar, VocalToggleShowsItsNotifications) {
  click("vocal");
  click("vocal");
  EXPECT_EQ(tc.toasts, QStringList({"🎤  Mode voix activé", "🎼  Mode karaoké"}));
}

TEST_F(Bar, LancerWithoutSongOnlyNotifies) {
  click("lancer");
  EXPECT_EQ(tc.toasts, QStringList{"⚠  Sélectionnez d'abord une chanson"});
  EXPECT_TRUE(tc.launches.empty());
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(tc.dialogs.calls.empty());
}

TEST_F(Bar, LancerPrefersThePlayerSongAndRecordsItsOwnModeText) {
  // Both places hold a song, and different ones, so the launch shows which has priority: row 7
  // from the player, not row 3 from the wheel.
  tc->now_playing().select_on_wheel(songs[3]);
  tc->now_playing().show_in_player(songs[7]);
  click("lancer");
  // Changes the voice between two launches of the same song, which is what tells the first two
  // history entries apart.
  click("vocal");
  QTest::mouseClick(lbl("lancer"), Qt::LeftButton);
  // Only the wheel's song left: that one.
  tc->now_playing().show_in_player(std::nullopt);
  click("lancer");

  ASSERT_EQ(tc.launches.size(), 3u);
  EXPECT_EQ(tc.launches[0].first.sid, songs[7].sid);
  EXPECT_EQ(tc.launches[0].second, ORIGINAL);
  EXPECT_EQ(tc.launches[1].first.sid, songs[7].sid);
  EXPECT_EQ(tc.launches[1].second, SUNG);
  EXPECT_EQ(tc.launches[2].first.sid, songs[3].sid);
  auto h = history();  // newest first
  ASSERT_EQ(h.size(), 3u);
  // The history runs opposite to the launches: launches[0] is h[2]. The original voice is recorded
  // as "normal mp4" and the sung one as "chante mp4".
  EXPECT_EQ(h[2].id, songs[7].sid);
  EXPECT_EQ(h[2].mode, "normal mp4");
  EXPECT_EQ(h[1].id, songs[7].sid);
  EXPECT_EQ(h[1].mode, "chante mp4");
  EXPECT_EQ(h[0].id, songs[3].sid);
  EXPECT_EQ(h[0].mode, "chante mp4");
  EXPECT_EQ(tc.toasts.size(), 1);  // the voice mode's own
}

TEST_F(Bar, SuivantPlaysTheQueueWhileSingersWait) {
  SingerQueue& q = tc->party().queue();
  // The version is stored with the singer's entry. It is launched as sung although the bar's voice
  // mode was never switched on in this test.
  ASSERT_TRUE(q.add("Léa", songs[5].sid, SUNG).ok());
  ASSERT_TRUE(q.add("Max", 999999, ORIGINAL).ok());  // a song the catalogue lacks: passed over
  ASSERT_TRUE(q.add("Max", songs[9].sid, ORIGINAL).ok());
  tc->now_playing().select_on_wheel(songs[40]);
  tc->videos().folder.set(tc.dir.path());
  // Takes the head of the queue and leaves the wheel's song alone, unlike the step through the
  // catalogue.
  click("suivant");
  ASSERT_EQ(tc.launches.size(), 1u);
  EXPECT_EQ(tc.launches[0].first.sid, songs[5].sid);
  EXPECT_EQ(tc.launches[0].second, SUNG);
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[40].sid);  // the wheel's choice stays
  tc->party().song_started();
  EXPECT_TRUE(history().empty());  // Léa's song, not the logged-in member's
  // Passes over the unknown song and launches Max's other one. Both entries leave the queue, hence
  // the size of 0 below.
  click("suivant");
  ASSERT_EQ(tc.launches.size(), 2u);
  EXPECT_EQ(tc.launches[1].first.sid, songs[9].sid);
  EXPECT_EQ(q.size(), 0);
  // The second click of a double click: the song just launched stays the
  // one every page names.
  click("suivant");
  // The queue is already empty, yet the wheel has not moved to row 41: a click this soon after a
  // queue launch is ignored.
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[40].sid);
  // The queue is empty: the step through the catalogue again.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  click("suivant");
  // Stepping through the catalogue selects a song without launching it, so the count stays at 2
  // while the wheel goes from row 40 to 41.
  EXPECT_EQ(tc.launches.size(), 2u);
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[41].sid);
}

TEST_F(Bar, SuivantStepsFromTheWheelSelection) {
  // No song anywhere: the first row.
  click("suivant");
  // Both values are optional and are dereferenced below, so the test stops here if either is
  // empty.
  ASSERT_TRUE(tc->now_playing().wheel_selection().get() && tc->now_playing().current_song().get());
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[0].sid);
  EXPECT_EQ(tc->now_playing().current_song().get()->sid, songs[0].sid);
  EXPECT_EQ(tc.toasts, QStringList{QString("⏭  %1 — %2").arg(songs[0].title, songs[0].artist)});
  // The wheel selection wins over the player's song.
  tc->now_playing().select_on_wheel(songs[10]);
  tc->now_playing().show_in_player(songs[20]);
  QTest::mouseClick(lbl("suivant"), Qt::LeftButton);
  // Row 11 follows the wheel's row 10; starting from the player's song would have given 21. Both
  // selections end on the new song.
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[11].sid);
  EXPECT_EQ(tc->now_playing().current_song().get()->sid, songs[11].sid);
  // Only the player's song: the step starts from it.
  tc->now_playing().select_on_wheel(std::nullopt);
  tc->now_playing().show_in_player(songs[20]);
  click("suivant");
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[21].sid);
  // From the last row to the first; nothing launched, no page shown.
  tc->now_playing().select_on_wheel(songs.back());
  // The step wraps around: after the last row comes row 0.
  click("suivant");
  EXPECT_EQ(tc->now_playing().wheel_selection().get()->sid, songs[0].sid);
  EXPECT_TRUE(tc.pages.isEmpty());
  EXPECT_TRUE(tc.launches.empty());

  // "Lancer" then launches what "Suivant" announced.
  click("lancer");
  ASSERT_EQ(tc.launches.size(), 1u);
  EXPECT_EQ(tc.launches[0].first.sid, songs[0].sid);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].id, songs[0].sid);
}

TEST_F(Bar, MuteBeforeAnyLaunchChangesTheIconOnly) {
  // The precondition of the whole test: with no player, mute can change only the shared value and
  // what the bar shows.
  ASSERT_FALSE(tc->playback().player());
  EXPECT_EQ(icon_text("muet"), "🔊");
  click("muet");
  EXPECT_TRUE(tc->audio().muted.get());
  EXPECT_EQ(icon_text("muet"), "🔇");
  EXPECT_EQ(icon("muet"), ACCENT);
  QTest::mouseClick(lbl("muet"), Qt::LeftButton);
  EXPECT_FALSE(tc->audio().muted.get());
  EXPECT_EQ(icon_text("muet"), "🔊");
  EXPECT_EQ(icon("muet"), TXT_DIM);
  EXPECT_EQ(tc.toasts, QStringList({"🔇  Son coupé", "🔊  Son rétabli"}));
  EXPECT_FALSE(tc->playback().player());
  // The status stays empty because nothing was applied to a player.
  EXPECT_TRUE(tc->audio().status.get().isEmpty());
}

// The reverse of the rule for the controls: here the frame's margin reacts and the label does not.
TEST_F(Bar, ShortcutsActOnDiscAndFrameNotOnLabel) {
  QSignalSpy audio(bar, &BottomBar::audio_panel_requested);
  QTest::mouseClick(lbl("compte"), Qt::LeftButton);
  EXPECT_EQ(tc.member_dialogs, 0);
  QTest::mouseClick(cv("compte"), Qt::LeftButton);
  EXPECT_EQ(tc.member_dialogs, 1);
  QTest::mouseClick(w("compte"), Qt::LeftButton, {}, QPoint(1, 20));
  EXPECT_EQ(tc.member_dialogs, 2);

  QTest::mouseClick(lbl("reglages"), Qt::LeftButton);
  EXPECT_TRUE(tc.pages.isEmpty());
  QTest::mouseClick(cv("reglages"), Qt::LeftButton);
  QTest::mouseClick(w("reglages"), Qt::LeftButton, {}, QPoint(1, 20));
  // Two entries, so the second click asks for the page again even though it is already the current
  // one.
  EXPECT_EQ(tc.pages, QStringList({"settings", "settings"}));

  QTest::mouseClick(lbl("audio"), Qt::LeftButton);
  EXPECT_EQ(audio.count(), 0);
  QTest::mouseClick(cv("audio"), Qt::LeftButton);
  QTest::mouseClick(w("audio"), Qt::LeftButton, {}, QPoint(1, 20));
  EXPECT_EQ(audio.count(), 2);

  // Read from left to right: Réglages, Compte, Audio, at the right edge.
  const int x_r = w("reglages")->mapTo(root, QPoint()).x(), x_c = w("compte")->mapTo(root, QPoint()).x(),
            x_a = w("audio")->mapTo(root, QPoint()).x();
  EXPECT_LT(x_r, x_c);
  EXPECT_LT(x_c, x_a);
  // The audio shortcut touches the window's right edge with no margin left over.
  EXPECT_EQ(x_a + w("audio")->width(), root->width());
  // The member icon keeps the canvas's own text colour.
  EXPECT_EQ(icon("compte"), "black");
}

namespace {

// The bar in the whole window: what it does to the other pages and the shell.
struct BarInApp : ::testing::Test, BarWidgets {
  // Runs once, before the first test of the suite, since every App built in SetUp starts with
  // libVLC options.
  static void SetUpTestSuite() { ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start"; }
  // These three members come before `app` because it uses them. Members are destroyed in reverse
  // order, so they would outlive it even without the explicit reset.
  ScriptedDialogs dialogs;
  QWidget window;
  QTemporaryDir dir{test_home() + "/bar-XXXXXX"};
  std::unique_ptr<App> app;

  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 11;
    // The folder is new for each test, so no member or history carries over from one test to the
    // next.
    o.data_file = (dir.path() + "/voxaria_data.json").toStdString();
    // Neither a sound device nor a video window is needed for playback with these outputs.
    o.vlc_options = {"--aout=amem,none", "--vout=dummy", "--quiet"};
    // A small hash count keeps account creation quick.
    o.pw_iterations = 1;
    app = std::make_unique<App>(&window, o);
    root = &window;
    window.show();
    QApplication::processEvents();
  }
  // Pending events run while the application still exists. Then a login dialog left open is
  // deleted (deleting null does nothing), and the application goes before the window it was built
  // on.
  void TearDown() override {
    QApplication::processEvents();
    delete window.findChild<QDialog*>("dlg_login");
    app.reset();
  }
  AppContext& ctx() { return app->ctx(); }
  // Tests that expect history entries call this first. A failed assertion leaves this helper only;
  // the calling test goes on.
  void login() {
    ASSERT_TRUE(ctx().members().create("lea", "secret1").first);
    ASSERT_TRUE(ctx().members().login("lea", "secret1").first);
  }
  // Relies on the window being shown, because isVisible() is false under a hidden parent. Null
  // when no page is visible.
  QWidget* shown_page() {
    for (const char* key : {"home", "wheel", "songs", "player", "history", "favorites", "settings"})
      if (auto* p = window.findChild<QWidget*>(QString("page_") + key); p && p->isVisible()) return p;
    return nullptr;
  }
};

}  // namespace

TEST_F(BarInApp, StartsDimUnderTheHomePageThenFollowsThePages) {
  auto* bar = window.findChild<QWidget*>("bottom_bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->height(), 72);
  // The bar's lower edge, in window coordinates, falls exactly on the window's height.
  EXPECT_EQ(bar->mapTo(&window, QPoint(0, bar->height())).y(), window.height());
  EXPECT_EQ(ctx().shell().current_page(), "home");
  EXPECT_EQ(shown_page(), window.findChild<QWidget*>("page_home"));
  // "home" is visible but its entry is dim, because the page was shown before the bar could follow
  // it.
  expect_nav("");
  QTest::mouseClick(cv("songs"), Qt::LeftButton);
  EXPECT_EQ(shown_page(), window.findChild<QWidget*>("page_songs"));
  expect_nav("songs");
  QTest::mouseClick(cv("reglages"), Qt::LeftButton);
  EXPECT_EQ(shown_page(), window.findChild<QWidget*>("page_settings"));
  expect_nav("");
}

TEST_F(BarInApp, ShortcutsOpenTheMemberDialogAndTheAudioPanel) {
  // Makes sure that the dialog found after the click was opened by that click.
  ASSERT_EQ(window.findChild<QDialog*>("dlg_login"), nullptr);
  click("compte");
  ASSERT_NE(window.findChild<QDialog*>("dlg_login"), nullptr);
  delete window.findChild<QDialog*>("dlg_login");

  auto* panel = window.findChild<QWidget*>("audio_bar");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isVisible());
  click("audio");
  EXPECT_TRUE(panel->isVisible());
  // Shown directly above the bar.
  EXPECT_EQ(panel->mapTo(&window, QPoint(0, panel->height())).y(),
            window.findChild<QWidget*>("bottom_bar")->mapTo(&window, QPoint()).y());
  // The same request toggles the panel: the click on the disc opened it and this one, in the
  // frame's margin, closes it.
  QTest::mouseClick(w("audio"), Qt::LeftButton, {}, QPoint(1, 20));
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(BarInApp, LancerWithoutFolderWarnsAndStillRecords) {
  login();
  ctx().now_playing().select_on_wheel(ctx().catalogue().songs()[3]);
  click("lancer");
  // No video folder has been set, so the launch ends in a warning. The history entry below is
  // written all the same.
  EXPECT_EQ(dialogs.of_kind("warning").size(), 1u);
  const auto h = ctx().members().history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].id, ctx().catalogue().songs()[3].sid);
  EXPECT_EQ(h[0].mode, "normal mp4");
}

TEST_F(BarInApp, SuivantShowsTheSongOnTheWheelPage) {
  const auto& songs = ctx().catalogue().songs();
  ctx().now_playing().select_on_wheel(songs[10]);
  click("suivant");
  EXPECT_EQ(window.findChild<QLabel*>("sel_title")->text(), songs[11].title);
  EXPECT_EQ(window.findChild<QLabel*>("sel_artist")->text(), songs[11].artist);
  EXPECT_EQ(window.findChild<QLabel*>("sel_album")->text(), songs[11].album);
  // The wheel page's labels are updated although that page is not the one shown, and the bar does
  // not switch to it.
  EXPECT_EQ(ctx().shell().current_page(), "home");
  EXPECT_FALSE(ctx().playback().player());
}

// A one-second clip in the song's sung-voice folder only.
TEST_F(BarInApp, VoiceModeLaunchesTheSungVoice) {
  const Song song = ctx().catalogue().songs()[5];
  // The sung voice has a folder of its own, named after the album's with " chanté" added. The clip
  // exists nowhere else, so finding it proves that the voice mode chose the folder.
  const QString folder = dir.path() + "/videos/" + *ctx().catalogue().folder_for(song.album) + " chanté";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString clip = folder + QString("/VIDEO_TS_%1.mp4").arg(song.piste);
  QString error;
  // Builds a real clip from a generated test picture and a 440 Hz tone, so the test needs no media
  // file but does need ffmpeg.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                      "aac", "-shortest", clip},
                     &error))
      << error.toStdString();
  // The parent folder is given, not the album's: the library has to work out the rest of the path.
  ctx().videos().folder.set(dir.path() + "/videos");
  login();
  ctx().now_playing().select_on_wheel(song);
  // Muted before any player exists. The icon check after the launch shows that starting a song
  // does not undo it.
  click("muet");
  click("vocal");
  click("lancer");
  EXPECT_TRUE(dialogs.calls.empty());
  VlcPlayer* player = ctx().playback().player();
  ASSERT_TRUE(player);
  // libVLC hands over a reference here, so it must be released below. The address string is
  // allocated for the caller too and needs libvlc_free.
  libvlc_media_t* media = libvlc_media_player_get_media(player->get());
  ASSERT_TRUE(media);
  char* mrl = libvlc_media_get_mrl(media);
  // libVLC gives a percent-encoded file URL. QUrl decodes it, which matters here because the path
  // holds a space and an accent.
  EXPECT_EQ(QUrl(QString::fromUtf8(mrl)).toLocalFile(), clip);
  libvlc_free(mrl);
  libvlc_media_release(media);
  EXPECT_EQ(icon_text("muet"), "🔇");
  EXPECT_EQ(ctx().shell().current_page(), "player");
  const auto h = ctx().members().history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].mode, "chante mp4");
  EXPECT_EQ(h[0].id, song.sid);
  // Stops playback before TearDown destroys the application that owns the player.
  player->stop();
}
