// The audio path heard from outside, beside plain libVLC: a PulseAudio
// server of the bench's own with two null sinks, our path (SDL) on one and
// libVLC's own PulseAudio output on the other, the same 30 s tone played on
// both at once and both sinks recorded with parec, with stress-ng loading
// the machine. Run alone (SDL must start on PulseAudio):
//   build/bench/voxaria_bench --benchmark_filter=GapsVsLibVlc
// BM_GapsVsLibVlc/load/key: gaps (30 dB under the tone for 5 ms or more)
//   per 30 s, their total and the longest, ours and libVLC's; load 0 is
//   stress-ng at half a core, 1 two busy workers, 2 five.
#include <benchmark/benchmark.h>
#include <vlc/vlc.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "playback/audio_path.h"
#include "playback/vlc.h"
#include "tests/playback/pulse_sink.h"

namespace {

struct Room {
  PulseServer pulse{{"ours", "theirs"}};
  QTemporaryDir dir;
  QString clip;
  std::unique_ptr<AudioPath> path;
  std::string error;

  Room() {
    if (!pulse.ok()) {
      error = "pulseaudio: " + pulse.error();
      return;
    }
    pulse.make_default();
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
    path = AudioPath::create();
    if (!path || path->output() != AudioPath::Output::Device) {
      error = "SDL did not open the PulseAudio sink (run this benchmark alone)";
      return;
    }
    clip = dir.filePath("tone.wav");
    QProcess p;
    p.start("ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=30",
             "-af", "volume=2", "-ac", "2", "-c:a", "pcm_s16le", clip});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) error = "ffmpeg could not make the clip";
    wait(3000);  // the new stream starts
  }
  static void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
};

Gaps gaps_of(const SinkRecorder& rec) {
  const std::vector<float> x = rec.left();
  const auto parts = sounding_stretches(x, rec.rate(), 0.01f, 300);
  if (parts.empty()) return Gaps{-1, 0, 0, "", {}};
  // The song is the longest sounding stretch; its own edges left out.
  const Stretch s = *std::max_element(parts.begin(), parts.end(), [](const Stretch& a, const Stretch& b) {
    return a.to - a.from < b.to - b.from;
  });
  return find_gaps(x, rec.rate(), s.from + size_t(rec.rate()) / 20, s.to - size_t(rec.rate()) / 20);
}

void BM_GapsVsLibVlc(benchmark::State& state) {
  static Room room;
  if (!room.error.empty()) {
    state.SkipWithError(room.error.c_str());
    return;
  }
  const QStringList loads[] = {{"--cpu", "1", "--cpu-load", "50"}, {"--cpu", "2"}, {"--cpu", "5"}};
  const int key = int(state.range(1));
  for (auto _ : state) {
    QProcess stress;
    stress.start("stress-ng", loads[state.range(0)] + QStringList{"--timeout", "60s", "--quiet"});
    if (!stress.waitForStarted(5000)) {
      state.SkipWithError("stress-ng does not start");
      return;
    }
    Room::wait(2000);
    SinkRecorder ours_rec(room.pulse, "ours"), theirs_rec(room.pulse, "theirs");
    {
      VlcPlayer ours(make_player_instance({"--no-video"}));
      room.path->attach(ours);
      room.path->set_semitones(key);
      ours.set_media(room.clip);
      VlcPlayer theirs(make_player_instance({"--no-video", "--aout=pulse"}));
      libvlc_audio_output_device_set(theirs.get(), nullptr, "theirs");
      theirs.set_media(room.clip);
      int ended = 0;
      QEventLoop loop;
      ours.on(VlcEvent::EndReached, [&] { ++ended == 2 ? loop.quit() : void(); });
      theirs.on(VlcEvent::EndReached, [&] { ++ended == 2 ? loop.quit() : void(); });
      ours.play();
      theirs.play();
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    Room::wait(800);
    ours_rec.stop();
    theirs_rec.stop();
    stress.kill();
    stress.waitForFinished(5000);
    const Gaps o = gaps_of(ours_rec), t = gaps_of(theirs_rec);
    state.counters["ours_gaps"] = o.count;
    state.counters["ours_total_ms"] = o.total_ms;
    state.counters["ours_longest_ms"] = o.longest_ms;
    state.counters["libvlc_gaps"] = t.count;
    state.counters["libvlc_total_ms"] = t.total_ms;
    state.counters["libvlc_longest_ms"] = t.longest_ms;
    state.counters["path_jumps"] = room.path->shifter().stats().jumps;
  }
}
BENCHMARK(BM_GapsVsLibVlc)
    ->Args({0, 0})
    ->Args({0, 3})
    ->Args({1, 0})
    ->Args({1, 3})
    ->Args({2, 0})
    ->Args({2, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
