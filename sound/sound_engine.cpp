/*
 * Turns register writes into channel state and channel state into output samples. A write that
 * leaves KYONEX set runs the key pass, whose key-ons mark channels in may_sound; mix_sample steps
 * the marked channels between begin_sample and finish_sample, all adding into one set of sums.
 * init allocates the channels, so it must come before register writes, monitor reads and mixing.
 */
#include "sound/sound_engine.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace kavri::aica {

namespace {

constexpr uint32_t kRegMonitorSelect = 0x280C;  // MSLC 13-8
constexpr uint32_t kRegMonitorStatus = 0x2810;  // LP, SGC, EG
constexpr uint32_t kRegMonitorPosition = 0x2814;  // CA

}  // namespace

void SoundEngine::init(uint8_t* register_image, uint8_t* sound_memory) {
  gain = 1.0f;
  limiter = false;
  key_ons = samples_mixed = nonzero_samples = samples_over = 0;
  peak = 0;
  registers = register_image;
  sound_ram = sound_memory;
  attach_dsp(register_image, sound_memory);
  attach_mix(register_image);
  voices = std::make_unique<Voice[]>(kChannelCount);
  reset();
}

void SoundEngine::reset() {
  reset_dsp();
  reset_voices(voices.get(), this, registers, sound_ram);
  // Must follow reset_voices: its replay of the registers can key channels on, which sets bits
  // here.
  may_sound = 0;  // every channel stopped
  key_ons = 0;
  samples_mixed = 0;
  nonzero_samples = 0;
}

void SoundEngine::free_voices() { voices.reset(); }

void SoundEngine::write_voice_register(uint32_t channel, uint32_t offset, uint32_t size) {
  Voice& v = voices[channel & 63];
  if (v.write_register(offset & 0x7F, size)) key_ons += apply_key_bits(voices.get(), v);
}

void SoundEngine::read_monitor(uint32_t offset, bool byte_access) {
  uint32_t channel = (registers[kRegMonitorSelect + 1]) & 0x3F;
  Voice& v = voices[channel];
  uint32_t value;
  if (offset == kRegMonitorStatus || offset == kRegMonitorStatus + 1) {
    value = v.monitor_status();
    // The value is taken first, so this read still shows LP; a byte read of 0x2810 leaves the flag
    // alone.
    if (!byte_access || offset == kRegMonitorStatus + 1) v.loop_flag = 0;
    offset = kRegMonitorStatus;
  } else if (offset == kRegMonitorPosition || offset == kRegMonitorPosition + 1) {
    value = v.monitor_position();
    offset = kRegMonitorPosition;
  } else {
    return;
  }
  registers[offset] = uint8_t(value);
  registers[offset + 1] = uint8_t(value >> 8);
}

void SoundEngine::mix_sample(int16_t& left, int16_t& right) {
  begin_sample(*this);
  VoiceSums sums{0, 0, mixs};
  Voice* v = voices.get();
  // Walks a copy, lowest set bit first: 0b1010 visits channel 1, then 3.
  for (uint64_t rest = may_sound; rest != 0; rest &= rest - 1) {
    Voice& voice = v[std::countr_zero(rest)];
    if (voice.active) voice.stepper(voice, sums);  // Voice::step of a sounding channel; an idle one gives 0, 0, 0
    // Tested after the step, which may itself have stopped the channel.
    if (!voice.active) may_sound &= ~(uint64_t(1) << voice.index);
  }

  finish_sample(*this, sums.left, sums.right, left, right);
}

uint32_t SoundEngine::active_voices() const {
  uint32_t n = 0;
  for (uint32_t c = 0; c < kChannelCount; ++c) n += voices[c].active;
  return n;
}

}  // namespace kavri::aica
