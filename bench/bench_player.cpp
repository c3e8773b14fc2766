// The embedded player on real clips. Run under Xvfb with the xcb platform:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1440x900x24"
//       build/bench/voxaria_bench --benchmark_filter=Player
// BM_PlayerLaunchLatency: version button click to libVLC's playing state,
//   20 launches; reports the median.
// BM_PlayerSoak: 200 launches alternating two clips with stops and seeks, at
//   key 0 and at key +2;
//   reports resident memory after the 10th launch and after the last.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/item_canvas.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "tests/support/scripted_dialogs.h"

namespace {

// Drives a whole App and its window through real libVLC launches, and reports latency, memory and
// CPU time as benchmark counters. clips() encodes two short videos once per process; LongClips
// later overwrites those same files with 3-minute ones, so benchmarks running after it get the
// long songs. Each benchmark calls ready() first, then builds a Page on the shared video folder.
// Page acts as the user: launch() selects and clicks, seek_click() sends mouse events and idle()
// keeps the event loop turning, without which nothing in the window would advance.
struct Clips {
  QTemporaryDir dir;
  QString root;
  const Song* a = nullptr;
  const Song* b = nullptr;
  bool ok = false;

  Clips() {
    const Catalogue& cat = Catalogue::builtin();
    a = &cat.songs()[0];
    // The second song comes from another album, so alternating the clips changes album as well as
    // song.
    for (const Song& s : cat.songs())
      if (s.album != a->album) {
        b = &s;
        break;
      }
    // ALSA into its null device: a working audio output without a sound card.
    QFile conf(dir.path() + "/asound.conf");
    if (conf.open(QIODevice::WriteOnly)) conf.write("pcm.!default { type null }\n");
    conf.close();
    // alsa-lib finds its configuration through this variable, so it has to be set before a player
    // opens its audio output. ready() calls clips() before any Page exists, which keeps that
    // order.
    qputenv("ALSA_CONFIG_PATH", (dir.path() + "/asound.conf").toUtf8());
    root = dir.path() + "/videos";
    ok = make(*a, "libx264", "aac") && make(*b, "libx264", "aac");
  }
  bool make(const Song& s, const char* vcodec, const char* acodec) {
    const QString folder = root + "/" + *Catalogue::builtin().folder_for(s.album);
    QDir().mkpath(folder);
    QProcess p;
    p.start("ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f",
             "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", vcodec, "-pix_fmt", "yuv420p", "-c:a",
             acodec, "-shortest", QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(folder).arg(s.piste)});
    // waitForFinished() is false on a time-out and also when ffmpeg cannot be started, so a
    // machine without it ends in ready()'s skip message.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
};

// Built at the first call, so a run whose filter leaves these benchmarks out never starts ffmpeg.
// The temporary folder lives until the process exits.
Clips& clips() {
  static Clips c;
  return c;
}

// App is given pointers to dialogs and window, so both are declared before it and outlive it. The
// raw widget pointers belong to the window's object tree and are not deleted here.
struct Page {
  ScriptedDialogs dialogs;
  QWidget window;
  std::unique_ptr<App> app;
  QPushButton* play_button = nullptr;
  QTreeWidget* tree = nullptr;
  ItemCanvas* bar = nullptr;
  QPushButton* stop_button = nullptr;
  QPushButton* play_pause_button = nullptr;

  explicit Page(const QString& data_file) {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 1;
    o.data_file = data_file.toStdString();
    o.vlc_options = {"--aout=alsa", "--quiet"};
    app = std::make_unique<App>(&window, o);
    app->ctx().videos().folder.set(clips().root);
    window.show();
    // These object names must match those the interface sets: findChild() gives null for an
    // unknown name, and the methods below use the pointers without a test.
    play_button = window.findChild<QPushButton*>("pl_version_normal_mp4");
    tree = window.findChild<QTreeWidget*>("pl_tree");
    bar = window.findChild<ItemCanvas*>("progress_canvas");
    stop_button = window.findChild<QPushButton*>("stop_btn");
    play_pause_button = window.findChild<QPushButton*>("play_pause_btn");
  }
  ~Page() { app.reset(); }

  // Rows carry the song's sid as text in column 0's user role, hence the comparison of strings.
  // Only top-level rows are looked at, and when none matches the former selection stays.
  void select(const Song& s) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(s.sid))
        tree->setCurrentItem(tree->topLevelItem(i));
  }
  bool playing() const {
    // There may be no player before the first launch; that counts as not playing.
    const auto& p = app->ctx().playback().player();
    return p && p->state() == VlcState::Playing;
  }
  // A press of the first button on the progress bar, at x.
  void seek_click(int x) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 9), bar->mapToGlobal(QPointF(x, 9)),
                      Qt::LeftButton, Qt::LeftButton, {});
    // sendEvent() returns once the bar has handled the press, so the release always comes second.
    // The release carries NoButton as its held buttons, because the left one is up by then.
    QApplication::sendEvent(bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 9), bar->mapToGlobal(QPointF(x, 9)),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(bar, &release);
  }
  // Milliseconds from the click to the playing state; negative on a time-out.
  double launch(const Song& s) {
    select(s);
    QElapsedTimer t;
    // Started after select(), so the cost of changing rows stays out of the latency.
    t.start();
    play_button->click();
    while (!playing()) {
      if (t.elapsed() > 5000) return -1;
      // The state is polled between short turns of the event loop and 0.2 ms sleeps, so a figure
      // can be late by about a millisecond, or by as long as one event handler takes.
      QApplication::processEvents(QEventLoop::AllEvents, 1);
      QThread::usleep(200);
    }
    return double(t.nsecsElapsed()) / 1e6;
  }
  static void idle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
  }
};

// On false the skip message is already set and the caller has only to return. The platform is
// tested first, so a wrong one costs no encoding.
bool ready(benchmark::State& state) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    state.SkipWithError("run under xvfb-run with QT_QPA_PLATFORM=xcb");
    return false;
  }
  if (!clips().ok) {
    state.SkipWithError("ffmpeg could not make the clips");
    return false;
  }
  return true;
}

// The first two fields of statm are total and resident size in pages. With 4096-byte pages, 25600
// resident pages give 100 MB.
double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_PlayerLaunchLatency(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    Page page(clips().dir.path() + "/latency.json");
    page.launch(*clips().a);  // the instance is made at the first launch: not counted
    std::vector<double> ms;
    // The uncounted launch played clip a, so round 0 takes b and every launch changes clip.
    for (int i = 0; i < 20; ++i) {
      const double t = page.launch(i % 2 ? *clips().a : *clips().b);
      if (t < 0) {
        state.SkipWithError("a launch never reached the playing state");
        return;
      }
      ms.push_back(t);
      Page::idle(150);
    }
    std::sort(ms.begin(), ms.end());
    // With 20 sorted samples the two middle ones are at indexes 9 and 10; another number of
    // launches needs other indexes.
    state.counters["median_ms"] = (ms[9] + ms[10]) / 2;
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
  }
}
// One iteration is enough, as the body gathers its own samples. The time the library prints also
// covers building the App, so the counters are the result to read.
BENCHMARK(BM_PlayerLaunchLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlayerSoak(benchmark::State& state) {
  if (!ready(state)) return;
  const int launches = int(state.range(0));
  for (auto _ : state) {
    Page page(clips().dir.path() + "/soak.json");
    // With a key, every launch's sound goes through the key shifter.
    page.app->ctx().audio().key.set(int(state.range(1)));
    // A fixed seed gives the same sequence of seeks in every run, as long as the bar keeps its
    // width.
    std::mt19937 rng(11);
    double rss10 = 0;
    int failed = 0;
    for (int i = 1; i <= launches; ++i) {
      // A failed launch is counted rather than ending the run, so the memory figures still cover
      // the full number of rounds.
      if (page.launch(i % 2 ? *clips().a : *clips().b) < 0) ++failed;
      Page::idle(60);
      const int w = page.bar->width();
      // The range goes 20 pixels past both ends, so clicks outside the bar are exercised too.
      page.seek_click(std::uniform_int_distribution<int>(-20, w + 20)(rng));
      Page::idle(40);
      // On multiples of 15 both buttons are clicked, so play/pause also gets pressed straight
      // after a stop.
      if (i % 3 == 0) page.stop_button->click();
      if (i % 5 == 0) page.play_pause_button->click();
      Page::idle(20);
      // Taken after ten launches so that one-time loading does not count as growth. With fewer
      // than ten launches it would stay 0 and growth_MB would be the whole resident size.
      if (i == 10) rss10 = rss_mb();
    }
    page.stop_button->click();
    Page::idle(200);
    const double rss_end = rss_mb();
    state.counters["rss_after_10_MB"] = rss10;
    state.counters["rss_after_last_MB"] = rss_end;
    state.counters["growth_MB"] = rss_end - rss10;
    state.counters["failed_launches"] = failed;
    // Recorded as 1 or 0: whether an audio path exists at the end of the run.
    state.counters["key_shifter"] = page.app->ctx().playback().audio_path() != nullptr;
  }
}
// The first argument is the number of launches, the second the key.
BENCHMARK(BM_PlayerSoak)->Args({200, 0})->Args({200, 2})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

// Two 3-minute songs with video, as the collection's are (smaller picture).
struct LongClips {
  bool ok = false;
  LongClips() {
    auto make = [](const Song& s) {
      // Same folder and file name as Clips::make(), and -y overwrites: from here on clips().a and
      // clips().b stand for 3-minute videos.
      const QString folder = clips().root + "/" + *Catalogue::builtin().folder_for(s.album);
      QDir().mkpath(folder);
      QProcess p;
      p.start("ffmpeg", {"-v",
                         "error",
                         "-y",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc=size=640x360:rate=25:duration=180",
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=frequency=440:duration=180",
                         "-c:v",
                         "libx264",
                         "-preset",
                         "ultrafast",
                         "-pix_fmt",
                         "yuv420p",
                         "-c:a",
                         "aac",
                         "-shortest",
                         QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(folder).arg(s.piste)});
      return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    ok = clips().ok && make(*clips().a) && make(*clips().b);
  }
};

// 60 launches of 3-minute songs, each played 2 s from a point further on,
// at key 0 and at +3: resident memory after the 1st, 20th and 60th.
void BM_PlayerRss60Launches(benchmark::State& state) {
  if (!ready(state)) return;
  // Static, so the run at the second key reuses the videos. It comes after ready() because it
  // writes into the folder clips() made.
  static LongClips long_clips;
  if (!long_clips.ok) {
    state.SkipWithError("ffmpeg could not make the 3-minute clips");
    return;
  }
  for (auto _ : state) {
    Page page(clips().dir.path() + "/rss60.json");
    page.app->ctx().audio().key.set(int(state.range(0)));
    double rss1 = 0, rss20 = 0;
    int failed = 0;
    for (int i = 1; i <= 60; ++i) {
      if (page.launch(i % 2 ? *clips().a : *clips().b) < 0) ++failed;
      // Clicks land from 1/10 to 9/10 of the width, never at the ends: i = 1 gives 2/10, i = 8
      // gives 9/10, i = 9 falls back to 1/10.
      page.seek_click(page.bar->width() * (i % 9 + 1) / 10);
      Page::idle(2000);
      if (i == 1) rss1 = rss_mb();
      if (i == 20) rss20 = rss_mb();
    }
    page.stop_button->click();
    Page::idle(300);
    const double rss60 = rss_mb();
    state.counters["rss_after_1_MB"] = rss1;
    state.counters["rss_after_20_MB"] = rss20;
    state.counters["rss_after_60_MB"] = rss60;
    state.counters["growth_MB"] = rss60 - rss1;
    state.counters["failed_launches"] = failed;
  }
}
BENCHMARK(BM_PlayerRss60Launches)->Arg(0)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

// CPU time of one thread of ours, by its name.
double thread_cpu_seconds(const char* name) {
  double total = 0;
  for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + tid + "/comm");
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
    std::ifstream stat(("/proc/self/task/" + tid + "/stat").toStdString());
    std::string line;
    std::getline(stat, line);
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last ')'. Skipping two characters lands on field 3, which is why the loop
    // starts at 3; utime and stime are fields 14 and 15.
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    // Both are in clock ticks: at 100 per second, 250 + 50 ticks make 3 s.
    total += (utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  return total;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// 30 s of a 3-minute song with its video at key 0 and at +3: the program's
// CPU and the audio worker's alone, in percent of one core.
void BM_PlayerSongCpu(benchmark::State& state) {
  if (!ready(state)) return;
  static LongClips long_clips;
  if (!long_clips.ok) {
    state.SkipWithError("ffmpeg could not make the 3-minute clips");
    return;
  }
  for (auto _ : state) {
    Page page(clips().dir.path() + "/cpu.json");
    page.app->ctx().audio().key.set(int(state.range(0)));
    if (page.launch(*clips().a) < 0) {
      state.SkipWithError("the song did not start");
      return;
    }
    // Lets the start of the song pass before the first CPU readings.
    Page::idle(2000);
    const double p0 = process_cpu_seconds(), a0 = thread_cpu_seconds("vx-audio");
    QElapsedTimer t;
    t.start();
    Page::idle(30000);
    // The real duration is used, since idle() may overrun its 30 s. 6 s of CPU over 30 s is 20
    // percent; several busy threads can take the program past 100. The wake-ups of idle() itself
    // are part of the program's figure.
    const double wall = double(t.nsecsElapsed()) / 1e9;
    state.counters["program_cpu_percent"] = (process_cpu_seconds() - p0) / wall * 100;
    state.counters["audio_thread_cpu_percent"] = (thread_cpu_seconds("vx-audio") - a0) / wall * 100;
    page.stop_button->click();
  }
}
BENCHMARK(BM_PlayerSongCpu)->Arg(0)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
