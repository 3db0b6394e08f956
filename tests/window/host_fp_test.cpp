// Host work entered from inside the guest's run: the render callback, the
// frame step, the "frame-gen" event and the audio sample sink. While guest
// code runs the host computes in the guest's floating-point mode, and the
// machine's reset state is the SH-4's own, round toward zero: there
// 854 / 480 x 480 comes out 853.99994. Each entry does its work in the
// host's default mode, where the same sum is 854, and leaves the guest's
// mode in force when it returns or is left by an exception.
//
// The work is seen from inside, through the seams each entry calls first: a
// clock (render and present time themselves, pacing reads it) and the audio
// stream. The probe throws, so a Live that was never opened goes no further.
#include <gtest/gtest.h>

#include <cfenv>
#include <functional>
#include <memory>
#include <string>

#include "core/system.h"
#include "driver/audio_sink.h"
#include "sound/aica.h"
#include "frontend/live.h"
#include "graphics/devices/pvr_core.h"

namespace kavri {
namespace {

volatile float g_width = 854.0f, g_height = 480.0f;

float widened() { return g_width / g_height * g_height; }

struct Probed {};

// Computes the sum where it is asked for the time, notes it, and stops.
class ProbeClock : public frontend::HostClock {
 public:
  float seen = 0.0f;
  int64_t now_ns() override {
    seen = widened();
    throw Probed{};
  }
  void sleep_ns(int64_t) override {}
};

struct Rig {
  std::unique_ptr<System> machine = std::make_unique<System>();  // the guest's mode from here on
  pvr::Core core{machine->scheduler, machine->holly_intc, machine->spg, machine->memory};
  std::unique_ptr<frontend::Live> live = frontend::make_live(machine->memory, core);
  ProbeClock clock;
  bool unthrottled = false;
  int64_t pause_offset = 0;

  Rig() {
    live->clock = &clock;
    live->step.clock = &clock;
    live->step.machine = machine.get();
    live->step.unthrottled = &unthrottled;
    live->step.pause_offset = &pause_offset;
  }
};

TEST(HostFloatingPoint, EveryEntryFromTheGuestComputesInTheHostsMode) {
  struct Entry {
    const char* name;
    std::function<float(Rig&)> run;  // the sum as the entry's work computed it
  } entries[] = {
      {"render callback",
       [](Rig& rig) {
         auto callback = frontend::render_callback(*rig.live, nullptr);
         const uint32_t words[8] = {};
         EXPECT_THROW(callback(words), Probed);
         return rig.clock.seen;
       }},
      {"frame step",
       [](Rig& rig) {
         EXPECT_THROW(rig.live->frame_step(), Probed);
         return rig.clock.seen;
       }},
      {"frame-gen event",
       [](Rig& rig) {
         const int32_t event = frontend::add_frame_gen_event(rig.machine->scheduler, *rig.live);
         rig.live->step.frame_gen_event = event;
         rig.live->real_frame_pending = true;
         EXPECT_THROW(rig.machine->scheduler.events[size_t(event)].callback(0, 0), Probed);
         return rig.clock.seen;
       }},
      {"audio sample sink",
       [](Rig& rig) {
         float seen = 0.0f;
         AudioOut out;
         AudioStream stream;
         stream.put = [&seen](const void*, uint32_t) {
           seen = widened();
           return true;
         };
         stream.queued_bytes = [] { return 0u; };
         out.open_stream(44100, std::move(stream));
         aica::Aica chip(rig.machine->scheduler, rig.machine->holly_intc, rig.machine->memory);
         AudioSink sink;
         sink.arm = &chip.arm;
         sink.out = &out;
         for (uint32_t i = 0; i < AudioOut::kBlockFrames; ++i) sink.sample(int16_t(i), int16_t(-1));
         EXPECT_EQ(out.blocks, 1u);
         return seen;
       }},
  };
  for (const Entry& e : entries) {
    Rig rig;
    ASSERT_EQ(std::fegetround(), FE_TOWARDZERO) << "the machine's reset state";
    EXPECT_EQ(widened(), 853.99994f) << "the guest's mode, outside every entry";
    EXPECT_EQ(e.run(rig), 854.0f) << e.name;
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO) << e.name << ": the guest's mode back";
  }
}

}  // namespace
}  // namespace kavri
