// The key shifter on stereo 48 kHz.
// BM_KeyShiftCpu: ten seconds of sound at key +3 (and at 0 for comparison)
//   through each Rubber Band engine, fed and rendered in the worker's pieces
//   as fast as they go; reports the CPU it takes as a percentage of one core
//   in real time, the wobble on a held note (5 ms windows more than 6 dB
//   under the median) and the shifter's read-ahead.
// BM_KeyShiftSoak: 200 players in a row, each playing a clip for a moment
//   through one audio path at key +2 (SDL_AUDIODRIVER=dummy); reports
//   resident memory after the 10th and after the last.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <vector>

#include "playback/audio_path.h"
#include "playback/vlc.h"

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A held note (args: ..., 1) or a chord with some noise, something like
// music for the phase vocoder (..., 0).
float test_signal(bool tone, int64_t frame, uint32_t& seed) {
  const double t = double(frame) / 48000;
  if (tone) return float(0.25 * std::sin(2 * M_PI * 440 * t));
  seed = seed * 1664525u + 1013904223u;
  const float n = float(seed >> 8) / float(1 << 24) - 0.5f;
  return float(0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 277 * t) +
               0.1 * std::sin(2 * M_PI * 330 * t)) +
         0.05f * n;
}

// Args: semitones, engine (0 R2 "faster", 1 R3 "finer", 2 R3 with its short
// window), signal (1 held note, 0 chord).
void BM_KeyShiftCpu(benchmark::State& state) {
  constexpr unsigned RATE = 48000;
  constexpr size_t BLOCK = 1024, BUFFER = 256;
  constexpr int SECONDS = 10;
  const int semitones = int(state.range(0));
  const auto engine = ShiftEngine(state.range(1));
  const bool tone = state.range(2) != 0;
  std::vector<float> block(BLOCK * 2);
  std::vector<float> out(BUFFER * 2);
  uint32_t seed = 1;
  for (auto _ : state) {
    KeyShifter shifter(RATE, engine);
    shifter.set_semitones(semitones);
    int64_t fed = 0, played = 0;
    const int64_t total = int64_t(RATE) * SECONDS;
    std::vector<float> left;
    left.reserve(size_t(total));
    const double cpu0 = cpu_seconds();
    while (played < total) {
      // Blocks come half a second ahead of their time, as libVLC gives them.
      while (fed < played + RATE / 2) {
        for (size_t i = 0; i < BLOCK; ++i) {
          const float v = test_signal(tone, fed + int64_t(i), seed);
          block[i * 2] = v;
          block[i * 2 + 1] = -v;
        }
        shifter.push(block.data(), BLOCK, fed * 1000000 / RATE);
        fed += BLOCK;
      }
      // What the worker does: a piece at a time, each with its time.
      shifter.render(out.data(), BUFFER, played * 1000000 / RATE);
      for (size_t i = 0; i < BUFFER; ++i) left.push_back(out[i * 2]);
      played += BUFFER;
      benchmark::DoNotOptimize(out.data());
    }
    const double cpu = cpu_seconds() - cpu0;
    // Wobble: 5 ms windows of the output more than 6 dB under the median,
    // after the first second (a held note should have none).
    std::vector<double> db;
    for (size_t i = RATE; i + RATE / 200 <= left.size(); i += RATE / 200) {
      double e = 0;
      for (size_t k = i; k < i + RATE / 200; ++k) e += double(left[k]) * left[k];
      db.push_back(10 * std::log10(e / (RATE / 200) + 1e-20));
    }
    std::vector<double> sorted = db;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    int under = 0;
    double worst = 0;
    for (double d : db) {
      under += d < median - 6;
      worst = std::min(worst, d - median);
    }
    state.counters["cpu_percent_of_core"] = cpu / SECONDS * 100.0;
    state.counters["windows_6dB_under"] = under;
    state.counters["worst_window_dB"] = worst;
    state.counters["read_ahead_ms"] = double(shifter.shift_delay()) * 1000.0 / RATE;
  }
}
BENCHMARK(BM_KeyShiftCpu)
    ->Args({3, 0, 1})
    ->Args({3, 1, 1})
    ->Args({3, 2, 1})
    ->Args({3, 0, 0})
    ->Args({3, 1, 0})
    ->Args({3, 2, 0})
    ->Args({0, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_KeyShiftSoak(benchmark::State& state) {
  QTemporaryDir dir;
  const QString clip = dir.filePath("tone.wav");
  QProcess ff;
  ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", clip});
  if (!ff.waitForFinished(60000) || ff.exitCode() != 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    auto path = AudioPath::create();
    if (!path) {
      state.SkipWithError("no SDL audio device: run with SDL_AUDIODRIVER=dummy");
      return;
    }
    path->set_semitones(int(state.range(1)));
    auto instance = make_player_instance({"--no-video"});
    double rss10 = 0;
    for (int i = 1; i <= state.range(0); ++i) {
      {
        VlcPlayer p(instance);
        path->attach(p);
        p.set_media(clip);
        p.play();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
          QThread::msleep(2);
        }
        if (i % 2) p.set_time(1000);
      }
      if (i == 10) rss10 = resident_mb();
    }
    const double rss_end = resident_mb();
    state.counters["rss_after_10_MB"] = rss10;
    state.counters["rss_after_last_MB"] = rss_end;
    state.counters["growth_MB"] = rss_end - rss10;
  }
}
BENCHMARK(BM_KeyShiftSoak)->Args({200, 2})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
