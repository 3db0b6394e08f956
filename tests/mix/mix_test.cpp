// The master mix on a register image of its own: summed direct outputs and
// EFREG in, the 16-bit pair and the report's figures out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sound/dsp.h"
#include "sound/mix.h"

namespace {

using kavri::aica::EffectsDsp;
using kavri::aica::MasterMix;

struct Engine : EffectsDsp, MasterMix {};

class MixRig {
 public:
  MixRig() : registers(0x8000, 0), ram(0x200000, 0) {
    engine.attach_dsp(registers.data(), ram.data());
    engine.attach_mix(registers.data());
    engine.reset_dsp();
    master(false, false, 15);
  }

  void put16(uint32_t offset, uint16_t v) {
    registers[offset] = uint8_t(v);
    registers[offset + 1] = uint8_t(v >> 8);
  }
  void master(bool mono, bool dac18b, uint16_t mvol) {
    put16(0x2800, uint16_t((mono ? 0x8000 : 0) | (dac18b ? 0x100 : 0) | mvol));
  }
  // EFREG[n] as the program left it, with its level and pan.
  void effect(uint32_t n, int16_t value, uint16_t efsdl, uint16_t efpan) {
    put16(0x4580 + 4 * n, uint16_t(value));
    put16(0x2000 + 4 * n, uint16_t(efsdl << 8 | efpan));
  }
  // A program that runs but writes nothing the mix reads (TEMP only).
  void run_program() {
    put16(0x3400 + 16 * 9, 0x0100);
    engine.mark_dsp_dirty();
  }

  std::pair<int, int> sample(int32_t left, int32_t right) {
    int16_t l = 0, r = 0;
    engine.begin_sample(engine);
    engine.finish_sample(engine, left, right, l, r);
    return {l, r};
  }

  std::vector<uint8_t> registers;
  std::vector<uint8_t> ram;
  Engine engine;
};

TEST(Mix, MonoVolumeAndDacStages) {
  // Levels from the table G: MVOL 13 is 16384/32768, 14 is 23170/32768;
  // products are shifted arithmetically, so halves of odd negatives round down.
  struct Case {
    const char* what;
    bool mono, dac18b;
    uint16_t mvol;
    int32_t left, right;
    int out_left, out_right;
    int32_t peak;
    uint64_t over;
  } cases[] = {
      {"MVOL 15 is unity", false, false, 15, 1000, -2000, 1000, -2000, 2000, 0},
      {"MVOL 13 halves", false, false, 13, 1001, -1001, 500, -501, 501, 0},
      {"MVOL 14 is -3 dB", false, false, 14, 20000, -20000, 14141, -14142, 14142, 0},
      {"MVOL 1 is -42 dB", false, false, 1, 32767, 0, 255, 0, 255, 0},
      {"MVOL 0 is silence", false, false, 0, 40000, -40000, 0, 0, 0, 0},
      {"MONO averages", true, false, 15, 100, -101, -1, -1, 1, 0},
      {"MONO then MVOL", true, false, 13, 3000, 1000, 1000, 1000, 1000, 0},
      {"DAC18B quarters", false, true, 15, 1000, -1001, 250, -251, 251, 0},
      {"DAC18B before the statistics", false, true, 15, 40000, 0, 10000, 0, 10000, 0},
      {"over full scale: counted, clamped", false, false, 15, 40000, -3, 32767, -3, 40000, 1},
      {"negative side over", false, false, 15, 5, -40000, 5, -32768, 40000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixRig rig;
    rig.master(c.mono, c.dac18b, c.mvol);
    EXPECT_EQ(rig.sample(c.left, c.right), std::make_pair(c.out_left, c.out_right));
    EXPECT_EQ(rig.engine.peak, c.peak);
    EXPECT_EQ(rig.engine.samples_over, c.over);
    EXPECT_EQ(rig.engine.samples_mixed, 1u);
    EXPECT_EQ(rig.engine.nonzero_samples, (c.out_left || c.out_right) ? 1u : 0u);
  }
}

TEST(Mix, GainRoundsHalfAwayFromZero) {
  struct Case {
    float gain;
    int32_t in;
    int out;
  } cases[] = {
      {0.5f, 3, 2},  {0.5f, -3, -2}, {0.5f, 5, 3},        {0.5f, 4, 2},
      {0.0f, 999, 0}, {1.5f, 30000, 32767}, {2.0f, -20000, -32768}, {0.01f, 32767, 328},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gain << " x " << c.in);
    MixRig rig;
    rig.engine.gain = c.gain;
    EXPECT_EQ(rig.sample(c.in, 0).first, c.out);
  }

  // Unity gain leaves every 16-bit sum as it is.
  MixRig rig;
  for (int32_t v = -32768; v <= 32767; ++v) ASSERT_EQ(rig.sample(v, v).first, v);
}

TEST(Mix, EffectOutputsJoinWithTheirLevelAndPan) {
  // v = e x G[EFSDL] >> 15 goes to the side EFPAN bit 4 names (bit 4 clear:
  // the right), p = v x G[15 - pan] >> 15 to the other.
  struct Case {
    const char* what;
    int16_t e;
    uint16_t efsdl, efpan;
    int left, right;
  } cases[] = {
      {"centre", 1000, 15, 0x00, 1000, 1000},
      {"0x0F: right only", 1000, 15, 0x0F, 0, 1000},
      {"0x1F: left only", 1000, 15, 0x1F, 1000, 0},
      {"0x04: left -12 dB", 1000, 15, 0x04, 250, 1000},
      {"0x14: right -12 dB", 1000, 15, 0x14, 1000, 250},
      {"EFSDL 13: -6 dB", 1000, 13, 0x00, 500, 500},
      {"EFSDL 14, negative: rounds down", -1000, 14, 0x00, -708, -708},
      {"EFSDL 0: silent", 30000, 0, 0x00, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixRig rig;
    rig.run_program();
    rig.effect(6, c.e, c.efsdl, c.efpan);
    EXPECT_EQ(rig.sample(0, 0), std::make_pair(c.left, c.right));
  }

  // All sixteen add to the direct sums.
  MixRig rig;
  rig.run_program();
  rig.effect(0, 1000, 15, 0x1F);
  rig.effect(15, 2000, 15, 0x0F);
  rig.effect(7, -300, 15, 0x00);
  EXPECT_EQ(rig.sample(10, 20), std::make_pair(10 + 1000 - 300, 20 + 2000 - 300));
}

TEST(Mix, AnIdleProcessorAddsNothingAndExternalInputsReadZero) {
  MixRig rig;
  rig.effect(0, 1000, 15, 0x00);
  EXPECT_EQ(rig.sample(7, 8), std::make_pair(7, 8));
  EXPECT_TRUE(rig.engine.dsp_idle);

  // EXTS is cleared in the image before every run.
  rig.put16(0x45C0, 0x1234);
  rig.put16(0x45C6, 0x5678);
  rig.sample(0, 0);
  for (uint32_t i = 0x45C0; i < 0x45C8; ++i) EXPECT_EQ(rig.registers[i], 0) << std::hex << i;

  // The sends start from 0 every sample.
  rig.engine.mixs[3] = 99;
  rig.engine.begin_sample(rig.engine);
  EXPECT_EQ(rig.engine.mixs[3], 0);
}

TEST(Mix, SplitKeepsOnePath) {
  struct Case {
    const char* value;  // none: unset
    bool program;
    int left, right;
  } cases[] = {
      {nullptr, true, 100 + 1000, 200 + 1000},
      {"both", true, 100 + 1000, 200 + 1000},
      {"dsp", true, 1000, 1000},
      {"dsp", false, 0, 0},  // an idle processor: silence
      {"direct", true, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("KAVRI_AUDIO_SPLIT", c.value, 1);
    else
      unsetenv("KAVRI_AUDIO_SPLIT");
    MixRig rig;
    if (c.program) rig.run_program();
    rig.effect(2, 1000, 15, 0x00);
    EXPECT_EQ(rig.sample(100, 200), std::make_pair(c.left, c.right));
    // Read at the first sample only.
    setenv("KAVRI_AUDIO_SPLIT", "dsp", 1);
    EXPECT_EQ(rig.sample(100, 200), std::make_pair(c.left, c.right));
  }
  unsetenv("KAVRI_AUDIO_SPLIT");
}

// --- The limiter ------------------------------------------------------------

std::vector<int> limited(const std::vector<int32_t>& in, float gain = 1.0f) {
  MixRig rig;
  rig.engine.limiter = true;
  rig.engine.gain = gain;
  std::vector<int> out;
  for (int32_t v : in) out.push_back(rig.sample(v, -v).first);
  return out;
}

TEST(Limiter, SteadyOverloadSettlesAtTheCeiling63SamplesLate) {
  std::vector<int> out = limited(std::vector<int32_t>(3000, 40000));
  for (size_t k = 0; k < 63; ++k) ASSERT_EQ(out[k], 0) << k;
  for (size_t k = 63; k < out.size(); ++k) ASSERT_EQ(out[k], 30000) << k;
}

TEST(Limiter, QuietInputComesThroughUnchangedButDelayed) {
  std::vector<int32_t> in(4000);
  uint32_t s = 1;
  for (int32_t& v : in) {
    s = s * 1103515245u + 12345u;
    v = int32_t(s >> 16) % 30001;
  }
  std::vector<int> out = limited(in);
  for (size_t k = 0; k < in.size(); ++k) ASSERT_EQ(out[k], k < 63 ? 0 : in[k - 63]) << k;

  // The gain is applied before the limiter, 1.0 included.
  out = limited(std::vector<int32_t>(200, 25000), 0.5f);
  EXPECT_EQ(out[62], 0);
  EXPECT_EQ(out[63], 12500);
}

TEST(Limiter, SineOfPeak49152ComesOutAtPeak30000) {
  std::vector<int32_t> in(44100);
  for (size_t n = 0; n < in.size(); ++n)
    in[n] = int32_t(std::lround(49152.0 * std::sin(2 * M_PI * double(n) / 100.0)));
  std::vector<int> out = limited(in);
  int high = 0, low = 0;
  for (int v : out) high = std::max(high, v), low = std::min(low, v);
  EXPECT_EQ(high, 30000);
  EXPECT_EQ(low, -30000);

  // Without it the same mix clips at full scale and counts the samples over.
  MixRig rig;
  int clipped = 0;
  for (int32_t v : in) clipped = std::max(clipped, rig.sample(v, v).first);
  EXPECT_EQ(clipped, 32767);
  EXPECT_EQ(rig.engine.peak, 49152);
  EXPECT_GT(rig.engine.samples_over, 0u);
}

TEST(Limiter, RecoversWithATimeConstantOfAbout11000Samples) {
  // A burst at 40000 pulls the gain to 0.75 at once; on the steady 20000
  // after it the shortfall then shrinks by e every 1 / (1 - 0.99991) samples.
  std::vector<int32_t> in(40000, 20000);
  std::fill(in.begin(), in.begin() + 100, 40000);
  std::vector<int> out = limited(in);
  EXPECT_EQ(out[63 + 50], 30000);
  const size_t first = 2000, span = 11111;
  double before = 20000.0 - out[first], after = 20000.0 - out[first + span];
  ASSERT_GT(before, 3000.0);
  EXPECT_NEAR(after / before, std::exp(-1.0), 0.01);
}

TEST(Limiter, LagsTheUnlimitedRunBy63Samples) {
  // A loud, non-repeating signal: limited in part, delayed throughout.
  std::vector<int32_t> in(20000);
  uint32_t s = 7;
  for (size_t n = 0; n < in.size(); ++n) {
    s = s * 1103515245u + 12345u;
    double envelope = 0.3 + 0.9 * std::fabs(std::sin(double(n) / 900.0));
    in[n] = int32_t((int32_t(s >> 16) - 32768) * envelope * 1.5);
  }
  std::vector<int> out = limited(in);
  MixRig plain;
  std::vector<int> reference;
  for (int32_t v : in) reference.push_back(plain.sample(v, -v).first);
  ASSERT_GT(plain.engine.samples_over, 0u);

  int best = -1;
  double best_sum = 0;
  for (int lag = 0; lag < 300; ++lag) {
    double sum = 0;
    for (size_t k = 300; k < out.size(); ++k) sum += double(out[k]) * reference[k - lag];
    if (best < 0 || sum > best_sum) best = lag, best_sum = sum;
  }
  EXPECT_EQ(best, 63);
}

}  // namespace
