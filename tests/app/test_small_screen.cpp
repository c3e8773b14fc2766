// A screen of the smallest size the program supports (1280x780, under Xvfb):
// the first window fits it, and the bottom bar is on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "app/app.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

TEST(SmallScreen, TheFirstWindowFitsTheScreenAndTheBottomBarShows) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(avail.width(), 1440) << "this test needs a screen smaller than 1440x900";
  ScriptedDialogs dialogs;
  QWidget root;
  AppOptions o;
  o.dialogs = &dialogs;
  o.data_file = (test_home() + "/small_data.json").toStdString();
  App app(&root, o);
  root.move(avail.topLeft());
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  EXPECT_LE(root.width(), avail.width());
  EXPECT_LE(root.height(), avail.height());
  EXPECT_EQ(root.minimumSize(), QSize(1280, 780));
  auto* bar = root.findChild<QWidget*>("bottom_bar");
  ASSERT_NE(bar, nullptr);
  const QRect on_screen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  EXPECT_TRUE(avail.contains(on_screen)) << "bottom bar at y " << on_screen.y() << ".." << on_screen.bottom();
}
