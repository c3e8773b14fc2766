// The libVLC wrapper on real tones: generated with sox, played through
// libVLC's audio callbacks, then measured.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "playback/audio_math.h"
#include "playback/vlc.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"

namespace {

struct Levels {
  int bass, mid, treble;
};

// One channel of what the player sent to its audio output.
struct Wav {
  int rate = 0;
  std::vector<double> samples;
};

// libVLC's audio callbacks in place of a sound card: the samples arrive as
// the audio output would play them, after every filter libVLC loads there
// (rate, time-stretch, equalizer). Runs on libVLC's audio thread.
struct Capture {
  static constexpr unsigned RATE = 48000;
  static constexpr unsigned CHANNELS = 2;
  std::mutex lock;
  std::vector<double> left;

  void attach(VlcPlayer& p) {
    libvlc_audio_set_callbacks(p.get(), &Capture::play, nullptr, nullptr, nullptr, nullptr, this);
    libvlc_audio_set_format(p.get(), "S16N", RATE, CHANNELS);
  }
  static void play(void* self, const void* samples, unsigned count, int64_t) {
    auto* c = static_cast<Capture*>(self);
    const auto* s = static_cast<const int16_t*>(samples);
    std::lock_guard<std::mutex> hold(c->lock);
    for (unsigned i = 0; i < count; ++i) c->left.push_back(s[i * CHANNELS] / 32768.0);
  }
  Wav take() {
    std::lock_guard<std::mutex> hold(lock);
    return {int(RATE), std::move(left)};
  }
};

// The steady middle of a signal: no start-up or tail effects.
std::vector<double> middle(const std::vector<double>& x) {
  const size_t a = x.size() / 5, b = x.size() - x.size() / 5;
  return {x.begin() + a, x.begin() + b};
}

// From rising zero crossings, interpolated between samples.
double frequency(const Wav& w) {
  const auto x = middle(w.samples);
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = 0; i + 1 < x.size(); ++i) {
    if (x[i] <= 0 && x[i + 1] > 0) {
      const double t = i + x[i] / (x[i] - x[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return count > 1 ? (count - 1) / ((last - first) / w.rate) : 0;
}

double rms_db(const Wav& w) {
  const auto x = middle(w.samples);
  double sum = 0;
  for (double v : x) sum += v * v;
  return 10 * std::log10(sum / std::max<size_t>(1, x.size()) + 1e-20);
}

// Plays nowhere: events and controls without a sound card.
const std::vector<std::string> SILENT = {"--aout=adummy", "--no-video"};

[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);

struct VlcTones : ::testing::Test {
  // A one-second stereo sine at 48 kHz, peak `amplitude` of full scale.
  // Made once per run and shared by the tests.
  static QString tone(double hz, double amplitude = 0.125) {
    static QTemporaryDir tones;
    const QString path = tones.filePath(QStringLiteral("tone_%1_%2.wav").arg(hz).arg(amplitude));
    if (QFile::exists(path)) return path;
    QProcess sox;
    sox.start("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", "1", "sine",
                      QString::number(hz), "vol", QString::number(amplitude)});
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(path));
    return path;
  }

  // Plays `input` to its end through the program's instance options (then
  // `extra`), with the rate of `pitch` and, when given, the equalizer of
  // `levels`.
  Wav play(const QString& input, int pitch, std::optional<Levels> levels = std::nullopt,
           std::vector<std::string> extra = {}) {
    Capture capture;
    extra.push_back("--no-video");
    {
      VlcPlayer p(make_player_instance(extra));
      capture.attach(p);
      p.set_media(input);
      EXPECT_TRUE(p.set_rate(float(audio::pitch_rate(pitch))));
      if (levels) {
        EXPECT_TRUE(audio::apply_equalizer(p, levels->bass, levels->mid, levels->treble));
      }
      bool ended = false;
      QEventLoop loop;
      p.on(VlcEvent::EndReached, [&] {
        ended = true;
        loop.quit();
      });
      EXPECT_TRUE(p.play());
      QTimer::singleShot(10000, &loop, &QEventLoop::quit);
      loop.exec();
      EXPECT_TRUE(ended) << "no end of media within 10 s";
    }  // no callback runs once the player is gone
    Wav w = capture.take();
    EXPECT_GT(w.samples.size(), size_t(w.rate / 2)) << "output too short";
    return w;
  }
};

}  // namespace

TEST_F(VlcTones, PitchMovesTheKeyBySemitones) {
  const QString a440 = tone(440);
  const struct {
    int pitch;
    double hz;
  } cases[] = {{0, 440.0}, {2, 493.883}, {-3, 369.994}};
  for (const auto& c : cases) {
    const Wav w = play(a440, c.pitch);
    EXPECT_NEAR(frequency(w), c.hz, c.hz * 0.01) << "pitch " << c.pitch;
  }
  // What the program's options undo: by default libVLC stretches time at
  // another rate and the key stays put.
  EXPECT_NEAR(frequency(play(a440, 2, std::nullopt, {"--audio-time-stretch"})), 440.0, 4.4);
}

TEST_F(VlcTones, EqualizerAtFiftyKeepsTheLevel) {
  const QString a440 = tone(440);
  const double plain = rms_db(play(a440, 0));
  const double flat = rms_db(play(a440, 0, Levels{50, 50, 50}));
  EXPECT_GT(plain, -30.0) << "the tone did not come through";
  EXPECT_NEAR(flat, plain, 0.5);
}

TEST_F(VlcTones, BassAtHundredRaisesAQuietLowTone) {
  const QString low = tone(60, 0.0625);  // quiet: +12 dB must not clip
  const double plain = rms_db(play(low, 0));
  const double boosted = rms_db(play(low, 0, Levels{100, 50, 50}));
  EXPECT_GE(boosted - plain, 10.0);
  EXPECT_LE(boosted - plain, 15.0);
}

TEST_F(VlcTones, EventsRunOnTheUiThreadAndMayCallBack) {
  VlcPlayer p(make_player_instance(SILENT));
  p.set_media(tone(440));
  std::vector<VlcEvent> seen;
  bool on_ui = true;
  VlcState state_at_end = VlcState::NothingSpecial;
  int64_t length = -1;
  QEventLoop loop;
  for (VlcEvent ev : {VlcEvent::Playing, VlcEvent::LengthChanged, VlcEvent::EndReached}) {
    p.on(ev, [&, ev] {
      seen.push_back(ev);
      on_ui = on_ui && QThread::currentThread() == QCoreApplication::instance()->thread();
      if (ev == VlcEvent::EndReached) {
        // Calling back into libVLC here would deadlock inside its callback.
        state_at_end = p.state();
        length = p.length();
        p.stop();
        loop.quit();
      }
    });
  }
  ASSERT_TRUE(p.play());
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(on_ui);
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(std::find(seen.begin(), seen.end(), VlcEvent::Playing), seen.end());
  EXPECT_EQ(seen.back(), VlcEvent::EndReached);
  EXPECT_EQ(state_at_end, VlcState::Ended);
  EXPECT_NEAR(double(length), 1000.0, 50.0);
  EXPECT_EQ(p.state(), VlcState::Stopped);
}

TEST_F(VlcTones, EventsQueuedForADestroyedPlayerAreDropped) {
  int runs = 0;
  {
    VlcPlayer p(make_player_instance(SILENT));
    p.set_media(tone(440));
    p.on(VlcEvent::Playing, [&] { ++runs; });
    p.on(VlcEvent::EndReached, [&] { ++runs; });
    ASSERT_TRUE(p.play());
    // Let libVLC reach playing and queue its event, without running it.
    QElapsedTimer t;
    t.start();
    while (p.state() != VlcState::Playing && p.state() != VlcState::Ended && t.elapsed() < 5000)
      QThread::msleep(5);
    EXPECT_NE(p.state(), VlcState::Opening);
  }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(runs, 0);
}

TEST(Vlc, PlayerControlsWithoutMedia) {
  VlcPlayer p(make_player_instance({"--aout=adummy", "--vout=dummy"}));
  EXPECT_EQ(p.state(), VlcState::NothingSpecial);
  EXPECT_FALSE(p.is_playing());
  EXPECT_EQ(p.length(), -1);
  EXPECT_TRUE(p.set_rate(1.5f));
  EXPECT_FLOAT_EQ(p.rate(), 1.5f);
  EXPECT_TRUE(p.set_volume(37));
  EXPECT_TRUE(p.set_equalizer(nullptr));
  p.stop();  // nothing to stop: harmless
}

TEST(Vlc, EqualizerIsFlatAndHasTenBands) {
  VlcEqualizer eq = VlcEqualizer::create();
  ASSERT_TRUE(eq);
  ASSERT_EQ(VlcEqualizer::band_count(), audio::EQ_BANDS);
  EXPECT_EQ(eq.preamp(), 0.0f);
  for (unsigned i = 0; i < audio::EQ_BANDS; ++i) EXPECT_EQ(eq.amp_at_index(i), 0.0f);
  EXPECT_TRUE(eq.set_amp_at_index(3.12f, 9));
  EXPECT_FLOAT_EQ(eq.amp_at_index(9), 3.12f);
  EXPECT_FALSE(eq.set_amp_at_index(1.0f, audio::EQ_BANDS));
  eq.release();
  EXPECT_FALSE(eq);
  EXPECT_FALSE(eq.set_preamp(12.0f));
}

TEST(Vlc, InstanceThatCannotStartReportsWhy) {
  try {
    make_player_instance({"--no-such-option-at-all"});
    FAIL() << "libVLC accepted an unknown option";
  } catch (const VlcUnavailable& e) {
    EXPECT_GT(std::strlen(e.what()), 0u);
  }
  EXPECT_THROW(VlcPlayer(nullptr), VlcError);
}

TEST(Vlc, SaysNothingOnTheTerminal) {
  // libVLC's messages while a player fails on a file that is not there,
  // caught where the terminal would show them.
  QTemporaryFile caught;
  ASSERT_TRUE(caught.open());
  std::fflush(stderr);
  const int terminal = dup(STDERR_FILENO);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(dup2(caught.handle(), STDERR_FILENO), STDERR_FILENO);
  VlcState state = VlcState::NothingSpecial;
  bool failed = false;
  {
    VlcPlayer p(make_player_instance(SILENT));
    p.set_media(QStringLiteral("/nulle/part/VIDEO_TS_1.mp4"));
    p.play();
    QElapsedTimer t;
    t.start();
    while (!(failed = p.failed()) && t.elapsed() < 5000) QThread::msleep(5);
    state = p.state();
  }
  std::fflush(stderr);
  dup2(terminal, STDERR_FILENO);
  close(terminal);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(state == VlcState::Error || state == VlcState::Ended) << int(state);
  caught.seek(0);
  const QString said = QString::fromUtf8(caught.readAll());
#ifdef NDEBUG
  EXPECT_EQ(said, "") << said.toStdString();
#else
  // A debug build shows libVLC's errors, marked as such, and nothing else.
  for (const QString& line : said.split(u'\n', Qt::SkipEmptyParts))
    EXPECT_TRUE(line.startsWith(QString::fromLatin1(VLC_LOG_PREFIX))) << line.toStdString();
#endif
}
