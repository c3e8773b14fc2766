#pragma once
#include <QWidget>

class QScreen;
class QStackedLayout;
class RoomCard;

// The room's screen: a frameless window over a whole screen (the TV) that
// never takes the keyboard from the host's window. It shows the song's
// video, drawn by libVLC into its video area, or the card of the night.
class RoomWindow : public QWidget {
  Q_OBJECT
 public:
  explicit RoomWindow(QWidget* parent = nullptr);

  // Full screen on `screen`.
  void show_on(QScreen* screen);
  // A native window libVLC draws into.
  QWidget* video_area() const { return video_; }
  RoomCard* card() const { return card_; }
  // The video while a song plays, the card between songs.
  void show_video(bool video);
  bool showing_video() const;

 private:
  QStackedLayout* stack_ = nullptr;
  QWidget* video_ = nullptr;
  RoomCard* card_ = nullptr;
};
