// The window driven as a user drives it: real X clicks and keys through
// xdotool under Xvfb, so double clicks, focus hand-offs and window activation
// go through the real event path. Real libVLC plays ffmpeg clips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app.h"
#include "app/item_canvas.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "members/data_mgr.h"
#include "members/favorite_rows.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"
#include "tests/support/x_input.h"

namespace {

// A video folder laid out as disc rips, one short clip copied where each song asked for goes.
struct Clips {
  QTemporaryDir dir;
  QString root, clip, error;
  Clips() {
    root = dir.path() + "/videos";
    clip = dir.path() + "/clip.mp4";
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-shortest", clip},
           &error);
  }
  void put(const Catalogue& cat, const Song& s) {
    const QString folder = root + "/" + cat.folder_for(s.album).value_or(s.album);
    QDir().mkpath(folder);
    QFile::copy(clip, QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(folder).arg(s.piste));
  }
};

struct RealInput : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(on_x11()) << "these tests need X11 (xvfb-run, QT_QPA_PLATFORM=xcb)";
    ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start";
  }
  ScriptedDialogs dialogs;
  QTemporaryDir dir{test_home() + "/input-XXXXXX"};
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;

  void SetUp() override {
    root = std::make_unique<QWidget>();
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 3;
    o.data_file = (dir.path() + "/voxaria_data.json").toStdString();
    o.vlc_options = {"--aout=amem,none", "--quiet"};
    o.pw_iterations = 1;
    app = std::make_unique<App>(root.get(), o);
    root->move(0, 0);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    wait_ms(200);
  }
  void TearDown() override {
    app.reset();
    root.reset();
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* find(const QString& name) {
    auto* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QLineEdit* header_field() { return find<QLineEdit>("search_entry"); }
  void member_with_favourites(std::initializer_list<int> sids) {
    ASSERT_TRUE(app->ctx().members().create("ana", "secret1").first);
    ASSERT_TRUE(app->ctx().members().login("ana", "secret1").first);
    for (int sid : sids) app->ctx().members().fav_toggle(sid);
    emit app->ctx().members().member_changed();
  }
  // The centre of the cell of `kind` (and version) in row `row` of the favourites list.
  QPoint fav_cell(FavoriteRows* list, int row, FavoriteRows::Cell::Kind kind, int version = -1) {
    for (const auto& c : list->cells(row))
      if (c.kind == kind && (version < 0 || c.version == version)) return c.rect.center();
    ADD_FAILURE() << "no such cell";
    return {};
  }
};

TEST_F(RealInput, FirstClickIntoTheHeaderFieldOfAnInactiveWindowOpensTheSongsPage) {
  app->ctx().search().text.set("placeholder");
  ASSERT_EQ(app->ctx().shell().current_page(), "home");
  ASSERT_TRUE(x_click(header_field()));
  EXPECT_EQ(app->ctx().shell().current_page(), "songs");
  EXPECT_EQ(app->ctx().search().text.get(), "");
  // Later entries into the field do not switch pages again.
  app->show_page("wheel");
  ASSERT_TRUE(x_click(header_field()));
  EXPECT_EQ(app->ctx().shell().current_page(), "wheel");
}

TEST_F(RealInput, RemovingAFavouriteStaysOnTheFavouritesPageAndKeepsTheHeaderFieldFree) {
  member_with_favourites({1, 2, 3});
  app->ctx().search().text.set("abc");
  app->show_page("favorites");
  wait_ms(200);
  auto* list = find<QFrame>("fav_f")->findChild<FavoriteRows*>("fav_rows");
  ASSERT_NE(list, nullptr);
  // Into the list first (the scroll area takes the focus), then "✕".
  ASSERT_TRUE(x_click(list, 1, 100, list->rect().bottomLeft() + QPoint(5, -5)));
  ASSERT_TRUE(x_click(list, 1, 100, fav_cell(list, 0, FavoriteRows::Cell::Remove)));
  EXPECT_EQ(app->ctx().shell().current_page(), "favorites");
  EXPECT_EQ(app->ctx().members().favorites().size(), 2u);
  EXPECT_FALSE(header_field()->hasFocus());
  EXPECT_EQ(app->ctx().search().text.get(), "abc");
  // A key typed now does not land in the header field.
  ASSERT_TRUE(x_key("x"));
  EXPECT_EQ(app->ctx().search().text.get(), "abc");
}

TEST_F(RealInput, AfterALaunchTheKeysReachThePlayerAndTheSearchStays) {
  Clips clips;
  ASSERT_TRUE(clips.error.isEmpty()) << clips.error.toStdString();
  app->ctx().videos().folder.set(clips.root);
  const std::vector<int> sids{app->ctx().catalogue().songs()[0].sid, app->ctx().catalogue().songs()[1].sid};
  clips.put(app->ctx().catalogue(), app->ctx().catalogue().songs()[0]);
  clips.put(app->ctx().catalogue(), app->ctx().catalogue().songs()[1]);
  member_with_favourites({sids[0], sids[1]});

  // A favourite launched by a real click...
  app->show_page("favorites");
  wait_ms(200);
  auto* list = find<QFrame>("fav_f")->findChild<FavoriteRows*>("fav_rows");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(x_click(list, 1, 100, list->rect().bottomLeft() + QPoint(5, -5)));
  ASSERT_TRUE(x_click(list, 1, 100, fav_cell(list, 0, FavoriteRows::Cell::Play, 0)));
  ASSERT_EQ(app->ctx().shell().current_page(), "player");
  ASSERT_TRUE(wait_until([&] { return app->ctx().playback().playing(); }, 20000));
  EXPECT_FALSE(header_field()->hasFocus());
  // ...answers the player's keys at once.
  ASSERT_TRUE(x_key("space"));
  EXPECT_FALSE(app->ctx().playback().playing());
  EXPECT_EQ(app->ctx().shell().current_page(), "player");

  // A launch from the songs page with a search typed, then a version button
  // of the player page: the search stays, and so does the page.
  app->show_page("songs");
  auto* field = find<QLineEdit>("songs_search");
  ASSERT_TRUE(x_click(field));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "a"}));
  wait_ms(200);
  const QString typed = app->ctx().search().text.get();
  ASSERT_FALSE(typed.isEmpty());
  auto* tree = find<QTableView>("songs_tree");
  ASSERT_GT(tree->model()->rowCount(), 0);
  clips.put(app->ctx().catalogue(),
            *app->ctx().catalogue().by_id(tree->model()->index(0, 0).data(Qt::UserRole).toString().toInt()));
  ASSERT_TRUE(x_click(tree->viewport(), 1, 100, QPoint(40, 10)));
  for (QPushButton* b : root->findChild<QWidget*>("page_songs")->findChildren<QPushButton*>())
    if (b->text().contains("Avec paroles") && b->isVisible()) {
      ASSERT_TRUE(x_click(b));
      break;
    }
  ASSERT_EQ(app->ctx().shell().current_page(), "player");
  ASSERT_TRUE(x_click(find<QPushButton>("pl_version_normal_mp4")));
  EXPECT_EQ(app->ctx().shell().current_page(), "player");
  EXPECT_EQ(app->ctx().search().text.get(), typed);
}

TEST_F(RealInput, QuickSeriesOfClicksOnTheBarAllCount) {
  auto* vol_down = find<ItemCanvas>("bar_vol_down_cv");
  ASSERT_EQ(app->ctx().audio().volume.get(), 80);
  ASSERT_TRUE(x_click(vol_down, 6, 250));
  EXPECT_EQ(app->ctx().audio().volume.get(), 50);

  const Song first = app->ctx().catalogue().songs().front();
  app->ctx().now_playing().select_on_wheel(first);
  ASSERT_TRUE(x_click(find<ItemCanvas>("bar_suivant_cv"), 4, 200));
  Song expected = first;
  for (int i = 0; i < 4; ++i) expected = app->ctx().catalogue().next(expected);
  ASSERT_TRUE(app->ctx().now_playing().wheel_selection().get().has_value());
  EXPECT_EQ(app->ctx().now_playing().wheel_selection().get()->sid, expected.sid);
}

TEST_F(RealInput, TheNotificationLetsClicksThroughToTheBar) {
  auto* settings = find<ItemCanvas>("bar_reglages_cv");
  app->notify("Une notification");
  wait_ms(300);
  QWidget* toast = nullptr;
  for (QWidget* w : root->findChildren<QWidget*>("toast"))
    if (w->isVisible()) toast = w;
  ASSERT_NE(toast, nullptr);
  // It stays for the click, however busy the machine.
  toast->findChild<QTimer*>("toast_timer")->stop();
  // It lies over the shortcut...
  const QPoint at = settings->mapTo(root.get(), settings->rect().center());
  ASSERT_TRUE(toast->geometry().contains(at)) << "the notification no longer covers the shortcut";
  // ...and the click reaches the shortcut all the same.
  ASSERT_TRUE(x_click(settings));
  EXPECT_EQ(app->ctx().shell().current_page(), "settings");
}

}  // namespace
