// The channels as the chip drives them: the key pass, loop points, the ADPCM
// loop state, the monitor values, the envelope's ends, the LFO's step, the
// filter's sign and history, the three level outputs, and writes made while
// a channel sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/sound/voice_bench.h"

namespace kavri::aica {
namespace {

using testing::VoiceBench;

// A ramp of 100 × i, so that a channel's full-level output names its position.
std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = int16_t(100 * i);
  return s;
}

TEST(KeyPass, AWriteToAnyChannelKeysEveryChannelByItsOwnBit) {
  VoiceBench b;
  b.put_pcm16(0x1000, ramp(64));
  b.program(3, 0, 0x1000, 0, 64, true);
  b.program(10, 0, 0x1000, 0, 64, true);
  b.write(0, 0x00, 0x8000);  // KYONEX on channel 0, whose KYONB is clear
  EXPECT_EQ(b.key_ons, 2u);
  EXPECT_EQ(b.reg(0, 0x00) & 0x8000, 0u) << "KYONEX reads back 0";
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    bool keyed = c == 3 || c == 10;
    EXPECT_EQ(b.voices[c].active != 0, keyed) << "channel " << c;
    EXPECT_EQ(b.voices[c].env_state, keyed ? kAttack : kRelease) << "channel " << c;
  }

  // Still sounding: another pass leaves the channels where they are.
  b.run(3, 5);
  b.write(0, 0x00, 0x8000);
  EXPECT_EQ(b.key_ons, 2u);
  EXPECT_EQ(b.voices[3].position, 5u);

  // Clearing KYONB without KYONEX does nothing; the next pass keys it off,
  // and the channel sounds on through its release.
  b.write(3, 0x00, b.reg(3, 0x00) & ~0x4000u);
  EXPECT_NE(b.voices[3].env_state, kRelease);
  b.write_byte(20, 0x01, 0x80);  // KYONEX by a byte write of the high byte
  EXPECT_EQ(b.voices[3].env_state, kRelease);
  EXPECT_EQ(b.voices[3].feg_state, kRelease);
  EXPECT_TRUE(b.voices[3].active);
  EXPECT_NE(b.voices[10].env_state, kRelease);

  // A channel in release (here still active) starts again from position 0.
  b.write(3, 0x00, b.reg(3, 0x00) | 0x4000);
  b.write(7, 0x00, 0x8000);
  EXPECT_EQ(b.key_ons, 3u);
  EXPECT_EQ(b.voices[3].env_state, kAttack);
  EXPECT_EQ(b.voices[3].position, 0u);
}

TEST(KeyPass, AByteWriteOfTheLowByteNeverKeys) {
  VoiceBench b;
  b.program(5, 0, 0, 0, 64, true);
  b.registers[5 * kChannelStride + 1] |= 0x80;  // KYONEX already in the image
  b.write_byte(5, 0x00, 0x00);
  EXPECT_FALSE(b.voices[5].active);
  EXPECT_EQ(b.key_ons, 0u);
}

// Positions after key on for a 16-bit ramp: the output of sample n (n ≥ 1,
// full level) is 100 × the position at n; a stopped channel gives 0.
struct LoopCase {
  const char* name;
  uint32_t lsa, lea;
  bool loop;
  std::vector<int32_t> positions;  // -1: stopped
};

std::vector<int32_t> seq(std::initializer_list<std::pair<int32_t, int32_t>> runs) {
  std::vector<int32_t> out;
  for (auto [from, to] : runs)
    for (int32_t p = from; p <= to; ++p) out.push_back(from < 0 ? -1 : p);
  return out;
}

TEST(Loops, PositionsRunToTheLoopEndAndWrapOrStop) {
  const LoopCase cases[] = {
      {"loop", 0x10, 0x20, true, seq({{0, 0x1F}, {0x10, 0x1F}, {0x10, 0x1F}})},
      {"one-shot", 0x10, 0x20, false, seq({{0, 0x1F}, {-1, 8}})},
      {"start past end, looping", 0x30, 0x20, true, seq({{0, 0x2F}, {-1, 8}})},
      {"start past end, one-shot", 0x30, 0x20, false, seq({{0, 0x2F}, {-1, 8}})},
      {"start equal to end", 0x20, 0x20, true, seq({{0, 0x1F}, {0x20, 0x20}, {0x20, 0x20}, {0x20, 0x20}})},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceBench b;
    b.put_pcm16(0x2000, ramp(0x40));
    b.program(1, 0, 0x2000, c.lsa, c.lea, c.loop);
    b.key_on(1);
    std::vector<int32_t> out = b.run(1, c.positions.size());
    EXPECT_EQ(out[0], 0) << "position 0 at the start of the attack";
    for (size_t n = 1; n < out.size(); ++n) {
      int32_t p = c.positions[n];
      ASSERT_EQ(out[n], p < 0 ? 0 : 100 * p) << "sample " << n;
    }
    if (c.loop && c.lsa <= c.lea) EXPECT_TRUE(b.voices[1].loop_flag);
    if (c.positions.back() < 0) {
      EXPECT_FALSE(b.voices[1].active);
      EXPECT_TRUE(b.voices[1].loop_flag);
      EXPECT_EQ(b.reg(1, 0x00) & 0x4000, 0u) << "KYONB cleared at the stop";
    }
  }
}

// At 1.5 samples per output sample every other output lies halfway between
// two samples; past the last sample of the loop the next one is LSA's, not
// the data after LEA.
TEST(Loops, InterpolationAtTheLoopEndReachesBackToTheLoopStart) {
  VoiceBench b;
  b.put_pcm16(0x600, {0, 1000, 2000, 3000, 9998});
  b.program(0, 0, 0x600, 0, 4, true);
  b.write(0, 0x18, 512);  // FNS 512
  b.key_on(0);
  EXPECT_EQ(b.run(0, 8), (std::vector<int32_t>{0, 1500, 3000, 500, 2000, 1500, 1000, 2500}));
}

TEST(Loops, TheLongStreamTestsItsEndInBlocksOfFour) {
  for (uint32_t pcms : {2u, 3u}) {
    SCOPED_TRACE(pcms);
    VoiceBench b;
    b.program(2, pcms, 0x4000, 0, 0x102, true);
    b.key_on(2);
    std::vector<uint32_t> seen;
    for (int n = 0; n < 0x106; ++n) {
      int32_t l, r, s;
      b.voices[2].step(l, r, s);
      seen.push_back(b.voices[2].position);
    }
    uint32_t wrap = pcms == 3 ? 0x104 : 0x102;
    // Sample n leaves the position at n + 1 until the wrap.
    for (uint32_t n = 0; n + 1 < wrap; ++n) ASSERT_EQ(seen[n], n + 1);
    EXPECT_EQ(seen[wrap - 1], 0u);
    EXPECT_EQ(seen[wrap], 1u);
  }
}

// Random codes through a loop from 8 to 40.
void put_codes(VoiceBench& b, uint32_t sa, size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < bytes; ++i) b.ram[sa + i] = uint8_t(rng());
}

TEST(Adpcm, TheLoopingFormatRestartsItsDecoderAtTheLoopStart) {
  const uint32_t lsa = 8, lea = 40, span = lea - lsa;
  std::vector<int32_t> out[4];
  for (uint32_t pcms : {2u, 3u}) {
    VoiceBench b;
    put_codes(b, 0x8000, 64, 7);
    b.program(0, pcms, 0x8000, lsa, lea, true);
    b.key_on(0);
    out[pcms] = b.run(0, lea + 3 * span);
  }
  // Both formats decode the first pass alike.
  for (uint32_t n = 1; n < lea; ++n) ASSERT_EQ(out[2][n], out[3][n]) << n;
  // The looping format plays the loop again exactly; the long stream carries
  // its predictor and step on, so its second pass differs.
  bool differs = false;
  for (uint32_t pass = 1; pass <= 3; ++pass)
    for (uint32_t i = 0; i < span; ++i) {
      ASSERT_EQ(out[2][lea + (pass - 1) * span + i], out[2][lsa + i]) << "pass " << pass << " at " << i;
      differs |= out[3][lea + i] != out[3][lsa + i];
    }
  EXPECT_TRUE(differs);
}

TEST(Adpcm, AStepOfEightSamplesDecodesEveryCodeItPasses) {
  std::vector<int32_t> slow, fast;
  for (uint32_t oct : {0u, 3u}) {
    VoiceBench b;
    put_codes(b, 0x100, 0x800, 11);
    b.program(0, 2, 0x100, 0, 0xF000, false);
    b.write(0, 0x18, oct << 11);
    b.key_on(0);
    (oct == 0 ? slow : fast) = b.run(0, oct == 0 ? 8 * 200 : 200);
  }
  for (size_t n = 1; n < fast.size(); ++n) ASSERT_EQ(fast[n], slow[8 * n]) << n;
}

TEST(Monitor, PositionAndStatusOfAChannel) {
  VoiceBench b;
  b.put_pcm16(0, ramp(0x40));
  b.program(4, 0, 0, 0x10, 0x20, true);
  b.key_on(4);
  Voice& v = b.voices[4];
  b.run(4, 1);
  EXPECT_EQ(v.monitor_status(), 1u << 13) << "decay 1 at level 0 after the first attack step";
  b.run(4, 4);
  EXPECT_EQ(v.monitor_position(), 5u);
  b.run(4, 0x1E - 5);
  EXPECT_EQ(v.position, 0x1Eu);
  EXPECT_EQ(v.monitor_position(), 0x1Du) << "held at LEA - 3";
  b.run(4, 2);
  EXPECT_EQ(v.monitor_status() & 0x8000, 0x8000u) << "LP after the wrap";
  v.stop();
  EXPECT_EQ(v.monitor_status(), 0xFFFFu) << "LP, release, level shown as 0x1FFF";
}

// The ends of the envelope on a steady sample of 16384.
TEST(Envelope, ReleaseAndDecayEnds) {
  std::vector<int16_t> steady(16, 16384);
  {
    SCOPED_TRACE("release rate 0 holds a released channel");
    VoiceBench b;
    b.put_pcm16(0, steady);
    b.program(0, 0, 0, 0, 16, true);
    b.write(0, 0x14, 15 << 10 | 10 << 5);  // DL 10, RR 0
    b.write(0, 0x10, 31 | 20 << 6);        // D1R 20
    b.key_on(0);
    b.run(0, 2000);
    b.key_off(0);
    uint32_t level = b.voices[0].env_level;
    std::vector<int32_t> out = b.run(0, 20000);
    EXPECT_TRUE(b.voices[0].active);
    EXPECT_EQ(b.voices[0].env_level, level);
    EXPECT_EQ(out.front(), out.back());
  }
  {
    SCOPED_TRACE("decay 2 to silence, then one more sample");
    VoiceBench b;
    b.put_pcm16(0, steady);
    b.program(0, 0, 0, 0, 16, true);
    b.write(0, 0x10, 31 | 31 << 11);  // AR 31, D1R 0, D2R 31; DL 0 ends decay 1 at once
    b.key_on(0);
    // Sample 0 ends the attack, sample 1 decay 1; decay 2 then adds 422706
    // per sample (rate 62) until the level reaches 0x3FF0000.
    uint32_t adds = (0x3FF0000 + 422706 - 1) / 422706;
    b.run(0, 2 + adds - 1);
    EXPECT_EQ(b.voices[0].env_state, kDecay2);
    b.run(0, 1);
    EXPECT_EQ(b.voices[0].env_state, kRelease);
    EXPECT_TRUE(b.voices[0].active);
    EXPECT_EQ(b.reg(0, 0x00) & 0x4000, 0u) << "KYONB cleared";
    b.run(0, 1);
    EXPECT_FALSE(b.voices[0].active);
  }
  {
    SCOPED_TRACE("the level bypass ignores TL and the envelope");
    VoiceBench b;
    b.put_pcm16(0, steady);
    b.program(0, 0, 0, 0, 16, true);
    b.write(0, 0x28, 0xFF60);  // TL 255, bypass, LPOFF
    b.key_on(0);
    std::vector<int32_t> out = b.run(0, 3);
    EXPECT_EQ(out, (std::vector<int32_t>{16384, 16384, 16384}));
  }
}

// With an amplitude LFO on noise, the attenuation changes when the phase
// steps: every sample when the pitch LFO is on noise too, else every period.
TEST(Lfo, NoiseOnBothWaveformsStepsEverySample) {
  for (uint32_t plfows : {0u, 3u}) {
    SCOPED_TRACE(plfows);
    VoiceBench b;
    b.put_pcm16(0, std::vector<int16_t>(16, 16384));
    b.program(0, 0, 0, 0, 16, true);
    b.write(0, 0x1C, plfows << 8 | 3 << 3 | 7);  // LFOF 0 (1020 samples), ALFOWS noise, ALFOS 7
    b.key_on(0);
    std::vector<int32_t> out = b.run(0, 40);
    size_t changes = 0;
    for (size_t n = 2; n < out.size(); ++n) changes += out[n] != out[n - 1];
    if (plfows == 3)
      EXPECT_GE(changes, 30u);
    else
      EXPECT_EQ(changes, 0u);
  }
}

TEST(Filter, SignHistoryAndTheClosedCutoff) {
  auto filtered = [](VoiceBench& b, uint32_t flv, uint32_t q) {
    b.put_pcm16(0, std::vector<int16_t>(16, 8192));
    b.program(0, 0, 0, 0, 16, true);
    for (uint32_t o = 0x2C; o <= 0x3C; o += 4) b.write(0, o, flv);
    b.write(0, 0x28, q);  // filter on
  };
  {
    SCOPED_TRACE("a steady input settles at its negative");
    VoiceBench b;
    filtered(b, 0x1000, 4);
    b.key_on(0);
    std::vector<int32_t> out = b.run(0, 4000);
    EXPECT_NEAR(out.back(), -8192, 1);
  }
  {
    SCOPED_TRACE("the cutoff at 512 or below passes nothing");
    VoiceBench b;
    filtered(b, 0x200, 4);
    b.key_on(0);
    for (int32_t o : b.run(0, 500)) ASSERT_EQ(o, 0);
  }
  {
    SCOPED_TRACE("top cutoff and Q 4 is off; back on, the history is kept");
    VoiceBench b;
    filtered(b, 0x1FFF, 5);
    b.key_on(0);
    EXPECT_NEAR(b.run(0, 4000).back(), -8192, 1);
    b.write(0, 0x28, 4);
    EXPECT_EQ(b.run(0, 3), (std::vector<int32_t>{8192, 8192, 8192}));
    b.write(0, 0x28, 5);
    EXPECT_NEAR(b.run(0, 1)[0], -8192, 1);
  }
}

// A full-level sample of 16384 (20-bit scale 262144) through the levels.
TEST(Levels, DirectOutputsAndTheSend) {
  struct Case {
    uint32_t disdl, dipan, imxl, tl;
    int32_t left, right, send;
  };
  const Case cases[] = {
      {15, 0x00, 15, 0, 16384, 16384, 262144},
      {13, 0x00, 13, 0, 8192, 8192, 131072},      // 16 steps: half
      {15, 0x04, 15, 0, 4096, 16384, 262144},     // 11 pan steps of 8 on the left: 2^-2
      {15, 0x14, 15, 0, 16384, 4096, 262144},
      {15, 0x0F, 15, 0, 0, 16384, 262144},
      {15, 0x1F, 15, 0, 16384, 0, 262144},
      {0, 0x00, 0, 0, 0, 0, 0},
      {15, 0x00, 15, 16, 8192, 8192, 131072},
      {15, 0x00, 15, 255, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DISDL " << c.disdl << " DIPAN " << c.dipan << " IMXL " << c.imxl
                                      << " TL " << c.tl);
    VoiceBench b;
    b.put_pcm16(0, std::vector<int16_t>(16, 16384));
    b.program(0, 0, 0, 0, 16, true);
    b.write(0, 0x24, c.disdl << 8 | c.dipan);
    b.write(0, 0x20, c.imxl << 4 | 3);
    b.write(0, 0x28, c.tl << 8 | 0x20);
    b.key_on(0);
    b.run(0, 1);
    int32_t l, r, s;
    b.voices[0].step(l, r, s);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(s, c.send);
    EXPECT_EQ(b.voices[0].send_slot, 3u);
  }
}

// A write made while the channel sounds takes effect at the next sample:
// the level stage's attenuations and bypass bit, the filter envelope's
// targets and LPSLNK's hold on the attack all follow the register at once.
TEST(Settings, WritesWhileSoundingTakeEffectAtTheNextSample) {
  {
    SCOPED_TRACE("levels and the bypass bit");
    VoiceBench b;
    b.put_pcm16(0, std::vector<int16_t>(16, 16384));
    b.program(0, 0, 0, 0, 16, true);  // full level once the first attack step is done
    b.key_on(0);
    b.run(0, 2);
    // 16384 at 20-bit scale is 262144; each 16 attenuation steps halve it.
    struct Write {
      uint32_t offset, value;
      int32_t left;
    };
    const Write writes[] = {
        {0x24, 13u << 8, 8192},              // DISDL 13: 16 steps
        {0x28, 16u << 8 | 0x20, 4096},       // TL 16 on top
        {0x28, 255u << 8 | 0x60, 8192},      // the bypass drops TL (and the envelope)
        {0x28, 255u << 8 | 0x20, 0},         // without it TL 255 silences the channel
        {0x24, 15u << 8 | 0x1F, 0},          // DISDL 15, the left panned away
        {0x24, 15u << 8, 0},                 // centred again, still TL 255
        {0x28, 0x20, 16384},
    };
    for (const Write& w : writes) {
      SCOPED_TRACE(::testing::Message() << "register 0x" << std::hex << w.offset << " = 0x" << w.value);
      b.write(0, w.offset, w.value);
      EXPECT_EQ(b.run(0, 2), (std::vector<int32_t>{w.left, w.left}));
    }
  }
  {
    SCOPED_TRACE("a filter envelope target moved past the level");
    VoiceBench b;
    b.put_pcm16(0, std::vector<int16_t>(16, 8192));
    b.program(0, 0, 0, 0, 16, true);
    b.write(0, 0x2C, 0x0800);  // FLV0, where the cutoff starts
    b.write(0, 0x30, 0x1000);  // FLV1, its first target
    b.write(0, 0x40, 20u << 8);  // FAR 20 (KRS 15: rate 40, 8951 a sample)
    b.write(0, 0x28, 0);         // filter on
    b.key_on(0);
    b.run(0, 100);
    const uint32_t level = 0x0800u << 16;
    EXPECT_EQ(b.voices[0].feg_level, level + 100 * 8951u) << "on its way up";
    b.write(0, 0x30, 0x0400);  // FLV1 below the level: it falls
    b.run(0, 1);
    EXPECT_EQ(b.voices[0].feg_level, level + 99 * 8951u);
  }
  {
    SCOPED_TRACE("LPSLNK holds the attack until the loop start; cleared, the attack ends");
    VoiceBench b;
    b.put_pcm16(0, std::vector<int16_t>(0x200, 16384));
    b.program(0, 0, 0, 0x100, 0x200, true);
    b.write(0, 0x14, 1u << 14 | 15u << 10);  // LPSLNK, KRS 15
    b.key_on(0);
    b.run(0, 10);
    EXPECT_EQ(b.voices[0].env_state, kAttack);
    b.write(0, 0x14, 15u << 10);
    b.run(0, 1);
    EXPECT_EQ(b.voices[0].env_state, kDecay1);
  }
}

}  // namespace
}  // namespace kavri::aica
