#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "app/app.h"
#include "app/item_canvas.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

namespace {
struct Shell : ::testing::Test {
  ScriptedDialogs dialogs;
  QWidget root;
  std::unique_ptr<App> app;
  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 7;
    o.data_file = (test_home() + "/shell_data.json").toStdString();
    app = std::make_unique<App>(&root, o);
    root.show();
    QApplication::processEvents();
  }
  QWidget* shown_page() {
    QWidget* shown = nullptr;
    for (QWidget* p : std::as_const(app->_frames))
      if (p->isVisible()) {
        EXPECT_EQ(shown, nullptr) << "two pages visible";
        shown = p;
      }
    return shown;
  }
};
}  // namespace

TEST_F(Shell, WindowAndPagesAfterStart) {
  EXPECT_EQ(root.windowTitle(), "VOXARIA 2.0");
  EXPECT_EQ(root.minimumSize(), QSize(1280, 780));
  EXPECT_EQ(app->current_tab, "home");
  EXPECT_EQ(app->_frames.size(), 7);
  for (const char* key : {"home", "wheel", "songs", "player", "history", "favorites", "settings"})
    EXPECT_TRUE(app->_frames.contains(key)) << key;
  EXPECT_EQ(shown_page(), app->_frames["home"]);
}

TEST_F(Shell, TabShowsOnePageAndUnknownKeyShowsNone) {
  app->_tab("songs");
  EXPECT_EQ(shown_page(), app->_frames["songs"]);
  app->_tab("nowhere");
  EXPECT_EQ(app->current_tab, "nowhere");
  EXPECT_EQ(shown_page(), nullptr);
}

TEST_F(Shell, WheelStartsWithTwelveDistinctSongs) {
  ASSERT_EQ(app->wheel_songs.size(), std::min<size_t>(12, app->cat.songs().size()));
  std::set<int> ids;
  for (const Song& s : app->wheel_songs) ids.insert(s.sid);
  EXPECT_EQ(ids.size(), app->wheel_songs.size());
}

TEST_F(Shell, FirstFocusOfHeaderSearchShowsSongsOnce) {
  app->search_var.set("abc");
  app->_search_entry->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_FALSE(app->_ph_active);
  EXPECT_EQ(app->current_tab, "songs");
  EXPECT_EQ(app->search_var.get(), "");
  app->_tab("wheel");
  app->_search_entry->clearFocus();
  app->_search_entry->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(app->current_tab, "wheel");
}

TEST_F(Shell, HeaderSearchTextIsTheSharedValue) {
  app->_search_entry->setFocus();
  QTest::keyClicks(app->_search_entry, "Lou");
  EXPECT_EQ(app->search_var.get(), "Lou");
  app->search_var.set("ZAZ");
  EXPECT_EQ(app->_search_entry->text(), "ZAZ");
}

TEST_F(Shell, ToastsStackAtTheSamePlaceAndCloseAfterThreeSeconds) {
  app->_toast("un");
  app->_toast("deux");
  app->_toast("trois");
  auto toasts = [&] {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "toast" && w->isVisible()) out.append(w);
    return out;
  };
  auto shown = toasts();
  ASSERT_EQ(shown.size(), 3);
  const QRect g = root.frameGeometry();
  for (QWidget* w : shown) {
    EXPECT_EQ(w->size(), QSize(360, 46));
    EXPECT_EQ(w->pos(), QPoint(g.right() + 1 - 380, g.bottom() + 1 - 76));
  }
  QTest::qWait(2800);
  EXPECT_EQ(toasts().size(), 3);
  QTest::qWait(500);
  EXPECT_EQ(toasts().size(), 0);
}

TEST_F(Shell, BrowseCancelKeepsFolderAndChoiceReplacesIt) {
  app->video_folder.set("/old");
  app->_browse();
  EXPECT_EQ(app->video_folder.get(), "/old");
  dialogs.directory_answers.push_back("/new/videos");
  app->_browse();
  EXPECT_EQ(app->video_folder.get(), "/new/videos");
  ASSERT_EQ(dialogs.of_kind("directory").size(), 2u);
  EXPECT_EQ(dialogs.of_kind("directory")[0].title, "Dossier vidéos");
}
