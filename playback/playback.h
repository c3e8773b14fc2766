#pragma once
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/shared_value.h"
#include "playback/audio_path.h"
#include "playback/vlc.h"

// The audio values the user adjusts, and the status line that reports
// what became of the last adjustment.
struct AudioValues {
  SharedInt& vol_general;
  SharedInt& vol_micro;
  SharedInt& eq_bass;
  SharedInt& eq_mid;
  SharedInt& eq_treble;
  SharedInt& pitch_var;
  SharedValue<bool>& muted;
  SharedText& status;
};

// The libVLC instance (made on first need, kept for the whole run) and the
// media player of the song of the moment, with the audio adjustments every
// page makes to it. No widgets: the player page draws and drives, the audio
// panel, the settings page and the bottom bar adjust.
class Playback {
  // Before the player: the player's audio callbacks reach it until the
  // player is gone.
  std::unique_ptr<AudioPath> audio_path_;
  bool keeps_tempo_ = false;  // the current player's sound goes through the path

 public:
  Playback(AudioValues values, std::vector<std::string> vlc_options);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  std::shared_ptr<VlcInstance> vlc_instance;
  std::unique_ptr<VlcPlayer> vlc_player;  // a new one for every launch
  bool playing = false;

  // Makes the instance when missing. Throws VlcUnavailable when libVLC
  // cannot start; a later call tries again.
  void ensure_instance();
  // Routes the new player's sound through the audio path, so that the key
  // moves without the tempo; without a sound device the player keeps its
  // own output and the key moves with the rate. Call before play().
  void attach_audio();
  bool keeps_tempo() const { return vlc_player && keeps_tempo_; }
  AudioPath* audio_path() const { return audio_path_.get(); }
  // The status line of the pitch while the player plays.
  QString pitch_status() const;

  // A player exists and plays.
  bool active() const { return vlc_player && playing; }

  // Each one applies its value to the player and reports in the status line.
  void on_vol_general();
  void on_vol_micro();
  void apply_eq();
  void apply_pitch();

 private:
  AudioValues v_;
  std::vector<std::string> vlc_options_;
};
