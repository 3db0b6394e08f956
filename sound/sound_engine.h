// The sound chip's synthesis engine: 64 channels playing samples out of sound
// RAM, the effects DSP and the master mix with its gain and limiter. The chip
// (sound/aica.h) owns one engine, calls it when a CPU writes a channel
// register, the DSP program or the ring-buffer register, before a read of the
// channel monitor registers, and once per output sample for the mix.
//
// Current state: the engine keeps its settings and counters and answers every
// call, but no channel plays yet. mix_sample counts the sample and produces
// silence (0, 0); key-ons and active channels stay 0, the DSP stays idle, and
// the monitor registers read what was stored in the image.
#pragma once

#include <cstdint>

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

  bool dsp_idle = true;   // the DSP program is all zero: nothing runs
  bool dsp_dirty = true;  // the program changed since the last idle test

  // Keeps the two memories, sets gain 1.0, the limiter off and the counters
  // to 0, then resets.
  void init(uint8_t* register_image, uint8_t* sound_memory);
  // Every channel silent and idle, the DSP state cleared; key-ons, mixed and
  // non-zero samples back to 0 (the peak and over counts are kept).
  void reset();
  // Releases the channel records; the chip's destructor calls it.
  void free_voices();

  // A CPU wrote channel register `offset` (0-0x7F) of `channel` with `size`;
  // the image already holds the value.
  void write_voice_register(uint32_t channel, uint32_t offset, uint32_t size);
  // A CPU is about to read a byte of the monitor registers: `offset` is
  // 0x2810 or 0x2811 (LP, SGC, EG) or 0x2814 or 0x2815 (CA) of the channel
  // that MSLC selects.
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
