#include "sound/sound_engine.h"

namespace kavri::aica {

void SoundEngine::init(uint8_t* register_image, uint8_t* sound_memory) {
  gain = 1.0f;
  limiter = false;
  key_ons = samples_mixed = nonzero_samples = samples_over = 0;
  peak = 0;
  registers = register_image;
  sound_ram = sound_memory;
  reset();
}

void SoundEngine::reset() {
  dsp_idle = true;
  dsp_dirty = true;
  key_ons = 0;
  samples_mixed = 0;
  nonzero_samples = 0;
}

void SoundEngine::free_voices() {}

void SoundEngine::write_voice_register(uint32_t, uint32_t, uint32_t) {}

void SoundEngine::read_monitor(uint32_t, bool) {}

void SoundEngine::mark_dsp_dirty() { dsp_dirty = true; }

void SoundEngine::set_ring_buffer() {}

void SoundEngine::mix_sample(int16_t& left, int16_t& right) {
  ++samples_mixed;
  left = 0;
  right = 0;
}

uint32_t SoundEngine::active_voices() const { return 0; }

}  // namespace kavri::aica
