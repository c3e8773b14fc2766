#include "core/sound_mgr.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_mixer.h>

#include <QFile>
#include <QString>
#include <iostream>
#include <system_error>

#include "core/resources.h"

namespace {
constexpr int FREQUENCY = 44100;
constexpr int CHANNELS = 2;
constexpr int BUFFER_SAMPLES = 512;
constexpr int FADE_MS = 400;
}  // namespace

void SoundMgr::ChunkFree::operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }

// A hold on SDL's audio subsystem; SDL counts the holds.
class SoundMgr::AudioSubsystem {
 public:
  AudioSubsystem() {
    // SDL would otherwise take over Ctrl+C and turn it into an event that
    // nobody here reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    held_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  ~AudioSubsystem() {
    if (held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// The open mixer device.
class SoundMgr::Mixer {
 public:
  Mixer() : open_(Mix_OpenAudio(FREQUENCY, AUDIO_S16SYS, CHANNELS, BUFFER_SAMPLES) == 0) {}
  ~Mixer() {
    if (open_) Mix_CloseAudio();
  }
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

SoundMgr::SoundMgr(bool enabled, const std::optional<std::filesystem::path>& folder) {
  if (enabled) start(folder);
}

SoundMgr::~SoundMgr() = default;

void SoundMgr::start(const std::optional<std::filesystem::path>& folder) {
  auto fail = [this] {
    // The one line the program ever prints: why the effects are off.
    std::cout << "Sound error: " << Mix_GetError() << std::endl;
    shut_down();
  };

  auto audio = std::make_unique<AudioSubsystem>();
  if (!audio->held()) return fail();
  audio_ = std::move(audio);
  auto mixer = std::make_unique<Mixer>();
  if (!mixer->open()) return fail();
  mixer_ = std::move(mixer);

  auto file_path = [&folder](const char* name) {
    if (folder) return *folder / name;
    return std::filesystem::path(QFile::encodeName(sound_path(QString::fromLatin1(name))).toStdString());
  };
  // Loads a present file; a missing one leaves `into` empty.
  auto load = [&](const char* name, ChunkPtr& into) {
    const std::filesystem::path path = file_path(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    into.reset(Mix_LoadWAV(path.c_str()));
    return into != nullptr;
  };

  ChunkPtr applause;
  if (!load("roue.wav", wheel_snd_) || !load("applaud.wav", end_song_snd_) ||
      !load("applaud_1.wav", applause)) {
    return fail();
  }
  if (applause) appl_.push_back(std::move(applause));

  if (wheel_snd_) {
    int freq = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&freq, &format, &channels) && freq > 0 && channels > 0) {
      const double frame_bytes = double(SDL_AUDIO_BITSIZE(format) / 8 * channels);
      wheel_len_ms_ = double(wheel_snd_->alen) / frame_bytes / freq * 1000.0;
    }
  }
  ok_ = true;
}

void SoundMgr::shut_down() {
  ok_ = false;
  appl_.clear();
  end_song_snd_.reset();
  wheel_snd_.reset();
  wheel_len_ms_ = 0;
  mixer_.reset();
  audio_.reset();
}

std::vector<const Mix_Chunk*> SoundMgr::appl() const {
  std::vector<const Mix_Chunk*> out;
  for (const auto& chunk : appl_) out.push_back(chunk.get());
  return out;
}

void SoundMgr::play_wheel() {
  if (!ok_ || !wheel_snd_ || !(wheel_len_ms_ > 0)) return;
  // Looped, not counted: how long a decelerating spin lasts is known only
  // when it ends (and frames come late on a busy machine). stop_wheel's fade
  // ends the loop with the wheel.
  const int channel = Mix_PlayChannel(-1, wheel_snd_.get(), -1);
  wheel_ch_ = channel >= 0 ? std::optional<int>(channel) : std::nullopt;
}

void SoundMgr::stop_wheel() {
  if (!ok_ || !wheel_ch_) return;
  Mix_FadeOutChannel(*wheel_ch_, FADE_MS);
}

void SoundMgr::play_applause() {
  if (!ok_ || appl_.empty()) return;
  std::uniform_int_distribution<std::size_t> pick(0, appl_.size() - 1);
  Mix_PlayChannel(-1, appl_[pick(rng_)].get(), 0);
}

void SoundMgr::play_end_song() {
  if (!ok_ || !end_song_snd_) return;
  Mix_PlayChannel(-1, end_song_snd_.get(), 0);
}
