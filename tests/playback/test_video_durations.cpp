// The videos' durations read in the background by real libVLC, on clips
// and other files made with ffmpeg: what gives a duration and what does
// not, each file looked at once, and the reader dropped in the middle of
// its work.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>

#include "playback/video_durations.h"

using namespace std::chrono_literals;

namespace {

// ffmpeg with `args` after "-v error -y"; the reason when it failed.
QString ffmpeg(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(p.readAllStandardError()) + p.errorString();
  return {};
}

struct VideoDurationsTest : ::testing::Test {
  QTemporaryDir dir;
  std::mutex mutex;
  std::map<std::uint64_t, std::int64_t> found;
  std::vector<QString> parsed;  // in the order libVLC was asked

  QString path(const char* name) const { return dir.path() + "/" + name; }
  // A three-second clip with picture and sound.
  QString clip(const char* name) {
    const QString file = path(name);
    const QString error = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f",
                                  "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return file;
  }
  QString text(const char* name, const QByteArray& bytes) {
    QFile f(path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
  std::unique_ptr<VideoDurations> reader() {
    auto r = std::make_unique<VideoDurations>([this](std::uint64_t key, std::int64_t ms) {
      std::lock_guard lock(mutex);
      found[key] = ms;
    });
    r->set_on_parse([this](const QString& file) {
      std::lock_guard lock(mutex);
      parsed.push_back(file);
    });
    return r;
  }
};

}  // namespace

TEST_F(VideoDurationsTest, OnlyTheFirstFileThatExistsAndIsAVideoGivesItsDurationOnce) {
  ASSERT_TRUE(dir.isValid());
  const QString video = clip("clip.mp4"), copy = clip("copy.mp4"), later = clip("later.avi");
  const QString sound = path("sound.ogg");
  const QString error = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", sound});
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QString words = text("notes.mp4", QByteArray("pas une vidéo\n").repeated(500));
  const QString empty = text("empty.avi", {});
  const QString missing = path("absent.mp4");

  auto r = reader();
  r->request({
      {.key = 1, .files = {video}},
      {.key = 2, .files = {sound}},          // sound only
      {.key = 3, .files = {words}},          // text
      {.key = 4, .files = {empty}},          // nothing in it
      {.key = 5, .files = {missing}},        // nowhere
      {.key = 6, .files = {missing, copy}},  // the second place
      {.key = 7, .files = {words, later}},   // the first that exists is the song's
      {.key = 8, .files = {video}},          // read already
  });
  ASSERT_TRUE(r->wait_idle(120s));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(found.size(), 2u);
    for (std::uint64_t key : {1, 6}) {
      ASSERT_TRUE(found.count(key)) << key;
      EXPECT_NEAR(double(found[key]), 3000.0, 150.0) << key;
    }
    // Each file once; the missing one and the one after a file that exists
    // were never parsed.
    EXPECT_EQ(parsed, (std::vector<QString>{video, sound, words, empty, copy}));
  }

  // Asked again (a later change of the queue): nothing is parsed twice,
  // and only what is new is looked at.
  const QString fresh = clip("fresh.mp4");
  r->request({{.key = 1, .files = {video}}, {.key = 3, .files = {words}}, {.key = 9, .files = {fresh}}});
  ASSERT_TRUE(r->wait_idle(120s));
  std::lock_guard lock(mutex);
  EXPECT_EQ(parsed.size(), 6u);
  EXPECT_EQ(parsed.back(), fresh);
  EXPECT_TRUE(found.count(9));
}

// The program may quit while the reader starts libVLC or parses a file:
// it stops without reading the rest, and goes without a crash.
TEST_F(VideoDurationsTest, DroppedWhileReadingStopsCleanly) {
  ASSERT_TRUE(dir.isValid());
  const QString video = clip("clip.mp4");
  for (const bool in_parse : {false, true}) {
    SCOPED_TRACE(in_parse ? "while libVLC parses" : "right after the request");
    std::promise<void> parsing;
    auto r = std::make_unique<VideoDurations>([this](std::uint64_t key, std::int64_t ms) {
      std::lock_guard lock(mutex);
      found[key] = ms;
    });
    std::atomic<bool> once{false};
    r->set_on_parse([&](const QString&) {
      if (!once.exchange(true)) parsing.set_value();
    });
    // Several files: the reader has more to do when it is dropped.
    std::vector<VideoDurations::Request> many;
    for (std::uint64_t k = 0; k < 20; ++k)
      many.push_back(
          {.key = k, .files = {k == 0 ? video : path(qPrintable(QStringLiteral("f%1.mp4").arg(k)))}});
    r->request(std::move(many));
    if (in_parse) {
      ASSERT_EQ(parsing.get_future().wait_for(120s), std::future_status::ready);
    }
    r.reset();
  }
}
