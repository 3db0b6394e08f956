// The effects processor on a register image and a sound RAM of its own:
// programs written the way a title writes them, observed through EFREG, MEMS,
// TEMP and the ring in sound RAM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/dsp.h"

namespace {

using kavri::aica::EffectsDsp;
using kavri::aica::pack_memory_word;
using kavri::aica::unpack_memory_word;

// One program step by its fields (all 0 unless given).
struct Fields {
  uint32_t tra = 0, twt = 0, twa = 0;
  uint32_t xsel = 0, ysel = 0, ira = 0, iwt = 0, iwa = 0;
  uint32_t table = 0, mwt = 0, mrd = 0, ewt = 0, ewa = 0, adrl = 0, frcl = 0, shift = 0, yrl = 0,
           negb = 0, zero = 0, bsel = 0;
  uint32_t masa = 0, adreb = 0, nxadr = 0;
};

class DspRig {
 public:
  DspRig() : registers(0x8000, 0), ram(0x200000, 0) {
    dsp.attach_dsp(registers.data(), ram.data());
    dsp.reset_dsp();
  }

  void put16(uint32_t offset, uint16_t v) {
    registers[offset] = uint8_t(v);
    registers[offset + 1] = uint8_t(v >> 8);
  }
  uint16_t get16(uint32_t offset) const { return uint16_t(registers[offset] | registers[offset + 1] << 8); }
  uint32_t get32(uint32_t offset) const { return get16(offset) | uint32_t(get16(offset + 2)) << 16; }

  void step(uint32_t s, const Fields& f) {
    uint32_t base = 0x3400 + 16 * s;
    put16(base, uint16_t(f.tra << 9 | f.twt << 8 | f.twa << 1));
    put16(base + 4, uint16_t(f.xsel << 15 | f.ysel << 13 | f.ira << 7 | f.iwt << 6 | f.iwa << 1));
    put16(base + 8, uint16_t(f.table << 15 | f.mwt << 14 | f.mrd << 13 | f.ewt << 12 | f.ewa << 8 |
                             f.adrl << 7 | f.frcl << 6 | f.shift << 4 | f.yrl << 3 | f.negb << 2 |
                             f.zero << 1 | f.bsel));
    put16(base + 12, uint16_t(f.masa << 9 | f.adreb << 8 | f.nxadr << 7));
    dsp.mark_dsp_dirty();
  }
  void coef(uint32_t s, int16_t v) { put16(0x3000 + 4 * s, uint16_t(v)); }
  void madrs(uint32_t a, uint16_t v) { put16(0x3200 + 4 * a, v); }
  void ring(uint16_t reg) {
    put16(0x2804, reg);
    dsp.set_ring_buffer();
  }
  int16_t efreg(uint32_t n) const { return int16_t(get16(0x4580 + 4 * n)); }
  uint16_t ram16(uint32_t byte) const { return uint16_t(ram[byte] | ram[byte + 1] << 8); }
  void put_ram16(uint32_t byte, uint16_t v) {
    ram[byte] = uint8_t(v);
    ram[byte + 1] = uint8_t(v >> 8);
  }

  std::vector<uint8_t> registers;
  std::vector<uint8_t> ram;
  EffectsDsp dsp;
};

// --- The ring's number format ----------------------------------------------

TEST(MemoryFormat, KnownWords) {
  // Worked by hand from the format: sign, then how many further copies of
  // the sign lead the 24-bit value (at most 12), then 11 bits after them.
  struct Case {
    int32_t value;
    uint16_t word;
    int32_t back;
  } cases[] = {
      {0, 0x6000, 0},                   // twelve sign copies: exponent 12
      {1, 0x6001, 1},
      {-1, 0xE7FF, -1},
      {2047, 0x67FF, 2047},
      {-2048, 0xE000, -2048},
      {2048, 0x5800, 2048},             // exponent 11, mantissa 0
      {0x7FFFFF, 0x07FF, 0x7FF800},     // full scale keeps 11 bits after the leading ones
      {-0x800000, 0x8000, -0x800000},
      {0x200000, 0x0800, 0x200000},
      {0x123456, 0x111A, 0x123400},     // two sign copies: the low 9 bits are lost
      {0x1000005, 0x6005, 5},           // only the low 24 bits are stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(pack_memory_word(c.value), c.word);
    EXPECT_EQ(unpack_memory_word(c.word), c.back);
  }
}

TEST(MemoryFormat, EveryWordUnpacksToAValueThatPacksBackToIt) {
  // Exponents 13-15 are never written; they read like 12.
  for (uint32_t w = 0; w < 0x10000; ++w) {
    uint32_t exponent = (w >> 11) & 15;
    uint16_t expect = exponent <= 12 ? uint16_t(w) : uint16_t((w & 0x87FF) | 12 << 11);
    ASSERT_EQ(pack_memory_word(unpack_memory_word(uint16_t(w))), expect) << std::hex << w;
  }
}

TEST(MemoryFormat, AllTwentyFourBitValuesRoundTripWithinTheMantissa) {
  // Exact below 2^11; above, the value is cut toward minus infinity by less
  // than 2^-11 of its size.
  for (uint32_t bits = 0; bits < (1u << 24); ++bits) {
    int32_t x = int32_t(bits << 8) >> 8;
    int32_t y = unpack_memory_word(pack_memory_word(x));
    if (x >= -2048 && x < 2048) {
      ASSERT_EQ(y, x);
    } else {
      int64_t cut = int64_t(x) - y;
      ASSERT_GE(cut, 0) << x;
      ASSERT_LT(double(cut), std::fabs(double(x)) / 2048.0) << x;
    }
  }
}

// --- Programs ----------------------------------------------------------------

// The delay program: an odd step writes MIXS[0] to the ring at MADRS[0] = 0,
// the next odd step reads MADRS[1] = D, and the value goes through MEMS to
// EFREG[0] with a coefficient of 4095/4096.
void delay_program(DspRig& rig, uint16_t delay) {
  rig.coef(0, 2048 << 3);  // 1/2, doubled again by SHIFT 1: the input exactly
  rig.coef(6, 4095 << 3);
  rig.madrs(0, 0);
  rig.madrs(1, delay);
  rig.step(0, {.xsel = 1, .ysel = 1, .ira = 0x20, .zero = 1});
  rig.step(1, {.mwt = 1, .shift = 1, .masa = 0});
  rig.step(3, {.mrd = 1, .masa = 1});           // into MEMVAL[1]
  rig.step(5, {.iwt = 1, .iwa = 0});            // MEMS[0] = MEMVAL[1]
  rig.step(6, {.xsel = 1, .ysel = 1, .ira = 0x00, .zero = 1});
  rig.step(7, {.ewt = 1, .ewa = 0, .shift = 0});
}

// A noise-like 16-bit signal without repeats.
std::vector<int32_t> test_signal(size_t n) {
  std::vector<int32_t> x(n);
  uint32_t s = 12345;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    x[i] = int32_t((s >> 8) & 0xFFFF) - 32768;
    x[i] = x[i] * 3 / 4;
  }
  return x;
}

TEST(Dsp, DelayProgramEchoesAtExactlyDSamples) {
  struct Case {
    uint16_t ring_register;  // 0x2804
    uint16_t delay;
  } cases[] = {
      {0x0000, 0},      // read after the write of the same sample
      {0x0000, 1},
      {0x0005, 100},    // ring 8K words at 10 KB
      {0x2003, 5000},   // ring 16K words at 6 KB
      {0x0001, 8191},   // the whole 8K ring: the read wraps onto the oldest word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ring 0x" << std::hex << c.ring_register << std::dec
                                    << " delay " << c.delay);
    DspRig rig;
    rig.ring(c.ring_register);
    const uint32_t words = 8192u << ((c.ring_register >> 13) & 3);
    const uint32_t base = (c.ring_register & 0xFFF) * 2048;
    // Everything of sound RAM outside the ring must stay as it was.
    for (uint32_t i = 0; i < rig.ram.size(); ++i)
      if (i < base || i >= base + 2 * words) rig.ram[i] = uint8_t(0xA5 ^ i);
    delay_program(rig, c.delay);

    const size_t n = c.delay + 6000;
    std::vector<int32_t> in = test_signal(n);
    std::vector<int32_t> out(n);
    for (size_t t = 0; t < n; ++t) {
      rig.dsp.mixs[0] = in[t] * 16;  // a send at 20-bit scale
      rig.dsp.run_dsp();
      out[t] = rig.efreg(0);
      ASSERT_EQ(rig.get32(0x4580) >> 16, 0u) << "EFREG's upper half";
    }

    // The lag of the strongest cross-correlation.
    int best = -1;
    double best_sum = 0;
    for (int lag = 0; lag <= int(c.delay) + 40; ++lag) {
      double sum = 0;
      for (size_t t = c.delay + 40; t < n; ++t) sum += double(out[t]) * in[t - lag];
      if (best < 0 || sum > best_sum) best = lag, best_sum = sum;
    }
    EXPECT_EQ(best, int(c.delay));

    double signal = 0, echo = 0, error = 0;
    for (size_t t = c.delay; t < n; ++t) {
      double expect = in[t - c.delay] * 4095.0 / 4096.0;
      signal += double(in[t - c.delay]) * in[t - c.delay];
      echo += double(out[t]) * out[t];
      error += (out[t] - expect) * (out[t] - expect);
    }
    double level_db = 10 * std::log10(echo / signal);
    EXPECT_NEAR(level_db, 20 * std::log10(4095.0 / 4096.0), 0.1);
    EXPECT_LT(10 * std::log10(error / signal), -60.0) << "residual error";

    for (uint32_t i = 0; i < rig.ram.size(); ++i)
      if (i < base || i >= base + 2 * words) ASSERT_EQ(rig.ram[i], uint8_t(0xA5 ^ i)) << i;
  }
}

TEST(Dsp, TempIsADelayLineThatMovesWithTheCounter) {
  // T(0) takes the input, a later step reads T(k) into ACC unchanged (B from
  // TEMP, no product) and EFREG shows it: the input of k samples before.
  for (uint32_t k : {0u, 1u, 5u, 127u}) {
    SCOPED_TRACE(k);
    DspRig rig;
    rig.coef(0, 2048 << 3);
    rig.step(0, {.xsel = 1, .ysel = 1, .ira = 0x20, .zero = 1});
    rig.step(1, {.twt = 1, .twa = 0, .shift = 1});
    rig.step(2, {.tra = k});                       // ACC = T(k) + T(k) x FRC_REG (0)
    rig.step(3, {.ewt = 1, .ewa = 1, .shift = 3});
    std::vector<int32_t> in = test_signal(600);
    for (size_t t = 0; t < in.size(); ++t) {
      rig.dsp.mixs[0] = in[t] * 16;
      rig.dsp.run_dsp();
      int32_t expect = t >= k ? in[t - k] : 0;
      ASSERT_EQ(rig.efreg(1), expect) << "sample " << t;
    }
  }
}

TEST(Dsp, ShiftSaturatesOnlyForModesZeroAndOne) {
  // ACC = V at step 0 (B from TEMP); step 1 passes it on by SHIFT into TEMP,
  // EFREG and the ring. TEMP keeps all 32 bits; EFREG and memory the low 24.
  struct Case {
    int32_t v;
    uint32_t shift;
    int32_t temp;
    uint16_t efreg;
    uint16_t word;
  } cases[] = {
      {0x900000, 0, 0x7FFFFF, 0x7FFF, 0x07FF},
      {0x500000, 1, 0x7FFFFF, 0x7FFF, 0x07FF},
      {0x900000, 2, 0x1200000, 0x2000, 0x0800},
      {0x1000005, 3, 0x1000005, 0x0000, 0x6005},
      {-0x900000, 0, -0x800000, 0x8000, 0x8000},
      {-0x500000, 1, -0x800000, 0x8000, 0x8000},
      {0x1234, 1, 0x2468, 0x0024, 0x491A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.v << " shift " << c.shift);
    DspRig rig;
    rig.dsp.temp[(0 + rig.dsp.mdec_ct) & 127] = c.v;  // T(0) of the first sample
    rig.madrs(0, 0x10);
    rig.step(0, {.tra = 0});
    rig.step(1, {.tra = 0, .twt = 1, .twa = 5, .table = 1, .mwt = 1, .ewt = 1, .ewa = 2,
                 .shift = c.shift, .masa = 0});
    uint32_t ct = rig.dsp.mdec_ct;
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.dsp.temp[(5 + ct) & 127], c.temp);
    EXPECT_EQ(uint16_t(rig.efreg(2)), c.efreg);
    EXPECT_EQ(rig.ram16(0x20), c.word);
  }
}

TEST(Dsp, MemoryReadsLandTwoStepsLaterOnOddStepsOnly) {
  // A word at table address 0x40 (MADRS[2]) of a ring at 6 KB; MEMS[3] shows
  // what IWT took from MEMVAL.
  struct Case {
    const char* what;
    uint32_t read_step;
    uint32_t iwt_step;
    bool arrives;
  } cases[] = {
      {"odd read, IWT two steps on", 1, 3, true},
      {"odd read, IWT four steps on", 1, 5, false},
      {"even read is ignored", 2, 4, false},
      {"read at step 125, IWT at 127", 125, 127, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DspRig rig;
    rig.ring(0x0003);
    rig.madrs(2, 0x40);
    rig.put_ram16(3 * 2048 + 2 * 0x40, pack_memory_word(0x123400));
    rig.step(c.read_step, {.table = 1, .mrd = 1, .masa = 2});
    rig.step(c.iwt_step, {.iwt = 1, .iwa = 3});
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.dsp.mems[3], c.arrives ? 0x123400 : 0);
    // The table address ignores the counter: the next sample reads the same word.
    rig.dsp.mems[3] = 0;
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.dsp.mems[3], c.arrives ? 0x123400 : 0);
  }

  // A read at step 127 would land at step 1 of the next sample, but every
  // sample starts with MEMVAL cleared.
  DspRig rig;
  rig.madrs(2, 0x40);
  rig.put_ram16(2 * 0x40, pack_memory_word(0x123400));
  rig.step(127, {.table = 1, .mrd = 1, .masa = 2});
  rig.step(1, {.iwt = 1, .iwa = 3});
  rig.dsp.mems[3] = 77;
  rig.dsp.run_dsp();
  rig.dsp.run_dsp();
  EXPECT_EQ(rig.dsp.mems[3], 0);
}

TEST(Dsp, AddressesAddAdrsRegAndOneAndWrapInTheRing) {
  // ADRS_REG from MEMS[0] >> 16 (ADRL without SHIFT 3); the read address is
  // MADRS[4] + (ADRS_REG & 0xFFF) + 1.
  struct Case {
    const char* what;
    uint32_t table;
    uint16_t madrs;
    int32_t mems0;
    uint32_t byte;  // where the word is found, relative to the ring base
  } cases[] = {
      {"table, ADRS 3, plus one", 1, 0x40, 3 << 16, 2 * 0x44},
      {"table keeps 16 bits beyond the ring", 1, 0xFFFF, 2 << 16, 2 * 0x0002},
      {"table ignores a negative ADRS_REG's upper bits", 1, 0x100, -1 << 16, 2 * (0x100 + 0xFFF + 1)},
      {"ring: counter added, masked to 8K", 0, 0x1FFE, 1 << 16, 2 * ((0x1FFE + 1 + 1 + 1) & 0x1FFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DspRig rig;
    rig.ring(0x0002);  // 8K words at 4 KB; MDEC_CT is 1 for the first sample
    rig.madrs(4, c.madrs);
    rig.dsp.mems[0] = c.mems0;
    rig.put_ram16(4096 + c.byte, pack_memory_word(0x5000));
    rig.step(0, {.ira = 0x00, .adrl = 1});
    rig.step(1, {.table = c.table, .mrd = 1, .masa = 4, .adreb = 1, .nxadr = 1});
    rig.step(3, {.iwt = 1, .iwa = 9});
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.dsp.mems[9], 0x5000);
  }
}

TEST(Dsp, RingRegisterAndReset) {
  struct Case {
    uint16_t reg;
    uint32_t mask;
    uint32_t base;
  } cases[] = {
      {0x0000, 0x1FFF, 0},
      {0x2000, 0x3FFF, 0},
      {0x4000, 0x7FFF, 0},
      {0x6000, 0xFFFF, 0},
      {0x1005, 0x1FFF, 5 * 2048},           // bit 12 is not part of RBP
      {0x0FFF, 0x1FFF, 0xFFF * 2048 & 0x1FFFFF},
  };
  for (const Case& c : cases) {
    DspRig rig;
    EXPECT_EQ(rig.dsp.ring_mask, 0x7FFFu) << "reset";
    EXPECT_EQ(rig.dsp.ring_base, 0u) << "reset";
    rig.ring(c.reg);
    EXPECT_EQ(rig.dsp.ring_mask, c.mask) << std::hex << c.reg;
    EXPECT_EQ(rig.dsp.ring_base, c.base) << std::hex << c.reg;
  }

  // The counter runs down from 1 and wraps to the ring's size.
  DspRig rig;
  rig.ring(0x0000);
  rig.step(10, {.twt = 1});
  EXPECT_EQ(rig.dsp.mdec_ct, 1u);
  rig.dsp.run_dsp();
  EXPECT_EQ(rig.dsp.mdec_ct, 0x2000u);
  rig.dsp.run_dsp();
  EXPECT_EQ(rig.dsp.mdec_ct, 0x1FFFu);
}

TEST(Dsp, AnAllZeroProgramDoesNotRun) {
  DspRig rig;
  // An active program that writes 0x1234 << 8 >> 8 into EFREG[5] from T(0).
  rig.dsp.temp[(0 + 1) & 127] = 0x123400;
  rig.step(0, {.tra = 0});
  rig.step(1, {.ewt = 1, .ewa = 5, .shift = 3});
  rig.dsp.run_dsp();
  ASSERT_FALSE(rig.dsp.dsp_idle);
  EXPECT_EQ(rig.efreg(5), 0x1234);
  EXPECT_EQ(rig.dsp.mdec_ct, 0x8000u);

  // Cleared again: EFREG keeps its value and the counter stands still.
  rig.step(0, {});
  rig.step(1, {});
  for (int i = 0; i < 3; ++i) rig.dsp.run_dsp();
  EXPECT_TRUE(rig.dsp.dsp_idle);
  EXPECT_EQ(rig.efreg(5), 0x1234);
  EXPECT_EQ(rig.dsp.mdec_ct, 0x8000u);

  // A non-zero byte in the upper half of a slot counts as a program.
  rig.registers[0x3400 + 16 * 40 + 6] = 1;
  rig.dsp.mark_dsp_dirty();
  rig.dsp.run_dsp();
  EXPECT_FALSE(rig.dsp.dsp_idle);
  EXPECT_EQ(rig.dsp.mdec_ct, 0x7FFFu);
}

TEST(Dsp, EveryRunStartsWithAccumulatorZero) {
  // Step 127 leaves a large ACC; step 0 of the next sample still passes on 0.
  DspRig rig;
  rig.dsp.temp[0] = rig.dsp.temp[1] = rig.dsp.temp[127] = 0x400000;
  rig.step(126, {.tra = 0});
  rig.step(127, {.tra = 0, .bsel = 1});
  rig.step(0, {.ewt = 1, .ewa = 4, .shift = 3});
  rig.put16(0x4580 + 16, 0x7777);
  for (int i = 0; i < 2; ++i) {
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.efreg(4), 0);
  }
}

TEST(Dsp, NegatedAndSelectedOperands) {
  // Step 0 loads ACC = T(0) = V; step 1 computes X x Y >> 12 + B with the
  // operands below, and step 2 shows it (SHIFT 3) in EFREG[7], >> 8.
  struct Case {
    const char* what;
    Fields f;
    int32_t expect;  // ACC after step 1
  };
  const int32_t v = 0x100000;  // T(0)
  Case cases[] = {
      {"B = ACC", {.bsel = 1}, v + 0},                              // X = T(0), Y = FRC_REG = 0
      {"B = -ACC", {.negb = 1, .bsel = 1}, -v},
      {"B = -TEMP", {.negb = 1}, -v},
      {"ZERO wins over NEGB", {.negb = 1, .zero = 1}, 0},
      {"X = TEMP, Y = COEF (-4096 << 3 >> 3)", {.ysel = 1, .zero = 1}, -v},
      {"X = INPUTS (MIXS[2] << 4), Y = COEF", {.xsel = 1, .ysel = 1, .ira = 0x22, .zero = 1}, -(0x1000 << 4)},
      {"X = INPUTS (EXTS[1] << 8)", {.xsel = 1, .ysel = 1, .ira = 0x31, .zero = 1}, -(0x10 << 8)},
      {"unused inputs read 0", {.xsel = 1, .ysel = 1, .ira = 0x3F, .zero = 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DspRig rig;
    rig.dsp.temp[1] = v;
    rig.dsp.mixs[2] = 0x1000;
    rig.put16(0x45C4, 0x10);
    rig.coef(1, int16_t(-32768));  // -4096 after >> 3
    rig.step(0, {.tra = 0});
    rig.step(1, c.f);
    rig.step(2, {.ewt = 1, .ewa = 7, .shift = 3});
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.efreg(7), int16_t((c.expect >> 8) & 0xFFFF));
  }
}

TEST(Dsp, YRegisterAndFrcRegisterFeedY) {
  // MIXS[0] = 0x12345 gives INPUTS 0x123450, which YRL keeps in Y_REG. FRCL
  // keeps SHIFTED >> 11 (or & 0xFFF with SHIFT 3). X = T(0) = 2^20 makes
  // ACC = Y << 8, so EFREG shows Y itself.
  struct Case {
    const char* what;
    uint32_t ysel;
    uint32_t frcl_shift;  // SHIFT of the step that loads FRC_REG
    int32_t y;            // the Y of the step that multiplies X = T(0)
  } cases[] = {
      {"Y_REG >> 11", 2, 0, 0x123450 >> 11},
      {"(Y_REG >> 4) & 0xFFF", 3, 0, (0x123450 >> 4) & 0xFFF},
      {"FRC_REG = SHIFTED >> 11", 0, 0, 0x345678 >> 11},
      {"FRC_REG = SHIFTED & 0xFFF", 0, 3, 0x345678 & 0xFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DspRig rig;
    rig.dsp.temp[1] = 0x100000;   // T(0)
    rig.dsp.temp[2] = 0x345678;   // T(1)
    rig.dsp.mixs[0] = 0x12345;
    rig.step(0, {.tra = 1, .ira = 0x20, .yrl = 1, .zero = 1});  // ACC = T(1) x FRC_REG(0) = 0; Y_REG = INPUTS
    rig.step(1, {.tra = 1, .zero = 1});                          // ACC stays 0
    rig.step(2, {.tra = 1, .bsel = 0});                          // ACC = T(1)
    rig.step(3, {.frcl = 1, .shift = c.frcl_shift, .zero = 1});  // FRC_REG from SHIFTED = T(1)
    rig.step(4, {.tra = 0, .ysel = c.ysel, .zero = 1});          // ACC = 2^20 x Y >> 12
    rig.step(5, {.ewt = 1, .ewa = 3, .shift = 3});
    rig.dsp.run_dsp();
    EXPECT_EQ(rig.efreg(3), int16_t(c.y));
  }
}

}  // namespace
