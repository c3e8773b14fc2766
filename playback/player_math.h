#pragma once
// Pure helpers of the player page: time text, seek mapping, progress-bar
// geometry. No widgets, so tests check them without a window.
#include <QString>
#include <algorithm>
#include <cstdint>

namespace player {

// "m:ss": whole seconds truncated, minutes unpadded and unbounded
// (83999 ms gives "1:23", 3725000 ms "62:05"). Negative counts as 0.
inline QString clock_text(int64_t ms) {
  const int64_t s = std::max<int64_t>(0, ms) / 1000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

inline QString time_text(int64_t time_ms, int64_t length_ms) {
  return clock_text(time_ms) + QStringLiteral(" / ") + clock_text(length_ms);
}

// Percent of the bar at pointer x, clamped to 0..100. The bar must be at
// least 2 pixels wide (callers skip narrower ones).
inline double seek_percent(double x, double width) { return std::clamp(x / width * 100.0, 0.0, 100.0); }

// Media time for a percent of the length, truncated.
inline int64_t seek_time(int64_t length_ms, double percent) {
  return int64_t(double(length_ms) * percent / 100.0);
}

// The progress bar at `percent` on a bar `width` pixels wide: the filled
// part ends at fill_x (0: nothing filled) and the knob is centred at knob_x.
struct ProgressGeometry {
  int fill_x = 0;
  int knob_x = 0;
};
constexpr int KNOB_RADIUS = 8;
constexpr int BAR_HEIGHT = 18;
constexpr int TRACK_TOP = 6;
constexpr int TRACK_BOTTOM = 12;

inline ProgressGeometry progress_geometry(int width, double percent) {
  ProgressGeometry g;
  g.fill_x = int(double(width) * percent / 100.0);
  g.knob_x = std::max(KNOB_RADIUS, std::min(width - KNOB_RADIUS, g.fill_x));
  return g;
}

// Keyboard steps: the arrows seek by 5 s and move the volume by 5, within 0..100.
constexpr int64_t SEEK_STEP_MS = 5000;
constexpr int VOLUME_STEP = 5;
inline int volume_step(int volume, int direction) {
  return std::clamp(volume + direction * VOLUME_STEP, 0, 100);
}

}  // namespace player
