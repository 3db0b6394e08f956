// The host audio output: block making, the backlog limit and the flush on a
// fake stream, then the real device through SDL's disk driver (whose file
// is the oracle for what the device was given) and a driver that does not
// exist.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sound/audio_out.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using kavri::AudioOut;
using kavri::AudioStream;

// A stream that keeps every block it is given and reports a backlog the test
// chooses.
struct FakeStream {
  std::vector<std::vector<int16_t>> blocks;
  uint32_t queued_frames = 0;
  bool refuse = false;
  int destroyed = 0;

  AudioStream stream() {
    AudioStream s;
    s.put = [this](const void* data, uint32_t bytes) {
      if (refuse) return false;
      const int16_t* p = static_cast<const int16_t*>(data);
      blocks.emplace_back(p, p + bytes / 2);
      return true;
    };
    s.queued_bytes = [this] { return queued_frames * 4; };
    s.destroy = [this] { ++destroyed; };
    return s;
  }
};

void push_frames(AudioOut& out, int n, int first = 0) {
  for (int i = first; i < first + n; ++i) out.push(int16_t(i), int16_t(-i - 1));
}

TEST(AudioOut, ClosedOutputTakesNothing) {
  AudioOut out;
  push_frames(out, 2000);
  out.flush();
  EXPECT_EQ(out.pushed, 0u);
  EXPECT_EQ(out.blocks, 0u);
  EXPECT_TRUE(out.buffer.empty());
  EXPECT_EQ(out.queued_frames(), 0u);
}

TEST(AudioOut, FullBlocksOf512FramesInterleaved) {
  FakeStream fake;
  AudioOut out;
  out.open_stream(44100, fake.stream());
  push_frames(out, 511);
  EXPECT_TRUE(fake.blocks.empty());
  push_frames(out, 1, 511);
  ASSERT_EQ(fake.blocks.size(), 1u);
  ASSERT_EQ(fake.blocks[0].size(), 1024u);  // 2,048 bytes
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(fake.blocks[0][2 * i], int16_t(i));
    ASSERT_EQ(fake.blocks[0][2 * i + 1], int16_t(-i - 1));
  }
  EXPECT_EQ(out.blocks, 1u);
  EXPECT_EQ(out.pushed, 512u);
  EXPECT_EQ(out.dropped, 0u);
}

TEST(AudioOut, BlockDroppedOnlyAboveTheBacklogLimit) {
  struct Case {
    uint32_t queued;
    bool taken;
  } cases[] = {{0, true}, {8191, true}, {8192, true}, {8193, false}, {20000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    FakeStream fake;
    AudioOut out;
    out.max_queued = 8192;
    out.open_stream(44100, fake.stream());
    fake.queued_frames = c.queued;
    EXPECT_EQ(out.queued_frames(), c.queued);
    push_frames(out, 512);
    EXPECT_EQ(fake.blocks.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(out.blocks, c.taken ? 1u : 0u);
    EXPECT_EQ(out.dropped, c.taken ? 0u : 512u);
    EXPECT_EQ(out.pushed, 512u);
    EXPECT_TRUE(out.buffer.empty()) << "the buffer starts again either way";
    // The next block, with room again, carries on from where the stream is.
    fake.queued_frames = 0;
    push_frames(out, 512, 512);
    ASSERT_FALSE(fake.blocks.empty());
    EXPECT_EQ(fake.blocks.back()[0], int16_t(512));
  }
}

TEST(AudioOut, FlushHandsOverAShortBlock) {
  FakeStream fake;
  AudioOut out;
  out.open_stream(44100, fake.stream());
  push_frames(out, 512 + 100);
  out.flush();
  ASSERT_EQ(fake.blocks.size(), 2u);
  ASSERT_EQ(fake.blocks[1].size(), 200u);
  EXPECT_EQ(fake.blocks[1][0], int16_t(512));
  EXPECT_EQ(fake.blocks[1][199], int16_t(-612));
  EXPECT_EQ(out.blocks, 2u);
  out.flush();  // nothing left
  EXPECT_EQ(fake.blocks.size(), 2u);
  EXPECT_EQ(out.blocks, 2u);
}

TEST(AudioOut, RefusedBlocksCountAsDroppedNotPlayed) {
  // pushed - dropped stays the number of frames the stream took.
  FakeStream fake;
  AudioOut out;
  out.open_stream(44100, fake.stream());
  push_frames(out, 512);
  fake.refuse = true;
  push_frames(out, 512 + 30);
  out.flush();
  fake.refuse = false;
  push_frames(out, 512);
  EXPECT_EQ(out.blocks, 2u);
  EXPECT_EQ(out.dropped, 512u + 30u);
  uint64_t taken = 0;
  for (const auto& b : fake.blocks) taken += b.size() / 2;
  EXPECT_EQ(out.pushed - out.dropped, taken);
}

TEST(AudioOut, CloseDestroysTheStreamOnce) {
  FakeStream fake;
  {
    AudioOut out;
    out.open_stream(44100, fake.stream());
    push_frames(out, 10);
    out.close();
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(fake.destroyed, 1);
    push_frames(out, 600);
    EXPECT_EQ(out.pushed, 10u);
  }
  EXPECT_EQ(fake.destroyed, 1);
  EXPECT_TRUE(fake.blocks.empty()) << "a close does not flush";
}

// --- Through SDL --------------------------------------------------------------

class AudioDevice : public testing::Test {
 protected:
  void SetUp() override { dir_ = kavri::test::test_directory("kavri_audio_out_test"); }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(AudioDevice, DiskDriverFileHoldsExactlyThePushedSamples) {
  std::filesystem::path raw = dir_ / "out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  AudioOut out;
  ASSERT_TRUE(out.open(44100)) << out.error;
  // A pattern with no silent frame, under the backlog limit so nothing drops.
  const int frames = 3000;
  std::vector<int16_t> pushed;
  for (int i = 0; i < frames; ++i) {
    int16_t l = int16_t(1000 + (i * 37) % 20000), r = int16_t(-1 - (i * 53) % 20000);
    out.push(l, r);
    pushed.push_back(l);
    pushed.push_back(r);
  }
  out.flush();
  EXPECT_EQ(out.blocks, 6u);
  EXPECT_EQ(out.dropped, 0u);
  // The disk driver plays at the device's pace: wait until it has taken all.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.queued_frames() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(out.queued_frames(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  out.close();

  // The device plays silence before the first block and after the last one.
  std::string bytes = kavri::test::slurp(raw);
  ASSERT_EQ(bytes.size() % 4, 0u);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  ASSERT_EQ(first % 2, 0u);
  ASSERT_GE(samples.size() - first, pushed.size());
  std::vector<int16_t> played(samples.begin() + first, samples.begin() + first + pushed.size());
  EXPECT_EQ(played, pushed);
  for (size_t i = first + pushed.size(); i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
}

TEST_F(AudioDevice, UnknownDriverFailsWithTheStepAndSdlsReason) {
  setenv("SDL_AUDIODRIVER", "bogus", 1);
  AudioOut out;
  EXPECT_FALSE(out.open(44100));
  EXPECT_EQ(out.error.rfind("SDL_InitSubSystem(audio): ", 0), 0u) << out.error;
  EXPECT_GT(out.error.size(), std::strlen("SDL_InitSubSystem(audio): ")) << "SDL's reason follows";
  EXPECT_FALSE(out.is_open());
  push_frames(out, 1000);
  EXPECT_EQ(out.pushed, 0u);

  // A later open with a working driver succeeds.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(out.open(44100)) << out.error;
  EXPECT_TRUE(out.error.empty());
  push_frames(out, 512);
  EXPECT_EQ(out.blocks, 1u);
}

}  // namespace
