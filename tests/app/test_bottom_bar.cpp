// The bottom bar on a real App: navigation colours, pointer rules, volume
// steps, voice mode, launch, next song, mute and the shortcuts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/app.h"
#include "app/item_canvas.h"
#include "members/data_mgr.h"
#include "playback/playback.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_media.h"
#include "tests/support/vlc_plugins.h"

namespace {

const QStringList NAV_KEYS{"home", "songs", "wheel", "history", "favorites"};

QString text_color(QWidget* w) {
  w->ensurePolished();
  return w->palette().color(w->foregroundRole()).name();
}

const CanvasItem* tagged(ItemCanvas* cv, const char* tag) {
  auto items = cv->with_tag(tag);
  return items.size() == 1 ? items[0] : nullptr;
}

QStringList toast_texts() {
  QStringList out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "toast" && w->isVisible())
      if (auto* l = w->findChild<QLabel*>("toast_label")) out.append(l->text());
  return out;
}

void close_toasts() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "toast") w->close();
  QApplication::processEvents();
}

void enter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

struct Bar : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start"; }
  ScriptedDialogs dialogs;
  QWidget root;
  QTemporaryDir dir{test_home() + "/bar-XXXXXX"};
  std::unique_ptr<App> app;

  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 11;
    o.data_file = (dir.path() + "/voxaria_data.json").toStdString();
    o.vlc_options = {"--aout=amem,none", "--vout=dummy", "--quiet"};
    // A small hash count keeps account creation quick.
    o.pw_iterations = 1;
    app = std::make_unique<App>(&root, o);
    root.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    close_toasts();
    if (app->_login_dlg) delete app->_login_dlg.data();
    app.reset();
  }
  template <typename T = QWidget>
  T* w(const QString& name) {
    auto* found = app->_bottom_bar_frame->findChild<T*>("bar_" + name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  ItemCanvas* cv(const QString& key) { return w<ItemCanvas>(key + "_cv"); }
  QLabel* lbl(const QString& key) { return w<QLabel>(key + "_lbl"); }
  QString icon(const QString& key, const char* tag = "ic") {
    auto* item = tagged(cv(key), tag);
    return item ? item->fill : QString("<none>");
  }
  void login() {
    ASSERT_TRUE(app->dm->create("lea", "secret1").first);
    ASSERT_TRUE(app->dm->login("lea", "secret1").first);
  }
  std::vector<DataMgr::HistoryEntry> history() {
    const DataMgr::Json* user = app->dm->me().second;
    return user ? DataMgr::history_of(*user) : std::vector<DataMgr::HistoryEntry>{};
  }
  void expect_nav(const QString& accent_key) {
    for (const QString& key : NAV_KEYS) {
      const QString want = key == accent_key ? ACCENT : TXT_DIM;
      EXPECT_EQ(icon(key, "icon"), want) << key.toStdString();
      EXPECT_EQ(text_color(lbl(key)), want) << key.toStdString();
    }
  }
};

}  // namespace

TEST_F(Bar, NavigationDimAtStartThenFollowsTab) {
  EXPECT_EQ(app->_bottom_bar_frame->height(), 72);
  EXPECT_EQ(app->ctx().current_tab(), "home");
  expect_nav("");  // the first _tab ran before the bar existed
  app->_tab("songs");
  expect_nav("songs");
  app->_tab("player");
  expect_nav("");
  app->_tab("favorites");
  expect_nav("favorites");
  app->_tab("settings");
  expect_nav("");
}

TEST_F(Bar, NavigationClicksAndHover) {
  // Frame margin, icon and label all lead to the page.
  QTest::mouseClick(w("wheel"), Qt::LeftButton, {}, QPoint(1, 2));
  EXPECT_EQ(app->ctx().current_tab(), "wheel");
  app->_tab("home");
  QTest::mouseClick(cv("history"), Qt::LeftButton);
  EXPECT_EQ(app->ctx().current_tab(), "history");
  QTest::mouseClick(lbl("songs"), Qt::LeftButton);
  EXPECT_EQ(app->ctx().current_tab(), "songs");

  enter(lbl("songs"));
  EXPECT_EQ(icon("songs", "icon"), TXT);
  EXPECT_EQ(text_color(lbl("songs")), TXT);
  leave(lbl("songs"));
  EXPECT_EQ(icon("songs", "icon"), ACCENT);
  enter(cv("home"));
  EXPECT_EQ(text_color(lbl("home")), TXT);
  leave(w("home"));
  EXPECT_EQ(icon("home", "icon"), TXT_DIM);
  EXPECT_EQ(text_color(lbl("home")), TXT_DIM);
}

TEST_F(Bar, ControlsReactOnCanvasAndLabelOnly) {
  // The frame's margin takes no click.
  QTest::mouseClick(w("vocal"), Qt::LeftButton, {}, QPoint(1, 20));
  EXPECT_FALSE(app->_vocal_mode);
  QTest::mouseClick(lbl("vocal"), Qt::LeftButton);
  EXPECT_TRUE(app->_vocal_mode);
  EXPECT_EQ(icon("vocal"), CYAN);
  QTest::mouseClick(cv("vocal"), Qt::LeftButton);
  EXPECT_FALSE(app->_vocal_mode);
  EXPECT_EQ(icon("vocal"), TXT_DIM);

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
  QTest::mouseClick(cv("vocal"), Qt::LeftButton);
  enter(cv("vocal"));
  leave(cv("vocal"));
  EXPECT_EQ(icon("vocal"), CYAN);
  app->_toggle_mute();
  enter(cv("muet"));
  leave(cv("muet"));
  EXPECT_EQ(icon("muet"), ACCENT);

  // Discs: only "Lancer" has one among the six.
  for (const char* key : {"vol_down", "vol_up", "vocal", "suivant", "muet"})
    EXPECT_EQ(cv(key)->items().size(), 1u) << key;
  ASSERT_EQ(cv("lancer")->items().size(), 2u);
  EXPECT_EQ(cv("lancer")->items()[0].fill, "#0a2a10");
}

TEST_F(Bar, VolumeStepsWriteEvenAtTheBounds) {
  EXPECT_EQ(tagged(app->_vol_cv, "vi")->text, "🔊");
  EXPECT_EQ(app->_vol_lbl->text(), "Vol");  // built state until the first change
  int writes = 0;
  app->vol_general.observe([&](int) { ++writes; });

  const struct {
    int from;
    int downs, ups;
    int want;
    const char* icon;
  } cases[] = {{80, 1, 0, 75, "🔊"},   {50, 1, 0, 45, "🔉"}, {50, 10, 0, 0, "🔇"}, {0, 3, 0, 0, "🔇"},
               {100, 0, 2, 100, "🔊"}, {45, 0, 1, 50, "🔊"}, {3, 1, 0, 0, "🔇"}};
  for (const auto& c : cases) {
    app->vol_general.set(c.from);
    writes = 0;
    for (int i = 0; i < c.downs; ++i) QTest::mouseClick(cv("vol_down"), Qt::LeftButton);
    for (int i = 0; i < c.ups; ++i) QTest::mouseClick(lbl("vol_up"), Qt::LeftButton);
    EXPECT_EQ(app->vol_general.get(), c.want) << c.from;
    EXPECT_EQ(writes, c.downs + c.ups) << c.from;
    EXPECT_EQ(tagged(app->_vol_cv, "vi")->text, c.icon) << c.from;
    EXPECT_EQ(app->_vol_lbl->text(), QString("Vol %1%").arg(c.want));
  }
}

TEST_F(Bar, VocalToggleShowsItsNotifications) {
  app->_toggle_vocal();
  EXPECT_TRUE(toast_texts().contains("🎤  Mode voix activé"));
  app->_toggle_vocal();
  EXPECT_TRUE(toast_texts().contains("🎼  Mode karaoké"));
  EXPECT_FALSE(app->_vocal_mode);
}

TEST_F(Bar, LancerWithoutSongOnlyNotifies) {
  login();
  app->_lancer_sel();
  EXPECT_TRUE(toast_texts().contains("⚠  Sélectionnez d'abord une chanson"));
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Bar, LancerPrefersThePlayerSongAndRecordsItsOwnModeText) {
  login();
  const auto& songs = app->cat.songs();
  app->sel_song.set(songs[3]);
  app->_pl_current_song.set(songs[7]);
  app->_lancer_sel();  // no video folder: the warning, and still the entry
  EXPECT_EQ(dialogs.of_kind("warning").size(), 1u);
  app->_toggle_vocal();
  app->_lancer_sel();
  auto h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].id, songs[7].sid);
  EXPECT_EQ(h[1].mode, "normal mp4");
  EXPECT_EQ(h[0].id, songs[7].sid);
  EXPECT_EQ(h[0].mode, "chante mp4");
}

TEST_F(Bar, SuivantStepsFromTheWheelSelection) {
  const auto& songs = app->cat.songs();
  // No song anywhere: the first row.
  app->_suivant();
  ASSERT_TRUE(app->sel_song.get() && app->_pl_current_song.get());
  EXPECT_EQ(app->sel_song.get()->sid, songs[0].sid);
  EXPECT_EQ(app->_pl_current_song.get()->sid, songs[0].sid);
  EXPECT_TRUE(toast_texts().contains(QString("⏭  %1 — %2").arg(songs[0].title, songs[0].artist)));
  EXPECT_EQ(app->_sel_title->text(), songs[0].title);
  EXPECT_EQ(app->_sel_artist->text(), songs[0].artist);
  EXPECT_EQ(app->_sel_album->text(), songs[0].album);
  // The wheel selection wins over the player's song.
  app->sel_song.set(songs[10]);
  app->_pl_current_song.set(songs[20]);
  app->_suivant();
  EXPECT_EQ(app->sel_song.get()->sid, songs[11].sid);
  EXPECT_EQ(app->_pl_current_song.get()->sid, songs[11].sid);
  // From the last row to the first, page unchanged.
  app->_tab("songs");
  app->sel_song.set(songs.back());
  app->_suivant();
  EXPECT_EQ(app->sel_song.get()->sid, songs[0].sid);
  EXPECT_EQ(app->ctx().current_tab(), "songs");

  // "Lancer" then launches what "Suivant" announced.
  login();
  app->_lancer_sel();
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].id, songs[0].sid);
}

TEST_F(Bar, MuteBeforeAnyLaunchChangesTheIconOnly) {
  ASSERT_FALSE(app->_pl_vlc_player);
  app->_toggle_mute();
  EXPECT_TRUE(app->_muted.get());
  EXPECT_EQ(tagged(app->_mute_cv, "ic")->text, "🔇");
  EXPECT_EQ(icon("muet"), ACCENT);
  EXPECT_TRUE(toast_texts().contains("🔇  Son coupé"));
  QTest::mouseClick(lbl("muet"), Qt::LeftButton);
  EXPECT_FALSE(app->_muted.get());
  EXPECT_EQ(tagged(app->_mute_cv, "ic")->text, "🔊");
  EXPECT_EQ(icon("muet"), TXT_DIM);
  EXPECT_TRUE(toast_texts().contains("🔊  Son rétabli"));
}

TEST_F(Bar, ShortcutsActOnDiscAndFrameNotOnLabel) {
  QTest::mouseClick(lbl("compte"), Qt::LeftButton);
  EXPECT_FALSE(app->_login_dlg);
  QTest::mouseClick(cv("compte"), Qt::LeftButton);
  ASSERT_TRUE(app->_login_dlg);
  delete app->_login_dlg.data();
  QTest::mouseClick(w("compte"), Qt::LeftButton, {}, QPoint(1, 20));
  ASSERT_TRUE(app->_login_dlg);
  delete app->_login_dlg.data();

  QTest::mouseClick(lbl("reglages"), Qt::LeftButton);
  EXPECT_EQ(app->ctx().current_tab(), "home");
  QTest::mouseClick(cv("reglages"), Qt::LeftButton);
  EXPECT_EQ(app->ctx().current_tab(), "settings");

  QTest::mouseClick(lbl("audio"), Qt::LeftButton);
  EXPECT_FALSE(app->_audio_bar_visible);
  QTest::mouseClick(cv("audio"), Qt::LeftButton);
  EXPECT_TRUE(app->_audio_bar_visible);
  QTest::mouseClick(w("audio"), Qt::LeftButton, {}, QPoint(1, 20));
  EXPECT_FALSE(app->_audio_bar_visible);

  // Read from left to right: Réglages, Compte, Audio, at the right edge.
  const int x_r = w("reglages")->mapTo(&root, QPoint()).x(), x_c = w("compte")->mapTo(&root, QPoint()).x(),
            x_a = w("audio")->mapTo(&root, QPoint()).x();
  EXPECT_LT(x_r, x_c);
  EXPECT_LT(x_c, x_a);
  EXPECT_EQ(x_a + w("audio")->width(), root.width());
}

// A one-second clip in the song's sung-voice folder only.
TEST_F(Bar, VoiceModeLaunchesTheSungVoice) {
  const Song song = app->cat.songs()[5];
  const QString folder = dir.path() + "/videos/" + *app->cat.folder_for(song.album) + " chanté";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString clip = folder + QString("/VIDEO_TS_%1.mp4").arg(song.piste);
  QString error;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                      "aac", "-shortest", clip},
                     &error))
      << error.toStdString();
  app->video_folder.set(dir.path() + "/videos");
  login();
  app->sel_song.set(song);
  app->_toggle_mute();
  app->_toggle_vocal();
  QTest::mouseClick(cv("lancer"), Qt::LeftButton);
  ASSERT_TRUE(app->ctx().playback().vlc_player);
  EXPECT_EQ(media_path(*app->ctx().playback().vlc_player), clip);
  EXPECT_EQ(tagged(app->_mute_cv, "ic")->text, "🔇");
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].mode, "chante mp4");
  EXPECT_EQ(history()[0].id, song.sid);
  QTest::mouseClick(root.findChild<QPushButton*>("stop_btn"), Qt::LeftButton);
}
