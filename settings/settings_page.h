#pragma once
#include <QWidget>

#include "app/guard.h"

class AudioSettings;
class DataMgr;
class Room;
class Shell;
class VideoLibrary;

class AccountLabel;
class AppContext;
class QComboBox;
class QPushButton;
class QVBoxLayout;

// The settings page: the video folder, the volumes, the equalizer, the pitch,
// the member account and a reset of every audio value. It keeps no setting
// of its own: every control edits the shared values or calls the
// services' operations, and follows them whoever else changes them.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    AudioSettings& audio;
    VideoLibrary& videos;
    DataMgr& members;
    Shell& shell;
    Room& room;   // the room's screen
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx, Room& room);
  };
  explicit SettingsPage(const Services& services, QWidget* parent = nullptr);

 private:
  AudioSettings& audio_;
  VideoLibrary& videos_;
  DataMgr& members_;
  Shell& shell_;
  Room& room_;
  Guard guard_;
  AccountLabel* account_ = nullptr;
  QComboBox* room_screen_ = nullptr;
  QPushButton* logout_ = nullptr;

  void build_folder_row(QVBoxLayout* body);
  void build_room_row(QVBoxLayout* body);
  // "Aucun" and the screens plugged in, the room's choice selected.
  void refresh_room_screens();
  void build_pitch_row(QVBoxLayout* body);
  void build_account_row(QVBoxLayout* body);
  // The member line and the logout button, as the member store has them now.
  void refresh_account();
};
