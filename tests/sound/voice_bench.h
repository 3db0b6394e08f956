// 64 channels over a register image and a sound RAM of their own, written the
// way the chip writes them: the value stored in the image first, then the
// channel decodes it, then the key pass when KYONEX was left set.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/voice.h"

namespace kavri::aica::testing {

struct VoiceBench {
  VoiceBench() : registers(0x2000, 0), ram(0x200000, 0) { reset_voices(voices, nullptr, registers.data(), ram.data()); }

  // A 16-bit write of channel register `offset`.
  void write(uint32_t channel, uint32_t offset, uint32_t value) {
    uint8_t* r = registers.data() + channel * kChannelStride;
    r[offset & ~1u] = uint8_t(value);
    r[(offset & ~1u) + 1] = uint8_t(value >> 8);
    decode(channel, offset, 2);
  }
  // A byte write.
  void write_byte(uint32_t channel, uint32_t offset, uint32_t value) {
    registers[channel * kChannelStride + offset] = uint8_t(value);
    decode(channel, offset, 1);
  }
  uint32_t reg(uint32_t channel, uint32_t offset) const { return voices[channel].reg(offset); }

  void decode(uint32_t channel, uint32_t offset, uint32_t size) {
    if (voices[channel].write_register(offset, size)) key_ons += apply_key_bits(voices, voices[channel]);
  }

  // A 16-bit PCM sample at byte address `sa`.
  void put_pcm16(uint32_t sa, const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
      ram[sa + 2 * i] = uint8_t(samples[i]);
      ram[sa + 2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
  }

  // Programs channel c as a plain voice: format PCMS at `sa`, LSA/LEA, loop
  // or not, attack at full rate, no decay, no key scaling, DISDL 15 centred,
  // TL 0, filter off, one sample per output sample. KYONB is set; nothing is
  // keyed on yet.
  void program(uint32_t c, uint32_t pcms, uint32_t sa, uint32_t lsa, uint32_t lea, bool loop) {
    write(c, 0x04, sa & 0xFFFF);
    write(c, 0x08, lsa);
    write(c, 0x0C, lea);
    write(c, 0x10, 31);            // AR 31
    write(c, 0x14, 15 << 10);      // KRS 15
    write(c, 0x18, 0);             // OCT 0, FNS 0
    write(c, 0x24, 15 << 8);       // DISDL 15, DIPAN 0
    write(c, 0x28, 0x20);          // LPOFF
    write(c, 0x00, 0x4000 | (loop ? 0x200 : 0) | pcms << 7 | ((sa >> 16) & 0x7F));
  }
  void key_on(uint32_t c) { write(c, 0x00, reg(c, 0x00) | 0xC000); }
  void key_off(uint32_t c) { write(c, 0x00, (reg(c, 0x00) & ~0x4000u) | 0x8000); }

  // Steps channel c for n samples and returns its left outputs.
  std::vector<int32_t> run(uint32_t c, size_t n) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < n; ++i) {
      int32_t l, r, s;
      voices[c].step(l, r, s);
      out.push_back(l);
    }
    return out;
  }

  std::vector<uint8_t> registers;
  std::vector<uint8_t> ram;
  Voice voices[kChannelCount];
  uint64_t key_ons = 0;
};

}  // namespace kavri::aica::testing
