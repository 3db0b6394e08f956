// The sync pulse generator: line period from the timing registers, the line
// counter and its interrupts, SPG_STATUS, the field count and the per-frame
// hook.
#include <gtest/gtest.h>

#include <vector>

#include "core/holly_intc.h"
#include "core/scheduler.h"
#include "core/sh4/intc.h"
#include "graphics/spg.h"

namespace {

using kavri::sched::Scheduler;
namespace pvr = kavri::pvr;

struct Rig {
  Scheduler sched;
  kavri::sh4::Intc cpu;
  kavri::holly::Intc holly{cpu};
  pvr::Spg spg{sched, holly};
  // Runs n line events, recording the interrupts each one raised.
  std::vector<std::vector<uint32_t>> lines(uint32_t n) {
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t i = 0; i < n; ++i) {
      holly.istnrm = 0;
      sched.run_until(sched.next_deadline());
      std::vector<uint32_t> raised;
      for (uint32_t k : {3u, 4u, 5u})
        if (holly.pending(k)) raised.push_back(k);
      out.push_back(raised);
    }
    return out;
  }
};

TEST(Spg, StartUpTimingAndThePeriodRules) {
  Rig r;
  ASSERT_EQ(r.sched.events.size(), 1u);
  EXPECT_EQ(r.sched.events[0].name, "spg-line");
  EXPECT_EQ(r.spg.line_period, 12711u);
  EXPECT_EQ(r.sched.next_deadline(), 12711u);
  EXPECT_EQ(r.spg.read(pvr::kSpgLoad, 4), 0x01060359u);
  EXPECT_EQ(r.spg.read(pvr::kSpgHblankInt, 4), 0x031D0000u);
  EXPECT_EQ(r.spg.read(pvr::kSpgVblankInt, 4), 0x00150104u);
  EXPECT_EQ(r.spg.read(pvr::kSpgHblank, 4), 0x007E0345u);
  EXPECT_EQ(r.spg.read(pvr::kSpgVblank, 4), 0x00150104u);
  EXPECT_EQ(r.spg.read(pvr::kSpgWidth, 4), 0x07F1933Fu);
  EXPECT_EQ(r.spg.read(pvr::kSpgControl, 4), 0u);

  r.spg.set_pixel_clock(true);
  EXPECT_EQ(r.spg.line_period, 6355u);
  r.sched.run_until(1000);
  r.spg.write(pvr::kSpgControl, 0x10, 4);  // interlace halves
  EXPECT_EQ(r.spg.line_period, 3177u);
  EXPECT_EQ(r.sched.next_deadline(), 1000u + 3177u);
  r.spg.set_pixel_clock(false);
  r.spg.write(pvr::kSpgControl, 0, 4);
  r.spg.write(pvr::kSpgLoad, 0x01060000, 4);  // one pixel clock per line
  EXPECT_EQ(r.spg.line_period, 14u);
  // Rewriting CONTROL with its own value still restarts the line.
  r.sched.run_until(2000);
  r.spg.write(pvr::kSpgControl, 0, 4);
  EXPECT_EQ(r.sched.next_deadline(), 2014u);
  // Reset restores the registers and re-arms one period ahead; the pixel
  // clock setting stays.
  r.spg.set_pixel_clock(true);
  r.spg.reset();
  EXPECT_EQ(r.spg.read(pvr::kSpgLoad, 4), 0x01060359u);
  EXPECT_EQ(r.spg.line_period, 6355u);
  EXPECT_EQ(r.sched.next_deadline(), 2000u + 6355u);
  // SPG_STATUS and holes are not writable.
  r.spg.write(pvr::kSpgStatus, 0xFFFF, 4);
  EXPECT_EQ(r.spg.read(pvr::kSpgStatus, 4), 0u);
  EXPECT_EQ(r.spg.read(pvr::kSpgLoad + 1, 4), 0u);
}

TEST(Spg, OneFrameHookPerFieldAtTheEndOfVerticalBlank) {
  Rig r;
  std::vector<uint32_t> hook_lines;
  r.spg.on_frame = [&] { hook_lines.push_back(r.spg.line); };
  const auto raised = r.lines(263 * 3);
  ASSERT_EQ(hook_lines.size(), 3u);
  for (uint32_t l : hook_lines) EXPECT_EQ(l, 21u);
  EXPECT_EQ(r.spg.field_count, 3u);
  EXPECT_EQ(r.sched.now, uint64_t(263 * 3) * 12711u);
  // Line k is the (k)th event of a field: vertical blank in at 260, out at 21.
  for (size_t i = 0; i < raised.size(); ++i) {
    const uint32_t line = uint32_t((i + 1) % 263);
    std::vector<uint32_t> expect;
    if (line == 260) expect.push_back(3);
    if (line == 21) expect.push_back(4);
    EXPECT_EQ(raised[i], expect) << "line " << line;
  }
}

TEST(Spg, StatusReportsLineBlankAndField) {
  Rig r;
  auto status = [&] { return r.spg.read(pvr::kSpgStatus, 4); };
  constexpr uint32_t kBlank = 0x800, kVblank = 0x2000, kOdd = 0x400;
  r.lines(100);
  EXPECT_EQ(status(), 100u);  // active display: the line alone
  r.lines(160);
  EXPECT_EQ(status(), 260u | kBlank | kVblank);  // blank starts at line 260
  r.lines(2);
  EXPECT_EQ(status(), 262u | kBlank | kVblank);
  r.lines(1);
  EXPECT_EQ(status(), 0u | kBlank | kVblank);  // the flag holds across the wrap
  r.lines(20);
  EXPECT_EQ(status(), 20u | kBlank | kVblank);
  r.lines(1);
  EXPECT_EQ(status(), 21u);  // and ends at line 21
  // At or beyond the blank start line counts as blank without the flag.
  r.spg.write(pvr::kSpgVblank, 0x00150010, 4);
  EXPECT_EQ(status(), 21u | kBlank);
  r.spg.write(pvr::kSpgVblank, 0x00150104, 4);
  // Interlace: the odd-field bit alternates at every wrap.
  r.spg.write(pvr::kSpgControl, 0x10, 4);
  r.lines(263 - 21);
  EXPECT_EQ(status(), kOdd | kBlank | kVblank);
  r.lines(263);
  EXPECT_EQ(status(), kBlank | kVblank);
  // Without interlace it stays clear.
  r.spg.write(pvr::kSpgControl, 0, 4);
  r.lines(263);
  EXPECT_EQ(status() & kOdd, 0u);
  EXPECT_EQ(r.spg.field_count, 4u);
}

TEST(Spg, InterruptLinesAndHorizontalBlankModes) {
  struct Case {
    uint32_t hblank_int;
    uint32_t vblank_int;
    uint32_t load;  // lines per field - 1 in bits 16-25
    std::vector<std::vector<uint32_t>> first_lines;
    uint32_t hooks;
  };
  using V = std::vector<uint32_t>;
  const Case cases[] = {
      // One line per field: every event is line 0.
      {0x031D0000, 0x00000000, 0x00000359, {{3, 4}, {3, 4}, {3, 4}}, 3},
      // Mode 2: interrupt 5 on every line.
      {0x00002000, 0x00150104, 0x00030359, {{5}, {5}, {5}, {5}}, 0},
      // Mode 1: nothing.
      {0x00001000, 0x00010002, 0x00030359, {{4}, {3}, V{}, V{}}, 1},
      // Mode 0 compares bits 16-25 (here line 2), not bits 0-9 (line 1).
      {0x00020001, 0x03FF03FF, 0x00030359, {V{}, {5}, V{}, V{}}, 0},
      // Both vertical lines equal: 3 then 4 and the hook on one line.
      {0x031D0000, 0x00020002, 0x00030359, {V{}, {3, 4}, V{}, V{}}, 1},
  };
  for (const Case& c : cases) {
    Rig r;
    uint32_t hooks = 0;
    r.spg.on_frame = [&] { ++hooks; };
    r.spg.write(pvr::kSpgHblankInt, c.hblank_int, 4);
    r.spg.write(pvr::kSpgVblankInt, c.vblank_int, 4);
    r.spg.write(pvr::kSpgLoad, c.load, 4);
    EXPECT_EQ(r.lines(uint32_t(c.first_lines.size())), c.first_lines) << std::hex << c.hblank_int;
    EXPECT_EQ(hooks, c.hooks) << std::hex << c.hblank_int;
  }
  // Mode 0 on line 5 of the full field: once per field.
  Rig r;
  r.spg.write(pvr::kSpgHblankInt, 0x00050000, 4);
  uint32_t hblanks = 0;
  for (const auto& l : r.lines(263 * 2))
    for (uint32_t k : l) hblanks += k == 5;
  EXPECT_EQ(hblanks, 2u);
}

TEST(Spg, VerticalInterruptRaisedBeforeTheHook) {
  Rig r;
  bool seen_pending = false;
  r.spg.on_frame = [&] { seen_pending = r.holly.pending(4); };
  r.lines(21);
  EXPECT_TRUE(seen_pending);
}

TEST(Spg, RefreshMultiplierText) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {{nullptr, 1}, {"", 1}, {"2", 2}, {"4", 4}, {"0x3", 3}, {"04", 4},
                        {"5", 1}, {"0", 1}, {"abc", 1}, {"2x", 1}, {"-1", 1}};
  for (const Case& c : cases) EXPECT_EQ(pvr::Spg::parse_refresh_multiplier(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
