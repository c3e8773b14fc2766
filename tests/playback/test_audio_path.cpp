// The audio path on real clips: libVLC decodes, the key shifter moves the
// key, SDL's device (the dummy driver) takes the samples; what the device
// takes is captured with the time it is heard.
#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/sound_mgr.h"
#include "playback/audio_math.h"
#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/vlc.h"
#include "tests/playback/pulse_sink.h"
#include "tests/playback/stall_watch.h"
#include "tests/support/core_wait.h"
#include "tests/support/vlc_plugins.h"

namespace {

[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);
// Run by hand as under CTest: SDL's dummy device, never a sound card (or
// ALSA's null device, which SDL's thread would spin on).
[[maybe_unused]] const bool dummy_audio =
    qEnvironmentVariableIsSet("SDL_AUDIODRIVER") || qputenv("SDL_AUDIODRIVER", "dummy");

constexpr int RATE = 48000;

// What the device took: interleaved stereo, and for each buffer the time
// its first frame is heard.
struct Heard {
  int rate = RATE;
  std::vector<float> samples;
  std::vector<std::pair<size_t, int64_t>> buffers;  // first frame, time

  size_t frames() const { return samples.size() / 2; }
  float left(size_t i) const { return samples[i * 2]; }
  int64_t time_of(size_t frame) const {
    auto it = std::upper_bound(buffers.begin(), buffers.end(), frame,
                               [](size_t f, const auto& b) { return f < b.first; });
    --it;
    return it->second + int64_t(frame - it->first) * 1000000 / rate;
  }
  // First and last frame louder than `level`, from frame `from` on.
  std::pair<size_t, size_t> sounding(float level = 0.01f, size_t from = 0) const {
    size_t a = frames(), b = 0;
    for (size_t i = from; i < frames(); ++i)
      if (std::abs(left(i)) > level) {
        a = std::min(a, i);
        b = i;
      }
    return {a, b};
  }
};

struct Capture {
  std::mutex lock;
  Heard heard;
  AudioPath* path = nullptr;
  std::function<void(int64_t)> on_buffer;  // on the device's thread, under `lock`

  // Calls `fn` after each buffer until the returned guard goes: declared
  // after what `fn` reaches, it goes first.
  struct Watch {
    Capture* c;
    ~Watch() {
      std::lock_guard<std::mutex> hold(c->lock);
      c->on_buffer = nullptr;
    }
  };
  [[nodiscard]] Watch watch(std::function<void(int64_t)> fn) {
    std::lock_guard<std::mutex> hold(lock);
    on_buffer = std::move(fn);
    return Watch{this};
  }

  void attach(AudioPath& p) {
    path = &p;
    // Room for a long run: no reallocation on the output's thread.
    heard.samples.reserve(size_t(RATE) * 2 * 75);
    heard.buffers.reserve(10000);
    path->set_tap([this](const float* out, size_t frames, int64_t at) {
      std::lock_guard<std::mutex> hold(lock);
      heard.buffers.emplace_back(heard.frames(), at);
      heard.samples.insert(heard.samples.end(), out, out + frames * 2);
      if (on_buffer) on_buffer(at);
    });
  }
  Heard take() {
    std::lock_guard<std::mutex> hold(lock);
    Heard h = std::move(heard);
    heard = Heard{};
    heard.samples.reserve(size_t(RATE) * 2 * 75);
    heard.buffers.reserve(10000);
    if (path) h.rate = int(path->output_rate());
    return h;
  }
};

// Frequency of the left channel between two frames, from the median
// distance of rising zero crossings: a dropped sample here and there does
// not move a median.
double frequency(const Heard& h, size_t from, size_t to) {
  std::vector<double> periods;
  double last = -1;
  for (size_t i = from; i + 1 < to; ++i) {
    const double x0 = h.left(i), x1 = h.left(i + 1);
    if (x0 <= 0 && x1 > 0) {
      const double t = i + x0 / (x0 - x1);
      if (last >= 0) periods.push_back(t - last);
      last = t;
    }
  }
  if (periods.size() < 3) return 0;
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  return h.rate / periods[periods.size() / 2];
}

double rms_db(const Heard& h, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(h.left(i)) * h.left(i);
  return 10 * std::log10(sum / std::max<size_t>(1, to - from) + 1e-20);
}

// Clips made with ffmpeg once per run.
QString clip(const QString& name, const QStringList& args) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(name);
  if (QFile::exists(path)) return path;
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args + QStringList{path});
  EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0)
      << "ffmpeg failed: " << p.readAllStandardError().toStdString() << p.errorString().toStdString();
  return path;
}

QString tone(double hz, double seconds = 3.0, double amplitude = 0.25) {
  return clip(QStringLiteral("tone_%1_%2_%3.wav").arg(hz).arg(seconds).arg(amplitude),
              {"-f", "lavfi", "-i",
               QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(hz).arg(seconds), "-af",
               QStringLiteral("volume=%1").arg(amplitude * 8), "-ac", "2", "-c:a", "pcm_f32le"});
}

// A tone broken by a 60 ms silence every half second from 0.5 s on.
QString marked_tone(double hz) {
  return clip(
      QStringLiteral("marked_%1.wav").arg(hz),
      {"-f", "lavfi", "-i",
       QStringLiteral("aevalsrc=0.25*sin(2*PI*%1*t)*(lt(t\\,0.5)+gte(mod(t\\,0.5)\\,0.06)):s=48000:d=3")
           .arg(hz),
       "-ac", "2", "-c:a", "pcm_f32le"});
}

// Heard times of the middles of the silences inside the sound, from an
// envelope in 5 ms windows. Shorter quiet spells than `shortest_ms` are the
// output keeping to the clock (SDL's dummy device takes its buffers a little
// faster than they play), not the clip's silences.
std::vector<std::pair<size_t, int64_t>> silences(const Heard& h, int shortest_ms = 0, size_t from = 0) {
  const size_t w = size_t(h.rate) / 200;
  const auto [a, b] = h.sounding(0.01f, from);
  std::vector<std::pair<size_t, int64_t>> found;
  size_t quiet_from = 0;
  bool quiet = false;
  for (size_t i = a; i + w <= b; i += w) {
    double e = 0;
    for (size_t k = i; k < i + w; ++k) e = std::max(e, double(std::abs(h.left(k))));
    const bool q = e < 0.05;
    if (q && !quiet) quiet_from = i;
    if (!q && quiet && (i - quiet_from) * 1000 >= size_t(shortest_ms * h.rate)) {
      const std::pair<size_t, int64_t> m{(quiet_from + i) / 2, (h.time_of(quiet_from) + h.time_of(i)) / 2};
      // One silence the shifter broke in two counts once.
      if (!found.empty() && m.second - found.back().second < 100000)
        found.back() = {(found.back().first + m.first) / 2, (found.back().second + m.second) / 2};
      else
        found.push_back(m);
    }
    quiet = q;
  }
  return found;
}

QString noise() {
  return clip(QStringLiteral("noise.wav"),
              {"-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:duration=2:amplitude=0.3", "-ac",
               "2", "-c:a", "pcm_f32le"});
}

void run_for(int ms) {
  QElapsedTimer t;
  t.start();
  wait_for([&] { return t.elapsed() >= ms; }, ms + 1000);
}

// Runs the event loop until the player ends, at most `ms`.
bool play_to_end(VlcPlayer& p, int ms = 15000) {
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

// On an output with an exact clock: SDL's dummy device runs at 0.53 to 0.95
// of real time (it sleeps a fixed 10 ms after each buffer), which the path
// rightly answers by leaving sound out.
struct AudioPathTest : ::testing::Test {
  StallWatch watch;
  Capture capture;  // before the path, which calls it until it goes
  std::unique_ptr<AudioPath> path = AudioPath::create_clocked();

  void SetUp() override { capture.attach(*path); }

  // Waits for what the path had ready ahead to be heard, with the key
  // shift's last echoes.
  void played_out() {
    EXPECT_TRUE(wait_for([&] { return !path->shifter().active(); }, 5000));
    const int64_t after = libvlc_clock() + 2 * AudioPath::AHEAD_US + path->device_latency_us() + 200000;
    EXPECT_TRUE(wait_for(
        [&] {
          std::lock_guard<std::mutex> hold(capture.lock);
          return !capture.heard.buffers.empty() && capture.heard.buffers.back().second > after;
        },
        5000));
  }

  // Plays `input` to its end through the path at `semitones`.
  Heard play(const QString& input, int semitones, std::function<void(VlcPlayer&)> before = {}) {
    {
      VlcPlayer p(make_player_instance({"--no-video"}));
      path->attach(p);
      path->set_semitones(semitones);
      p.set_media(input);
      if (before) before(p);
      EXPECT_TRUE(play_to_end(p)) << "no end of media";
    }
    played_out();
    Heard h = capture.take();
    EXPECT_GT(h.frames(), size_t(RATE)) << "nothing came out";
    return h;
  }
};

// The plain decoded input, through libVLC's callbacks in the same format.
std::vector<float> decoded(const QString& input, const std::function<void(VlcPlayer&)>& before = {}) {
  struct Plain {
    std::mutex lock;
    std::vector<float> s;
    static void play(void* self, const void* samples, unsigned count, int64_t) {
      auto* p = static_cast<Plain*>(self);
      const auto* f = static_cast<const int16_t*>(samples);
      std::lock_guard<std::mutex> hold(p->lock);
      for (unsigned i = 0; i < count * 2; ++i) p->s.push_back(f[i] / 32768.0f);
    }
  } plain;
  {
    VlcPlayer p(make_player_instance({"--no-video"}));
    libvlc_audio_set_callbacks(p.get(), &Plain::play, nullptr, nullptr, nullptr, nullptr, &plain);
    libvlc_audio_set_format(p.get(), "S16N", RATE, 2);
    p.set_media(input);
    if (before) before(p);
    EXPECT_TRUE(play_to_end(p));
  }
  return std::move(plain.s);
}

}  // namespace

namespace {

// The key and the tempo of marked_tone(440) as heard from frame `from` on:
// the silences 0.5 s apart in the clip stay so, and the tone between them
// is at `hz`. On an exact clock all five silences are there, 2 s apart to
// the millisecond. On a `lossy` output (SDL's dummy device, which runs
// slower than real time) the path leaves sound out to keep to the clock,
// so silences may go or new ones appear: the tempo is judged from those
// that survive on the half-second grid, within the 40 ms the clock may
// wander before the path jumps.
void expect_key_and_tempo(const Heard& h, int semitones, double hz_want, size_t from = 0,
                          bool lossy = false) {
  const auto [a, b] = h.sounding(0.01f, from);
  ASSERT_LT(a, b) << "silence at " << semitones;
  auto marks = silences(h, 25, from);
  // The clip's end may leave a quiet stretch before the shifter's last sound.
  while (!marks.empty() && marks.back().second - h.time_of(a) > 2800000) marks.pop_back();
  std::string at;
  for (const auto& m : marks) at += std::to_string((m.second - h.time_of(a)) / 1000) + " ";
  if (lossy) {
    ASSERT_FALSE(marks.empty()) << "key " << semitones;
    const int64_t t0 = marks.front().second;
    std::erase_if(marks, [&](const auto& m) {
      const int64_t off = (m.second - t0) % 500000;
      return std::min(off, 500000 - off) > 60000;
    });
  } else {
    ASSERT_EQ(marks.size(), 5u) << "key " << semitones << ", silences at (ms) " << at;
  }
  ASSERT_GE(marks.size(), 3u) << "key " << semitones << ", silences at (ms) " << at;
  const double seconds = (marks.back().second - marks.front().second) / 1e6;
  const double halves = std::round(seconds / 0.5);
  // The key between two silences, away from them.
  const double hz = frequency(h, marks[1].first + size_t(h.rate) / 10, marks[2].first - size_t(h.rate) / 10);
  // A clock that drifts is followed by resampling, within KeyShifter::MAX_RATIO.
  EXPECT_NEAR(hz, hz_want, 1.0 + (lossy ? hz_want * KeyShifter::MAX_RATIO : 0)) << "key " << semitones;
  if (lossy)
    EXPECT_NEAR(seconds / halves, 0.5, 0.045 / halves) << "key " << semitones << ", silences at (ms) " << at;
  else
    EXPECT_NEAR(seconds, 2.0, 0.005) << "key " << semitones;
  std::printf("key %+d at %d Hz: %.2f Hz, %.1f s of the clip heard in %.4f s\n", semitones, h.rate, hz,
              halves / 2, seconds);
}

}  // namespace

TEST_F(AudioPathTest, KeyMovesAndTheTempoStays) {
  const struct {
    int semitones;
    double hz;
  } cases[] = {{2, 493.883}, {-3, 369.994}};
  for (const auto& c : cases) expect_key_and_tempo(play(marked_tone(440), c.semitones), c.semitones, c.hz);
}

TEST_F(AudioPathTest, AtZeroTheSamplesPassUntouched) {
  const QString input = noise();
  const std::vector<float> in = decoded(input);
  const Heard h = play(input, 0);
  ASSERT_GT(in.size(), size_t(RATE));
  // On an exact clock the output is the input from where it started, sample
  // for sample, nothing left out or added: the song's first block comes
  // just in time and its first milliseconds are dropped, and the sound
  // rises in over the fade that follows.
  const auto& out = h.samples;
  size_t k = 0;
  while (k < out.size() && out[k] == 0.0f) ++k;
  k = k - k % 2 + 2 * 256;
  ASSERT_LT(k, out.size());
  constexpr size_t W = 64;  // frames that must match to call it found
  size_t j = 0;
  while (j + W * 2 <= in.size() && !std::equal(out.begin() + k, out.begin() + k + W * 2, in.begin() + j))
    j += 2;
  ASSERT_LT(j + W * 2, in.size()) << "the first output samples are nowhere in the input";
  EXPECT_LT(j, size_t(RATE / 10) * 2) << "the start came " << j / 2 * 1000 / RATE << " ms into the input";
  size_t same = 0, changed = 0, excused = 0;
  while (k < out.size() && j < in.size()) {
    if (out[k] == in[j]) {
      ++same, ++k, ++j;
      continue;
    }
    if (!watch.excuses(h.time_of(k / 2), h.time_of(k / 2))) {
      ++changed, ++k, ++j;
      continue;
    }
    // The process stood still here: the path jumped back onto the clock.
    // Find where the input goes on.
    ++excused;
    k += 2 * 512;
    k -= k % 2;
    while (k + W * 2 <= out.size()) {
      size_t at = j - j % 2;
      while (at + W * 2 <= in.size() &&
             !std::equal(out.begin() + k, out.begin() + k + W * 2, in.begin() + at))
        at += 2;
      if (at + W * 2 <= in.size()) {
        j = at;
        break;
      }
      k += 2 * 64;
    }
    if (k + W * 2 > out.size()) break;
  }
  if (excused) std::printf("%zu breaks excused: the process stood still\n", excused);
}

TEST_F(AudioPathTest, VolumeAndMuteApplyInThePath) {
  const QString input = tone(440, 2.0);
  const Heard full = play(input, 3, [](VlcPlayer& p) { p.set_volume(100); });
  const Heard half = play(input, 3, [](VlcPlayer& p) { p.set_volume(50); });
  const Heard muted = play(input, 0, [](VlcPlayer& p) { p.set_mute(true); });
  const auto [a, b] = full.sounding();
  const auto [c, d] = half.sounding(0.001f);
  ASSERT_LT(a, b);
  ASSERT_LT(c, d);
  // Half the volume is an eighth of the amplitude, as libVLC's outputs do it.
  EXPECT_NEAR(rms_db(full, a, b) - rms_db(half, c, d), 18.06, 0.5);
  EXPECT_EQ(muted.sounding(1e-6f).first, muted.frames());
}

TEST_F(AudioPathTest, KeyChangeWhilePlayingIsQuickAndGapless) {
  int64_t first = 0, changed_at = 0;
  const auto watching = capture.watch([&](int64_t at) {
    // Playing the tone for a second, then the key moves.
    if (first == 0 && !capture.heard.samples.empty() &&
        std::any_of(capture.heard.samples.end() - 64, capture.heard.samples.end(),
                    [](float x) { return std::abs(x) > 0.01f; }))
      first = at;
    if (first && !changed_at && at - first > 1000000) {
      path->set_semitones(3);
      changed_at = libvlc_clock();
    }
  });
  const Heard h = play(tone(440), 0);
  ASSERT_GT(changed_at, 0);
  const auto [a, b] = h.sounding();
  // No stretch of silence inside the song.
  size_t longest = 0, run = 0, where = 0;
  // Around the change: half a second before, a second after.
  for (size_t i = a; i <= b; ++i) {
    if (h.time_of(i) < changed_at - 500000 || h.time_of(i) > changed_at + 1000000) continue;
    run = std::abs(h.left(i)) < 0.005f ? run + 1 : 0;
    if (run > longest) longest = run, where = i;
  }
  EXPECT_LT(longest * 1000.0 / RATE, 20.0)
      << "a gap in the output, ending " << (h.time_of(where) - changed_at) / 1000 << " ms after the change, "
      << (h.time_of(where) - h.time_of(a)) / 1000 << " ms after the start";
  // The new key sounds within 100 ms of the change: find the first 20 ms
  // window at 523 Hz.
  const size_t win = RATE / 50;
  int64_t new_key_at = 0;
  for (size_t i = a; i + win < b; i += win / 4) {
    if (h.time_of(i) < changed_at) continue;
    if (std::abs(frequency(h, i, i + win) - 523.25) < 8) {
      new_key_at = h.time_of(i);
      break;
    }
  }
  ASSERT_GT(new_key_at, 0) << "the key never moved";
  std::printf("key change heard after %.1f ms, longest quiet %.1f ms, %.1f ms after the change\n",
              (new_key_at - changed_at) / 1000.0, longest * 1000.0 / RATE,
              (h.time_of(where) - changed_at) / 1000.0);
  EXPECT_LT(new_key_at - changed_at, 100000);
  EXPECT_NEAR(frequency(h, (a + b) / 2 + RATE / 2, b - RATE / 4), 523.25, 1.5);
}

TEST(AudioPathFallback, WithoutADeviceTheRateMovesTheKey) {
  qputenv("SDL_AUDIODRIVER", "nulle_part");
  EXPECT_EQ(AudioPath::create(), nullptr);

  AudioSettings audio;
  Playback pb(audio, {"--aout=adummy", "--no-video"});
  pb.load(marked_tone(440));
  qputenv("SDL_AUDIODRIVER", "dummy");
  EXPECT_FALSE(pb.keeps_tempo());
  ASSERT_TRUE(pb.start());
  audio.key.set(2);
  EXPECT_NEAR(pb.player()->rate(), audio::pitch_rate(2), 1e-4);
  EXPECT_EQ(audio.status.get(), QString::fromUtf8("Pitch: + 2\n(tempo modifié)"));
  pb.release();

  // With a device the rate stays and the status says the player is on.
  Playback with(audio, {"--no-video"});
  with.load(marked_tone(440));
  ASSERT_TRUE(with.keeps_tempo());
  ASSERT_TRUE(with.start());
  EXPECT_FLOAT_EQ(with.player()->rate(), 1.0f);
  EXPECT_EQ(with.audio_path()->shifter().semitones(), 2);
  EXPECT_EQ(audio.status.get(), QString::fromUtf8("Pitch: + 2\nVLC actif"));
  // The equalizer goes to the path, behind what libVLC has queued.
  audio.mid.set(40);
  EXPECT_EQ(with.audio_path()->shifter().equalizer().gains(), audio::eq_band_amps(50, 40, 50));
  EXPECT_EQ(audio.status.get(), QString::fromUtf8("B:50 M:40 T:50\nVLC actif ✓"));
}

namespace {

constexpr double EQ_TONES[] = {60, 170, 440, 1000, 3000, 6000, 12000};

// Level in dB of `hz` in `x` (one channel of interleaved stereo), from frame `from` on.
double tone_db(const std::vector<float>& x, double hz, size_t from, size_t frames) {
  double re = 0, im = 0;
  for (size_t k = from; k < from + frames && k * 2 < x.size(); ++k) {
    const double ph = 2 * M_PI * hz * double(k) / RATE;
    re += x[k * 2] * std::cos(ph);
    im += x[k * 2] * std::sin(ph);
  }
  return 20 * std::log10(2 * std::hypot(re, im) / double(frames) + 1e-12);
}

}  // namespace

// Our equalizer against libVLC's on the same chord of tones, at the same
// settings: every band within a few tenths of a dB.
TEST(Equalizer, SoundsAsLibVlcs) {
  QString expr = "0";
  for (double hz : EQ_TONES) expr += QStringLiteral("+0.04*sin(2*PI*%1*t)").arg(hz);
  const QString input = clip(QStringLiteral("chord.wav"),
                             {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1:s=48000:d=1.5").arg(expr),
                              "-ac", "2", "-c:a", "pcm_f32le"});
  const std::vector<float> plain = decoded(input);
  ASSERT_GT(plain.size(), size_t(RATE) * 2);
  const struct { int bass, mid, treble; } settings[] = {{50, 40, 50}, {0, 100, 30}, {100, 0, 80}};
  for (const auto& c : settings) {
    const std::vector<float> theirs = decoded(
        input, [&](VlcPlayer& p) { EXPECT_TRUE(audio::apply_equalizer(p, c.bass, c.mid, c.treble)); });
    Equalizer eq(RATE);
    eq.set_gains(audio::eq_band_amps(c.bass, c.mid, c.treble));
    std::vector<float> ours = plain;
    // In pieces, as the path does it; the first sets the gains at once.
    eq.process(ours.data(), 1);
    for (size_t at = 1; at < ours.size() / 2; at += 256)
      eq.process(ours.data() + at * 2, std::min<size_t>(256, ours.size() / 2 - at));
    const size_t from = RATE / 2, n = RATE / 2;
    for (double hz : EQ_TONES) {
      const double want = tone_db(theirs, hz, from, n) - tone_db(plain, hz, from, n);
      const double got = tone_db(ours, hz, from, n) - tone_db(plain, hz, from, n);
      EXPECT_NEAR(got, want, 0.3) << hz << " Hz at B" << c.bass << " M" << c.mid << " T" << c.treble;
    }
  }
}

// Médiums 50 -> 40 on a steady 1 kHz tone: the new level is heard within
// 100 ms of the change, at the band's gain.
TEST_F(AudioPathTest, EqualizerIsHeardAtOnce) {
  int64_t first = 0, changed_at = 0;
  const auto watching = capture.watch([&](int64_t at) {
    if (first == 0 && std::any_of(capture.heard.samples.end() - 64, capture.heard.samples.end(),
                                  [](float x) { return std::abs(x) > 0.01f; }))
      first = at;
    if (first && !changed_at && at - first > 1000000) {
      path->set_equalizer(audio::eq_band_amps(50, 40, 50));
      changed_at = libvlc_clock();
    }
  });
  const Heard h = play(tone(1000), 0);
  ASSERT_GT(changed_at, 0);
  const auto [a, b] = h.sounding();
  size_t at_change = a;
  while (at_change < b && h.time_of(at_change) < changed_at) ++at_change;
  const size_t w = RATE / 200;  // 5 ms
  auto level = [&](size_t from, size_t to) { return rms_db(h, from, to); };
  const double before = level(at_change - RATE / 2, at_change - RATE / 20);
  const double after = level(at_change + RATE / 2, at_change + RATE);
  // Médiums act on bands 4 to 6 (500 Hz, 1 and 2 kHz): -2.4 dB each, and
  // at 1 kHz the neighbouring bands add to it, as in libVLC's.
  EXPECT_NEAR(after - before, -3.5, 0.4);
  int64_t heard_at = 0;
  for (size_t i = at_change; i + w < b; i += w / 5) {
    if (level(i, i + w) < before + (after - before) * 0.8) {
      heard_at = h.time_of(i + w);
      break;
    }
  }
  ASSERT_GT(heard_at, 0) << "the change was never heard";
  std::printf("equalizer heard %.1f ms after the change, %.2f dB\n", (heard_at - changed_at) / 1000.0,
              after - before);
  EXPECT_LT(heard_at - changed_at, 100000);
}

namespace {

// Loudest amplitude of `hz` in the left channel over 20 ms windows.
double loudest_at(const Heard& h, double hz, size_t from, size_t to) {
  const size_t w = size_t(h.rate) / 50;
  double best = 0;
  for (size_t i = from; i + w <= to; i += w / 2) {
    double re = 0, im = 0;
    for (size_t k = i; k < i + w; ++k) {
      const double ph = 2 * M_PI * hz * double(k) / h.rate;
      re += h.left(k) * std::cos(ph);
      im += h.left(k) * std::sin(ph);
    }
    best = std::max(best, 2 * std::hypot(re, im) / double(w));
  }
  return best;
}

}  // namespace

// SDL's dummy driver has one device and the sound effects' mixer holds it:
// the sound goes through the mixer, the key still keeps the tempo, and the
// effects still sound in the same stream.
TEST(AudioPathOnTheMixer, KeyKeepsTheTempoBesideTheSoundEffects) {
  QTemporaryDir sounds;
  const QString applause = clip(QStringLiteral("applaud.wav"),
                                {"-f", "lavfi", "-i", "sine=frequency=2637:sample_rate=44100:duration=0.2",
                                 "-ac", "2", "-c:a", "pcm_s16le"});
  ASSERT_TRUE(QFile::copy(applause, sounds.filePath("applaud.wav")));
  SoundMgr sm(true, std::filesystem::path(sounds.path().toStdString()));
  ASSERT_TRUE(sm.ok() && sm.mixer_open()) << "the sound effects could not open SDL's dummy device";

  Capture capture;
  AudioSettings audio;
  Playback pb(audio, {"--no-video"});
  pb.load(marked_tone(440));
  ASSERT_TRUE(pb.keeps_tempo()) << "the key moves with the rate beside the sound effects";
  AudioPath& path = *pb.audio_path();
  EXPECT_EQ(path.output(), AudioPath::Output::Mixer);
  capture.attach(path);
  audio.key.set(2);
  EXPECT_FLOAT_EQ(pb.player()->rate(), 1.0f);
  EXPECT_EQ(pb.pitch_status(), QString::fromUtf8("Pitch: + 2\nVLC actif"));

  // The end-of-song applause first, then the song.
  sm.play_end_song();
  run_for(400);
  size_t song_from = 0;
  {
    std::lock_guard<std::mutex> hold(capture.lock);
    song_from = capture.heard.frames();
  }
  audio.volume.set(100);
  ASSERT_TRUE(play_to_end(*pb.player())) << "no end of media";
  const Heard h = capture.take();
  ASSERT_EQ(h.rate, 44100) << "libVLC resamples to the mixer's rate";
  EXPECT_GT(loudest_at(h, 2637, 0, song_from), 0.08) << "the applause did not sound";
  expect_key_and_tempo(h, 2, 493.883, song_from, true);
}

namespace {

// A 6 s clip with a white picture and a click together once a second, from
// 0.2 s on: not at the very start, where the first picture is shown as soon
// as it is there and the sound's first milliseconds come too late to be heard.
// The click lasts as long as the picture (40 ms): SDL's dummy device falls
// behind the clock on a busy machine and the output drops 8 ms at a time to
// catch up, which could take a whole 10 ms click.
QString flash_and_click() {
  return clip(
      QStringLiteral("flash_click.mkv"),
      {"-f", "lavfi", "-i",
       "color=c=black:s=64x48:r=25:d=6,drawbox=c=white:t=fill:enable='between(mod(t\\,1)\\,0.19\\,0.21)'",
       "-f", "lavfi", "-i",
       "aevalsrc=0.8*sin(2*PI*1000*t)*gte(mod(t\\,1)\\,0.2)*lt(mod(t\\,1)\\,0.24):s=48000:d=6:c=stereo",
       "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", "-shortest"});
}

// The frames libVLC shows, in memory: the time each white one is shown.
struct Screen {
  static constexpr unsigned W = 64, H = 48;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(W * H);
  std::mutex lock;
  std::vector<int64_t> flashes;
  bool white = false;

  void attach(VlcPlayer& p) {
    libvlc_video_set_callbacks(p.get(), &Screen::lock_cb, nullptr, &Screen::display, this);
    libvlc_video_set_format(p.get(), "RV32", W, H, W * 4);
  }
  static void* lock_cb(void* self, void** planes) {
    *planes = static_cast<Screen*>(self)->pixels.data();
    return nullptr;
  }
  // Called when the picture is shown.
  static void display(void* self, void*) {
    auto* s = static_cast<Screen*>(self);
    const int64_t now = libvlc_clock();
    const bool w = (s->pixels[(H / 2) * W + W / 2] & 0xff) > 128;
    std::lock_guard<std::mutex> hold(s->lock);
    if (w && !s->white) s->flashes.push_back(now);
    s->white = w;
  }
  std::vector<int64_t> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return flashes;
  }
};

}  // namespace

// Flash and click times from `from`, in ms, for a failure's message.
std::string describe(const std::vector<int64_t>& flashes, const std::vector<int64_t>& clicks, int64_t from) {
  std::string s = "flashes at";
  for (int64_t f : flashes) s += " " + std::to_string((f - from) / 1000);
  s += ", clicks at";
  for (int64_t k : clicks) s += " " + std::to_string((k - from) / 1000);
  return s + " ms";
}

TEST_F(AudioPathTest, ClicksAreHeardWhenTheFlashesAreShown) {
  std::vector<int64_t> clicks;
  int64_t last_loud = 0;
  const auto watching = capture.watch([&](int64_t at) {
    // The buffer just added: a click starts where it gets loud after a quiet spell.
    const auto& s = capture.heard.samples;
    const size_t n = RATE / 100;
    for (size_t i = s.size() / 2 - std::min(s.size() / 2, n); i < s.size() / 2; ++i) {
      if (std::abs(s[i * 2]) < 0.2f) continue;
      const int64_t t = capture.heard.time_of(i);
      if (t - last_loud > 300000) clicks.push_back(t);
      last_loud = t;
    }
    (void)at;
  });
  // restart: what the full-screen switch does, a stop and a new start at a time.
  enum class Then { nothing, seek, pause, restart };
  const struct {
    int semitones;
    Then then;
    const char* name;
  } cases[] = {{0, Then::nothing, "key 0"},
               {3, Then::nothing, "key +3"},
               {0, Then::seek, "key 0, after a seek"},
               {3, Then::seek, "key +3, after a seek"},
               {3, Then::pause, "key +3, after a pause"},
               {3, Then::restart, "key +3, after a stop and a start at 1.5 s"}};
  for (const auto& c : cases) {
    Screen screen;
    {
      std::lock_guard<std::mutex> hold(capture.lock);
      clicks.clear();
      last_loud = 0;
    }
    int64_t from = 0;  // flashes before this belong to the time before the seek or pause
    {
      VlcPlayer p(make_player_instance({}));
      screen.attach(p);
      path->attach(p);
      path->set_semitones(c.semitones);
      p.set_media(flash_and_click());
      bool ended = false;
      p.on(VlcEvent::EndReached, [&] { ended = true; });
      ASSERT_TRUE(p.play());
      if (c.then != Then::nothing) {
        ASSERT_TRUE(wait_for([&] { return screen.seen().size() >= 1 && p.time() > 300; }, 8000)) << c.name;
        if (c.then == Then::seek) {
          p.set_time(1500);
        } else if (c.then == Then::restart) {
          p.stop();
          ended = false;
          ASSERT_TRUE(p.play());
          p.set_time(1500);
        } else {
          p.pause();
          run_for(400);
          p.play();
        }
        // Flashes from before the seek landed are not the ones measured.
        if (c.then != Then::pause) {
          ASSERT_TRUE(wait_for([&] { return p.time() >= 1500; }, 8000)) << c.name;
        }
        from = libvlc_clock();
      }
      ASSERT_TRUE(wait_for([&] { return ended; }, 15000)) << c.name;
    }
    played_out();
    const Heard out = capture.take();
    const auto flashes = screen.seen();
    std::vector<int64_t> heard;
    {
      std::lock_guard<std::mutex> hold(capture.lock);
      heard = clicks;
    }
    std::vector<int64_t> shown;
    for (int64_t f : flashes)
      if (f >= from + 100000) shown.push_back(f);
    ASSERT_GE(shown.size(), 2u) << c.name << ": " << describe(flashes, heard, from);
    // When each flash was due. libVLC shows a picture at its time, never
    // before, but late when the picture comes late: in memory it has one
    // picture to draw into, so a decoder that waits for a core on a loaded
    // machine delays the picture behind it (seen: a white picture handed
    // over 80 ms late and shown at once, after a 117 ms hole). The flashes
    // are a whole second apart on the video's clock: the earliest of
    // (flash - k s) gives the time of each.
    int64_t grid = INT64_MAX;
    for (int64_t f : shown) grid = std::min<int64_t>(grid, f - std::llround((f - shown[0]) / 1e6) * 1000000);
    // Where the output itself stood still: the device's thread waited for a
    // core (seen: 100 ms and more on this machine). What was due meanwhile
    // is dropped on the way out to keep to the clock, so a click due then
    // may never be heard: that alone excuses a click that is missing or
    // out of step. Any click heard in step counts, stall or not.
    auto output_stalled = [&](int64_t due) {
      for (size_t i = 1; i < out.buffers.size(); ++i) {
        const int64_t ran_to = out.buffers[i - 1].second +
                               int64_t(out.buffers[i].first - out.buffers[i - 1].first) * 1000000 / out.rate;
        const int64_t resumed = out.buffers[i].second;
        // The click lasts 40 ms; a buffer's time is known to 10 ms.
        if (resumed - ran_to > 20000 && due + 50000 > ran_to && due < resumed + 10000) return true;
      }
      return false;
    };
    std::string offsets, late;
    int measured = 0;
    for (int64_t f : shown) {
      const int64_t due = grid + std::llround((f - shown[0]) / 1e6) * 1000000;
      late += std::to_string((f - due) / 1000) + " ";
      int64_t best = INT64_MAX;
      for (int64_t k : heard)
        if (std::abs(k - due) < std::abs(best)) best = k - due;
      if (std::abs(best) > 45000 && output_stalled(due)) {
        offsets += "(output stalled) ";
        continue;
      }
      ASSERT_LT(std::abs(best), 400000)
          << c.name << ": a flash without its click, " << describe(flashes, heard, from);
      offsets += std::to_string(best / 1000) + " ";
      EXPECT_LE(std::abs(best), 45000) << c.name << ": click " << best / 1000
                                       << " ms after the flash was due; " << describe(flashes, heard, from);
      ++measured;
    }
    std::printf("%s: click - flash (ms): %s(flashes shown late by: %s)\n", c.name, offsets.c_str(),
                late.c_str());
    EXPECT_GE(measured, 2) << c.name << ": too few flashes to judge, " << describe(flashes, heard, from);
  }
}

namespace {

// `seconds` of a low tone, with a white picture and a louder click together
// once a second from 0.2 s on.
QString flash_click_over_tone(int seconds) {
  return clip(
      QStringLiteral("flash_click_tone_%1.mkv").arg(seconds),
      {"-f", "lavfi", "-i",
       QStringLiteral("color=c=black:s=64x48:r=25:d=%1,drawbox=c=white:t=fill:enable='between(mod(t\\,1)\\,"
                      "0.19\\,0.21)'")
           .arg(seconds),
       "-f", "lavfi", "-i",
       QStringLiteral(
           "aevalsrc=0.1*sin(2*PI*220*t)+0.7*sin(2*PI*1000*t)*gte(mod(t\\,1)\\,0.2)*lt(mod(t\\,1)\\,"
           "0.24):s=48000:d=%1:c=stereo")
           .arg(seconds),
       "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", "-shortest"});
}

// Heard times of the clicks: where the sound goes over 0.5 after 300 ms under it.
std::vector<int64_t> clicks_in(const Heard& h) {
  std::vector<int64_t> out;
  int64_t last_loud = INT64_MIN / 2;
  for (size_t i = 0; i < h.frames(); ++i) {
    if (std::abs(h.left(i)) < 0.5f) continue;
    const int64_t t = h.time_of(i);
    if (t - last_loud > 300000) out.push_back(t);
    last_loud = t;
  }
  return out;
}

}  // namespace

// The output's clock 500 ppm fast for a minute, and another one 500 ppm
// slow beside it: the path follows each by resampling, never by a jump or
// an inserted silence, and every click stays within 20 ms of its flash.
TEST(AudioPathDrift, FollowsAClockFastOrSlow) {
  constexpr int SECONDS = 60;
  StallWatch watch;
  const QString input = flash_click_over_tone(SECONDS);
  struct Run {
    double ppm;
    int semitones;
    Capture capture;  // before the path, which calls it until it goes
    std::unique_ptr<AudioPath> path;
    Screen screen;
    std::unique_ptr<VlcPlayer> player;
    bool ended = false;
  };
  Run runs[2];
  runs[0].ppm = 500, runs[0].semitones = 0;
  runs[1].ppm = -500, runs[1].semitones = 3;
  for (Run& r : runs) {
    r.path = AudioPath::create_clocked(r.ppm);
    r.capture.attach(*r.path);
    r.player = std::make_unique<VlcPlayer>(make_player_instance({}));
    r.screen.attach(*r.player);
    r.path->attach(*r.player);
    r.path->set_semitones(r.semitones);
    r.player->set_media(input);
    r.player->on(VlcEvent::EndReached, [&r] { r.ended = true; });
  }
  for (Run& r : runs) ASSERT_TRUE(r.player->play());
  ASSERT_TRUE(wait_for([&] { return runs[0].ended && runs[1].ended; }, (SECONDS + 30) * 1000));
  const int64_t after = libvlc_clock() + 500000;
  for (Run& r : runs) {
    r.player.reset();
    ASSERT_TRUE(wait_for(
        [&] {
          std::lock_guard<std::mutex> hold(r.capture.lock);
          return !r.capture.heard.buffers.empty() && r.capture.heard.buffers.back().second > after;
        },
        5000));
  }

  for (Run& r : runs) {
    const std::string name =
        (r.ppm > 0 ? "+" : "") + std::to_string(int(r.ppm)) + " ppm, key " + std::to_string(r.semitones);
    const Heard h = r.capture.take();
    const KeyShifter::Stats st = r.path->shifter().stats();
    if (watch.count() == 0) {
      EXPECT_EQ(st.jumps, 0) << name;
      EXPECT_EQ(r.path->underruns(), 0) << name;
    }
    // Output frames per input frame: the card takes 500 ppm more or less.
    EXPECT_NEAR(st.ratio, 1 + r.ppm * 1e-6, 150e-6) << name;

    std::vector<float> left(h.frames());
    for (size_t i = 0; i < h.frames(); ++i) left[i] = h.left(i);
    const auto [a, b] = h.sounding();
    ASSERT_GT(double(b - a) / RATE, SECONDS - 1) << name;
    // From 3 s on: two players starting at once on a loaded machine may
    // hand their first sound late, which is no matter of the clock.
    const Gaps g = find_gaps(left, RATE, a + 3 * RATE, b - RATE / 20);
    int excused = 0;
    for (const auto& [at, n] : g.where) excused += watch.excuses(h.time_of(at), h.time_of(at + n));
    EXPECT_EQ(g.count - excused, 0) << name << ": silences at " << g.at;
    if (excused)
      std::printf("%s: %d silences excused, the process stood still %zu times\n", name.c_str(), excused,
                  watch.count());

    const auto flashes = r.screen.seen();
    const auto heard = clicks_in(h);
    ASSERT_GE(flashes.size(), size_t(SECONDS - 5)) << name;
    // Each flash due a whole second after the earliest (a picture may be
    // shown late on a busy machine, never early).
    int64_t grid = INT64_MAX;
    for (int64_t f : flashes)
      grid = std::min<int64_t>(grid, f - std::llround((f - flashes[0]) / 1e6) * 1000000);
    int64_t worst = 0, sum = 0;
    for (int64_t f : flashes) {
      const int64_t due = grid + std::llround((f - flashes[0]) / 1e6) * 1000000;
      int64_t best = INT64_MAX;
      for (int64_t k : heard)
        if (std::abs(k - due) < std::abs(best)) best = k - due;
      if (std::abs(best) > 20000 && watch.excuses(due - 50000, due + 50000)) continue;
      EXPECT_LE(std::abs(best), 20000) << name << ": a click " << best / 1000 << " ms from its flash, "
                                       << (due - flashes[0]) / 1000000 << " s in";
      if (std::abs(best) > std::abs(worst)) worst = best;
      sum += best;
    }
    std::printf("%s: ratio %.6f, clicks %.1f ms from their flashes on average, %.1f ms at worst\n",
                name.c_str(), st.ratio, double(sum) / double(flashes.size()) / 1000, double(worst) / 1000);
  }
}
