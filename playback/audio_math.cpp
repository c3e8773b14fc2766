/*
 * Turns the panel's integer levels into decibels, gains, playback rates and French status lines,
 * and hands the equalizer to a player. Only apply_equalizer touches libVLC: it takes ten
 * amplifications from eq_band_amps, which passes each level through eq_db. The other functions
 * depend on their arguments alone and can be called in any order.
 */
#include "playback/audio_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "playback/vlc.h"

namespace audio {

// The factor is 12 dB over 50 steps: level 75 gives 25 * 0.24 = +6 dB. Nothing is clamped here, so
// a level outside 0..100 goes past 12 dB.
double eq_db(int level) { return (level - 50) * 0.24; }

std::array<float, EQ_BANDS> eq_band_amps(int bass, int mid, int treble) {
  // The braces zero the array; bands 2, 3 and 7 are never assigned and rely on it.
  std::array<float, EQ_BANDS> a{};
  a[0] = a[1] = float(eq_db(bass));
  a[4] = a[5] = a[6] = float(eq_db(mid));
  a[8] = a[9] = float(eq_db(treble));
  return a;
}

double pitch_rate(int semitones) { return std::pow(2.0, semitones / 12.0); }

int clamp_pitch(int semitones) { return std::clamp(semitones, PITCH_MIN, PITCH_MAX); }

QString pitch_text(int v) {
  if (v == 0) return QStringLiteral("± 0");
  if (v > 0) return QStringLiteral("+ %1").arg(v);
  // The text already carries the sign, so only the magnitude is filled in.
  return QStringLiteral("− %1").arg(std::abs(v));
}

QString status_inactive() { return QStringLiteral("EQ désactivé\n(VLC requis)"); }
QString status_volume(int v) { return QStringLiteral("Vol: %1%\nVLC actif").arg(v); }
QString status_micro(int v) { return QStringLiteral("Micro: %1%\n(système)").arg(v); }

QString status_micro_on(int v) { return QStringLiteral("Micro: %1%\n🎤 actif").arg(v); }

// Level 50 gives 0.5 cubed, 0.125; levels outside 0..100 count as the nearer end.
float micro_gain(int level) {
  const float v = float(std::clamp(level, 0, 100)) / 100.0f;
  return v * v * v;
}

QString status_eq(int bass, int mid, int treble) {
  return QStringLiteral("B:%1 M:%2 T:%3\nVLC actif ✓").arg(bass).arg(mid).arg(treble);
}

QString status_eq_error(const QString& description) {
  // Characters, not UTF-16 units: never cut a surrogate pair in half.
  qsizetype end = 0;
  // Twenty emoji outside the basic plane take 40 units; a lone high surrogate at the very end
  // counts as one, so `end` never passes the size.
  for (int n = 0; n < 20 && end < description.size(); ++n)
    end += description.at(end).isHighSurrogate() && end + 1 < description.size() ? 2 : 1;
  return QStringLiteral("EQ: erreur VLC\n") + description.left(end);
}

QString status_pitch(int semitones) {
  return QStringLiteral("Pitch: ") + pitch_text(semitones) + "\nVLC actif";
}
QString status_pitch_rate(int semitones) {
  return QStringLiteral("Pitch: ") + pitch_text(semitones) + "\n(tempo modifié)";
}
QString status_reset() { return QStringLiteral("Reset effectué\n✓"); }

bool apply_equalizer(VlcPlayer& player, int bass, int mid, int treble) {
  VlcEqualizer eq = VlcEqualizer::create();
  if (!eq) return false;
  if (!eq.set_preamp(EQ_PREAMP_DB)) throw VlcError("préampli refusé");
  const auto amps = eq_band_amps(bass, mid, treble);
  for (unsigned i = 0; i < amps.size(); ++i)
    if (!eq.set_amp_at_index(amps[i], i)) throw VlcError("bande " + std::to_string(i) + " refusée");
  const bool applied = player.set_equalizer(&eq);
  eq.release();  // the player keeps its own copy
  if (!applied) throw VlcError("égaliseur refusé par le lecteur");
  return true;
}

}  // namespace audio
