// The run driver's sample sink: the sound CPU's pc histogram and its text,
// and the WAV samples with their 600-second cap.

#include <gtest/gtest.h>

#include <memory>

#include "driver/audio_sink.h"
#include "tests/aica/rig.h"

namespace {

using kavri::AudioSink;
using kavri::format_pc_histogram;

TEST(AudioSink, HistogramText) {
  struct Case {
    const char* what;
    // The map has no defined iteration order, so the expected text holds only if the formatter
    // sorts, with a fixed rule for equal counts: 0x20 and 0x10 both have 5, and 0x20 comes first.
    std::unordered_map<uint32_t, uint64_t> histogram;
    const char* text;
  } cases[] = {
      {"empty", {}, "ARM7 pc histogram (per sample tick):\n"},
      {"by count, then the higher address first",
       {{0x10, 5}, {0x20, 5}, {0x1C, 9}, {0x4, 1}},
       "ARM7 pc histogram (per sample tick): 0000001c:9 00000020:5 00000010:5 00000004:1\n"},
      {"the first 12 only",
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13},
        {0xFFFFFFFC, 100000000000ull}},
       "ARM7 pc histogram (per sample tick): fffffffc:100000000000 0000000d:13 0000000c:12 0000000b:11 "
       "0000000a:10 00000009:9 00000008:8 00000007:7 00000006:6 00000005:5 00000004:4 00000003:3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_pc_histogram(c.histogram), c.text) << c.what;
}

// Each sample counts the core's fetch address at that moment: a core held for
// the whole run gives one entry holding every sample.
TEST(AudioSink, CountsTheFetchAddressPerSample) {
  auto m = std::make_unique<kavri::aica::test::Rig>();
  AudioSink sink;
  sink.arm = &m->chip.arm;
  m->chip.on_sample = [&](int16_t l, int16_t r) { sink.sample(l, r); };
  // The core is still held here, so its fetch address stays 0 and all 40 samples fall on one key.
  m->samples(40);
  ASSERT_EQ(sink.pc_histogram.size(), 1u);
  EXPECT_EQ(sink.pc_histogram.at(0), 40u);
  EXPECT_TRUE(sink.wav_samples.empty()) << "nothing kept without --wav";

  // Stored before the release below, so the running core loops at address 0 and the same entry
  // grows from 40 to 50.
  m->poke_sound(0, 0xEAFFFFFE);  // b .
  m->chip.write_register(0x2C00, 0, 1);
  sink.record_wav = true;
  m->samples(10);
  EXPECT_EQ(sink.pc_histogram.at(0), 50u);
  // Ten frames of two values each; the 40 samples taken before record_wav was set are not added.
  EXPECT_EQ(sink.wav_samples.size(), 20u);
}

TEST(AudioSink, WavSamplesStopAtSixHundredSeconds) {
  // The core is never run in this test, so a stub bus with one word of RAM is enough.
  struct NoBus : kavri::aica::ArmBus {
    uint8_t ram[4] = {};
    uint8_t* sound_ram() override { return ram; }
    uint32_t read_register(uint32_t, uint32_t) override { return 0; }
    void write_register(uint32_t, uint32_t, uint32_t) override {}
  } bus;
  kavri::aica::ArmCore core(bus);
  AudioSink sink;
  sink.arm = &core;
  sink.record_wav = true;
  const uint64_t frames = 600ull * 44100;
  sink.wav_samples.reserve(2 * frames);
  // Five frames more than the cap. Widening to int64_t makes the negation signed before it is
  // narrowed to 16 bits.
  for (uint64_t i = 0; i < frames + 5; ++i) sink.sample(int16_t(i), int16_t(-int64_t(i)));
  ASSERT_EQ(sink.wav_samples.size(), 2 * frames);
  EXPECT_EQ(sink.wav_samples.size() * 2, 105840000u);
  // The last pair kept is from frame 26459999, left -16545 and right 16545, so the extra frames
  // were dropped rather than replacing earlier ones.
  EXPECT_EQ(sink.wav_samples[2 * frames - 2], int16_t(frames - 1));
  EXPECT_EQ(sink.wav_samples[2 * frames - 1], int16_t(-int64_t(frames - 1)));
}

}  // namespace
