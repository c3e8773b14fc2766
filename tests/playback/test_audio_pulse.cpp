// The audio path heard from outside: SDL plays into a PulseAudio null sink
// of a server this test starts, parec records the sink, and the recording
// is judged on its own sample clock, as a listener would hear it.
#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "playback/audio_path.h"
#include "playback/vlc.h"
#include "tests/playback/pulse_sink.h"
#include "tests/playback/stall_watch.h"
#include "tests/support/vlc_plugins.h"

namespace {

[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);

QString tone_clip(const QTemporaryDir& dir, int seconds) {
  const QString path = dir.filePath(QStringLiteral("tone_%1.wav").arg(seconds));
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-v", "error", "-y", "-f", "lavfi", "-i",
           QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-af", "volume=2",
           "-ac", "2", "-c:a", "pcm_s16le", path});
  EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
  return path;
}

bool play_to_end(VlcPlayer& p, int ms) {
  bool ended = false;
  QEventLoop loop;
  p.on(VlcEvent::EndReached, [&] {
    ended = true;
    loop.quit();
  });
  if (!p.play()) return false;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return ended;
}

void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

// The 30 s tone at key 0 and at +3, one after the other on one path (one
// device, kept open across the songs): at key 0 not one gap, at +3 none
// over 10 ms. A gap: more than 30 dB under the tone for 5 ms or more.
TEST(AudioPathOnPulse, ToneWithoutGaps) {
  StallWatch watch;
  PulseServer pulse({"room"});
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  pulse.make_default();
  qputenv("SDL_AUDIODRIVER", "pulseaudio");
  auto path = AudioPath::create();
  ASSERT_TRUE(path) << "SDL could not open the PulseAudio sink";
  ASSERT_EQ(path->output(), AudioPath::Output::Device);
  // As the program opens it at start, long before the first song.
  QElapsedTimer waited;
  waited.start();
  while (!path->running() && waited.elapsed() < 10000) idle(20);
  ASSERT_TRUE(path->running()) << "the sink never took the path's sound";
  SinkRecorder rec(pulse, "room");
  ASSERT_TRUE(rec.started()) << rec.error();

  QTemporaryDir dir;
  constexpr int SECONDS = 30;
  const QString clip = tone_clip(dir, SECONDS);
  auto instance = make_player_instance({"--no-video"});
  const int keys[] = {0, 3};
  for (int key : keys) {
    {
      VlcPlayer p(instance);
      path->attach(p);
      path->set_semitones(key);
      p.set_media(clip);
      ASSERT_TRUE(play_to_end(p, (SECONDS + 20) * 1000)) << "key " << key << ": no end of media";
    }
    const auto st = path->shifter().stats();
    std::printf("key %+d: path jumps %d, underruns %d so far, ratio %.6f\n", key, st.jumps, path->underruns(),
                st.ratio);
    idle(700);
  }
  // The recording's frames on the monotonic clock, from its end: good to a
  // few tens of milliseconds over the run.
  const int64_t ended = StallWatch::now_us();
  rec.stop();

  const std::vector<float> x = rec.left();
  const int rate = rec.rate();
  ASSERT_GT(x.size(), size_t(rate) * SECONDS * 3 / 2) << "the recording is short";
  // The two songs, apart by the pause between them (a gap is far shorter).
  const auto songs = sounding_stretches(x, rate, 0.01f, 300);
  std::string found;
  for (const auto& s : songs) found += std::to_string(double(s.to - s.from) / rate) + " s; ";
  ASSERT_EQ(songs.size(), 2u) << "sounding stretches: " << found;
  for (size_t i = 0; i < 2; ++i) {
    const auto& s = songs[i];
    EXPECT_NEAR(double(s.to - s.from) / rate, SECONDS, 0.5)
        << "key " << keys[i] << ", sounding stretches: " << found;
    // Away from the song's own start and end.
    const Gaps g = find_gaps(x, rate, s.from + size_t(rate) / 20, s.to - size_t(rate) / 20);
    std::printf("key %+d: %d gaps, %.0f ms in all, longest %.0f ms %s\n", keys[i], g.count, g.total_ms,
                g.longest_ms, g.at.c_str());
    int excused = 0;
    double longest = 0;
    for (const auto& [at, n] : g.where) {
      const int64_t t = ended - int64_t(x.size() - at) * 1000000 / rate;
      if (watch.excuses(t - 100000, t + int64_t(n) * 1000000 / rate + 100000))
        ++excused;
      else
        longest = std::max(longest, double(n) * 1000 / rate);
    }
    if (excused)
      std::printf("key %+d: %d gaps excused, the process stood still %zu times\n", keys[i], excused,
                  watch.count());
    if (keys[i] == 0)
      EXPECT_EQ(g.count - excused, 0) << "key 0, gaps at " << g.at;
    else
      EXPECT_LE(longest, 10) << "key " << keys[i] << ", gaps at " << g.at;
  }
}
