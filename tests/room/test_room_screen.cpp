// The room's screen through the whole program on two X screens (the host's
// 1440×900 and a 1920×1080 "TV"): the choice made on the settings page and
// kept across a restart, the queue's songs playing on the TV while the
// host's window keeps its controls and takes real clicks, the line over
// the video, the card with the next singer and the guests' code between
// songs; the same card in the host's full screen when there is no TV; a
// remembered screen that is not there and a settings file that is not one.
// Screenshots land in build/screen_shots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedLayout>
#include <QTest>
#include <filesystem>

#include "app/app.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/now_playing.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "playback/vlc.h"
#include "room/room.h"
#include "room/room_card.h"
#include "room/room_window.h"
#include "tests/support/app_run.h"
#include "tests/support/media_wait.h"
#include "tests/support/test_env.h"
#include "tests/support/video_folder.h"
#include "tests/support/x_input.h"

namespace {

// One X screen of the display, as a person in front of it sees it.
QImage x_screen(int screen, const QString& name) {
  QString display = qEnvironmentVariable("DISPLAY");
  if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':')) display.truncate(dot);
  const QString dir = qEnvironmentVariable("VOXARIA_RESOURCE_DIR", QDir::tempPath()) + "/screen_shots";
  QDir().mkpath(dir);
  const QString file = dir + "/" + name + ".png";
  QProcess p;
  p.start(QStringLiteral("import"),
          {"-display", display + "." + QString::number(screen), "-window", "root", file});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
  return QImage(file);
}

// What zbarimg reads in a picture, or nothing.
QString decoded(const QImage& image) {
  const QString file = QDir::tempPath() + "/room_qr.png";
  if (!image.save(file)) return {};
  QProcess p;
  p.start(QStringLiteral("zbarimg"), {"--raw", "-q", file});
  if (!p.waitForFinished(20000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct RoomScreen : AppRun {
  VideoFolder videos;
  const Catalogue& cat = Catalogue::builtin();
  const Song a = cat.songs()[0], b = cat.songs()[1];
  std::filesystem::path settings_file = std::filesystem::path(test_home().toStdString()) / "room.ini";

  void SetUp() override {
    ASSERT_TRUE(on_x11()) << "this test embeds real video on two X screens: run it under Xvfb";
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the display needs a second X screen";
    std::filesystem::remove(settings_file);
  }
  void start() {
    AppRun::start_app([this](AppOptions& o) {
      o.pw_iterations = 1;
      o.settings_file = settings_file;
      o.guest_host = "127.0.0.1";
      o.guest_port = 18950;
    });
    QApplication::processEvents();
    ctx().party().queue().clear();  // the queue file of the home folder outlives a test
  }
  AppContext& ctx() { return app->ctx(); }
  Room& room() { return app->room(); }
  QScreen* tv() { return QGuiApplication::screens().at(1); }
  void put_songs(int seconds) {
    const QString error = videos.make_clip(seconds);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const Song& s : {a, b}) ASSERT_FALSE(videos.put(cat, s).isEmpty());
  }
  // The texts of the notifications showing now.
  QStringList toasts() {
    QStringList out;
    for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("toast_label")))
      if (l->isVisible()) out << l->text();
    return out;
  }
  bool playing() {
    const VlcPlayer* p = ctx().playback().player();
    return p && p->state() == VlcState::Playing && p->time() > 0;
  }
};

}  // namespace

TEST_F(RoomScreen, TheTvShowsTheSongAndTheNightWhileTheLaptopKeepsTheControls) {
  ASSERT_NO_FATAL_FAILURE(put_songs(8));
  start();
  ctx().videos().folder.set(videos.root);
  ASSERT_TRUE(ctx().party().set_guests(true));

  // The TV is offered, and nothing moves without the host's word.
  EXPECT_TRUE(wait_until([&] {
    return toasts().contains(QStringLiteral("Un deuxième écran est branché — l'utiliser pour la salle"));
  }));
  EXPECT_EQ(room().window(), nullptr);
  // Chosen on the settings page.
  ctx().shell().show_page(QStringLiteral("settings"));
  auto* combo = find<QComboBox>(QStringLiteral("settings_room_screen"));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "Aucun");
  EXPECT_EQ(combo->itemText(2), "screen (2) — 1920×1080");
  emit combo->activated(2);
  ASSERT_NE(room().window(), nullptr);
  ASSERT_TRUE(wait_until([&] { return room().window()->isVisible(); }, 10000));
  EXPECT_EQ(room().window()->screen(), tv());
  EXPECT_EQ(room().window()->geometry(), tv()->geometry());
  EXPECT_EQ(QSettings(QString::fromStdString(settings_file.string()), QSettings::IniFormat)
                .value("room/screen")
                .toString(),
            "screen (2)");

  // Two singers; the first one plays on the TV.
  ctx().party().queue().add(QStringLiteral("Zoé"), a.sid, Version{});
  ctx().party().queue().add(QStringLiteral("Max"), b.sid, Version{});
  ASSERT_TRUE(wait_until([&] { return room().window()->card()->view().next.has_value(); }));
  EXPECT_EQ(room().window()->card()->view().next->singer, "Zoé");
  EXPECT_EQ(room().window()->card()->view().later, QStringList{"Max"});
  ASSERT_TRUE(ctx().party().play_next());
  ASSERT_TRUE(wait_until([&] { return playing(); }, 10000));
  ASSERT_TRUE(wait_until([&] { return room().window()->showing_video(); }, 5000));
  EXPECT_TRUE(wait_until(
      [&] { return ctx().playback().player()->overlay_text() == QStringLiteral("Au micro : Zoé"); }, 5000));
  // The host's window is the host's: not full screen, its player page says
  // where the video went, and keeps the keyboard.
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_EQ(ctx().shell().current_page(), "player");
  auto* line = find<QLabel>(QStringLiteral("pl_room_line"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(line->text().startsWith(QStringLiteral("📺  Sur l'écran de la salle")));
  EXPECT_TRUE(line->text().contains(QStringLiteral("Zoé")));
  EXPECT_NE(QApplication::activeWindow(), room().window());

  // The TV's picture moves.
  wait_ms(600);
  const QImage first = x_screen(1, QStringLiteral("room_tv_video"));
  wait_ms(700);
  const QImage second = x_screen(1, QStringLiteral("room_tv_video_later"));
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(1920, 1080));
  EXPECT_NE(first, second);
  x_screen(0, QStringLiteral("room_host_during_song"));

  // Real clicks on the host's screen: pause, then the Soirée page.
  ASSERT_TRUE(x_click(find<QPushButton>(QStringLiteral("play_pause_btn"))));
  EXPECT_TRUE(wait_until([&] { return ctx().playback().player()->state() == VlcState::Paused; }, 5000));
  EXPECT_TRUE(room().window()->showing_video());
  ASSERT_TRUE(x_click(find<QPushButton>(QStringLiteral("play_pause_btn"))));
  EXPECT_TRUE(wait_until([&] { return playing(); }, 5000));
  ASSERT_TRUE(x_click(find<QWidget>(QStringLiteral("hdr_mobile"))));
  EXPECT_EQ(ctx().shell().current_page(), "soiree");
  // Past the singer's first seconds, the song's last 30 s announce the next one.
  EXPECT_TRUE(wait_until(
      [&] {
        const VlcPlayer* p = ctx().playback().player();
        return p && p->overlay_text() == QStringLiteral("À suivre : Max — ") + b.title;
      },
      10000));

  // The song's end: the card with the next singer, the countdown and the
  // guests' code, on the TV.
  ASSERT_TRUE(wait_until([&] { return !room().window()->showing_video(); }, 20000));
  EXPECT_TRUE(ctx().party().countdown().get().has_value());
  const RoomCardView v = room().window()->card()->view();
  ASSERT_TRUE(v.next.has_value());
  EXPECT_EQ(v.next->singer, "Max");
  EXPECT_EQ(v.next->title, b.title);
  EXPECT_TRUE(v.countdown_s.has_value());
  EXPECT_EQ(v.guests_url, ctx().party().guests().url());
  wait_ms(300);
  const QImage card = x_screen(1, QStringLiteral("room_tv_card"));
  EXPECT_EQ(decoded(card), ctx().party().guests().url());
  ctx().party().stop_countdown();
}

TEST_F(RoomScreen, TheChoiceComesBackAfterARestartAndTheScreenCanGoAndReturn) {
  start();
  // The offer's button, clicked as the host would.
  QWidget* use = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (use = window->findChild<QWidget*>("toast_action_button")) != nullptr; }));
  ASSERT_TRUE(x_click(use));
  ASSERT_TRUE(wait_until([&] { return room().window() && room().window()->isVisible(); }, 10000));
  start();  // a new run on the same settings file
  ASSERT_TRUE(wait_until([&] { return room().window() && room().window()->isVisible(); }, 10000));
  EXPECT_EQ(room().window()->screen(), tv());
  EXPECT_NE(room().video_area(), nullptr);

  // Unplugged (played out on the list of screens: Xvfb cannot unplug), then back.
  QWidget* moved_to = reinterpret_cast<QWidget*>(1);
  QObject::connect(&room(), &Room::video_area_changed, [&](QWidget* area) { moved_to = area; });
  room().screens_changed({{QStringLiteral("screen"), QSize(1440, 900)}});
  EXPECT_EQ(moved_to, nullptr);
  EXPECT_EQ(room().video_area(), nullptr);
  EXPECT_FALSE(room().window()->isVisible());
  room().screens_changed(Room::plugged_screens());
  EXPECT_EQ(moved_to, room().window()->video_area());
  EXPECT_TRUE(room().window()->isVisible());

  // "Aucun": nothing shows on the TV any more.
  room().choose({});
  EXPECT_EQ(room().video_area(), nullptr);
  EXPECT_FALSE(room().window()->isVisible());
}

TEST_F(RoomScreen, WithoutATvTheFullScreenShowsTheCardBetweenSongs) {
  ASSERT_NO_FATAL_FAILURE(put_songs(3));
  start();
  ctx().videos().folder.set(videos.root);
  ctx().party().queue().add(QStringLiteral("Zoé"), a.sid, Version{});
  ctx().party().queue().add(QStringLiteral("Max"), b.sid, Version{});
  ASSERT_TRUE(ctx().party().play_next());
  ASSERT_TRUE(wait_until([&] { return playing(); }, 10000));
  QTest::mouseClick(find<QPushButton>(QStringLiteral("fs_btn")), Qt::LeftButton);
  QWidget* fs = nullptr;
  ASSERT_TRUE(wait_until([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "pl_fs_win" && w->isVisible()) fs = w;
    return fs != nullptr;
  }));
  auto* card = fs->findChild<RoomCard*>(QStringLiteral("pl_fs_card"));
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->isVisible());
  // The end: the card, with the countdown running there as on the page.
  ASSERT_TRUE(wait_until([&] { return card->isVisible(); }, 15000));
  ASSERT_TRUE(card->view().next.has_value());
  EXPECT_EQ(card->view().next->singer, "Max");
  ASSERT_TRUE(card->view().countdown_s.has_value());
  const int first = *card->view().countdown_s;
  EXPECT_TRUE(
      wait_until([&] { return card->view().countdown_s && *card->view().countdown_s < first; }, 5000));
  x_screen(0, QStringLiteral("room_fullscreen_card"));
  // It runs out: Max plays there.
  ASSERT_TRUE(wait_until([&] { return !card->isVisible(); }, 20000));
  EXPECT_EQ(ctx().party().queued_now()->singer, "Max");
  ctx().party().stop_countdown();
}

TEST_F(RoomScreen, AScreenThatIsNotThereOrASettingsFileThatIsNotOneStartsOnAucun) {
  {
    QSettings s(QString::fromStdString(settings_file.string()), QSettings::IniFormat);
    s.setValue("room/screen", "HDMI-9");
  }
  start();
  EXPECT_TRUE(wait_until([&] {
    return toasts().contains(QStringLiteral("📺  Écran de la salle « HDMI-9 » absent : la vidéo reste ici"));
  }));
  EXPECT_EQ(room().chosen(), "HDMI-9");
  EXPECT_EQ(room().video_area(), nullptr);

  // Binary, huge: the program starts, on "Aucun".
  {
    QFile f(QString::fromStdString(settings_file.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray junk(4 << 20, '\0');
    for (int i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919) ^ (i >> 3));
    f.write(junk);
  }
  start();
  wait_ms(300);
  EXPECT_EQ(room().chosen(), QString());
  EXPECT_EQ(room().video_area(), nullptr);
  EXPECT_TRUE(window->isVisible());
}
