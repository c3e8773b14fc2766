/*
 * Checks the plain conversions behind the audio controls: slider levels to decibels and band
 * gains, semitones to a playback rate, and values to the French status texts. The tests call free
 * functions of the audio namespace with fixed inputs and share no state, so they need no player
 * and no device, and may run in any order.
 */
#include <gtest/gtest.h>

#include "playback/audio_math.h"
#include "tests/support/test_env.h"

using namespace audio;

TEST(AudioMath, EqualizerDbPerLevel) {
  // The scale is linear around 50, at 0.24 dB a step: level 63 gives (63 - 50) * 0.24 = 3.12 dB.
  const struct {
    int level;
    double db;
  } cases[] = {{0, -12.0}, {50, 0.0}, {100, 12.0}, {63, 3.12}, {37, -3.12}, {51, 0.24}};
  for (const auto& c : cases) EXPECT_NEAR(eq_db(c.level), c.db, 1e-9) << c.level;
}

TEST(AudioMath, BandPlanLeavesTwoThreeAndSevenFlat) {
  const auto a = eq_band_amps(100, 0, 63);
  // Bass at 100 fills bands 0 and 1, mid at 0 bands 4 to 6, treble at 63 bands 8 and 9.
  const float want[EQ_BANDS] = {12, 12, 0, 0, -12, -12, -12, 0, 3.12f, 3.12f};
  for (unsigned i = 0; i < EQ_BANDS; ++i) EXPECT_NEAR(a[i], want[i], 1e-5) << "band " << i;
  for (unsigned i : {2u, 3u, 7u}) EXPECT_EQ(eq_band_amps(0, 0, 0)[i], 0.0f) << "band " << i;
}

TEST(AudioMath, RateFromPitch) {
  // The rate is 2^(v/12), so 6 gives the square root of 2. That 12 still gives 2.0 shows the limit
  // of six is not applied here.
  const struct {
    int v;
    double rate;
  } cases[] = {{0, 1.0}, {1, 1.059463}, {2, 1.122462}, {6, 1.414214}, {-6, 0.707107}, {12, 2.0}};
  for (const auto& c : cases) EXPECT_NEAR(pitch_rate(c.v), c.rate, 1e-6) << c.v;
}

TEST(AudioMath, PitchClampsToSixSemitones) {
  EXPECT_EQ(clamp_pitch(7), 6);
  EXPECT_EQ(clamp_pitch(6), 6);
  EXPECT_EQ(clamp_pitch(-7), -6);
  EXPECT_EQ(clamp_pitch(-2), -2);
}

TEST(AudioMath, PitchText) {
  EXPECT_EQ(pitch_text(0), QString::fromUtf8("\u00b1 0"));
  EXPECT_EQ(pitch_text(3), "+ 3");
  EXPECT_EQ(pitch_text(6), "+ 6");
  EXPECT_EQ(pitch_text(-2), QString::fromUtf8("\u2212 2"));  // minus sign, not a hyphen
  EXPECT_EQ(pitch_text(-6), QString::fromUtf8("\u2212 6"));
}

TEST(AudioMath, StatusTexts) {
  EXPECT_EQ(status_inactive(), QString::fromUtf8("EQ d\u00e9sactiv\u00e9\n(VLC requis)"));
  EXPECT_EQ(status_volume(75), "Vol: 75%\nVLC actif");
  EXPECT_EQ(status_micro(0), QString::fromUtf8("Micro: 0%\n(syst\u00e8me)"));
  EXPECT_EQ(status_eq(63, 50, 0), QString::fromUtf8("B:63 M:50 T:0\nVLC actif \u2713"));
  EXPECT_EQ(status_pitch(-2), QString::fromUtf8("Pitch: \u2212 2\nVLC actif"));
  EXPECT_EQ(status_pitch(0), QString::fromUtf8("Pitch: \u00b1 0\nVLC actif"));
  EXPECT_EQ(status_reset(), QString::fromUtf8("Reset effectu\u00e9\n\u2713"));
}

TEST(AudioMath, EqualizerErrorKeepsTwentyCharacters) {
  EXPECT_EQ(status_eq_error("0123456789abcdefghijKLMNOP"), "EQ: erreur VLC\n0123456789abcdefghij");
  EXPECT_EQ(status_eq_error("court"), "EQ: erreur VLC\ncourt");
  EXPECT_EQ(status_eq_error(""), "EQ: erreur VLC\n");
  // Twenty characters, not twenty UTF-16 units: the emoji stays whole.
  const QString emoji = QString::fromUtf8("0123456789abcdefgh\U0001F3B5xyz");
  EXPECT_EQ(status_eq_error(emoji), QString::fromUtf8("EQ: erreur VLC\n0123456789abcdefgh\U0001F3B5x"));
}
