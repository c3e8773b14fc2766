#pragma once
// The file a libVLC player was given, read back from libVLC itself.
#include <vlc/vlc.h>

#include <QString>
#include <QUrl>

#include "playback/vlc.h"

inline QString media_path(const VlcPlayer& p) {
  libvlc_media_t* m = libvlc_media_player_get_media(p.get());
  if (!m) return {};
  char* mrl = libvlc_media_get_mrl(m);
  const QString path = QUrl(QString::fromUtf8(mrl)).toLocalFile();
  libvlc_free(mrl);
  libvlc_media_release(m);
  return path;
}
