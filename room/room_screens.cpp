/*
 * Checks a stored screen name and matches the remembered one, by exact name, against whatever list
 * of screens the caller passes in.
 */
#include "room/room_screens.h"

#include <QVariant>
#include <algorithm>

QString screen_label(const ScreenInfo& screen) {
  return QStringLiteral("%1 — %2×%3").arg(screen.name).arg(screen.size.width()).arg(screen.size.height());
}

QString screen_name_from_settings(const QVariant& stored) {
  if (stored.typeId() != QMetaType::QString) return {};
  const QString name = stored.toString();
  if (name.size() > RoomScreenChoice::LONGEST_NAME) return {};
  // Looked for before trimming, so a name ending in a line break is refused and not repaired.
  if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
    return {};
  return name.trimmed();
}

// An unplugged screen gives nothing but stays remembered, so the same call finds it again once it
// is back in the list.
std::optional<ScreenInfo> RoomScreenChoice::active(const std::vector<ScreenInfo>& screens) const {
  if (remembered_.isEmpty()) return std::nullopt;
  const auto it = std::find_if(screens.begin(), screens.end(),
                               [this](const ScreenInfo& s) { return s.name == remembered_; });
  if (it == screens.end()) return std::nullopt;
  return *it;
}

std::optional<ScreenInfo> RoomScreenChoice::offer(const std::vector<ScreenInfo>& screens,
                                                  const QString& host_screen) {
  if (!remembered_.isEmpty() || screens.size() < 2) return std::nullopt;
  for (const ScreenInfo& s : screens) {
    if (s.name == host_screen || offered_.contains(s.name)) continue;
    // Marked before the host answers: the next call passes over it and may return another new
    // screen.
    offered_.insert(s.name);
    return s;
  }
  return std::nullopt;
}
