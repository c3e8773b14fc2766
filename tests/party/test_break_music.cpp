// The music between singers on real SDL_mixer, its output recorded by SDL's
// disk driver: levels are measured in the recording, at the places where
// the night's events happened. Tracks are made with ffmpeg.
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "core/break_music.h"
#include "core/sound_mgr.h"
#include "tests/support/media_wait.h"
#include "tests/support/test_env.h"

namespace {

// One mixer on the disk driver for the whole run: the recording grows in
// real time from its opening.
struct Recorder {
  QTemporaryDir dir{test_home() + "/rec-XXXXXX"};
  QString file = dir.path() + "/out.raw";
  std::unique_ptr<SoundMgr> sounds;
  int rate = 0, channels = 0;

  Recorder() {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    sounds = std::make_unique<SoundMgr>(true, std::filesystem::path(dir.path().toStdString()));
    Uint16 format = 0;
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || format != AUDIO_S16SYS) rate = 0;
  }
  // Where the recording is now, in bytes.
  qint64 now() const { return QFileInfo(file).size(); }
  qint64 bytes(double seconds) const { return qint64(seconds * rate) * channels * 2; }
  // The RMS level (0..1) of the recording between two offsets.
  double level(qint64 from, qint64 to) const {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return -1;
    const QByteArray data = f.read(to - from);
    const auto* s = reinterpret_cast<const qint16*>(data.constData());
    const qsizetype n = data.size() / 2;
    if (n == 0) return -1;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(n)) / 32768.0;
  }
  double level_at(qint64 at, double from_s, double to_s) const {
    return level(at + bytes(from_s), at + bytes(to_s));
  }
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

// A folder of `seconds`-long 1 kHz tones, one file per format.
QString make_tracks(const QString& dir, int seconds, QString* error) {
  QDir().mkpath(dir);
  for (const char* ext : {"wav", "ogg", "mp3", "flac"}) {
    const QString out = QStringLiteral("%1/ton %2.%2").arg(dir, QString::fromLatin1(ext));
    if (!ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:duration=%1").arg(seconds), "-ac",
                 "2", "-ar", "44100", out},
                error))
      return {};
  }
  return dir;
}

constexpr double SILENT = 0.002;

struct BreakMusicTest : ::testing::Test {
  QTemporaryDir dir{test_home() + "/music-XXXXXX"};
  QString settings_file = dir.path() + "/settings.ini";
  bool song = false;  // what the player says: a song plays
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<BreakMusic> music;

  void SetUp() override {
    ASSERT_GT(recorder().rate, 0) << "SDL's disk driver did not open";
    make();
  }
  void TearDown() override {
    music.reset();
    Mix_HaltMusic();
  }
  void make() {
    music.reset();
    settings = std::make_unique<QSettings>(settings_file, QSettings::IniFormat);
    music = std::make_unique<BreakMusic>(
        *settings, recorder().sounds->mixer_open(), [this] { return song; }, 3);
  }
};

}  // namespace

TEST_F(BreakMusicTest, PlaysBetweenSongsFadesOutAtALaunchAndNeverOverASong) {
  const Recorder& rec = recorder();
  QString error;
  const QString folder = make_tracks(dir.path() + "/Musique", 8, &error);
  ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
  EXPECT_FALSE(music->on());  // off by default
  music->set_folder(folder);
  ASSERT_TRUE(wait_until([&] { return !music->listing(); }, 20000));
  EXPECT_EQ(music->tracks().size(), 4);
  EXPECT_EQ(music->status(), "4 morceaux");

  // A song plays; the host switches the music on: nothing yet.
  song = true;
  music->set_on(true);
  wait_ms(500);
  EXPECT_FALSE(Mix_PlayingMusic());

  // The song ends: silence for START_DELAY_MS, then the music fades in.
  song = false;
  const qint64 ended = rec.now();
  music->song_ended();
  ASSERT_TRUE(wait_until([&] { return music->playing(); }, 8000));
  const qint64 started = rec.now();
  EXPECT_GE(started - ended, rec.bytes(2.8));
  EXPECT_TRUE(music->status().startsWith("♪  ton ")) << music->status().toStdString();
  wait_ms(BreakMusic::FADE_IN_MS + 800);
  EXPECT_LT(rec.level(ended, ended + rec.bytes(2.8)), SILENT);
  const double full = rec.level(rec.now() - rec.bytes(0.5), rec.now());
  EXPECT_GT(full, 0.02);  // a tone at 1/8 of full scale, at the default volume
  EXPECT_LT(rec.level_at(started, 0, 0.3), full * 0.5) << "no fade-in";

  // "⏭": another track, at once.
  const QString first = music->track();
  music->skip();
  ASSERT_TRUE(wait_until([&] { return music->playing() && music->track() != first; }, 3000));

  // A launch: the music fades out over FADE_OUT_MS and stays out.
  wait_ms(500);
  const qint64 launched = rec.now();
  song = true;
  music->song_launching();
  ASSERT_TRUE(wait_until([&] { return !Mix_PlayingMusic(); }, 4000));
  wait_ms(1500);
  const double start_of_fade = rec.level_at(launched, 0, 0.2);
  const double end_of_fade = rec.level_at(launched, 0.7, 0.9);
  EXPECT_GT(start_of_fade, full * 0.6);
  EXPECT_LT(end_of_fade, start_of_fade * 0.6);
  EXPECT_GT(end_of_fade, SILENT) << "cut, not faded";
  EXPECT_LT(rec.level_at(launched, 1.2, 2.2), SILENT);

  // A song launched at once after the end: no music at all.
  song = false;
  const qint64 ended_again = rec.now();
  music->song_ended();
  wait_ms(1000);
  song = true;
  music->song_launching();
  wait_ms(BreakMusic::START_DELAY_MS + 1000);
  EXPECT_FALSE(Mix_PlayingMusic());
  EXPECT_LT(rec.level(ended_again, rec.now()), SILENT);

  // A song launched elsewhere than through the night: the music goes too.
  song = false;
  music->song_ended();
  ASSERT_TRUE(wait_until([&] { return music->playing(); }, 8000));
  song = true;
  ASSERT_TRUE(
      wait_until([&] { return !Mix_PlayingMusic(); }, BreakMusic::WATCH_MS + BreakMusic::FADE_OUT_MS + 2000));

  // The volume, the folder and the switch are kept.
  music->set_volume(35);
  make();
  EXPECT_TRUE(music->on());
  EXPECT_EQ(music->folder(), folder);
  EXPECT_EQ(music->volume(), 35);
}

// Folders that give nothing to play say so, and nothing plays; a huge one
// is read in the background.
TEST_F(BreakMusicTest, BadFoldersSaySoAndPlayNothing) {
  const QString root = dir.path();
  QDir().mkpath(root + "/vide");
  QDir().mkpath(root + "/textes/sous-dossier");
  for (const char* name : {"a.txt", "b.jpg", "sous-dossier/c.pdf"}) {
    QFile f(root + "/textes/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("pas de musique");
  }
  QDir().mkpath(root + "/faux");
  for (const char* name : {"faux.mp3", "faux.ogg", "faux.flac", "faux.wav"}) {
    QFile f(root + "/faux/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    f.write(noise);
  }
  QDir().mkpath(root + "/fermé");
  const bool root_user = geteuid() == 0;  // reads every folder
  if (!root_user) {
    ASSERT_TRUE(QFile::setPermissions(root + "/fermé", {}));
  }

  const struct {
    QString folder;
    QString status;
  } cases[] = {
      {root + "/absent", "Dossier introuvable : " + root + "/absent"},
      {root + "/vide", "Aucun fichier audio (mp3, ogg, flac, wav) dans ce dossier"},
      {root + "/textes", "Aucun fichier audio (mp3, ogg, flac, wav) dans ce dossier"},
      {root + "/faux", "Aucun morceau lisible dans ce dossier"},
      {root + "/fermé", root_user ? "Aucun fichier audio (mp3, ogg, flac, wav) dans ce dossier"
                                  : "Dossier illisible : " + root + "/fermé"},
  };
  music->set_on(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    music->set_folder(c.folder);
    ASSERT_TRUE(wait_until([&] { return !music->listing(); }, 10000));
    music->song_ended();
    wait_ms(BreakMusic::START_DELAY_MS + 500);
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_EQ(music->status(), c.status);
  }
  if (!root_user)
    QFile::setPermissions(root + "/fermé", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // 10,000 files over 100 folders: the list comes in the background.
  QString error;
  const QString one = make_tracks(root + "/un", 1, &error);
  ASSERT_FALSE(one.isEmpty()) << error.toStdString();
  const QByteArray source = QFile::encodeName(one + "/ton wav.wav");
  for (int d = 0; d < 100; ++d) {
    const QString sub = QStringLiteral("%1/grand/%2").arg(root).arg(d);
    ASSERT_TRUE(QDir().mkpath(sub));
    for (int i = 0; i < 100; ++i) {
      const QByteArray name = QFile::encodeName(QStringLiteral("%1/%2.wav").arg(sub).arg(i));
      ASSERT_EQ(::link(source.constData(), name.constData()), 0);
    }
  }
  music->set_folder(root + "/grand");
  EXPECT_TRUE(music->listing());
  EXPECT_EQ(music->status(), "Lecture du dossier…");
  ASSERT_TRUE(wait_until([&] { return !music->listing(); }, 60000));
  EXPECT_EQ(music->tracks().size(), 10000);
  music->song_ended();
  ASSERT_TRUE(wait_until([&] { return music->playing(); }, 8000));
}
