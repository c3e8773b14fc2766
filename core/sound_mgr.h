#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <vector>

struct Mix_Chunk;

// The short effects: the wheel turning, applause when a spin stops and
// applause at the end of a song. Optional: when the audio system cannot
// start, every call does nothing and the program runs in silence.
class SoundMgr {
 public:
  // `enabled` false: the audio system is left alone and effects stay off.
  // `folder`: where "roue.wav", "applaud.wav" and "applaud_1.wav" are;
  // unset: the "sound" folder of the resource directory.
  explicit SoundMgr(bool enabled = true, const std::optional<std::filesystem::path>& folder = std::nullopt);
  ~SoundMgr();
  SoundMgr(const SoundMgr&) = delete;
  SoundMgr& operator=(const SoundMgr&) = delete;

  // The wheel sound, looped until stop_wheel: however long the spin runs
  // (frames come late on a busy machine), the wheel is never silent.
  void play_wheel();
  // Fades out over 400 ms whatever plays on the wheel's last channel.
  void stop_wheel();
  void play_applause();
  void play_end_song();

  // Read-only state.
  bool ok() const { return ok_; }
  bool mixer_open() const { return mixer_ != nullptr; }
  const Mix_Chunk* wheel_snd() const { return wheel_snd_.get(); }
  const Mix_Chunk* end_song_snd() const { return end_song_snd_.get(); }
  std::vector<const Mix_Chunk*> appl() const;
  std::optional<int> wheel_ch() const { return wheel_ch_; }
  // Length of the wheel sound at the mixer's output rate; 0 without one.
  double wheel_len_ms() const { return wheel_len_ms_; }

 private:
  struct ChunkFree {
    void operator()(Mix_Chunk* chunk) const;
  };
  using ChunkPtr = std::unique_ptr<Mix_Chunk, ChunkFree>;
  class AudioSubsystem;
  class Mixer;

  void start(const std::optional<std::filesystem::path>& folder);
  void shut_down();

  // Released in reverse: the chunks, then the mixer, then the subsystem.
  std::unique_ptr<AudioSubsystem> audio_;
  std::unique_ptr<Mixer> mixer_;
  ChunkPtr wheel_snd_;
  ChunkPtr end_song_snd_;
  std::vector<ChunkPtr> appl_;  // applause after a spin, one drawn at random

  bool ok_ = false;
  double wheel_len_ms_ = 0;
  std::optional<int> wheel_ch_;  // never cleared: the fade acts on it as it is
  std::mt19937 rng_{std::random_device{}()};
};
