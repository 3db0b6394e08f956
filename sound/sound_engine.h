// The sound chip's synthesis engine: 64 channels playing samples out of sound
// RAM (sound/voice.h), the effects DSP and the master mix. The chip
// (sound/aica.h) owns one engine, calls it when a CPU writes a channel
// register, the DSP program or the ring-buffer register, before a read of the
// channel monitor registers, and once per output sample for the mix.
//
// Per sample the channels' direct outputs are summed and their effect sends
// added, once each, into the 16 MIXS accumulators; the effects DSP
// (sound/dsp.h) and the master mix (sound/mix.h), both bases of the engine,
// do the rest: the DSP runs on the sends, its outputs join the sums, and the
// mix applies MONO, MVOL, the 18-bit DAC setting, the statistics, the output
// gain or the limiter, and the clamp.
#pragma once

#include <cstdint>
#include <memory>

#include "sound/dsp.h"
#include "sound/mix.h"
#include "sound/voice.h"

namespace kavri::aica {

class SoundEngine : public EffectsDsp, public MasterMix {
 public:
  // Figures of the report beside the mix's own.
  uint64_t key_ons = 0;  // channels started

  // The chip's register image (32 KB) and the 2 MB sound RAM, not owned.
  uint8_t* registers = nullptr;
  uint8_t* sound_ram = nullptr;
  std::unique_ptr<Voice[]> voices;  // kChannelCount channels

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
  // From the DSP: mark_dsp_dirty when a CPU writes the program
  // (0x3400-0x3BFF), set_ring_buffer when it writes 0x2804.

  // One output sample of the whole chip.
  void mix_sample(int16_t& left, int16_t& right);

  // Channels sounding now.
  uint32_t active_voices() const;

  // Bit c set for every channel c that may be sounding: a key-on sets it, and
  // mix_sample clears it once the channel has stopped, so a sample's mix
  // visits only those channels (in channel order).
  uint64_t may_sound = 0;
};

}  // namespace kavri::aica
