#pragma once
#include <QString>

// The text stored in the history for a version: "chante " for the sung
// voice, then "avec paroles" (mp4) or "sans paroles" (avi).
inline QString history_mode_label(const QString& voix, const QString& ext) {
  QString label = voix == QLatin1String("chante") ? QStringLiteral("chante ") : QString();
  label += ext == QLatin1String("mp4") ? QStringLiteral("avec paroles") : QStringLiteral("sans paroles");
  return label;
}
