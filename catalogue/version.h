#pragma once
#include <QString>
#include <array>

// One of the four recordings of a song: the original or the sung voice, with
// or without the lyrics on screen. The folder and the file on disk follow
// from it: the sung voice has its own album folder, and the lyrics come in
// the .mp4 files while the .avi files have none.
enum class Voice { original, sung };
enum class Lyrics { shown, hidden };

struct Version {
  Voice voice = Voice::original;
  Lyrics lyrics = Lyrics::shown;

  // The resolution's words for it: "normal"/"chante" and "mp4"/"avi".
  QString voix() const { return voice == Voice::sung ? QStringLiteral("chante") : QStringLiteral("normal"); }
  QString ext() const { return lyrics == Lyrics::shown ? QStringLiteral("mp4") : QStringLiteral("avi"); }

  // What the history records: "chante " for the sung voice, then
  // "avec paroles" or "sans paroles".
  QString history_mode() const {
    return (voice == Voice::sung ? QStringLiteral("chante ") : QString()) +
           (lyrics == Lyrics::shown ? QStringLiteral("avec paroles") : QStringLiteral("sans paroles"));
  }

  // 0..3 in the order the pages offer them: original with lyrics, original
  // without, sung with, sung without.
  int index() const { return (voice == Voice::sung ? 2 : 0) + (lyrics == Lyrics::hidden ? 1 : 0); }

  bool operator==(const Version&) const = default;
};

inline constexpr std::array<Version, 4> ALL_VERSIONS = {{
    {Voice::original, Lyrics::shown},
    {Voice::original, Lyrics::hidden},
    {Voice::sung, Lyrics::shown},
    {Voice::sung, Lyrics::hidden},
}};
