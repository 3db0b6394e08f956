#include "frontend/platform_sdl.h"

#include <SDL.h>

namespace kavri::platform {

namespace {

Uint32 sdl_flags(Subsystem subsystem) {
  switch (subsystem) {
    case Subsystem::audio:
      return SDL_INIT_AUDIO;
  }
  return 0;
}

}  // namespace

std::string last_error() { return SDL_GetError(); }

void leave_signals_alone() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

bool init_subsystem(Subsystem subsystem) {
  SDL_ClearError();
  return SDL_InitSubSystem(sdl_flags(subsystem)) == 0;
}

void quit_subsystem(Subsystem subsystem) { SDL_QuitSubSystem(sdl_flags(subsystem)); }

AudioDevice open_audio_queue(uint32_t rate, uint32_t channels) {
  SDL_AudioSpec want{};
  want.freq = int(rate);
  want.format = AUDIO_S16LSB;
  want.channels = Uint8(channels);
  want.samples = 512;
  want.callback = nullptr;  // fed by queue_audio
  want.userdata = nullptr;
  SDL_AudioSpec have{};
  SDL_ClearError();
  // No changes allowed: SDL converts to whatever the device plays.
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

bool resume_audio(AudioDevice device) {
  SDL_ClearError();
  SDL_PauseAudioDevice(device, 0);
  if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING) return true;
  if (*SDL_GetError() == '\0') SDL_SetError("the device did not start playing");
  return false;
}

bool queue_audio(AudioDevice device, const void* data, uint32_t bytes) {
  return SDL_QueueAudio(device, data, bytes) == 0;
}

uint32_t queued_audio_bytes(AudioDevice device) { return SDL_GetQueuedAudioSize(device); }

void close_audio(AudioDevice device) { SDL_CloseAudioDevice(device); }

}  // namespace kavri::platform
