#pragma once
// Helpers of the tests that play real media: making clips with ffmpeg,
// running the event loop while libVLC or SDL_mixer work on their own threads,
// and asking SDL_mixer what it plays.
#include <SDL_mixer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

// ffmpeg with `args` after "-v error -y"; false with the reason in `error`.
inline bool ffmpeg(const QStringList& args, QString* error) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    *error =
        QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    return false;
  }
  return true;
}

// Runs the event loop for `ms` milliseconds.
inline void wait_ms(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Runs the event loop until `pred` holds (true) or `ms` have passed (false).
template <typename Pred>
bool wait_until(Pred pred, int ms = 4000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Mixer channels now playing `chunk`.
inline int playing(const Mix_Chunk* chunk) {
  int n = 0;
  for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
    if (chunk && Mix_Playing(ch) && Mix_GetChunk(ch) == chunk) ++n;
  return n;
}
