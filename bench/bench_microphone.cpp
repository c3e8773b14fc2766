// The singers' microphone, 48 kHz stereo.
// BM_VoiceChainCpu: the voice's own work alone: gate, level, echo (the
//   convolver's threads included), mixed into a song's buffer and limited,
//   in the capture's 240-frame blocks, each at its time (run faster, the
//   convolver's late partitions would be left out and its cost with them);
//   CPU as a percentage of one core.
// BM_VoicePathCpu: the whole path on an output with an exact clock taking
//   240-frame blocks, the capture from SDL's disk driver (a pipe fed with
//   clicks): the process's CPU with the voice on, less the same time with it
//   off; the program's own delay from a block's capture to its output; what
//   SDL granted.
// BM_VoiceSoak: a playback on SDL's disk driver with the microphone on and a
//   song changing every VOXARIA_SOAK_SONG_S seconds (120), for
//   VOXARIA_SOAK_S seconds (120; the full soak is 1800): the delay minute by
//   minute and the resident memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/mic_input.h"
#include "playback/playback.h"
#include "playback/voice.h"

namespace {

constexpr unsigned RATE = 48000;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double rss_mb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Singing, roughly: a vowel-like tone that comes and goes, with breath noise.
void voice_signal(float* out, size_t frames, int64_t at, uint32_t& seed) {
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(at + int64_t(i)) / RATE;
    const double on = std::fmod(t, 2.0) < 1.4 ? 1.0 : 0.0;
    seed = seed * 1664525u + 1013904223u;
    const float n = (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.002f;
    const float v =
        float(on * (0.2 * std::sin(2 * M_PI * 220 * t) + 0.08 * std::sin(2 * M_PI * 660 * t))) + n;
    out[i * 2] = v;
    out[i * 2 + 1] = v;
  }
}

void pause_for(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// A pipe that SDL's disk driver reads as the microphone, fed with a click
// every half second for as long as it lives.
struct ClickPipe {
  QTemporaryDir dir;
  QString path = dir.filePath("mic.fifo");
  std::atomic<bool> stop{false}, done{false};
  int fd = -1;
  std::thread writer;

  ClickPipe() {
    mkfifo(path.toUtf8().constData(), 0600);
    fd = ::open(path.toUtf8().constData(), O_RDWR);
    writer = std::thread([this] {
      std::vector<float> block(size_t(RATE / 2) * 2, 0.0f);
      for (size_t i = 0; i < 240; ++i)
        block[i * 2] = block[i * 2 + 1] =
            float(0.5 * std::sin(M_PI * double(i) / 240) * std::sin(2 * M_PI * 1000 * double(i) / RATE));
      // In small writes, so that it sees `stop` soon once the reader goes.
      constexpr size_t PIECE = 960;  // floats; the half second holds 50 of them
      for (size_t at = 0; !stop; at = (at + PIECE) % block.size()) {
        if (::write(fd, block.data() + at, PIECE * sizeof(float)) <= 0) break;
      }
      done = true;
    });
    qputenv("SDL_DISKAUDIOFILEIN", path.toUtf8());
  }
  ~ClickPipe() {
    stop = true;
    // Unblock the writer: read what it is stuck on.
    std::vector<char> sink(1 << 16);
    const int r = ::open(path.toUtf8().constData(), O_RDONLY | O_NONBLOCK);
    while (!done && r >= 0) {
      if (::read(r, sink.data(), sink.size()) <= 0) usleep(1000);
    }
    writer.join();
    if (r >= 0) ::close(r);
    ::close(fd);
    qunsetenv("SDL_DISKAUDIOFILEIN");
  }
  ClickPipe(const ClickPipe&) = delete;
  ClickPipe& operator=(const ClickPipe&) = delete;
};

void BM_VoiceChainCpu(benchmark::State& state) {
  constexpr size_t BLOCK = MicInput::BLOCK_FRAMES;
  constexpr int SECONDS = 20;
  std::vector<float> in(BLOCK * 2), mix(BLOCK * 2);
  uint32_t seed = 1;
  for (auto _ : state) {
    VoiceChain voice(RATE);
    Limiter limiter(RATE);
    voice.set_level(0.5f);
    voice.set_echo(0.3f);
    const double c0 = cpu_seconds();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int64_t start_ns = int64_t(start.tv_sec) * 1000000000 + start.tv_nsec;
    for (int64_t at = 0; at < int64_t(SECONDS) * RATE; at += BLOCK) {
      const int64_t due = start_ns + at * 1000000000 / RATE;
      const timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      voice_signal(in.data(), BLOCK, at, seed);
      for (size_t i = 0; i < BLOCK; ++i)
        mix[i * 2] = mix[i * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 440 * double(at + int64_t(i)) / RATE));
      voice.process(in.data(), mix.data(), BLOCK);
      limiter.process(mix.data(), BLOCK);
      benchmark::DoNotOptimize(mix.data());
    }
    state.counters["cpu_pct"] = (cpu_seconds() - c0) / SECONDS * 100;
  }
}
BENCHMARK(BM_VoiceChainCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_VoicePathCpu(benchmark::State& state) {
  const int seconds = int(state.range(0));
  qputenv("SDL_AUDIODRIVER", "disk");
  for (auto _ : state) {
    ClickPipe pipe;
    auto path = AudioPath::create_clocked(0, AudioPath::VOICE_DEVICE_FRAMES);
    pause_for(1000);
    const double off0 = cpu_seconds();
    pause_for(seconds * 1000);
    const double off = cpu_seconds() - off0;
    std::string error;
    auto mic = MicInput::open(MicInput::devices().at(0), RATE, &error);
    if (!mic) {
      state.SkipWithError(error.c_str());
      return;
    }
    const unsigned granted = mic->block_frames();
    auto voice = std::make_unique<VoiceChain>(RATE);
    voice->set_level(0.5f);
    voice->set_echo(0.3f);
    path->start_voice(std::move(mic), std::move(voice));
    pause_for(1000);
    const AudioPath::VoiceStats s0 = path->voice_stats();
    const double on0 = cpu_seconds();
    pause_for(seconds * 1000);
    const double on = cpu_seconds() - on0;
    const AudioPath::VoiceStats s = path->voice_stats();
    const double frames_per_us = RATE / 1e6;
    state.counters["cpu_off_pct"] = off / seconds * 100;
    state.counters["cpu_on_pct"] = on / seconds * 100;
    state.counters["voice_cpu_pct"] = (on - off) / seconds * 100;
    state.counters["delay_mean_frames"] = double(s.delay_sum_us - s0.delay_sum_us) /
                                          double(std::max<int64_t>(1, s.delay_count - s0.delay_count)) *
                                          frames_per_us;
    state.counters["delay_max_frames"] = double(s.delay_max_us) * frames_per_us;
    state.counters["capture_block"] = granted;
    state.counters["output_block"] = path->device_frames();
    state.counters["skipped"] = double(s.skipped - s0.skipped);
    state.counters["padded"] = double(s.padded - s0.padded);
    path->stop_voice();
  }
  qunsetenv("SDL_AUDIODRIVER");
}
BENCHMARK(BM_VoicePathCpu)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

QString tone_clip(const QTemporaryDir& dir, double hz, int seconds) {
  QString path = dir.filePath(QStringLiteral("song_%1.wav").arg(hz));
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-v", "error", "-y", "-f", "lavfi", "-i",
           QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(hz).arg(seconds), "-ac", "2",
           path});
  p.waitForFinished(120000);
  return path;
}

void BM_VoiceSoak(benchmark::State& state) {
  const int total_s = qEnvironmentVariableIntValue("VOXARIA_SOAK_S") > 0
                          ? qEnvironmentVariableIntValue("VOXARIA_SOAK_S")
                          : 120;
  const int song_s = qEnvironmentVariableIntValue("VOXARIA_SOAK_SONG_S") > 0
                         ? qEnvironmentVariableIntValue("VOXARIA_SOAK_SONG_S")
                         : 120;
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString songs[2] = {tone_clip(dir, 440, song_s + 10), tone_clip(dir, 330, song_s + 10)};
    ClickPipe pipe;
    AudioSettings audio;
    Playback pb(audio, {"--no-video"});
    audio.mic_input.set(QString::fromStdString(MicInput::devices().at(0)));
    audio.mic_on.set(true);
    if (!pb.audio_path() || !pb.audio_path()->voice_on()) {
      state.SkipWithError("no microphone");
      return;
    }
    AudioPath& path = *pb.audio_path();
    double rss_first = 0;
    AudioPath::VoiceStats last = path.voice_stats();
    std::printf("minute  delay_mean_frames  delay_max_frames  skipped  padded  rss_mb  underruns\n");
    for (int s = 0; s < total_s; ++s) {
      if (s % song_s == 0) {
        pb.load(songs[(s / song_s) % 2]);
        pb.start();
      }
      pause_for(1000);
      if ((s + 1) % 60 == 0 || s + 1 == total_s) {
        const AudioPath::VoiceStats now = path.voice_stats();
        const double mean = double(now.delay_sum_us - last.delay_sum_us) /
                            double(std::max<int64_t>(1, now.delay_count - last.delay_count)) * RATE / 1e6;
        const double rss = rss_mb();
        if (rss_first == 0) rss_first = rss;
        std::printf("%6d  %17.0f  %16.0f  %7llu  %6llu  %6.1f  %9d\n", (s + 1) / 60, mean,
                    double(now.delay_max_us) * RATE / 1e6, (unsigned long long)(now.skipped - last.skipped),
                    (unsigned long long)(now.padded - last.padded), rss, path.underruns());
        std::fflush(stdout);
        last = now;
        state.counters["rss_first_mb"] = rss_first;
        state.counters["rss_last_mb"] = rss;
        state.counters["delay_last_minute_frames"] = mean;
      }
    }
    state.counters["seconds"] = total_s;
    audio.mic_on.set(false);
  }
  qunsetenv("SDL_DISKAUDIOFILE");
  qunsetenv("SDL_AUDIODRIVER");
}
BENCHMARK(BM_VoiceSoak)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
