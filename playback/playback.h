#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/vlc.h"

// The libVLC instance (made on first need, kept for the whole run) and the
// media player of the song of the moment, with the audio adjustments every
// page makes to it. No widgets: the player page draws and drives, the audio
// panel, the settings page and the bottom bar adjust.
class QTimer;

class Playback {
  // Before the player: the player's audio callbacks reach it until the
  // player is gone.
  std::unique_ptr<AudioPath> audio_path_;
  bool keeps_tempo_ = false;  // the current player's sound goes through the path

 public:
  // Every write of an audio value reaches the player of the moment.
  Playback(AudioSettings& audio, std::vector<std::string> vlc_options);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Makes the instance when missing. Throws VlcUnavailable when libVLC
  // cannot start; a later call tries again.
  void ensure_instance();
  const std::shared_ptr<VlcInstance>& instance() const { return vlc_instance_; }

  // A new player for `file` (the one before is released), its sound through
  // the audio path so that the key moves without the tempo (without a sound
  // device the player keeps its own output and the key moves with the
  // rate), with every audio value and the mute applied. Needs the instance.
  VlcPlayer& load(const QString& file);
  // Starts the loaded player; false when there is none or libVLC refuses.
  // The status line then shows the key.
  bool start();
  void pause();
  void resume();
  void stop();
  // The player goes (before the window it draws into).
  void release();

  VlcPlayer* player() const { return vlc_player_.get(); }
  // The player was started and not paused or stopped since.
  bool playing() const { return playing_; }
  // A player exists and plays.
  bool active() const { return vlc_player_ && playing_; }
  bool keeps_tempo() const { return vlc_player_ && keeps_tempo_; }
  AudioPath* audio_path() const { return audio_path_.get(); }
  // The status line of the key while the player plays.
  QString pitch_status() const;
  // The microphone's inputs SDL lists now, by name.
  static std::vector<std::string> microphone_inputs();
  // Looks at the microphone now, as its watch does every quarter second:
  // gone (unplugged), the switch goes off; silent for two seconds, the host
  // hears of it.
  void check_microphone();

 private:
  void attach_audio();
  void apply_volume();
  void apply_microphone();
  void apply_eq();
  void apply_pitch();
  void apply_mic_switch();
  void apply_echo();
  void mic_off(const QString& notice);

  // Watches the microphone while it is mixed in.
  std::unique_ptr<QTimer> mic_watch_;
  uint64_t mic_seen_ = 0;        // frames delivered at the last look
  int64_t mic_quiet_since_ = 0;  // ms, monotonic; 0: it delivers
  bool mic_quiet_told_ = false;

  AudioSettings& audio_;
  std::vector<std::string> vlc_options_;
  std::shared_ptr<VlcInstance> vlc_instance_;
  std::unique_ptr<VlcPlayer> vlc_player_;  // a new one for every launch
  bool playing_ = false;
  std::vector<int> observers_;
};
