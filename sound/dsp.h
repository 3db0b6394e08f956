// The sound chip's effects processor: a program of 128 steps, written by the
// title into the chip's registers, that runs once per output sample over the
// channels' sends (MIXS), a ring buffer in sound RAM (the program's delay
// memory) and its own working registers, and leaves up to 16 results in
// EFREG for the master mix.
//
// The processor reads its program (MPRO), coefficients (COEF) and memory
// addresses (MADRS) straight from the chip's register image and writes EFREG
// back into it; the TEMP, MEMS and MIXS areas of the image are not used (the
// working values live here). The sound engine takes this class as a base, so
// the state below is the engine's own and the chip reaches it through the
// engine: mark_dsp_dirty on every write into the program, set_ring_buffer on
// every write of 0x2804, run_dsp once per sample after the channels.
//
// Number scales: MIXS holds the channels' sends at 20-bit scale; INPUTS from
// MIXS (<< 4), from MEMS and from memory are 24-bit values; EFREG keeps bits
// 23-8 of a step's SHIFTED value, a 16-bit-scale result for the mix.
#pragma once

#include <cstdint>

namespace kavri::aica {

// The ring buffer's 16-bit words: sign, 4-bit exponent, 11-bit mantissa.
// unpack_memory_word gives the 24-bit-scale signed value of a word;
// pack_memory_word stores the low 24 bits of a value. Values of magnitude
// below 2^11 come back exactly; larger ones lose at most their lowest
// 11 - exponent bits.
int32_t unpack_memory_word(uint16_t word);
uint16_t pack_memory_word(int32_t value);

class EffectsDsp {
 public:
  static constexpr uint32_t kCoefBase = 0x3000;    // COEF[s] at + 4s, signed 16-bit
  static constexpr uint32_t kMadrsBase = 0x3200;   // MADRS[a] at + 4a
  static constexpr uint32_t kProgramBase = 0x3400; // step s at + 16s: four words at +0, +4, +8, +12
  static constexpr uint32_t kProgramEnd = 0x3C00;
  static constexpr uint32_t kEfregBase = 0x4580;   // EFREG[n] at + 4n
  static constexpr uint32_t kExtsBase = 0x45C0;    // EXTS[0..1] at + 0 and + 4
  static constexpr uint32_t kRingRegister = 0x2804;

  // The chip's 32 KB register image and its 2 MB sound RAM, neither owned;
  // both must outlive the processor.
  void attach_dsp(uint8_t* registers, uint8_t* sound_ram);

  // The state after a chip reset: TEMP, MEMS, MIXS and the ring base 0, a
  // 32K-word ring at sound-RAM address 0 (the ring follows register 0x2804
  // only once that is written), MDEC_CT 1, idle and due for the idle test.
  void reset_dsp();

  // A write into the program area: the next run_dsp tests again whether the
  // program is all zero.
  void mark_dsp_dirty() { dsp_dirty = true; }

  // Derives the ring from register 0x2804: RBL (bits 14-13) gives a ring of
  // 8K, 16K, 32K or 64K words, RBP (bits 11-0) its base in 2 KB units.
  void set_ring_buffer();

  // One sample of the program. An all-zero program is not run at all: EFREG
  // keeps its values and MDEC_CT does not move.
  void run_dsp();

  int32_t temp[128] = {};  // TEMP, addressed relative to MDEC_CT
  int32_t mems[32] = {};   // MEMS
  int32_t mixs[16] = {};   // MIXS, cleared by the mix before every sample
  uint32_t ring_base = 0;  // byte address of the ring in sound RAM
  uint32_t ring_mask = 0x7FFF;  // word mask of the ring
  uint32_t mdec_ct = 1;    // counts down once per run, from ring_mask + 1 to 1
  bool dsp_idle = true;
  bool dsp_dirty = true;

 private:
  // One step of the program as its four words give it, or a run of steps
  // whose fields are all zero: each of those only sets ACC = T(0) +
  // ((FRC_REG x T(0)) >> 12), the same value for all of them, so a run is
  // done once.
  struct Step {
    uint8_t number;  // s, 0-127 (the first of a run)
    bool zero_run;
    uint8_t tra, twa, ira, iwa, ewa, masa;
    uint8_t ysel, shift;
    bool twt, xsel, iwt, table, mwt, mrd, ewt, adrl, frcl, yrl, negb, zero, bsel, adreb, nxadr;
  };

  void decode_program();

  uint8_t* registers_ = nullptr;
  uint8_t* sound_ram_ = nullptr;
  Step program_[128] = {};
  uint32_t steps_ = 0;  // entries of program_ in use
};

}  // namespace kavri::aica
