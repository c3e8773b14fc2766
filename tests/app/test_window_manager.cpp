// The window on a desktop: under a window manager (openbox in Xvfb), driven
// by real X clicks and keys (xdotool), as a host drives it during a night.
// Real libVLC plays ffmpeg clips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include "app/item_canvas.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "party/queue.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "tests/support/app_run.h"
#include "tests/support/media_wait.h"
#include "tests/support/test_env.h"
#include "tests/support/video_folder.h"
#include "tests/support/x_input.h"

namespace {

// A window manager owns the screen: it names itself on the root window.
bool window_manager_running() {
  QProcess p;
  p.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
  return p.waitForFinished(10000) && p.readAllStandardOutput().contains("window id");
}

struct UnderAWindowManager : AppRun {
  static void SetUpTestSuite() {
    AppRun::SetUpTestSuite();
    ASSERT_TRUE(on_x11()) << "these tests need X11 (xvfb-run, QT_QPA_PLATFORM=xcb)";
    ASSERT_TRUE(window_manager_running()) << "run them under a window manager (tests/support/with-openbox)";
  }
  void start() {
    start_app([](AppOptions& o) { o.pw_iterations = 1; });
    app->ctx().party().queue().clear();
    // The window manager frames and places the window; the clicks wait for that.
    ASSERT_TRUE(wait_until([&] { return window->frameGeometry() != window->geometry(); }, 10000))
        << "the window was never framed";
    wait_ms(200);
  }
  AppContext& ctx() { return app->ctx(); }
  // The notifications on show, oldest first.
  QList<QWidget*> toasts() {
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>("toast"))
      if (w->isVisible()) out.append(w);
    return out;
  }
};

// Over the bar's shortcuts for its 3 s, a notification lets every click
// through to them: it is part of the window, not a window of its own that
// the window manager would hand the clicks to.
TEST_F(UnderAWindowManager, ClicksReachTheBarThroughANotification) {
  start();
  struct Target {
    const char* canvas;
    std::function<bool()> done;
  };
  const Target targets[] = {
      {"bar_reglages_cv", [&] { return ctx().shell().current_page() == "settings"; }},
      {"bar_compte_cv",
       [&] {
         auto* dlg = window->findChild<QDialog*>("dlg_login");
         return dlg && dlg->isVisible();
       }},
      {"bar_audio_cv",
       [&] {
         auto* panel = window->findChild<QWidget*>("audio_bar");
         return panel && panel->isVisible();
       }},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.canvas);
    app->notify(QStringLiteral("🎤  Léa — Gloria"));
    ASSERT_EQ(toasts().size(), 1);
    QPointer<QWidget> toast = toasts().front();
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "toast");
    // It stays for this click, however slow the machine (its 3 s are the
    // shell test's business).
    auto* life = toast->findChild<QTimer*>("toast_timer");
    ASSERT_NE(life, nullptr);
    life->stop();
    auto* target = find<ItemCanvas>(t.canvas);
    ASSERT_NE(target, nullptr);
    const QPoint at = target->mapTo(window.get(), target->rect().center());
    ASSERT_TRUE(toast->geometry().contains(at)) << "the notification no longer covers the shortcut";
    ASSERT_FALSE(t.done());
    ASSERT_TRUE(x_click(target));
    EXPECT_TRUE(wait_until(t.done, 5000)) << "the click did not reach the shortcut";
    EXPECT_TRUE(toast && toast->isVisible());
    delete toast;
    if (auto* dlg = window->findChild<QDialog*>("dlg_login")) dlg->close();
    QApplication::processEvents();
  }
}

// The queue's countdown launches the next singer while the host types a
// search: the song plays for the room, every key lands in the search (the
// header's field takes over from the page's, same text), and none of them
// reaches the player (Space would pause, F go full screen).
TEST_F(UnderAWindowManager, TheCountdownLeavesTheHostsTypingAlone) {
  VideoFolder videos;
  {
    const QString error = videos.make_clip();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  start();
  const Catalogue& cat = ctx().catalogue();
  const Song a = cat.songs()[0], b = cat.songs()[1];
  for (const Song& s : {a, b}) ASSERT_FALSE(videos.put(cat, s).isEmpty());
  ctx().videos().folder.set(videos.root);
  ASSERT_TRUE(ctx().party().queue().add("Léa", a.sid, {Voice::original, Lyrics::shown}).ok());
  ASSERT_TRUE(ctx().party().queue().add("Max", b.sid, {Voice::original, Lyrics::shown}).ok());
  auto playing = [&](const Song& s) {
    const auto& p = ctx().playback().player();
    const auto current = ctx().now_playing().current_song().get();
    return p && current && current->sid == s.sid && p->state() == VlcState::Playing;
  };

  // Léa sings; at the end of her clip the countdown announces Max.
  ASSERT_TRUE(ctx().party().play_next());
  ASSERT_TRUE(wait_until([&] { return playing(a); }, 10000));
  auto* next_bar = find<QWidget>("pl_next_bar");
  ASSERT_TRUE(wait_until([&] { return next_bar->isVisible(); }, 10000)) << "the clip never ended";

  // Meanwhile the host looks for the next guest's song.
  ASSERT_TRUE(x_click(find<ItemCanvas>("bar_songs_cv")));
  ASSERT_EQ(ctx().shell().current_page(), "songs");
  auto* field = find<QLineEdit>("songs_search");
  ASSERT_TRUE(x_click(field));
  ASSERT_TRUE(field->hasFocus());
  auto* count = find<QLabel>("pl_next_count");
  ASSERT_TRUE(
      wait_until([&] { return count->text() == "2 s" || count->text() == "1 s" || playing(b); }, 15000));
  // Typing across the launch, then after it.
  const QString across = QStringLiteral("celine f f fff "), after = QStringLiteral("dion ff f");
  ASSERT_TRUE(xdotool({"type", "--delay", "120", across}));
  ASSERT_TRUE(wait_until([&] { return playing(b); }, 15000)) << "the countdown did not launch Max";
  ASSERT_TRUE(xdotool({"type", "--delay", "60", after}));
  wait_ms(300);

  EXPECT_EQ(ctx().search().text.get(), across + after);
  EXPECT_EQ(ctx().shell().current_page(), "player");
  EXPECT_TRUE(playing(b)) << "a typed space paused the song";
  EXPECT_EQ(window->findChild<QWidget*>("pl_fs_win"), nullptr) << "a typed F went full screen";
  EXPECT_TRUE(find<QLineEdit>("search_entry")->hasFocus());
  // The header's field has been typed into: entering it again keeps the text.
  ASSERT_TRUE(x_click(find<QLineEdit>("search_entry")));
  EXPECT_EQ(ctx().search().text.get(), across + after);
  EXPECT_EQ(ctx().shell().current_page(), "player");
}

}  // namespace
