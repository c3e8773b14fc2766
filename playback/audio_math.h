#pragma once
// The audio adjustments' arithmetic and texts, free of widgets and of libVLC.
#include <QString>
#include <array>

class VlcPlayer;

namespace audio {

inline constexpr int VOL_GENERAL_DEFAULT = 80;
inline constexpr int VOL_MICRO_DEFAULT = 70;
inline constexpr int EQ_DEFAULT = 50;  // flat
inline constexpr int ECHO_DEFAULT = 30;
inline constexpr int PITCH_MIN = -6;
inline constexpr int PITCH_MAX = 6;

// libVLC's equalizer scales its input by a quarter and expects +12 dB of
// preamplification to be neutral; with it, all levels at 50 leave the
// sound as it was.
inline constexpr float EQ_PREAMP_DB = 12.0f;
inline constexpr unsigned EQ_BANDS = 10;

// Amplification of a level 0..100 in dB: 0 gives -12, 50 gives 0, 100 gives +12.
double eq_db(int level);

// Band amplifications, lowest band first: bass on bands 0-1, middle on
// 4-6, treble on 8-9; bands 2, 3 and 7 stay flat.
std::array<float, EQ_BANDS> eq_band_amps(int bass, int mid, int treble);

// Playback rate that moves the key by `semitones`: 2^(v/12).
double pitch_rate(int semitones);

int clamp_pitch(int semitones);

// "± 0", "+ 3", "− 2" (U+2212).
QString pitch_text(int semitones);

// The audio panel's two-line status texts.
QString status_inactive();
QString status_volume(int v);
QString status_micro(int v);
// The same while the microphone is mixed in.
QString status_micro_on(int v);
// The microphone's gain in the mix for a level 0..100: cubic, as the
// song's volume.
float micro_gain(int level);
QString status_eq(int bass, int mid, int treble);
QString status_eq_error(const QString& description);  // keeps the first 20 characters
QString status_pitch(int semitones);
// The key moved by the playback rate: the tempo moves with it.
QString status_pitch_rate(int semitones);
QString status_reset();

// Gives `player` a fresh equalizer for the three levels and releases it.
// False when libVLC made no equalizer; throws VlcError when a setting is refused.
bool apply_equalizer(VlcPlayer& player, int bass, int mid, int treble);

}  // namespace audio
