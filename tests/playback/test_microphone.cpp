// The singers' microphone through the whole playback: SDL's disk driver
// reads the capture from a file made here and records what the program
// plays into another; libVLC plays real clips beside it. The recordings
// are read back and measured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "playback/audio_math.h"
#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/mic_input.h"
#include "playback/playback.h"
#include "playback/voice.h"
#include "tests/playback/pulse_sink.h"
#include "tests/support/core_wait.h"
#include "tests/support/vlc_plugins.h"

namespace {

[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);
[[maybe_unused]] const bool disk_audio = qputenv("SDL_AUDIODRIVER", "disk");

constexpr int RATE = 48000;
using Signal = std::vector<float>;  // interleaved stereo, 48 kHz

Signal silence(double seconds) { return Signal(size_t(seconds * RATE) * 2, 0.0f); }

// Adds `fn(t)` on both sides from `from` for `seconds`.
void add(Signal& s, double from, double seconds, const std::function<float(double)>& fn) {
  const size_t a = size_t(from * RATE), b = std::min(s.size() / 2, size_t((from + seconds) * RATE));
  for (size_t i = a; i < b; ++i) {
    const float v = fn(double(i - a) / RATE);
    s[i * 2] += v;
    s[i * 2 + 1] += v;
  }
}
std::function<float(double)> sine(double hz, double amplitude) {
  return [=](double t) { return float(amplitude * std::sin(2 * M_PI * hz * t)); };
}
// Clicks: 5 ms of 1 kHz under a Hann window, every half second from 0.25 s.
Signal clicks(double seconds) {
  Signal s = silence(seconds);
  for (double t = 0.25; t + 0.005 < seconds; t += 0.5)
    add(s, t, 0.005,
        [](double u) { return float(0.5 * std::sin(M_PI * u / 0.005) * std::sin(2 * M_PI * 1000 * u)); });
  return s;
}
std::vector<size_t> click_frames(double seconds) {
  std::vector<size_t> at;
  for (double t = 0.25; t + 0.005 < seconds; t += 0.5) at.push_back(size_t(t * RATE));
  return at;
}

// Amplitude of `hz` in the left channel over [from, to) seconds, under a
// Hann window.
double amplitude(const Signal& s, double from, double to, double hz, int channel = 0) {
  const size_t a = size_t(from * RATE), b = std::min(s.size() / 2, size_t(to * RATE));
  double re = 0, im = 0, sum = 0;
  for (size_t i = a; i < b; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - a) / double(b - a));
    const double ph = 2 * M_PI * hz * double(i) / RATE;
    re += w * s[i * 2 + size_t(channel)] * std::cos(ph);
    im += w * s[i * 2 + size_t(channel)] * std::sin(ph);
    sum += w;
  }
  return sum > 0 ? 2 * std::hypot(re, im) / sum : 0;
}
// The same in 50 ms pieces, averaged: a song that goes through the clock
// following is a few cents off now and then, and the voice jumps a few
// frames when the capture and the output drift apart, either of which a
// long window would average away.
double level(const Signal& s, double from, double to, double hz, int channel = 0) {
  double sum = 0;
  int n = 0;
  for (double t = from; t + 0.05 <= to; t += 0.05, ++n) sum += amplitude(s, t, t + 0.05, hz, channel);
  return n ? sum / n : 0;
}
double peak(const Signal& s, double from, double to) {
  const size_t a = size_t(from * RATE) * 2, b = std::min(s.size(), size_t(to * RATE) * 2);
  double p = 0;
  for (size_t i = a; i < b; ++i) p = std::max(p, double(std::fabs(s[i])));
  return p;
}
double db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

// Starts of the bursts louder than `level` after 100 ms quieter.
std::vector<size_t> bursts(const Signal& s, float level) {
  std::vector<size_t> at;
  size_t quiet = RATE;
  for (size_t i = 0; i < s.size() / 2; ++i) {
    if (std::fabs(s[i * 2]) > level) {
      if (quiet >= size_t(RATE / 10)) at.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return at;
}

QString song(double hz, double seconds) {
  static QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("song_%1_%2.wav").arg(hz).arg(seconds));
  if (QFile::exists(path)) return path;
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-v", "error", "-y", "-f", "lavfi", "-i",
           QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(hz).arg(seconds), "-af",
           "volume=2", "-ac", "2", "-c:a", "pcm_f32le", path});
  EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
  return path;
}

// A playback on SDL's disk driver: the microphone reads `input`, each phase
// of the output is recorded into a file of its own (SDL opens the file
// named at the time the device opens, and the output reopens when the
// microphone goes on or off).
struct Rig {
  QTemporaryDir dir;
  AudioSettings audio;
  std::unique_ptr<Playback> pb;
  int phase = 0;

  explicit Rig(const Signal& input) {
    QFile in(dir.filePath("mic.raw"));
    EXPECT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(input.data()), qint64(input.size()) * qint64(sizeof(float)));
    in.close();
    qputenv("SDL_DISKAUDIOFILEIN", in.fileName().toUtf8());
    next_phase();
    pb = std::make_unique<Playback>(audio, std::vector<std::string>{"--no-video"});
    EXPECT_NE(pb->audio_path(), nullptr);
    const auto inputs = Playback::microphone_inputs();
    EXPECT_FALSE(inputs.empty());
    if (!inputs.empty()) audio.mic_input.set(QString::fromStdString(inputs.front()));
  }
  ~Rig() {
    pb.reset();
    qunsetenv("SDL_DISKAUDIOFILEIN");
    qunsetenv("SDL_DISKAUDIOFILE");
  }
  QString out(int n) const { return dir.filePath(QStringLiteral("out%1.raw").arg(n)); }
  // The output opened from now on records into the next file.
  void next_phase() { qputenv("SDL_DISKAUDIOFILE", out(++phase).toUtf8()); }

  void mic(bool on) {
    next_phase();
    audio.mic_on.set(on);
  }
  // Waits until the current phase holds `seconds`, and reads it.
  Signal record(double seconds) {
    const QString file = out(phase);
    const qint64 want = qint64(seconds * RATE) * 2 * qint64(sizeof(float));
    EXPECT_TRUE(wait_for([&] { return QFileInfo(file).size() >= want; }, 60000 + int(seconds * 10000)))
        << "the output recorded " << QFileInfo(file).size() << " bytes";
    QFile f(file);
    Signal s;
    if (!f.open(QIODevice::ReadOnly)) return s;
    const QByteArray bytes = f.read(want);
    s.resize(size_t(bytes.size()) / sizeof(float));
    std::memcpy(s.data(), bytes.constData(), s.size() * sizeof(float));
    return s;
  }
  void play(const QString& file) {
    pb->load(file);
    ASSERT_TRUE(pb->keeps_tempo());
    ASSERT_TRUE(pb->start());
  }
};

}  // namespace

// The voice at the level vol_micro gives, with the song and without, in
// the middle (a singer on one side of a two-mic mixer too); the song's key
// moves, the voice's stays.
TEST(Microphone, VoiceAtItsLevelBesideTheSongWhoseKeyAloneMoves) {
  struct Case {
    int level;
    bool with_song;
    int key;
    bool left_only = false;
  };
  for (const Case c :
       {Case{100, false, 0}, Case{60, false, 0}, Case{100, true, 3}, Case{100, false, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " song " << c.with_song << " key " << c.key
                                    << " left only " << c.left_only);
    Signal input = silence(8);
    add(input, 0.3, 7.5, sine(1000, 0.25));
    if (c.left_only)
      for (size_t i = 0; i < input.size() / 2; ++i) input[i * 2 + 1] = 0;
    Rig rig(input);
    rig.audio.echo.set(0);
    rig.audio.microphone.set(c.level);
    rig.audio.key.set(c.key);
    if (c.with_song) rig.play(song(440, 10));
    rig.mic(true);
    ASSERT_TRUE(rig.audio.mic_on.get());
    EXPECT_EQ(rig.audio.status.get(), QString::fromUtf8("Micro: %1%\n🎤 actif").arg(c.level));
    const Signal out = rig.record(3.0);
    const double want = 0.25 * audio::micro_gain(c.level) * (c.left_only ? 0.5 : 1.0);
    // Within 2 dB: the voice's few gaps (a capture a little late for the
    // output's block) take a little of it, more on a busy machine.
    EXPECT_NEAR(db(level(out, 1.0, 2.8, 1000)), db(want), 2.0);
    EXPECT_NEAR(db(level(out, 1.0, 2.8, 1000, 1)), db(level(out, 1.0, 2.8, 1000)), 0.1) << "centred";
    // Nothing of the voice at the song's key.
    const double shifted = 1000 * std::pow(2.0, c.key / 12.0);
    if (c.key != 0) {
      EXPECT_LT(db(level(out, 1.0, 2.8, shifted)), db(want) - 30);
    }
    if (c.with_song) {
      // The song is there, at its new key and not at its old one.
      const double song_at = 440 * std::pow(2.0, c.key / 12.0);
      EXPECT_GT(db(level(out, 1.0, 2.8, song_at)), db(0.25) - 20);
      EXPECT_LT(db(level(out, 1.0, 2.8, 440)), db(level(out, 1.0, 2.8, song_at)) - 20);
    }
  }
}

// Clicks half a second apart: each comes out once, with an echo trailing
// it, unless the echo is at 0. The delay from input to output is printed:
// SDL's disk driver reads and writes its files at the pace its threads get,
// not on a clock, so a busy machine moves one file against the other (the
// benchmarks measure the delay on a clock).
TEST(Microphone, EchoTrailsEachClickAndTheDelayHolds) {
  for (const int echo : {30, 0}) {
    SCOPED_TRACE(testing::Message() << "echo " << echo);
    Rig rig(clicks(6));
    rig.audio.microphone.set(100);
    rig.audio.echo.set(echo);
    rig.mic(true);
    const Signal out = rig.record(5.5);
    const std::vector<size_t> heard = bursts(out, 0.05f);
    ASSERT_GE(heard.size(), 8u);
    // The first click of the input that each one heard is: the one closest
    // to the output's position, the input's own starting a little earlier.
    const std::vector<size_t> sent = click_frames(6);
    std::vector<long> delays;
    for (size_t at : heard) {
      long best = 0;
      for (size_t s : sent)
        if (best == 0 || std::labs(long(at) - long(s)) < std::labs(best)) best = long(at) - long(s);
      delays.push_back(best);
    }
    const auto [lo, hi] = std::minmax_element(delays.begin(), delays.end());
    std::vector<long> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const long median = sorted[sorted.size() / 2];
    const AudioPath::VoiceStats st = rig.pb->audio_path()->voice_stats();
    // The recordings start when each device opens, a few milliseconds
    // apart: the program's own part of the delay is what it measured.
    std::printf(
        "input to output: %ld frames (%ld to %ld) over %zu clicks, echo %d; in the program %.0f us on"
        " average, %ld at most\n",
        median, *lo, *hi, delays.size(), echo, st.delay_mean_us, long(st.delay_max_us));
    // The echo's tail, from the pre-delay to 300 ms after each click.
    double tail = 0;
    for (size_t i = 1; i + 1 < heard.size(); ++i) {
      const double t = double(heard[i]) / RATE;
      tail = std::max(tail, peak(out, t + VoiceChain::PRE_DELAY_S + 0.006, t + 0.3));
    }
    if (echo > 0)
      EXPECT_GT(tail, 0.002) << "no echo after the clicks";
    else
      EXPECT_LT(tail, 1e-5) << "an echo at 0";
  }
}

// Noise at -60 dB between two phrases: the gate lets the phrase through and
// nothing of the noise.
TEST(Microphone, GateClosesOnNoise) {
  Signal input = silence(5);
  uint32_t x = 1;
  add(input, 0, 5, [&x](double) {
    x = x * 1664525u + 1013904223u;
    return float(int32_t(x)) / 2147483648.0f * 0.001f;  // -60 dBFS peak
  });
  add(input, 1.5, 0.5, sine(1000, 0.1));
  Rig rig(input);
  rig.audio.microphone.set(100);
  rig.audio.echo.set(0);
  rig.mic(true);
  const Signal out = rig.record(4.5);
  const std::vector<size_t> heard = bursts(out, 0.05f);
  ASSERT_EQ(heard.size(), 1u) << "the phrase, once";
  const double phrase = double(heard[0]) / RATE;
  EXPECT_GT(peak(out, phrase, phrase + 0.4), 0.09);
  EXPECT_LT(db(peak(out, 0.5, phrase - 0.05)), -80.0) << "noise before the phrase";
  // Once the phrase has gone (0.5 s) and the gate's hold and fall with it.
  EXPECT_LT(db(peak(out, phrase + 1.1, 4.4)), -80.0) << "noise after the phrase";
}

// A singer at full scale over a song at full volume: the sum stays under
// 0 dBFS, and loud.
TEST(Microphone, LimiterHoldsTheSumUnderFullScale) {
  Signal input = silence(6);
  add(input, 0.2, 5.8, sine(700, 1.0));
  Rig rig(input);
  rig.audio.volume.set(100);
  rig.audio.microphone.set(100);
  rig.audio.echo.set(100);
  rig.play(song(440, 10));
  rig.mic(true);
  const Signal out = rig.record(4.0);
  EXPECT_LE(peak(out, 0, 4.0), double(Limiter::CEILING) + 1e-6);
  EXPECT_GT(peak(out, 1.0, 4.0), 0.8);
  EXPECT_GT(db(level(out, 1.0, 3.9, 700)), db(0.25));
}

// The switch: nothing of the input before it goes on or after it goes off,
// the voice while it is on; the song plays through it all.
TEST(Microphone, NothingFromTheInputWhileTheSwitchIsOff) {
  Signal input = silence(30);
  add(input, 0, 30, sine(1000, 0.25));
  Rig rig(input);
  rig.audio.microphone.set(100);
  rig.play(song(440, 30));
  const Signal before = rig.record(1.5);
  rig.mic(true);
  const Signal during = rig.record(1.5);
  rig.mic(false);
  EXPECT_EQ(rig.audio.status.get(), QString::fromUtf8("Micro: 100%\n(système)"));
  const Signal after = rig.record(2.0);
  EXPECT_TRUE(rig.pb->playing());
  EXPECT_LT(db(amplitude(before, 0.5, 1.5, 1000)), -80.0);
  EXPECT_GT(db(level(during, 0.7, 1.5, 1000)), db(0.25) - 3);
  EXPECT_LT(db(amplitude(after, 1.0, 2.0, 1000)), -80.0);
  for (const Signal* s : {&before, &during, &after}) EXPECT_GT(db(level(*s, 1.0, 1.5, 440)), db(0.25) - 20);
}

// An input that cannot be had: the switch stays off and the host reads why;
// the song plays on.
TEST(Microphone, NoInputOrAMissingOneLeavesTheSwitchOffAndSaysWhy) {
  struct Case {
    QString input;
    QString notice;
  };
  for (const Case& c :
       {Case{QString(), QStringLiteral("Aucune entrée micro : choisissez-la dans les Paramètres")},
        Case{QStringLiteral("Micro USB débranché"),
             QStringLiteral("Micro « Micro USB débranché » inutilisable : ")}}) {
    Rig rig(silence(1));
    rig.play(song(440, 10));
    rig.audio.mic_input.set(c.input);
    QString told;
    const int id = rig.audio.mic_notice.observe([&](const QString& n) { told = n; });
    rig.mic(true);
    rig.audio.mic_notice.unobserve(id);
    EXPECT_FALSE(rig.audio.mic_on.get());
    EXPECT_TRUE(told.startsWith(c.notice)) << told.toStdString();
    EXPECT_FALSE(rig.pb->audio_path()->voice_on());
    EXPECT_TRUE(rig.pb->playing());
  }
}

// A device that opens and then delivers nothing (its reads never return):
// the host hears of it once, the song plays on.
TEST(Microphone, AnInputThatDeliversNothingIsToldOnce) {
  Rig rig(silence(1));
  // A pipe nobody writes to: SDL's capture thread waits in its first read.
  const QString fifo = rig.dir.filePath("silent.fifo");
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const int keep_open = ::open(fifo.toUtf8().constData(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keep_open, 0);
  qputenv("SDL_DISKAUDIOFILEIN", fifo.toUtf8());
  rig.play(song(440, 10));
  int told = 0;
  QString what;
  const int id = rig.audio.mic_notice.observe([&](const QString& n) {
    ++told;
    what = n;
  });
  rig.mic(true);
  ASSERT_TRUE(rig.audio.mic_on.get());
  EXPECT_TRUE(wait_for([&] { return told > 0; }, 20000));
  const Signal out = rig.record(3.0);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(what.endsWith(QStringLiteral(" : aucun son ne vient de l'entrée"))) << what.toStdString();
  EXPECT_TRUE(rig.audio.mic_on.get());
  EXPECT_GT(db(level(out, 1.0, 3.0, 440)), db(0.25) - 20) << "the song plays on";
  rig.audio.mic_notice.unobserve(id);
  // The pipe's end lets SDL's thread out of its read, so that the device can close.
  ::close(keep_open);
  rig.mic(false);
}

// On a PulseAudio server of the test's own: the input is a null source (a
// silent one), and unloading it is the microphone unplugged mid-song. The
// switch goes off, the host reads why, the song plays on in the room. Also
// says what PulseAudio granted of the short blocks.
TEST(MicrophoneOnPulse, UnpluggedMidSongTheSwitchGoesOffAndTheSongPlaysOn) {
  PulseServer pulse({"room"});
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  pulse.make_default();
  auto pactl = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(pulse.environment());
    p.start(QStringLiteral("pactl"), QStringList{"-s", pulse.address()} + args);
    EXPECT_TRUE(p.waitForFinished(20000) && p.exitCode() == 0) << args.join(' ').toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  };
  const QString module =
      pactl({"load-module", "module-null-source", "source_name=usbmic", "rate=48000", "channels=2"});
  ASSERT_FALSE(module.isEmpty());
  qputenv("SDL_AUDIODRIVER", "pulseaudio");
  AudioSettings audio;
  Playback pb(audio, {"--no-video"});
  ASSERT_TRUE(pb.audio_path());
  const auto inputs = Playback::microphone_inputs();
  ASSERT_EQ(inputs.size(), 1u);
  const QString input = QString::fromStdString(inputs.front());
  audio.mic_input.set(input);
  pb.load(song(440, 20));
  ASSERT_TRUE(pb.start());
  audio.mic_on.set(true);
  ASSERT_TRUE(audio.mic_on.get());
  MicInput* mic = pb.audio_path()->microphone();
  ASSERT_TRUE(mic);
  EXPECT_TRUE(wait_for([&] { return mic->delivered() > 0; }, 20000));
  std::printf("PulseAudio granted: capture %u frames, output %u frames a block\n", mic->block_frames(),
              pb.audio_path()->device_frames());
  SinkRecorder rec(pulse, "room");
  ASSERT_TRUE(rec.started()) << rec.error();
  QString told;
  const int id = audio.mic_notice.observe([&](const QString& n) { told = n; });
  pactl({"unload-module", module});
  EXPECT_TRUE(wait_for([&] { return !audio.mic_on.get(); }, 30000));
  audio.mic_notice.unobserve(id);
  EXPECT_EQ(told, QStringLiteral("Micro « %1 » débranché : micro coupé").arg(input));
  EXPECT_FALSE(pb.audio_path()->voice_on());
  EXPECT_TRUE(pb.playing());
  // The song is heard in the room after the microphone went.
  const size_t from = rec.frames();
  EXPECT_TRUE(wait_for([&] { return rec.frames() > from + RATE; }, 30000));
  const std::vector<float> heard = rec.left();
  Signal after;
  for (size_t i = from; i < heard.size(); ++i) after.insert(after.end(), {heard[i], heard[i]});
  EXPECT_GT(db(level(after, 0.2, 0.9, 440)), db(0.25) - 20);
  qputenv("SDL_AUDIODRIVER", "disk");
}
