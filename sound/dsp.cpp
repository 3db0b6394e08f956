#include "sound/dsp.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kavri::aica {

namespace {

constexpr uint32_t kSoundRamMask = 0x1FFFFF;

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The previous ACC as a step passes it on: SHIFT 0 saturates it to 24 bits,
// 1 doubles and saturates, 2 doubles without saturation, 3 passes it as it is.
inline int32_t shifted_acc(int32_t acc, uint8_t shift) {
  switch (shift) {
    case 0:
      return std::clamp(acc, -0x800000, 0x7FFFFF);
    case 1:
      return int32_t(std::clamp<int64_t>(int64_t(acc) * 2, -0x800000, 0x7FFFFF));
    case 2:
      return int32_t(uint32_t(acc) << 1);
    default:
      return acc;
  }
}

}  // namespace

int32_t unpack_memory_word(uint16_t word) {
  uint32_t sign = word >> 15;
  uint32_t exponent = (word >> 11) & 15;
  uint32_t mantissa = word & 0x7FF;
  uint32_t second = exponent > 11 ? sign : sign ^ 1;
  uint32_t value = (sign << 23) | (second << 22) | (mantissa << 11);
  int32_t extended = int32_t(value << 8) >> 8;
  return extended >> std::min<uint32_t>(exponent, 11);
}

uint16_t pack_memory_word(int32_t value) {
  uint32_t x = uint32_t(value) & 0xFFFFFF;
  uint32_t sign = (x >> 23) & 1;
  // Bits that differ from their left neighbour; the exponent is the number of
  // leading copies of the sign below bit 23, at most 12.
  uint32_t t = (x ^ (x << 1)) & 0xFFFFFF;
  uint32_t exponent = t == 0 ? 12 : std::min<uint32_t>(uint32_t(__builtin_clz(t)) - 8, 12);
  uint32_t mantissa = ((x << std::min<uint32_t>(exponent, 11)) >> 11) & 0x7FF;
  return uint16_t((sign << 15) | (exponent << 11) | mantissa);
}

void EffectsDsp::attach_dsp(uint8_t* registers, uint8_t* sound_ram) {
  registers_ = registers;
  sound_ram_ = sound_ram;
}

void EffectsDsp::reset_dsp() {
  std::fill(std::begin(temp), std::end(temp), 0);
  std::fill(std::begin(mems), std::end(mems), 0);
  std::fill(std::begin(mixs), std::end(mixs), 0);
  ring_base = 0;
  ring_mask = 0x7FFF;
  mdec_ct = 1;
  dsp_idle = true;
  dsp_dirty = true;
}

void EffectsDsp::set_ring_buffer() {
  uint16_t reg = load16(registers_ + kRingRegister);
  uint32_t rbl = (reg >> 13) & 3;
  uint32_t rbp = reg & 0xFFF;
  ring_mask = (8192u << rbl) - 1;
  ring_base = (rbp * 2048) & kSoundRamMask;
}

// The idle test, and the program's fields taken apart once for every run
// until the next write into the program. Any non-zero byte of the area (the
// unused upper halves of the slots included) makes the program active.
void EffectsDsp::decode_program() {
  const uint8_t* area = registers_ + kProgramBase;
  const uint8_t* end = registers_ + kProgramEnd;
  dsp_idle = std::all_of(area, end, [](uint8_t b) { return b == 0; });
  steps_ = 0;
  for (uint32_t s = 0; s < 128; ++s) {
    const uint8_t* words = area + 16 * s;
    uint16_t w0 = load16(words), w1 = load16(words + 4), w2 = load16(words + 8),
             w3 = load16(words + 12);
    // Only these bits of the four words hold fields.
    if ((w0 & 0xFFFE) == 0 && (w1 & 0xFFFE) == 0 && w2 == 0 && (w3 & 0x7F80) == 0) {
      if (steps_ == 0 || !program_[steps_ - 1].zero_run) {
        Step& run = program_[steps_++];
        run = Step{};
        run.number = uint8_t(s);
        run.zero_run = true;
      }
      continue;
    }
    Step& st = program_[steps_++];
    st = Step{};
    st.number = uint8_t(s);
    st.tra = uint8_t((w0 >> 9) & 0x7F);
    st.twt = (w0 >> 8) & 1;
    st.twa = uint8_t((w0 >> 1) & 0x7F);
    st.xsel = (w1 >> 15) & 1;
    st.ysel = uint8_t((w1 >> 13) & 3);
    st.ira = uint8_t((w1 >> 7) & 0x3F);
    st.iwt = (w1 >> 6) & 1;
    st.iwa = uint8_t((w1 >> 1) & 0x1F);
    st.table = (w2 >> 15) & 1;
    st.mwt = (w2 >> 14) & 1;
    st.mrd = (w2 >> 13) & 1;
    st.ewt = (w2 >> 12) & 1;
    st.ewa = uint8_t((w2 >> 8) & 0xF);
    st.adrl = (w2 >> 7) & 1;
    st.frcl = (w2 >> 6) & 1;
    st.shift = uint8_t((w2 >> 4) & 3);
    st.yrl = (w2 >> 3) & 1;
    st.negb = (w2 >> 2) & 1;
    st.zero = (w2 >> 1) & 1;
    st.bsel = w2 & 1;
    st.masa = uint8_t((w3 >> 9) & 0x3F);
    st.adreb = (w3 >> 8) & 1;
    st.nxadr = (w3 >> 7) & 1;
  }
}

void EffectsDsp::run_dsp() {
  if (dsp_dirty) {
    dsp_dirty = false;
    decode_program();
  }
  if (dsp_idle) return;

  // The registers of one run start from 0 every sample.
  int32_t acc = 0, frc_reg = 0, y_reg = 0, adrs_reg = 0;
  int32_t memval[4] = {0, 0, 0, 0};
  const uint32_t ct = mdec_ct;
  const uint8_t* regs = registers_;
  uint8_t* const ram = sound_ram_;
  const uint32_t ring = ring_mask, base = ring_base;

  // INPUTS by IRA: MEMS (kept here for the run, IWT writing into it), MIXS
  // << 4, EXTS << 8, then zeros.
  int32_t inputs_of[64];
  std::copy(std::begin(mems), std::end(mems), inputs_of);
  for (uint32_t n = 0; n < 16; ++n) inputs_of[0x20 + n] = int32_t(uint32_t(mixs[n]) << 4);
  for (uint32_t n = 0; n < 2; ++n)
    inputs_of[0x30 + n] = int32_t(uint32_t(int16_t(load16(regs + kExtsBase + 4 * n))) << 8);
  std::fill(inputs_of + 0x32, inputs_of + 64, 0);

  for (uint32_t k = 0; k < steps_; ++k) {
    const Step& st = program_[k];
    if (st.zero_run) {
      const int32_t t0 = temp[ct & 127];
      acc = int32_t(uint32_t((int64_t(t0) * frc_reg) >> 12) + uint32_t(t0));
      continue;
    }
    const uint32_t s = st.number;

    const int32_t inputs = inputs_of[st.ira];
    if (st.iwt) inputs_of[st.iwa] = memval[s & 3];

    int32_t t_read = temp[(st.tra + ct) & 127];
    int32_t b = 0;
    if (!st.zero) {
      b = st.bsel ? acc : t_read;
      if (st.negb) b = int32_t(0u - uint32_t(b));
    }
    int32_t x = st.xsel ? inputs : t_read;
    int32_t y;
    switch (st.ysel) {
      case 0: y = frc_reg; break;
      case 1: y = int32_t(int16_t(load16(regs + kCoefBase + 4 * s))) >> 3; break;
      case 2: y = y_reg >> 11; break;
      default: y = (y_reg >> 4) & 0xFFF; break;
    }
    if (st.yrl) y_reg = inputs;

    int32_t shifted = shifted_acc(acc, st.shift);
    acc = int32_t(uint32_t((int64_t(x) * y) >> 12) + uint32_t(b));

    if (st.twt) temp[(st.twa + ct) & 127] = shifted;
    if (st.frcl) frc_reg = st.shift == 3 ? (shifted & 0xFFF) : (shifted >> 11);

    // Memory is reached on odd steps only.
    if ((s & 1) && (st.mrd || st.mwt)) {
      uint32_t address = load16(regs + kMadrsBase + 4 * st.masa);
      if (st.adreb) address += uint32_t(adrs_reg) & 0xFFF;
      if (st.nxadr) address += 1;
      address = st.table ? (address & 0xFFFF) : ((address + ct) & ring);
      uint8_t* word = ram + ((base + 2 * address) & 0x1FFFFE);
      if (st.mrd) memval[(s + 2) & 3] = unpack_memory_word(load16(word));
      if (st.mwt) store16(word, pack_memory_word(shifted));
    }

    if (st.adrl) adrs_reg = st.shift == 3 ? (shifted >> 12) : (inputs >> 16);

    if (st.ewt) {
      uint8_t* slot = registers_ + kEfregBase + 4 * st.ewa;
      store16(slot, uint16_t((shifted >> 8) & 0xFFFF));
      store16(slot + 2, 0);
    }
  }

  std::copy(inputs_of, inputs_of + 32, mems);
  mdec_ct = mdec_ct - 1 == 0 ? ring_mask + 1 : mdec_ct - 1;
}

}  // namespace kavri::aica
