#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "room/room_card.h"
#include "room/room_screens.h"

class AppContext;
class Catalogue;
class Party;
class Playback;
class QScreen;
class QSettings;
class QTimer;
class RoomWindow;
class Shell;

// The room's side of the night: which screen the room sees (the host's
// choice, kept in the settings by the screen's name), the room's window on
// it, what its card shows between songs, and the lines over the video
// ("Au micro", "À suivre"). With no screen of its own, the room is the
// host's full screen: the card it keeps up to date is shown there.
class Room : public QObject {
  Q_OBJECT
 public:
  struct Services {
    const Catalogue& catalogue;
    Party& party;
    Playback& playback;
    Shell& shell;
    QSettings& settings;
    QWidget* host_window;  // the main window; the room's screen never takes its keyboard
    static Services of(AppContext& ctx);
  };
  // Seconds of the singer's line at the start of a queued song, and before
  // the end when the next singer is announced.
  static constexpr int SINGER_LINE_S = 5;
  static constexpr int NEXT_LINE_S = 30;
  // The overlay's type on the room's screen (a 1080p TV seen from afar).
  static constexpr int OVERLAY_PX = 54;

  explicit Room(const Services& services, QObject* parent = nullptr);
  ~Room() override;

  // The screens to choose from now, and the choice ("" is "Aucun").
  static std::vector<ScreenInfo> plugged_screens();
  QString chosen() const { return choice_.remembered(); }
  // The host's word: remembered, then applied.
  void choose(const QString& name);

  // The room's video area while the room has a screen of its own; null
  // otherwise, and the video stays on the host's window.
  QWidget* video_area() const;
  RoomWindow* window() const { return window_.get(); }

  // What the card shows now, and a card (the host's full screen has one)
  // kept up to date with it for as long as it lives.
  RoomCardView view() const;
  void follow(RoomCard* card);

  // A song is on (playing or paused): the room sees its video; otherwise
  // its card.
  bool song_on() const { return song_on_; }

  // Decides again from `screens` (the screens plugged in now, unless a
  // test gives its own).
  void screens_changed(const std::vector<ScreenInfo>& screens);

 signals:
  // The video must move: to `area`, or back to the host's window (null).
  void video_area_changed(QWidget* area);
  // The host's choice changed (the settings page follows it).
  void choice_changed();
  void song_on_changed(bool on);

 private:
  void apply(const std::vector<ScreenInfo>& screens);
  void refresh_card();
  void tick();
  QScreen* qscreen(const QString& name) const;
  QString host_screen() const;

  Services s_;
  RoomScreenChoice choice_;
  std::unique_ptr<RoomWindow> window_;
  QString shown_on_;  // the screen the room's window is on; empty: none
  std::vector<QPointer<RoomCard>> followers_;
  bool song_on_ = false;
  QTimer* tick_ = nullptr;  // the room follows the player: its video or its card, the lines over it
};
