// The windowed front end's side of wide frames and frame generation, on a
// Live that is never opened (no window, no device): the view each screen
// render hands the renderer at 16:9 (854 x 480), and the "frame-gen" event's
// life, which must end with Live's.
//
// The machine's reset state puts the host's floating point in the guest's
// rounding mode, toward zero, as it is during a real run's renders: 854 / 480
// x 480 then comes out one step short of 854. Figures are held to 1/1000.
#include <gtest/gtest.h>

#include <memory>

#include "core/scheduler.h"
#include "core/system.h"
#include "frontend/live.h"
#include "graphics/devices/pvr_core.h"

namespace kavri::frontend {
namespace {

constexpr uint32_t kFbYClip = (0x005F806Cu - pvr::Core::kRegisterBase) / 4;

struct Rig {
  std::unique_ptr<System> machine = std::make_unique<System>();
  pvr::Core core{machine->scheduler, machine->holly_intc, machine->spg, machine->memory};
  std::unique_ptr<Live> live = make_live(machine->memory, core);

  Rig() {
    // The main target's size as open() would make it at 16:9; nothing is
    // created.
    live->target.width = 854;
    live->target.height = 480;
    core.registers[kFbYClip] = 479u << 16;
  }

  // A flat quad of the opaque list, clipped inside `clip` (x0, y0, x1, y1)
  // when given.
  void quad(float x0, float y0, float x1, float y1, const uint16_t* clip = nullptr) {
    pvr::TaStrip s;
    s.first = uint32_t(live->decoder.vertices.size());
    s.count = 4;
    s.pcw = 4u << 29;
    if (clip) {
      s.clip_mode = 2;
      s.clip_x_min = clip[0];
      s.clip_y_min = clip[1];
      s.clip_x_max = clip[2];
      s.clip_y_max = clip[3];
    }
    for (float y : {y0, y1})
      for (float x : {x0, x1}) live->decoder.vertices.push_back({x, y, 1.0f, 0, 0, 0, 0});
    live->decoder.lists[0].push_back(s);
  }
};

TEST(LiveScreenView, A4x3OnlyScreenIsStretchedFromItsEighthRender) {
  for (uint32_t mode : {kFillStretch, kFillBars}) {
    Rig rig;
    Live& live = *rig.live;
    live.fill_mode = mode;
    rig.quad(100, 100, 200, 200);
    for (int render = 1; render <= 9; ++render) {
      live.adapt_screen_view(false);
      const bool stretched = render >= 8 && mode == kFillStretch;
      EXPECT_NEAR(live.params.x, stretched ? 0.0 : -107.0, 1e-3) << mode << " render " << render;
      EXPECT_NEAR(live.params.width, stretched ? 640.0 : 854.0, 1e-3) << mode << " render " << render;
      EXPECT_EQ(live.params.y, 0.0f);
      EXPECT_EQ(live.params.height, 480.0f);
      EXPECT_EQ(live.only_4x3, render >= 8) << mode << " render " << render;
      EXPECT_NEAR(live.middle_left, stretched ? 0.0 : 107.0 / 854.0, 1e-6);
      EXPECT_NEAR(live.middle_right, stretched ? 1.0 : 747.0 / 854.0, 1e-6);
    }
    // A render past the edge: wide again.
    live.adapt_screen_view(true);
    EXPECT_NEAR(live.params.x, -107.0, 1e-3);
    EXPECT_FALSE(live.only_4x3);
    EXPECT_EQ(live.narrow_run, 0u);
  }
}

TEST(LiveScreenView, TheVisibleLinesComeFromTheVerticalClip) {
  Rig rig;
  Live& live = *rig.live;
  rig.core.registers[kFbYClip] = 463u << 16 | 16u;
  live.adapt_screen_view(true);
  EXPECT_EQ(live.params.y, 16.0f);
  EXPECT_EQ(live.params.height, 448.0f);
  EXPECT_NEAR(live.params.width, 797.0667, 1e-3);  // 854 / 480 x 448
  EXPECT_NEAR(live.params.x, -78.5333, 1e-3);
}

TEST(LiveScreenView, WideFramesMoveTheirHudAndSplitEdges) {
  {
    // A HUD strip in the left third moves to the new left edge only with
    // --hud-edges, and not while the touch controls are on screen (mode 2
    // always, mode 1 with no gamepad open).
    struct Case {
      bool hud_edges;
      int touch_mode;
      bool moves;
    };
    for (const Case c : {Case{false, 0, false}, Case{true, 0, true}, Case{true, 1, false}, Case{true, 2, false}}) {
      Rig rig;
      rig.live->hud_edges = c.hud_edges;
      rig.live->touch.mode = c.touch_mode;
      rig.quad(20, 20, 80, 60);
      rig.live->adapt_screen_view(true);
      EXPECT_NEAR(rig.live->decoder.vertices[0].x, c.moves ? 20.0 - 107.0 : 20.0, 1e-3)
          << c.hud_edges << " " << c.touch_mode;
      EXPECT_EQ(rig.live->params.split_x, -1.0f);
    }
  }
  // A screen split into a left column ending at 480: its right side moves
  // out by the margin, and clips ending at the column's edge follow it.
  Rig rig;
  const uint16_t column[4] = {0, 0, 480, 480};
  rig.quad(0, 0, 480, 480, column);
  rig.quad(490, 100, 510, 140);
  rig.live->adapt_screen_view(true);
  EXPECT_EQ(rig.live->params.split_x, 480.0f);
  EXPECT_NEAR(rig.live->params.split_x_wide, 587.0, 1e-3);
  EXPECT_NEAR(rig.live->decoder.vertices[4].x, 597.0, 1e-3);
  // No wide-frame rule for a 4:3-only screen: the next render without an
  // outside vertex and its seven successors.
  for (int render = 1; render <= 8; ++render) rig.live->adapt_screen_view(false);
  EXPECT_TRUE(rig.live->only_4x3);
  EXPECT_EQ(rig.live->params.split_x, -1.0f);
  EXPECT_EQ(rig.live->params.split_x_wide, -1.0f);
}

TEST(FrameGenEvent, EndsWithLive) {
  Rig rig;
  sched::Scheduler& scheduler = rig.machine->scheduler;
  Live& live = *rig.live;
  live.frame_gen = true;
  live.step.machine = rig.machine.get();
  const int32_t index = add_frame_gen_event(scheduler, live);
  live.step.frame_gen_event = index;
  EXPECT_EQ(scheduler.events[size_t(index)].name, "frame-gen");
  EXPECT_EQ(scheduler.deadline(index), sched::kIdle);  // added idle

  // With no in-between frame shown, the event has nothing to show.
  scheduler.schedule(index, 10);
  scheduler.run_until(scheduler.now + 20);
  EXPECT_EQ(live.presented, 0u);

  // Armed with the real frame still due, then Live goes: the event is
  // disarmed and holds nothing of Live any more.
  live.real_frame_pending = true;
  scheduler.schedule(index, 100);
  rig.live.reset();
  EXPECT_EQ(scheduler.deadline(index), sched::kIdle);
  EXPECT_FALSE(scheduler.events[size_t(index)].callback);
  scheduler.run_until(scheduler.now + 1000);
}

TEST(FrameGenEvent, ArmedHalfAFrameOnWhenAnInBetweenFrameIsShown) {
  Rig rig;
  sched::Scheduler& scheduler = rig.machine->scheduler;
  Live& live = *rig.live;
  live.frame_gen = true;
  live.step.machine = rig.machine.get();
  live.step.frame_gen_event = add_frame_gen_event(scheduler, live);

  live.show_in_between_frame();  // nothing ready
  EXPECT_FALSE(live.show_generated);
  EXPECT_EQ(scheduler.deadline(live.step.frame_gen_event), sched::kIdle);

  live.generated_ready = true;
  live.show_in_between_frame();
  EXPECT_TRUE(live.show_generated);
  EXPECT_TRUE(live.real_frame_pending);
  EXPECT_FALSE(live.generated_ready);
  // The machine's video timing at reset: 263 lines (SPG_LOAD bits 16-25 hold
  // 262) of the 13.5 MHz line period, 858 pixel clocks: 12,711 cycles.
  EXPECT_EQ(rig.machine->spg.load >> 16 & 0x3FF, 262u);
  EXPECT_EQ(rig.machine->spg.line_period, 12711u);
  EXPECT_EQ(scheduler.deadline(live.step.frame_gen_event), scheduler.now + 263u * 12711u / 2);
}

}  // namespace
}  // namespace kavri::frontend
