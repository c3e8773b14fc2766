#pragma once
// A video folder for the tests that play songs through the real window.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "catalogue/catalogue.h"
#include "tests/support/media_wait.h"

// A disc collection: one clip (two seconds unless said) copied under every song asked for,
// "VIDEO_TS_{piste}.mp4" in the album's folder.
struct VideoFolder {
  QTemporaryDir dir;
  QString root;
  QString clip;

  QString make_clip(int seconds = 2) {
    QString error;
    // Real ALSA output into its null device: the sound goes nowhere, and
    // libVLC's clock runs as on a desktop.
    QFile conf(dir.path() + "/asound.conf");
    if (!conf.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write asound.conf");
    conf.write("pcm.!default { type null }\n");
    conf.close();
    qputenv("ALSA_CONFIG_PATH", (dir.path() + "/asound.conf").toUtf8());
    clip = dir.path() + "/clip.mp4";
    root = dir.path() + "/Vidéos karaoké";
    const QString d = QString::number(seconds);
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
            "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-shortest", clip},
           &error);
    return error;
  }
  // The file the player must open for `s`; empty when the album has no folder.
  QString put(const Catalogue& cat, const Song& s) {
    const auto folder = cat.folder_for(s.album);
    if (!folder) return {};
    const QString d = root + "/" + *folder;
    const QString file = QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(d).arg(s.piste);
    QDir().mkpath(d);
    if (!QFile::exists(file) && !QFile::copy(clip, file)) return {};
    return file;
  }
};
