#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <memory>
#include <set>

#include "app/app.h"
#include "app/colors.h"
#include "app/resources.h"
#include "tests/covers/cover_server.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "wheel/sound_mgr.h"
#include "wheel/viz.h"
#include "wheel/wheel.h"
#include "wheel/wheel_geometry.h"

namespace {

// Channels now playing `chunk`.
int playing(const Mix_Chunk* chunk) {
  int n = 0;
  for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
    if (Mix_Playing(ch) && Mix_GetChunk(ch) == chunk) ++n;
  return n;
}

struct PageOptions {
  bool sound = true;
  bool images = true;
  bool member = false;  // "Ana" logged in, with `fav_sid` as her one favourite
  int fav_sid = 0;
  std::optional<CoversConfig> covers;  // unset: loopback, where nothing answers
};

struct WheelPage : ::testing::Test {
  ScriptedDialogs dialogs;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;
  QString data_file;

  void SetUp() override {
    // The shipped effects, from the source tree.
    set_resource_dir(VOXARIA_SOURCE_DIR);
  }
  void TearDown() override {
    app.reset();
    root.reset();
  }

  void start(PageOptions s = {}) {
    static int run = 0;
    data_file = test_home() + QStringLiteral("/wheel_page_%1.json").arg(++run);
    if (s.member) {
      QFile f(data_file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QStringLiteral(
                  R"({"users": {"Ana": {"pw_salt": "f0e1d2c3b4a5968778695a4b3c2d1e0f", "pw_iterations": 1,
        "pw_hash": "831b9f16f4a8ed2c53df67dd78d80dec78bf3a36ef501ce3832f2d11505dc2cc", "avatar": "🎤",
        "history": [], "favorites": [%1], "songs_sung": 0}}, "current_user": "Ana"})")
                  .arg(s.fav_sid)
                  .toUtf8());
    }
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 11;
    o.data_file = data_file.toStdString();
    o.sound_ok = s.sound;
    o.images_ok = s.images;
    // Loopback, where nothing answers: every uncached cover is "nothing".
    o.covers = s.covers ? *s.covers
                        : CoversConfig{.deezer_host = "127.0.0.1", .lastfm_host = "127.0.0.1", .port = 9};
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), o);
    root->show();
    app->_tab("wheel");
    QApplication::processEvents();
  }

  void spin_to_end() {
    QTest::mouseClick(app->_spin_btn, Qt::LeftButton);
    ASSERT_TRUE(app->_wheel->spin_active);
    while (app->_wheel->run_armed_frame()) {
    }
    ASSERT_FALSE(app->_wheel->spin_active);
  }

  // Index of the wedge whose share of the circle covers the pointer at 0°,
  // read from the drawn items.
  int wedge_under_pointer() const {
    std::vector<const CanvasItem*> wedges;
    for (const CanvasItem& it : app->_wheel->items())
      if (it.kind == CanvasItem::Kind::Arc && it.outline == "#ffffff") wedges.push_back(&it);
    const double step = 360.0 / double(wedges.size());
    for (size_t i = 0; i < wedges.size(); ++i) {
      const double from_start = std::fmod(360.0 - std::fmod(wedges[i]->start, 360.0), 360.0);
      if (from_start < step) return int(i);
    }
    return -1;
  }

  QStringList wheel_labels() const {
    QStringList out;
    for (const CanvasItem& it : app->_wheel->items())
      if (it.kind == CanvasItem::Kind::Text && it.fill == "white") out << it.text;
    return out;
  }

  static QColor pixel(const QPixmap& pm, int x, int y) { return pm.toImage().pixelColor(x, y); }

  static QString bg_of(QPushButton* b) { return b->property("bgc").toString(); }
  static void hover(QPushButton* b, bool in) {
    QEvent e(in ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(b, &e);
  }

  std::vector<DataMgr::HistoryEntry> history() const {
    const auto [name, user] = app->dm->me();
    return user ? DataMgr::history_of(*user) : std::vector<DataMgr::HistoryEntry>{};
  }
};

}  // namespace

TEST_F(WheelPage, BuiltEmptyWithTheDefaultCover) {
  start();
  QWidget* page = app->_frames.value("wheel");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(app->_wheel->parentWidget(), page);
  EXPECT_EQ(app->_wheel->sizeHint(), QSize(750, 660));
  EXPECT_EQ(app->_wheel->songs, app->wheel_songs.get());
  EXPECT_EQ(app->_viz->height(), 36);
  EXPECT_EQ(page->findChild<QFrame*>("wheel_panel")->width(), 310);

  EXPECT_FALSE(app->sel_song.get());
  EXPECT_EQ(app->_sel_title->text(), "—");
  EXPECT_EQ(app->_sel_artist->text(), "");
  EXPECT_EQ(app->_sel_album->text(), "");
  EXPECT_EQ(app->_fav_w->text(), "☆   Ajouter aux favoris");
  EXPECT_EQ(app->_spin_btn->text(), "🎲   TOURNER !");
  EXPECT_EQ(app->_new_songs_btn->text(), "🔀   Nouvelles chansons");
  EXPECT_FALSE(app->_viz->active);

  // 110 × 110 in BG_PANEL, the note drawn from (38, 38) on.
  const QPixmap cover = app->_cov_lbl->pixmap();
  ASSERT_FALSE(cover.isNull());
  EXPECT_EQ(cover.size(), QSize(110, 110));
  EXPECT_EQ(app->_cover_tk.cacheKey(), cover.cacheKey());
  const QImage img = cover.toImage();
  int marked = 0;
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 110; ++x) {
      const bool drawn = img.pixelColor(x, y) != QColor(BG_PANEL);
      if (x < 38 || y < 38) {
        ASSERT_FALSE(drawn) << x << "," << y;
      }
      marked += drawn;
    }
  EXPECT_GT(marked, 20);
}

TEST_F(WheelPage, ButtonsTakeTheirHoverColours) {
  start();
  struct Case {
    QPushButton* button;
    QString normal, over;
  };
  ASSERT_EQ(app->_wheel_version_btns.size(), 4);
  const Case cases[] = {
      {app->_spin_btn, ACCENT, "#ff2d55"},
      {app->_new_songs_btn, PURPLE, "#9333ea"},
      {app->_fav_w, BG_PANEL, BG_HOVER},
      {app->_wheel_version_btns[0], GREEN, "#2cd59d"},
      {app->_wheel_version_btns[1], BLUE, lighten(BLUE, 28)},
      {app->_wheel_version_btns[2], TEAL, lighten(TEAL, 28)},
      {app->_wheel_version_btns[3], PURPLE, lighten(PURPLE, 28)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bg_of(c.button), c.normal) << c.button->text().toStdString();
    EXPECT_EQ(c.button->cursor().shape(), Qt::PointingHandCursor);
    hover(c.button, true);
    EXPECT_EQ(bg_of(c.button), c.over) << c.button->text().toStdString();
    EXPECT_TRUE(c.button->styleSheet().contains(c.over));
    hover(c.button, false);
    EXPECT_EQ(bg_of(c.button), c.normal) << c.button->text().toStdString();
  }
  const QStringList texts = {"🎵 Avec paroles", "🎼 Sans paroles", "🎵 Avec paroles", "🎼 Sans paroles"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(app->_wheel_version_btns[i]->text(), texts[i]);
}

TEST_F(WheelPage, FullSpinShowsTheSongUnderThePointer) {
  start();
  ASSERT_TRUE(app->sm->ok());
  ASSERT_EQ(app->sm->appl().size(), 1u);
  spin_to_end();

  const int under = wedge_under_pointer();
  ASSERT_GE(under, 0);
  const Song expected = app->wheel_songs.get()[under];
  ASSERT_TRUE(app->sel_song.get());
  EXPECT_EQ(app->sel_song.get()->sid, expected.sid);
  EXPECT_EQ(app->_sel_title->text(), expected.title);
  EXPECT_EQ(app->_sel_artist->text(), expected.artist);
  EXPECT_EQ(app->_sel_album->text(), expected.album);
  EXPECT_EQ(app->_fav_w->text(), "☆  Favoris");

  EXPECT_TRUE(app->_viz->active);
  EXPECT_EQ(playing(app->sm->appl()[0]), 1);
  // The wheel sound fades out beside the applause.
  ASSERT_TRUE(app->sm->wheel_ch());
  EXPECT_EQ(Mix_FadingChannel(*app->sm->wheel_ch()), MIX_FADING_OUT);

  ASSERT_TRUE(app->_pl_current_song.get());
  EXPECT_EQ(app->_pl_current_song.get()->sid, expected.sid);
  EXPECT_EQ(root->findChild<QLabel*>("pl_title_lbl")->text(), expected.title);
  EXPECT_EQ(root->findChild<QLabel*>("pl_artist_lbl")->text(), expected.artist);
  auto* pl_tree = root->findChild<QTreeWidget*>("pl_tree");
  const QList<QTreeWidgetItem*> rows = pl_tree->selectedItems();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->data(0, Qt::UserRole).toString(), QString::number(expected.sid));
  EXPECT_EQ(pl_tree->currentItem(), rows[0]);

  // The same seed draws the same spin.
  const int sid = expected.sid;
  const double angle = app->_wheel->angle;
  TearDown();
  start();
  spin_to_end();
  EXPECT_EQ(app->sel_song.get()->sid, sid);
  EXPECT_EQ(app->_wheel->angle, angle);
}

TEST_F(WheelPage, SpinButtonDuringASpinChangesNothing) {
  start();
  QTest::mouseClick(app->_spin_btn, Qt::LeftButton);
  for (int i = 0; i < 5; ++i) app->_wheel->run_armed_frame();
  const std::mt19937 rng_before = app->rng;
  const double angle = app->_wheel->angle;
  QTest::mouseClick(app->_spin_btn, Qt::LeftButton);
  EXPECT_EQ(app->rng, rng_before);  // no new spin drawn
  EXPECT_EQ(app->_wheel->angle, angle);
  EXPECT_TRUE(app->_wheel->spin_active);
  EXPECT_FALSE(app->sel_song.get());
}

TEST_F(WheelPage, NewSongsReplaceTheWheelAndKeepTheSelection) {
  start();
  spin_to_end();
  const Song chosen = *app->sel_song.get();
  const std::vector<Song> before = app->wheel_songs.get();

  QTest::mouseClick(app->_new_songs_btn, Qt::LeftButton);
  ASSERT_EQ(app->wheel_songs.get().size(), 12u);
  std::set<int> ids;
  for (const Song& s : app->wheel_songs.get()) ids.insert(s.sid);
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_NE(app->wheel_songs.get(), before);
  // Drawn at once.
  const QStringList labels = wheel_labels();
  ASSERT_EQ(labels.size(), 12);
  const int m = wheel_layout(app->_wheel->size()).max_label;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(labels[i], wheel_label(app->wheel_songs.get()[i].title, m));
  EXPECT_EQ(app->sel_song.get()->sid, chosen.sid);
  EXPECT_EQ(app->_sel_title->text(), chosen.title);

  // During a spin: the spin ends on the new list.
  QTest::mouseClick(app->_spin_btn, Qt::LeftButton);
  for (int i = 0; i < 10; ++i) app->_wheel->run_armed_frame();
  QTest::mouseClick(app->_new_songs_btn, Qt::LeftButton);
  const std::vector<Song> during = app->wheel_songs.get();
  EXPECT_EQ(wheel_labels()[0], wheel_label(during[0].title, m));
  while (app->_wheel->run_armed_frame()) {
  }
  EXPECT_EQ(app->sel_song.get()->sid, during[wedge_under_pointer()].sid);
}

TEST_F(WheelPage, SongsChangedFromAnotherPageAreRedrawn) {
  start();
  std::vector<Song> three = app->wheel_songs.get();
  three.resize(3);
  app->wheel_songs.set(three);
  EXPECT_EQ(wheel_labels().size(), 3);
}

TEST_F(WheelPage, VersionButtonsNeedASpinFirst) {
  start({.member = true});
  for (QPushButton* b : app->_wheel_version_btns) QTest::mouseClick(b, Qt::LeftButton);
  const auto infos = dialogs.of_kind("information");
  ASSERT_EQ(infos.size(), 4u);
  for (const auto& c : infos) {
    EXPECT_EQ(c.title, "Info");
    EXPECT_EQ(c.text, "Tournez d'abord la roue !");
  }
  EXPECT_TRUE(dialogs.of_kind("warning").empty());  // nothing launched
  EXPECT_TRUE(history().empty());
}

TEST_F(WheelPage, VersionButtonsLaunchThenRecordTheHistory) {
  start({.member = true});
  spin_to_end();
  const Song song = *app->sel_song.get();
  for (QPushButton* b : app->_wheel_version_btns) QTest::mouseClick(b, Qt::LeftButton);

  // No video folder: each launch stops at its warning, and the song is
  // recorded all the same.
  const auto warnings = dialogs.of_kind("warning");
  ASSERT_EQ(warnings.size(), 4u);
  for (const auto& w : warnings) EXPECT_EQ(w.title, "Dossier manquant");
  const auto h = history();  // newest first
  ASSERT_EQ(h.size(), 4u);
  const QStringList modes = {"chante sans paroles", "chante avec paroles", "sans paroles", "avec paroles"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(h[i].id, song.sid);
    EXPECT_EQ(h[i].title, song.title);
    EXPECT_EQ(h[i].artist, song.artist);
    EXPECT_EQ(h[i].mode, modes[i]);
  }
}

TEST_F(WheelPage, FavouriteToggle) {
  start({.member = true, .fav_sid = 0});
  const auto file_bytes = [&] {
    QFile f(data_file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Nothing selected: nothing happens.
  const QByteArray before = file_bytes();
  QTest::mouseClick(app->_fav_w, Qt::LeftButton);
  EXPECT_EQ(app->_fav_w->text(), "☆   Ajouter aux favoris");
  EXPECT_EQ(file_bytes(), before);

  const Song song = app->wheel_songs.get()[3];
  app->_on_spin(song);
  EXPECT_EQ(app->_fav_w->text(), "☆  Favoris");
  QTest::mouseClick(app->_fav_w, Qt::LeftButton);
  EXPECT_EQ(app->_fav_w->text(), "★  Favori");
  EXPECT_TRUE(app->dm->is_fav(song.sid));
  EXPECT_NE(file_bytes(), before);  // saved at once

  // A result that is already a favourite shows it; pressing removes it.
  app->_on_spin(app->wheel_songs.get()[0]);
  app->_on_spin(song);
  EXPECT_EQ(app->_fav_w->text(), "★  Favori");
  QTest::mouseClick(app->_fav_w, Qt::LeftButton);
  EXPECT_EQ(app->_fav_w->text(), "☆  Favoris");
  EXPECT_FALSE(app->dm->is_fav(song.sid));
}

TEST_F(WheelPage, FavouriteWithoutMemberStaysOff) {
  start();
  app->_on_spin(app->wheel_songs.get()[0]);
  QTest::mouseClick(app->_fav_w, Qt::LeftButton);
  EXPECT_EQ(app->_fav_w->text(), "☆  Favoris");
  EXPECT_FALSE(app->dm->is_fav(app->wheel_songs.get()[0].sid));
}

TEST_F(WheelPage, CoverFoundReplacesTheDefaultAndNothingFoundKeepsIt) {
  start();
  ASSERT_TRUE(app->cvr);
  const Song with_cover = app->wheel_songs.get()[0];
  QImage red(110, 110, QImage::Format_RGBA8888);
  red.fill(QColor("#ff0000"));
  app->cvr->cache.insert(with_cover.artist + "|" + with_cover.title, red);
  app->_on_spin(with_cover);
  EXPECT_EQ(pixel(app->_cov_lbl->pixmap(), 55, 55), QColor("#ff0000"));
  EXPECT_EQ(app->_cover_tk.cacheKey(), app->_cov_lbl->pixmap().cacheKey());

  // Uncached: the default cover at once, and it stays when nothing is found.
  const Song without = app->wheel_songs.get()[1];
  app->_on_spin(without);
  EXPECT_EQ(pixel(app->_cov_lbl->pixmap(), 5, 5), QColor(BG_PANEL));
  const QString key = without.artist + "|" + without.title;
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->cvr->cache.contains(key); }, 30000));
  EXPECT_FALSE(app->cvr->cache.value(key));
  EXPECT_EQ(pixel(app->_cov_lbl->pixmap(), 5, 5), QColor(BG_PANEL));
  EXPECT_EQ(app->_cov_lbl->pixmap().size(), QSize(110, 110));
}

// Fetches end in any order: the cover of an earlier spin that comes late
// must not replace what belongs beside the song the panel names now.
TEST_F(WheelPage, LateCoverOfAnEarlierSelectionIsDropped) {
  CoverServer server;
  ASSERT_TRUE(server.start());
  const struct Case {
    const char* name;
    const char* second;  // the next spin's title (scenario words), or none: "Suivant"
    std::optional<QColor> shown;
  } cases[] = {
      {"second spin with a cover", "dz_empty lf_found", CoverServer::BLUE},
      {"second spin without a cover", "dz_empty", std::nullopt},
      {"next song from the bottom bar", nullptr, std::nullopt},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.covers = server.config()});
    const QImage default_cover = app->_cov_lbl->pixmap().toImage();
    ++run;
    // One song on the wheel: the spin lands on it. The server holds this
    // answer back for a second.
    const Song slow{
        .sid = 1, .title = "dz_slow", .artist = QStringLiteral("Late%1").arg(run), .album = "A", .piste = 1};
    app->wheel_songs.set({slow});
    spin_to_end();
    ASSERT_EQ(app->_sel_title->text(), slow.title);

    QString second_key;
    if (c.second) {
      const Song fast{
          .sid = 2, .title = c.second, .artist = QStringLiteral("Fast%1").arg(run), .album = "B", .piste = 2};
      app->wheel_songs.set({fast});
      spin_to_end();
      ASSERT_EQ(app->_sel_title->text(), fast.title);
      second_key = fast.artist + "|" + fast.title;
      ASSERT_TRUE(QTest::qWaitFor([&] { return app->cvr->cache.contains(second_key); }, 10000));
    } else {
      app->_suivant();
      ASSERT_NE(app->_sel_title->text(), slow.title);
    }
    const QString first_key = slow.artist + "|" + slow.title;
    ASSERT_FALSE(app->cvr->cache.contains(first_key)) << "the first cover must come last";
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->cvr->cache.contains(first_key); }, 10000));
    ASSERT_TRUE(app->cvr->cache.value(first_key)) << "the late cover was found";
    QTest::qWait(50);

    const QImage shown = app->_cov_lbl->pixmap().toImage();
    if (c.shown) {
      const QColor mid = shown.pixelColor(55, 55);
      EXPECT_NEAR(mid.red(), c.shown->red(), 6);
      EXPECT_NEAR(mid.green(), c.shown->green(), 6);
      EXPECT_NEAR(mid.blue(), c.shown->blue(), 6);
    } else {
      EXPECT_EQ(shown, default_cover);
    }
    EXPECT_EQ(app->_cover_tk.cacheKey(), app->_cov_lbl->pixmap().cacheKey());
    TearDown();
  }
}

// The wheel sound goes on as long as the wheel turns, on a real mixer and
// real timers, and fades out when the wheel stops.
TEST_F(WheelPage, WheelSoundLastsUntilTheWheelStops) {
  start();
  ASSERT_TRUE(app->sm->ok());
  ASSERT_NE(app->sm->wheel_snd(), nullptr);
  // The longest spin there is: 361 frames, about 5.8 s.
  app->_wheel->random = {[](int, int) { return 1800; }, [](double, double) { return 12.0; }};
  QTest::mouseClick(app->_spin_btn, Qt::LeftButton);
  ASSERT_TRUE(app->_wheel->spin_active);
  ASSERT_TRUE(app->sm->wheel_ch());
  const int ch = *app->sm->wheel_ch();
  auto wheel_sounds = [&] {
    return Mix_Playing(ch) && Mix_GetChunk(ch) == app->sm->wheel_snd() &&
           Mix_FadingChannel(ch) == MIX_NO_FADING;
  };

  int polls = 0, silent = 0;
  bool at_last_poll = false;
  QElapsedTimer clock;
  clock.start();
  while (app->_wheel->spin_active && clock.elapsed() < 30000) {
    at_last_poll = wheel_sounds();
    ++polls;
    silent += !at_last_poll;
    QTest::qWait(20);
  }
  ASSERT_FALSE(app->_wheel->spin_active);
  EXPECT_EQ(app->_wheel->frames(), 361);
  EXPECT_GE(clock.elapsed(), 5000);
  EXPECT_GT(polls, 100);
  EXPECT_EQ(silent, 0) << "the wheel turned in silence for " << silent << " of " << polls << " looks";
  EXPECT_TRUE(at_last_poll) << "silent just before the wheel stopped";

  // Stopped: the short fade beside the applause, then silence.
  EXPECT_EQ(Mix_FadingChannel(ch), MIX_FADING_OUT);
  EXPECT_EQ(playing(app->sm->appl()[0]), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Mix_Playing(ch); }, 2000));
}

TEST_F(WheelPage, WithoutImageSupportNoCoverAndTheRestWorks) {
  start({.images = false});
  EXPECT_FALSE(app->cvr);
  EXPECT_TRUE(app->_cov_lbl->pixmap().isNull());
  spin_to_end();
  ASSERT_TRUE(app->sel_song.get());
  EXPECT_EQ(app->_sel_title->text(), app->sel_song.get()->title);
  EXPECT_TRUE(app->_cov_lbl->pixmap().isNull());
  EXPECT_TRUE(app->_viz->active);
}

TEST_F(WheelPage, WithoutSoundEverythingElseWorks) {
  start({.sound = false});
  EXPECT_FALSE(app->sm->ok());
  EXPECT_FALSE(app->sm->mixer_open());
  spin_to_end();
  ASSERT_TRUE(app->sel_song.get());
  EXPECT_EQ(app->sel_song.get()->sid, app->wheel_songs.get()[wedge_under_pointer()].sid);
  EXPECT_EQ(app->_sel_artist->text(), app->sel_song.get()->artist);
  EXPECT_TRUE(app->_viz->active);
  ASSERT_TRUE(app->_pl_current_song.get());
  EXPECT_EQ(app->_pl_current_song.get()->sid, app->sel_song.get()->sid);
}

TEST_F(WheelPage, PlayerFollowsEvenWhenItsListHidesTheSong) {
  start();
  const Song song = app->wheel_songs.get()[2];
  auto* pl_tree = root->findChild<QTreeWidget*>("pl_tree");
  QTest::keyClicks(root->findChild<QLineEdit*>("pl_search"), QStringLiteral("zzzz-no-such-song"));
  ASSERT_EQ(pl_tree->topLevelItemCount(), 0);
  app->_on_spin(song);
  ASSERT_TRUE(app->_pl_current_song.get());
  EXPECT_EQ(app->_pl_current_song.get()->sid, song.sid);
  EXPECT_EQ(root->findChild<QLabel*>("pl_title_lbl")->text(), song.title);
  EXPECT_EQ(root->findChild<QLabel*>("pl_artist_lbl")->text(), song.artist);
  EXPECT_TRUE(pl_tree->selectedItems().isEmpty());
}
