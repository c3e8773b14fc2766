// SoundMgr against the real SDL_mixer (dummy audio driver) and real files.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/resources.h"
#include "core/sound_mgr.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Sends the lowest byte first, because RIFF fields are little-endian: 0x01020304 goes out as 04 03
// 02 01 on a host of either byte order.
void put_u32(std::ofstream& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.put(char((v >> (8 * i)) & 0xff));
}
void put_u16(std::ofstream& out, std::uint16_t v) {
  out.put(char(v & 0xff));
  out.put(char(v >> 8));
}

// A 16-bit PCM tone of `ms` milliseconds.
void write_wav(const fs::path& path, int ms, int rate = 44100, int channels = 2) {
  // The product is formed in 64 bits, since rate * ms would overflow a 32-bit int beyond about 48
  // seconds at 44100 Hz. Whole frames only: 50 ms at 44100 Hz gives 2205.
  const std::uint32_t frames = std::uint32_t(std::int64_t(rate) * ms / 1000);
  const std::uint32_t data_bytes = frames * channels * 2;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  // A RIFF size leaves out its own eight leading bytes, so it is the other 36 header bytes plus
  // the samples. 300 ms in stereo is 13230 frames, 52920 data bytes and a size of 52956.
  put_u32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  // The format block: its length of 16, the PCM tag 1, channels, rate, bytes per second, bytes per
  // frame and bits per sample. The derived fields must agree with the frames written below.
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, std::uint16_t(channels));
  put_u32(out, std::uint32_t(rate));
  put_u32(out, std::uint32_t(rate * channels * 2));
  put_u16(out, std::uint16_t(channels * 2));
  put_u16(out, 16);
  out.write("data", 4);
  put_u32(out, data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // A peak of 8000 stays well inside the 16-bit range. The cast to unsigned in the next loop
    // keeps the bit pattern of negative samples.
    const auto s = std::int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c) put_u16(out, std::uint16_t(s));
  }
}

// Replaces whatever the path held. The stream is a temporary, so it is flushed and closed when the
// statement ends and a SoundMgr made next reads the full content.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Channels currently playing `chunk`.
int playing(const Mix_Chunk* chunk) {
  int n = 0;
  // Passing -1 asks for the number of channels without changing it. Mix_Playing is needed as well,
  // because an idle channel can still report the last chunk it played.
  for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch) {
    if (Mix_Playing(ch) && Mix_GetChunk(ch) == chunk) ++n;
  }
  return n;
}

class SoundMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
  fs::path dir() const { return fs::path(tmp_.path().toStdString()); }

  // A SoundMgr on `folder`, with what it printed while starting.
  std::unique_ptr<SoundMgr> make(const fs::path& folder, std::string* printed = nullptr,
                                 bool enabled = true) {
    // Only the constructor runs under the capture, so `printed` holds start-up output alone.
    // Google Test allows one stdout capture at a time, so it has to end before another make().
    testing::internal::CaptureStdout();
    auto sm = std::make_unique<SoundMgr>(enabled, folder);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return sm;
  }

  // A fresh folder for each test, removed with the fixture. The SoundMgr objects are locals of the
  // test bodies and are gone by then.
  QTemporaryDir tmp_{test_home() + "/sound-XXXXXX"};
};

TEST_F(SoundMgrTest, ShippedEffectsLoadAndPlayTogether) {
  std::string printed;
  auto sm = make(fs::path(VOXARIA_SOURCE_DIR) / "sound", &printed);
  ASSERT_TRUE(sm->ok());
  EXPECT_EQ(printed, "");
  ASSERT_NE(sm->wheel_snd(), nullptr);
  ASSERT_NE(sm->end_song_snd(), nullptr);
  ASSERT_EQ(sm->appl().size(), 1u);
  // The applause after a spin and the one at the end of a song must be two chunks, or the counts
  // per chunk at the end of this test could not tell them apart.
  EXPECT_NE(sm->appl()[0], sm->end_song_snd());
  EXPECT_GE(sm->wheel_len_ms(), 500);
  EXPECT_LE(sm->wheel_len_ms(), 1500);

  sm->play_wheel();
  ASSERT_TRUE(sm->wheel_ch());
  EXPECT_EQ(Mix_GetChunk(*sm->wheel_ch()), sm->wheel_snd());
  EXPECT_EQ(playing(sm->wheel_snd()), 1);

  // The fade and the applause of the same spin overlap on separate channels.
  sm->stop_wheel();
  EXPECT_EQ(Mix_FadingChannel(*sm->wheel_ch()), MIX_FADING_OUT);
  sm->play_applause();
  sm->play_end_song();
  EXPECT_EQ(playing(sm->appl()[0]), 1);
  EXPECT_EQ(playing(sm->end_song_snd()), 1);
  // A channel that is fading out still counts as playing, so the wheel sound is found here
  // although stop_wheel has been called.
  EXPECT_EQ(playing(sm->wheel_snd()), 1);
}

TEST_F(SoundMgrTest, NoSoundFolderOpensTheMixerAndStaysSilent) {
  std::string printed;
  auto sm = make(dir() / "absent", &printed);
  // A missing folder is no error: the mixer opens, nothing is printed and the chunks stay null.
  // The play calls below must then do nothing, and no wheel channel may be recorded.
  EXPECT_TRUE(sm->ok());
  EXPECT_TRUE(sm->mixer_open());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(sm->wheel_snd(), nullptr);
  EXPECT_EQ(sm->end_song_snd(), nullptr);
  EXPECT_TRUE(sm->appl().empty());

  sm->play_wheel();
  sm->stop_wheel();
  sm->play_applause();
  sm->play_end_song();
  EXPECT_FALSE(sm->wheel_ch());
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundMgrTest, OnlyEndSongApplausePresent) {
  write_wav(dir() / "applaud.wav", 300);
  std::string printed;
  auto sm = make(dir(), &printed);
  ASSERT_TRUE(sm->ok());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(sm->wheel_snd(), nullptr);
  // applaud.wav feeds end_song_snd() alone and must not stand in for the missing spin applause, so
  // play_applause stays silent below.
  EXPECT_TRUE(sm->appl().empty());

  sm->play_wheel();
  sm->play_applause();
  EXPECT_FALSE(sm->wheel_ch());
  EXPECT_EQ(Mix_Playing(-1), 0);

  sm->play_end_song();
  EXPECT_EQ(Mix_Playing(-1), 1);
  EXPECT_EQ(playing(sm->end_song_snd()), 1);
}

// However long the spin, the wheel sound loops on its channel until
// stop_wheel fades it out.
TEST_F(SoundMgrTest, WheelSoundLoopsUntilFadedOut) {
  write_wav(dir() / "roue.wav", 50);
  auto sm = make(dir());
  ASSERT_TRUE(sm->ok());
  sm->play_wheel();
  ASSERT_TRUE(sm->wheel_ch());
  const int ch = *sm->wheel_ch();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // 14 times its length
  EXPECT_TRUE(Mix_Playing(ch));
  EXPECT_EQ(Mix_GetChunk(ch), sm->wheel_snd());
  EXPECT_EQ(Mix_FadingChannel(ch), MIX_NO_FADING);

  // Taken before stop_wheel, so the time measured below includes the whole fade. The five-second
  // limit in the loop keeps a fade that does not end from hanging the test.
  const auto stopped = std::chrono::steady_clock::now();
  sm->stop_wheel();
  EXPECT_EQ(Mix_FadingChannel(ch), MIX_FADING_OUT);
  while (Mix_Playing(ch) && std::chrono::steady_clock::now() < stopped + std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(Mix_Playing(ch)) << "the fade must end the loop";
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(350));  // a fade, not a cut
  // The channel number stays recorded after the sound has ended, which is why a second stop_wheel
  // has to cope with an idle channel.
  EXPECT_EQ(sm->wheel_ch(), ch);

  // A second stop on the idle channel leaves it idle.
  sm->stop_wheel();
  EXPECT_FALSE(Mix_Playing(ch));
  EXPECT_EQ(Mix_FadingChannel(ch), MIX_NO_FADING);
}

TEST_F(SoundMgrTest, LengthIsMeasuredAtTheMixerRate) {
  // 500 ms of mono at half the rate: converted on load, still 500 ms long.
  write_wav(dir() / "roue.wav", 500, 22050, 1);
  auto sm = make(dir());
  ASSERT_TRUE(sm->ok());
  // The file holds 11025 mono frames. A length worked out from the converted bytes with the file's
  // own rate or channel count would miss 500 ms by far more than the tolerance.
  EXPECT_NEAR(sm->wheel_len_ms(), 500.0, 0.1);
}

TEST_F(SoundMgrTest, StopBeforeAnyPlayLeavesOtherSoundsAlone) {
  write_wav(dir() / "roue.wav", 1000);
  write_wav(dir() / "applaud.wav", 1000);
  auto sm = make(dir());
  ASSERT_TRUE(sm->ok());
  sm->play_end_song();
  // No wheel channel exists yet. SDL_mixer takes channel -1 as all channels, so a stop that passed
  // such a default on would fade the applause too.
  sm->stop_wheel();
  EXPECT_FALSE(sm->wheel_ch());
  EXPECT_EQ(Mix_Playing(-1), 1);
  EXPECT_EQ(Mix_FadingChannel(0), MIX_NO_FADING);
}

TEST_F(SoundMgrTest, DamagedFileTurnsEffectsOffWithOneLine) {
  struct Case {
    const char* damaged;
    std::string bytes;
  };
  // The length of 22 is given because the bytes contain zeros, at which a plain C string would
  // end. The header stops right after a format tag of 0x1234, where write_wav puts 1.
  const std::string bad_header = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x34\x12", 22);
  for (const Case& c : {Case{"roue.wav", "not a sound at all"}, Case{"applaud.wav", bad_header},
                        Case{"applaud_1.wav", bad_header}}) {
    SCOPED_TRACE(c.damaged);
    const fs::path folder = dir() / c.damaged;
    fs::create_directory(folder);
    // All three files start out valid and one is then overwritten, so the damaged file is the only
    // possible cause of the failure.
    for (const char* name : {"roue.wav", "applaud.wav", "applaud_1.wav"}) write_wav(folder / name, 200);
    write_bytes(folder / c.damaged, c.bytes);

    std::string printed;
    auto sm = make(folder, &printed);
    // rfind with position 0 can match only at the start, so this checks the prefix of the line.
    EXPECT_EQ(printed.rfind("Sound error: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_FALSE(sm->ok());
    EXPECT_FALSE(sm->mixer_open());
    // Sounds loaded before the failure are gone too.
    EXPECT_EQ(sm->wheel_snd(), nullptr);
    EXPECT_EQ(sm->end_song_snd(), nullptr);
    EXPECT_TRUE(sm->appl().empty());
    sm->play_wheel();
    sm->stop_wheel();
    sm->play_applause();
    sm->play_end_song();
    EXPECT_FALSE(sm->wheel_ch());
  }
}

TEST_F(SoundMgrTest, AudioThatCannotStartPrintsOneLine) {
  write_wav(dir() / "roue.wav", 200);
  const char* old = std::getenv("SDL_AUDIODRIVER");
  // Copied before setenv, which may invalidate the pointer from getenv. From here on `old` only
  // tells whether the variable was set, so that an unset one is unset again and not left empty.
  const std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  std::string printed;
  auto sm = make(dir(), &printed);
  // Restored before the first check, so a failing check cannot leave the unusable driver to the
  // tests that follow.
  if (old) {
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
  EXPECT_EQ(printed.rfind("Sound error: ", 0), 0u) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_FALSE(sm->ok());
  EXPECT_FALSE(sm->mixer_open());
  sm->play_wheel();
  EXPECT_FALSE(sm->wheel_ch());
}

TEST_F(SoundMgrTest, DisabledTouchesNothing) {
  write_wav(dir() / "roue.wav", 200);
  std::string printed;
  auto sm = make(dir(), &printed, false);
  // Being switched off is told apart from failing: ok() is false in both cases, but here no error
  // line appears, even with a valid file in the folder.
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(sm->ok());
  EXPECT_FALSE(sm->mixer_open());
  EXPECT_EQ(sm->wheel_snd(), nullptr);
  sm->play_wheel();
  EXPECT_FALSE(sm->wheel_ch());
}

TEST_F(SoundMgrTest, DefaultFolderIsSoundInTheResourceDirectory) {
  const fs::path before = resource_dir();
  fs::create_directory(dir() / "sound");
  write_wav(dir() / "sound" / "applaud_1.wav", 200);
  set_resource_dir(dir());
  testing::internal::CaptureStdout();
  auto sm = std::make_unique<SoundMgr>();
  const std::string printed = testing::internal::GetCapturedStdout();
  // The resource directory is shared by the whole process. It is put back before the ASSERT below,
  // which could leave the test early.
  set_resource_dir(before);
  ASSERT_TRUE(sm->ok()) << printed;
  EXPECT_EQ(sm->wheel_snd(), nullptr);
  EXPECT_EQ(sm->end_song_snd(), nullptr);
  ASSERT_EQ(sm->appl().size(), 1u);
  sm->play_applause();
  EXPECT_EQ(playing(sm->appl()[0]), 1);
}

}  // namespace
