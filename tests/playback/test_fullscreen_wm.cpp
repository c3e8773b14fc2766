// Full screen under a real window manager (openbox in Xvfb), with the
// program's real message boxes answered by real X keys: a box asked while
// the video is full screen opens over it and leaves it on top, so the next
// song plays where the room sees it, and the button says what the screen
// shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app.h"
#include "app/party.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "tests/support/media_wait.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"
#include "tests/support/x_input.h"

namespace {

// The client windows openbox stacks, bottom first.
QStringList stacking() {
  QProcess p;
  p.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  if (!p.waitForFinished(5000)) return {};
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const int hash = out.indexOf('#');
  if (hash < 0) return {};
  QStringList ids;
  for (const QString& id : out.mid(hash + 1).split(',', Qt::SkipEmptyParts)) ids << id.trimmed();
  return ids;
}

QString hex_id(const QWidget* w) { return QStringLiteral("0x%1").arg(quint64(w->winId()), 0, 16); }

struct FullScreenUnderAWindowManager : ::testing::Test {
  QTemporaryDir dir{test_home() + "/fswm-XXXXXX"};
  QProcess wm;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;
  QString clip_error;

  void SetUp() override {
    ASSERT_TRUE(on_x11()) << "this test needs X11 (xvfb-run, QT_QPA_PLATFORM=xcb)";
    ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start";
    wm.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(wm.waitForStarted(5000)) << "openbox is missing (scripts/install-deps)";
    // A window manager is in charge once it names itself on the root window.
    ASSERT_TRUE(wait_until(
        [] {
          QProcess p;
          p.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
          return p.waitForFinished(3000) && p.readAllStandardOutput().contains("window id");
        },
        10000));
  }
  void TearDown() override {
    app.reset();
    root.reset();
    wm.terminate();
    wm.waitForFinished(3000);
  }
  template <typename T = QWidget>
  T* find(const QString& name) {
    auto* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QWidget* fs_win() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "pl_fs_win" && w->isVisible()) return w;
    return nullptr;
  }
};

}  // namespace

TEST_F(FullScreenUnderAWindowManager, ABoxOverFullScreenLeavesItOnTop) {
  const QString videos = dir.path() + "/videos", clip = dir.path() + "/clip.mp4";
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=8", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=8", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
          "-shortest", clip},
         &clip_error);
  ASSERT_TRUE(clip_error.isEmpty()) << clip_error.toStdString();
  const Catalogue& cat = Catalogue::builtin();
  const Song here = cat.songs()[0], missing = cat.songs()[1];
  const QString folder = videos + "/" + cat.folder_for(here.album).value_or(here.album);
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::copy(clip, QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(folder).arg(here.piste)));

  root = std::make_unique<QWidget>();
  AppOptions o;  // the real message boxes
  o.data_file = (dir.path() + "/voxaria_data.json").toStdString();
  o.queue_file = (dir.path() + "/queue.json").toStdString();
  o.settings_file = (dir.path() + "/settings.ini").toStdString();
  o.vlc_options = {"--aout=amem,none", "--quiet"};
  o.sound_ok = false;
  app = std::make_unique<App>(root.get(), o);
  root->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  app->ctx().videos().folder.set(videos);
  app->ctx().party().launch(here, {});
  ASSERT_TRUE(wait_until([&] { return app->ctx().playback().playing(); }, 5000));
  ASSERT_TRUE(x_click(find<QPushButton>("fs_btn")));
  ASSERT_TRUE(wait_until([&] { return fs_win() && fs_win()->isActiveWindow(); }, 5000));
  QWidget* fs = fs_win();
  ASSERT_TRUE(wait_until([&] { return stacking().value(stacking().size() - 1) == hex_id(fs); }, 5000));

  // A song without its video, from outside the queue: the box asks, over
  // the full-screen window; the host answers "Non" with the keyboard.
  bool asked_over_full_screen = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(wait_until([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    QWidget* box = QApplication::activeModalWidget();
    asked_over_full_screen = box->parentWidget() && box->parentWidget()->window() == fs;
    EXPECT_TRUE(box->windowTitle() == "Introuvable");
    ASSERT_TRUE(wait_until([&] { return stacking().value(stacking().size() - 1) == hex_id(box); }, 5000));
    x_key("Escape");
  });
  app->ctx().party().launch(missing, {});
  EXPECT_TRUE(asked_over_full_screen);
  // The full-screen window is on top again, and the button agrees.
  ASSERT_EQ(fs_win(), fs);
  EXPECT_TRUE(wait_until([&] { return stacking().value(stacking().size() - 1) == hex_id(fs); }, 5000))
      << stacking().join(' ').toStdString() << " / " << hex_id(fs).toStdString();
  EXPECT_EQ(find<QPushButton>("fs_btn")->text(), "⊡  Mini-player");
  // The next song plays there.
  app->ctx().party().launch(here, {});
  ASSERT_TRUE(wait_until([&] { return app->ctx().playback().playing(); }, 5000));
  EXPECT_EQ(fs_win(), fs);
  EXPECT_EQ(stacking().value(stacking().size() - 1), hex_id(fs));
}
