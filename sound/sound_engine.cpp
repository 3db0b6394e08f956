#include "sound/sound_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kavri::aica {

namespace {

constexpr uint32_t kRegMaster = 0x2800;         // MONO 15, DAC18B 8, MVOL 3-0
constexpr uint32_t kRegMonitorSelect = 0x280C;  // MSLC 13-8
constexpr uint32_t kRegMonitorStatus = 0x2810;  // LP, SGC, EG
constexpr uint32_t kRegMonitorPosition = 0x2814;  // CA

// Volume by 4-bit level, 3 dB a step: floor(32768 × 2^(−(15 − n)/2)), 0 for 0.
constexpr int32_t kVolume[16] = {0,    256,  362,  512,  724,   1024,  1448,  2048,
                                 2896, 4096, 5792, 8192, 11585, 16384, 23170, 32768};

}  // namespace

void SoundEngine::init(uint8_t* register_image, uint8_t* sound_memory) {
  gain = 1.0f;
  limiter = false;
  key_ons = samples_mixed = nonzero_samples = samples_over = 0;
  peak = 0;
  registers = register_image;
  sound_ram = sound_memory;
  std::fill(std::begin(temp), std::end(temp), 0);
  std::fill(std::begin(mems), std::end(mems), 0);
  std::fill(std::begin(mixs), std::end(mixs), 0);
  voices = std::make_unique<Voice[]>(kChannelCount);
  reset();
}

void SoundEngine::reset() {
  std::fill(std::begin(temp), std::end(temp), 0);
  std::fill(std::begin(mems), std::end(mems), 0);
  std::fill(std::begin(mixs), std::end(mixs), 0);
  ring_base = 0;
  ring_mask = 0x7FFF;
  mdec_ct = 1;
  dsp_idle = true;
  dsp_dirty = true;
  reset_voices(voices.get(), this, registers, sound_ram);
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

void SoundEngine::mark_dsp_dirty() { dsp_dirty = true; }

void SoundEngine::set_ring_buffer() {}

void SoundEngine::mix_sample(int16_t& left, int16_t& right) {
  ++samples_mixed;
  std::fill(std::begin(mixs), std::end(mixs), 0);
  int32_t sum_left = 0;
  int32_t sum_right = 0;
  Voice* v = voices.get();
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    if (!v[c].active) continue;  // an idle channel gives 0, 0, 0
    int32_t l, r, s;
    v[c].step(l, r, s);
    sum_left += l;
    sum_right += r;
    mixs[v[c].send_slot] += s;
  }

  // The effects path joins the sums here once the DSP runs.

  uint32_t master = uint32_t(registers[kRegMaster]) | uint32_t(registers[kRegMaster + 1]) << 8;
  if (master & 0x8000) sum_left = sum_right = (sum_left + sum_right) >> 1;
  int64_t volume = kVolume[master & 0xF];
  int32_t out_left = int32_t((sum_left * volume) >> 15);
  int32_t out_right = int32_t((sum_right * volume) >> 15);
  if (master & 0x100) {
    out_left >>= 2;
    out_right >>= 2;
  }
  int32_t m = std::max(std::abs(out_left), std::abs(out_right));
  peak = std::max(peak, m);
  if (m > 32767) ++samples_over;

  // The output gain and the limiter apply here.

  out_left = std::clamp(out_left, -32768, 32767);
  out_right = std::clamp(out_right, -32768, 32767);
  if (out_left != 0 || out_right != 0) ++nonzero_samples;
  left = int16_t(out_left);
  right = int16_t(out_right);
}

uint32_t SoundEngine::active_voices() const {
  uint32_t n = 0;
  for (uint32_t c = 0; c < kChannelCount; ++c) n += voices[c].active;
  return n;
}

}  // namespace kavri::aica
