#pragma once
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/shared_value.h"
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
