// The room's screen in the whole program, on a second X screen:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1440x900x24 -screen 1 1920x1080x24"
//       build/bench/voxaria_bench --benchmark_filter=RoomScreen
// BM_RoomScreenLaunch: a queue launch to libVLC playing on the TV, 20
//   launches; the median.
// BM_RoomScreenEndToCard: libVLC's end of the song to the card on the TV,
//   10 songs; the median.
// BM_RoomScreenIdleCpu: the program's CPU over 10 s with the card on the TV
//   and nothing playing, in percent of one core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/party.h"
#include "party/queue.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "playback/vlc.h"
#include "room/room.h"
#include "room/room_window.h"
#include "tests/support/scripted_dialogs.h"

namespace {

// Runs the whole App with a second X screen chosen as the TV, and measures how soon a song plays
// there, how soon the card returns after it and what the idle card costs. Each benchmark builds
// its own Tv, which encodes a 2 s clip, starts the App and waits for the room's window; ok turns
// true only if all of it worked. ready() must pass before room() is used, because the window may
// not exist otherwise. App, dialogs and window share one thread, so wait() has to keep processing
// events for anything to move on.
struct Tv {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  QWidget window;
  std::unique_ptr<App> app;
  const Song& song = Catalogue::builtin().songs()[0];
  bool ok = false;

  Tv() {
    QFile conf(dir.path() + "/asound.conf");
    if (conf.open(QIODevice::WriteOnly)) conf.write("pcm.!default { type null }\n");
    conf.close();
    qputenv("ALSA_CONFIG_PATH", (dir.path() + "/asound.conf").toUtf8());
    const QString folder = dir.path() + "/videos/" + *Catalogue::builtin().folder_for(song.album);
    QDir().mkpath(folder);
    QProcess p;
    p.start("ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=2", "-f",
             "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
             "aac", "-shortest", QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(folder).arg(song.piste)});
    // Each early return leaves ok false, which ready() turns into a skip.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return;
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 1;
    o.data_file = (dir.path() + "/data.json").toStdString();
    // Queue, settings and data all lie in this Tv's temporary folder, so one benchmark's entries
    // never reach the next.
    o.queue_file = (dir.path() + "/queue.json").toStdString();
    o.settings_file = (dir.path() + "/settings.ini").toStdString();
    o.guest_host = "127.0.0.1";
    o.vlc_options = {"--aout=alsa", "--quiet"};
    app = std::make_unique<App>(&window, o);
    app->ctx().videos().folder.set(dir.path() + "/videos");
    window.show();
    const std::vector<ScreenInfo> screens = Room::plugged_screens();
    if (screens.size() < 2) return;
    app->room().choose(screens[1].name);
    // wait() gives a duration, and 0 is a success, hence the test for >= 0. The window is asked
    // for again at each poll because it may be null at first.
    ok = wait([&] { return app->room().window() && app->room().window()->isVisible(); }, 5000) >= 0;
  }
  ~Tv() { app.reset(); }

  RoomWindow& room() { return *app->room().window(); }
  VlcState state() {
    const VlcPlayer* p = app->ctx().playback().player();
    return p ? p->state() : VlcState::NothingSpecial;
  }
  // Milliseconds until `done` holds; negative past `limit_ms`.
  template <class Done>
  static double wait(Done done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before any event is processed, so one that already holds returns
    // almost 0. A condition that is always false turns this into a pause that keeps the program
    // running.
    while (!done()) {
      if (t.elapsed() > limit_ms) return -1;
      QApplication::processEvents(QEventLoop::AllEvents, 1);
      QThread::usleep(200);
    }
    return double(t.nsecsElapsed()) / 1e6;
  }
  // Queues the one song that has a clip, so each launch finds a file to play.
  bool queue_one() {
    app->ctx().party().queue().add(QStringLiteral("Zoé"), song.sid, Version{});
    return true;
  }
};

bool ready(benchmark::State& state, Tv& tv) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    state.SkipWithError("run under xvfb-run with QT_QPA_PLATFORM=xcb");
    return false;
  }
  if (!tv.ok) {
    state.SkipWithError("needs ffmpeg and a second X screen (-screen 1 1920x1080x24)");
    return false;
  }
  return true;
}

// Takes a copy, as it sorts. 21 values give the one at index 10, 20 give the mean of indexes 9 and
// 10; the list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_RoomScreenLaunch(benchmark::State& state) {
  Tv tv;
  if (!ready(state, tv)) return;
  for (auto _ : state) {
    std::vector<double> ms;
    // 21 rounds with the first left out give 20 samples.
    for (int i = 0; i < 21; ++i) {
      tv.queue_one();
      QElapsedTimer t;
      t.start();
      // The clock started before play_next(), so its own work counts; the duration wait() returns
      // would leave that out. When play_next() refuses, the wait is not entered.
      if (!tv.app->ctx().party().play_next() ||
          Tv::wait([&] { return tv.state() == VlcState::Playing; }, 5000) < 0) {
        state.SkipWithError("a launch never played");
        return;
      }
      if (i > 0) ms.push_back(double(t.nsecsElapsed()) / 1e6);  // the first one starts libVLC
      // The player must leave the playing state, or the next round's wait could end at once on the
      // old song. The countdown is stopped so that it does not run on into that round, and 100 ms
      // of events let the stop settle.
      tv.app->ctx().playback().stop();
      tv.app->ctx().party().stop_countdown();
      Tv::wait([] { return false; }, 100);
    }
    state.counters["median_ms"] = median(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  }
}
BENCHMARK(BM_RoomScreenLaunch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RoomScreenEndToCard(benchmark::State& state) {
  Tv tv;
  if (!ready(state, tv)) return;
  for (auto _ : state) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
      tv.queue_one();
      // The video must be seen on the TV first: otherwise the wait for its absence below could be
      // met by the card from before the song.
      if (!tv.app->ctx().party().play_next() ||
          Tv::wait([&] { return tv.room().showing_video(); }, 5000) < 0 ||
          Tv::wait([&] { return tv.state() == VlcState::Ended; }, 10000) < 0) {
        state.SkipWithError("a song never played to its end");
        return;
      }
      // Counted from the poll that saw the Ended state. If the card came up during that same turn
      // of the event loop, the result is close to 0.
      const double t = Tv::wait([&] { return !tv.room().showing_video(); }, 5000);
      if (t < 0) {
        state.SkipWithError("the card never came");
        return;
      }
      ms.push_back(t);
      tv.app->ctx().party().stop_countdown();
    }
    state.counters["median_ms"] = median(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  }
}
BENCHMARK(BM_RoomScreenEndToCard)->Iterations(1)->Unit(benchmark::kMillisecond);

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_RoomScreenIdleCpu(benchmark::State& state) {
  Tv tv;
  if (!ready(state, tv)) return;
  tv.queue_one();  // the card shows who is next
  for (auto _ : state) {
    Tv::wait([] { return false; }, 1000);  // settled
    const double cpu0 = cpu_seconds();
    QElapsedTimer t;
    t.start();
    // The event loop as the program runs it: asleep until something happens.
    QEventLoop loop;
    // exec() sleeps between events, whereas wait() wakes every fraction of a millisecond and would
    // show up in the CPU figure.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Divided by the time really elapsed: 0.05 s of CPU over 10 s gives 0.5 percent.
    state.counters["cpu_percent"] = (cpu_seconds() - cpu0) / (double(t.nsecsElapsed()) / 1e9) * 100.0;
  }
}
BENCHMARK(BM_RoomScreenIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
