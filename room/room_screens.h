#pragma once
// Which screen the room sees: the host's choice, remembered by the screen's
// name, against the screens plugged in now. Widget-free and decided on
// plain lists, so that a plug or an unplug can be played out without the
// hardware.
#include <QSet>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QVariant;

struct ScreenInfo {
  QString name;
  QSize size;
  bool operator==(const ScreenInfo&) const = default;
};

// "HDMI-1 — 1920×1080", as the settings page lists it.
QString screen_label(const ScreenInfo& screen);

// A name read back from the settings file: kept when it may be a screen's
// (a short line of text), empty otherwise.
QString screen_name_from_settings(const QVariant& stored);

class RoomScreenChoice {
 public:
  static constexpr int LONGEST_NAME = 128;

  // `remembered`: the name kept in the settings; empty is "Aucun".
  explicit RoomScreenChoice(QString remembered = {}) : remembered_(std::move(remembered)) {}

  const QString& remembered() const { return remembered_; }
  // The host's word; empty is "Aucun".
  void choose(const QString& name) { remembered_ = name; }

  // Where the room shows now: the remembered screen while it is plugged in;
  // nothing otherwise (the video stays on the host's window, and goes back
  // when the screen returns).
  std::optional<ScreenInfo> active(const std::vector<ScreenInfo>& screens) const;

  // A screen worth offering for the room: none is chosen, and a screen
  // other than the host's is plugged in that was not offered before (once
  // each for the night). Marks it offered.
  std::optional<ScreenInfo> offer(const std::vector<ScreenInfo>& screens, const QString& host_screen);

 private:
  QString remembered_;
  QSet<QString> offered_;
};
