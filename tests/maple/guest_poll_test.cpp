// An assembled SH-4 program polls the controller through Maple DMA on the
// interpreter, over an installed machine: its register accesses let the
// scheduler catch up, so it sees the reply only after the transfer time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/sh4/interpreter.h"
#include "driver/input_script.h"
#include "tests/maple/rig.h"

namespace kavri {
namespace {

constexpr uint32_t kLoad = 0x8C001000;
constexpr uint32_t kStop = 0x8C00FFF0;

TEST(MapleGuest, ProgramPollsTheControllerThroughDma) {
  maple::test::Rig rig;
  VibrationRouting routing;
  const PortA port = attach_port_a(rig.bus, nullptr, routing);
  port.controller->state = {uint16_t(~maple::kButtonStart & 0xFFFF), 0x40, 0x00, 0x10, 0xF0, 0x80, 0x80};

  std::ifstream in(MAPLE_POLL_BIN, std::ios::binary);
  const std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(program.empty()) << MAPLE_POLL_BIN;
  rig.put(kLoad, program);

  System& m = rig.machine;
  m.install();
  m.ctx.pc = kLoad;
  m.ctx.pr = kStop;
  sh4::InterpreterOptions options;
  options.step_limit = 1000000;
  ASSERT_EQ(sh4::interpret(m.ctx, m.memory, kStop, options), sh4::kInterpretReachedStop);

  EXPECT_EQ(m.ctx.r[7], 0u) << "the reply is not there the moment the transfer starts";
  // The transfer takes 49,881 cycles; the program waits that long and not
  // much longer.
  EXPECT_GT(m.ctx.r[6], 1000u);
  EXPECT_GE(m.ctx.cycles, 49881u);
  EXPECT_LT(m.ctx.cycles, 49881u + 100);
  // Three data words from the main unit, which reports the pack in sub-unit 1.
  EXPECT_EQ(m.ctx.r[8], 0x03220008u);
  EXPECT_EQ(m.ctx.r[9], 0x01000000u);
  EXPECT_EQ(m.ctx.r[10], 0x0040FFF7u);
  EXPECT_EQ(m.ctx.r[11], 0x8080F010u);
  EXPECT_EQ(port.controller->polls, 1u);
  EXPECT_EQ(rig.bus.MDST, 0u);
}

}  // namespace
}  // namespace kavri
