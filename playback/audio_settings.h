#pragma once
#include "core/shared_value.h"
#include "playback/audio_math.h"

// The audio values the user adjusts, the bar's mute, and the status line that
// reports what became of the last adjustment. Whoever writes a value is done:
// the playback applies every write to the player of the moment.
class AudioSettings {
 public:
  SharedInt volume{audio::VOL_GENERAL_DEFAULT};
  SharedInt microphone{audio::VOL_MICRO_DEFAULT};
  SharedInt bass{audio::EQ_DEFAULT};
  SharedInt mid{audio::EQ_DEFAULT};
  SharedInt treble{audio::EQ_DEFAULT};
  SharedInt echo{audio::ECHO_DEFAULT};  // the microphone's echo, 0..100
  SharedInt key{0};                     // semitones
  SharedValue<bool> muted{false};       // a player made by a later launch starts muted too
  SharedText status;
  // The microphone: the capture device chosen by name (empty: none), and
  // the switch that mixes it in, off at every start.
  SharedText mic_input;
  SharedValue<bool> mic_on{false};
  // What became of the microphone, for the host to read: every write is a
  // notification.
  SharedText mic_notice;

  // Every value back to its default (the mute stays), and says so.
  void reset() {
    volume.set(audio::VOL_GENERAL_DEFAULT);
    microphone.set(audio::VOL_MICRO_DEFAULT);
    bass.set(audio::EQ_DEFAULT);
    mid.set(audio::EQ_DEFAULT);
    treble.set(audio::EQ_DEFAULT);
    echo.set(audio::ECHO_DEFAULT);
    key.set(0);
    status.set(audio::status_reset());
  }
};
