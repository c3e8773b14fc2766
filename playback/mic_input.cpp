#include "playback/mic_input.h"

#include <SDL.h>
#include <vlc/vlc.h>

namespace {

// Holds SDL's audio for as long as it lives (SDL counts the holders).
struct SdlAudio {
  bool held = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  ~SdlAudio() {
    if (held) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
};

}  // namespace

std::vector<std::string> MicInput::devices() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SdlAudio sdl;
  std::vector<std::string> names;
  if (!sdl.held) return names;
  const int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    if (name && *name) names.emplace_back(name);
  }
  return names;
}

// Room for a few callbacks: the worker takes each block within a
// millisecond or two, and what waits longer is stale for a singer anyway.
MicInput::MicInput(std::string name) : name_(std::move(name)), ring_(4096) {}

std::unique_ptr<MicInput> MicInput::open(const std::string& name, unsigned rate, std::string* error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::unique_ptr<MicInput> mic(new MicInput(name));
  mic->sdl_held_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!mic->sdl_held_) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = int(rate);
  want.format = AUDIO_F32SYS;
  want.channels = FrameRing::CHANNELS;
  want.samples = Uint16(BLOCK_FRAMES);
  want.callback = &MicInput::callback;
  want.userdata = mic.get();
  // No changes allowed: SDL converts whatever the device sends, or says it cannot.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name.c_str(), 1, &want, &have, 0);
  if (dev == 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  mic->device_ = dev;
  mic->block_frames_ = have.samples;
  SDL_PauseAudioDevice(dev, 0);
  return mic;
}

MicInput::~MicInput() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (sdl_held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MicInput::gone() const {
  // SDL stops a device that was unplugged; ours is never stopped otherwise.
  return device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void MicInput::callback(void* self, uint8_t* stream, int len) {
  auto* m = static_cast<MicInput*>(self);
  const size_t frames = size_t(len) / (sizeof(float) * FrameRing::CHANNELS);
  const size_t kept = m->ring_.write(reinterpret_cast<const float*>(stream), frames);
  if (kept < frames) m->overflowed_.fetch_add(frames - kept, std::memory_order_relaxed);
  m->last_block_us_.store(libvlc_clock(), std::memory_order_relaxed);
  m->delivered_.fetch_add(frames, std::memory_order_release);
}
