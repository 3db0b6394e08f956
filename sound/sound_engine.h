// The sound chip's synthesis engine: 64 channels playing samples out of sound
// RAM (sound/voice.h), the effects DSP and the master mix. The chip
// (sound/aica.h) owns one engine, calls it when a CPU writes a channel
// register, the DSP program or the ring-buffer register, before a read of the
// channel monitor registers, and once per output sample for the mix.
//
// The mix sums the channels' direct outputs and applies the chip's MONO,
// master volume (MVOL) and 18-bit DAC settings, counting the peak and the
// samples over full scale before the final clamp. The channels' effect sends
// are summed into the 16 MIXS accumulators, but the DSP program does not run
// yet (dsp_idle stays set) and contributes nothing, and the output gain and
// the limiter are not applied yet: the mixed values pass as they are at a
// gain of 1.0 without the limiter.
#pragma once

#include <cstdint>
#include <memory>

#include "sound/voice.h"

namespace kavri::aica {

class SoundEngine {
 public:
  // Output gain (the --volume percentage / 100) and the look-ahead limiter.
  float gain = 1.0f;
  bool limiter = false;

  // Figures of the report.
  uint64_t key_ons = 0;          // channels started
  uint64_t samples_mixed = 0;    // mix_sample calls
  uint64_t nonzero_samples = 0;  // samples with a non-zero side
  uint64_t samples_over = 0;     // samples above full scale before the clamp
  int32_t peak = 0;              // the largest magnitude before the clamp

  // The chip's register image (32 KB) and the 2 MB sound RAM, not owned.
  uint8_t* registers = nullptr;
  uint8_t* sound_ram = nullptr;
  std::unique_ptr<Voice[]> voices;  // kChannelCount channels

  // The DSP's working state. The channels' sends land in mixs, at 20-bit
  // scale, cleared at the start of every sample.
  int32_t temp[128] = {};
  int32_t mems[32] = {};
  int32_t mixs[16] = {};
  uint32_t ring_base = 0;
  uint32_t ring_mask = 0x7FFF;
  uint32_t mdec_ct = 1;
  bool dsp_idle = true;   // the DSP program is all zero: nothing runs
  bool dsp_dirty = true;  // the program changed since the last idle test

  // Keeps the two memories, sets gain 1.0, the limiter off and the counters
  // to 0, allocates the channels, then resets.
  void init(uint8_t* register_image, uint8_t* sound_memory);
  // The DSP state cleared (ring mask 0x7FFF, MDEC_CT 1, idle and dirty);
  // every channel back to its state after reset (sound/voice.h); key-ons,
  // mixed and non-zero samples back to 0 (the peak and over counts are kept).
  void reset();
  // Releases the channel records; the chip's destructor calls it.
  void free_voices();

  // A CPU wrote channel register `offset` (0-0x7F) of `channel` with `size`;
  // the image already holds the value. A write that leaves KYONEX set keys
  // every channel by its own KYONB.
  void write_voice_register(uint32_t channel, uint32_t offset, uint32_t size);
  // A CPU is about to read monitor register `offset` (0x2810-0x2815) of the
  // channel MSLC selects (bits 13-8 of 0x280C): LP/SGC/EG at 0x2810-0x2811,
  // CA at 0x2814-0x2815. A 16-bit read, or a byte read of 0x2811, clears LP.
  void read_monitor(uint32_t offset, bool byte_access);
  // The DSP program (0x3400-0x3BFF) was written.
  void mark_dsp_dirty();
  // Register 0x2804 (ring-buffer size and base) was written.
  void set_ring_buffer();

  // One output sample of the whole chip.
  void mix_sample(int16_t& left, int16_t& right);

  // Channels sounding now.
  uint32_t active_voices() const;
};

}  // namespace kavri::aica
