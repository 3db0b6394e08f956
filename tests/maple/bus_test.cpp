// The Maple bus over a bare machine: registers, descriptor lists in guest RAM
// under both byte orders, the reply blocks as the guest finds them, timing,
// the interrupt and the vertical-blank start.
#include <gtest/gtest.h>

#include <string>

#include "media/maple/controller.h"
#include "media/maple/memory_card.h"
#include "tests/maple/rig.h"

namespace kavri::maple::test {
namespace {

constexpr uint32_t kList = 0x0C001000;
constexpr uint32_t kReplyA = 0x0C002000;
constexpr uint32_t kReplyB = 0x0C002400;
constexpr uint32_t kReplyC = 0x0C002800;

// One frame of a descriptor list as the guest lays it out. The header and
// payload are given as the device sees them; memory holds them as the byte
// order select says: command, recipient, sender, length in that order under
// select 1, the other way round under 0.
Bytes frame(uint32_t descriptor, uint32_t receive, uint8_t command, uint8_t recipient, uint8_t sender,
            const std::vector<uint32_t>& payload, uint32_t mmsel) {
  Bytes out = le_words({descriptor | uint32_t(payload.size()), receive});
  const uint8_t length = uint8_t(payload.size());
  if (mmsel) append(out, {command, recipient, sender, length});
  else append(out, {length, sender, recipient, command});
  for (uint32_t w : payload) {
    Bytes b = le(w);
    append(out, mmsel ? b : reversed_words(b));
  }
  return out;
}

// A reply block as it reaches memory from words in device order.
Bytes reply(const std::vector<uint32_t>& words, uint32_t mmsel) {
  Bytes out;
  for (uint32_t w : words) append(out, le(w));
  return mmsel ? out : reversed_words(out);
}

class BusByteOrder : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BusByteOrder, ControllerConditionReachesMemoryAsTheGuestReadsIt) {
  const uint32_t mmsel = GetParam();
  Rig rig;
  auto pad = std::make_unique<Controller>();
  pad->state = {0xFFFB, 0x12, 0x34, 0x80, 0x7F, 0x01, 0xFE};
  Controller* p = pad.get();
  rig.bus.attach(0, std::move(pad));
  const Bytes list = frame(0x80000000, kReplyA, 9, 0x20, 0x00, {0x01000000}, mmsel);
  // The header bytes in memory order, written out.
  EXPECT_EQ(Bytes(list.begin() + 8, list.begin() + 12), mmsel ? Bytes({9, 0x20, 0, 1}) : Bytes({1, 0, 0x20, 9}));
  rig.put(kList, list);
  rig.start(kList, mmsel);
  EXPECT_EQ(rig.reg(kRegMDST), 1u);
  // 88 bits out and 152 back.
  EXPECT_EQ(rig.deadline(), rig.machine.scheduler.now + 49881);
  EXPECT_EQ(rig.get(kReplyA, 4), Bytes(4, 0)) << "nothing is written before the completion";
  rig.finish();
  const Bytes expected_select1 = {0x08, 0x00, 0x20, 0x03, 0x00, 0x00, 0x00, 0x01,
                                  0xFB, 0xFF, 0x12, 0x34, 0x80, 0x7F, 0x01, 0xFE};
  EXPECT_EQ(rig.get(kReplyA, 16), mmsel ? expected_select1 : reversed_words(expected_select1));
  EXPECT_EQ(rig.reg(kRegMDST), 0u);
  EXPECT_TRUE(rig.machine.holly_intc.pending(kIrqMapleDma));
  EXPECT_EQ(p->polls, 1u);
  EXPECT_EQ(rig.bus.transfers, 1u);
  EXPECT_EQ(rig.bus.frames, 1u);
  EXPECT_EQ(rig.bus.frames_by_recipient[0x20], 1u);
  EXPECT_EQ(rig.bus.frames_by_command[9], 1u);
}

TEST_P(BusByteOrder, ListOfSeveralFramesSubUnitsEmptyPortsAndAPattern) {
  const uint32_t mmsel = GetParam();
  Rig rig;
  rig.bus.attach(0, std::make_unique<Controller>());
  auto card = std::make_unique<MemoryCard>();
  card->format();
  MemoryCard* c = card.get();
  rig.bus.attach_subunit(0, 0, std::move(card));
  rig.bus.attach_subunit(0, 1, std::make_unique<VibrationPack>());

  Bytes list;
  // Device information of port A's main unit: it announces both sub-units.
  append(list, frame(0x00000000, kReplyA, 1, 0x20, 0x00, {}, mmsel));
  // A pattern descriptor in the middle is one word long.
  append(list, le(0x00000200));
  // Block read of block 255 (the root) from the card in sub-unit 0.
  append(list, frame(0x00000000, kReplyB, 11, 0x01, 0x00, {0x02000000, 0xFF000000}, mmsel));
  // A frame to port B, where nothing is attached.
  append(list, frame(0x80010000, kReplyC, 1, 0x20, 0x00, {}, mmsel));
  rig.put(kList, list);
  rig.start(kList, mmsel);
  rig.finish();

  const Bytes info = rig.get(kReplyA, 4 + 112);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), reply({0x1C230005}, mmsel));
  EXPECT_EQ(Bytes(info.begin() + 4, info.begin() + 20), reply({0x01000000, 0xFE060F00, 0, 0}, mmsel));

  std::vector<uint32_t> root = {0x82010008, 0x02000000, 0xFF000000};
  for (uint32_t i = 0; i < 512; i += 4) {
    const uint8_t* b = c->image.get() + 0x1FE00 + i;
    root.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  const Bytes block = rig.get(kReplyB, 4 * 131);
  EXPECT_EQ(block, reply(root, mmsel));
  // Under select 1 the card's bytes arrive exactly as the card holds them.
  if (mmsel) EXPECT_EQ(Bytes(block.begin() + 12, block.end()), Bytes(c->image.get() + 0x1FE00, c->image.get() + 0x20000));

  EXPECT_EQ(rig.get(kReplyC, 8), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(rig.bus.frames, 3u);
  EXPECT_EQ(rig.bus.empty_frames, 1u);
  EXPECT_EQ(c->block_reads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Select, BusByteOrder, ::testing::Values(0u, 1u),
                         [](const auto& info) { return "mmsel" + std::to_string(info.param); });

TEST(MapleBus, TransferTimingFollowsTheBitsEachWay) {
  struct Case {
    const char* what;
    std::vector<Bytes> list;
    uint64_t delay;
  };
  const std::vector<Case> cases = {
      // 8 bits for a pattern descriptor and nothing back; never less than one cycle.
      {"pattern only", {le(0x80000700)}, 800},
      // One frame with no payload to an empty port: 32 + 24 bits out, none back.
      {"empty port", {frame(0x80030000, kReplyA, 1, 0x20, 0, {}, 1)}, 5600},
      // Condition request: 88 bits out, 152 back.
      {"condition", {frame(0x80000000, kReplyA, 9, 0x20, 0, {0x01000000}, 1)}, 8800 + 41081},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.bus.attach(0, std::make_unique<Controller>());
    Bytes list;
    for (const Bytes& b : c.list) append(list, b);
    rig.put(kList, list);
    rig.start(kList, 1);
    EXPECT_EQ(rig.deadline() - rig.machine.scheduler.now, c.delay) << c.what;
  }
  EXPECT_EQ(transfer_delay(0, 0), 1u);
}

TEST(MapleBus, ListWithoutALastBitStopsAfter1024Descriptors) {
  Rig rig;
  Bytes list;
  for (int i = 0; i < 1100; ++i) append(list, le(0x00000100));  // pattern descriptors, never last
  rig.put(kList, list);
  rig.start(kList, 1);
  EXPECT_EQ(rig.deadline() - rig.machine.scheduler.now, 1024u * 8 * 100);
  rig.finish();
  EXPECT_TRUE(rig.machine.holly_intc.pending(kIrqMapleDma)) << "raised with no replies at all";
}

TEST(MapleBus, ReplyToAddressZeroIsDroppedButTheInterruptStillComes) {
  Rig rig;
  rig.bus.attach(0, std::make_unique<Controller>());
  Bytes list = frame(0x00000000, 0x0000001F, 9, 0x20, 0, {0x01000000}, 1);  // masks to 0
  append(list, frame(0x80000000, kReplyA, 9, 0x20, 0, {0x01000000}, 1));
  rig.put(kList, list);
  rig.start(kList, 1);
  rig.finish();
  EXPECT_EQ(rig.get(0x0C000000, 16), Bytes(16, 0));
  EXPECT_EQ(rig.get(kReplyA, 4), le(0x03200008));
  EXPECT_TRUE(rig.machine.holly_intc.pending(kIrqMapleDma));
}

TEST(MapleBus, RegistersResetMasksProtectionAndStartRules) {
  Rig rig;
  EXPECT_EQ(rig.reg(kRegMSYS), 0x3A980000u);
  EXPECT_EQ(rig.reg(kRegMDAPRO), 0x7F00u);
  EXPECT_EQ(rig.reg(kRegMMSEL), 1u);
  EXPECT_EQ(rig.reg(0x005F6C00), 0u);
  rig.reg(kRegMDSTAR, 0xAC00101F);
  EXPECT_EQ(rig.reg(kRegMDSTAR), 0x0C001000u);
  rig.reg(kRegMDAPRO, 0x00007F00);
  rig.reg(kRegMDAPRO, 0x12344040);
  EXPECT_EQ(rig.reg(kRegMDAPRO), 0x7F00u);
  rig.reg(kRegMDAPRO, 0x6155404F);
  EXPECT_EQ(rig.reg(kRegMDAPRO), 0x404Fu);
  rig.reg(kRegMSHTCL, 1);
  EXPECT_EQ(rig.reg(kRegMSHTCL), 0u);
  rig.reg(kRegMMSEL, 0xFFFFFFFE);
  EXPECT_EQ(rig.reg(kRegMMSEL), 0u);

  // A start without the enable does nothing.
  rig.put(kList, le(0x80000700));
  rig.reg(kRegMDSTAR, kList);
  rig.reg(kRegMDST, 1);
  EXPECT_EQ(rig.reg(kRegMDST), 0u);
  EXPECT_EQ(rig.bus.transfers, 0u);
  // A start during a transfer is ignored.
  rig.reg(kRegMDEN, 1);
  rig.reg(kRegMDST, 1);
  rig.reg(kRegMDST, 1);
  EXPECT_EQ(rig.bus.transfers, 1u);
  // Clearing the enable ends it at once; the completion then writes and raises nothing.
  rig.reg(kRegMDEN, 0);
  EXPECT_EQ(rig.reg(kRegMDST), 0u);
  rig.finish();
  EXPECT_FALSE(rig.machine.holly_intc.pending(kIrqMapleDma));
}

TEST(MapleBus, DisabledCompletionWritesNothing) {
  Rig rig;
  rig.bus.attach(0, std::make_unique<Controller>());
  rig.put(kList, frame(0x80000000, kReplyA, 9, 0x20, 0, {0x01000000}, 1));
  rig.start(kList, 1);
  rig.reg(kRegMDEN, 0);
  rig.finish();
  EXPECT_EQ(rig.get(kReplyA, 4), Bytes(4, 0));
  EXPECT_TRUE(rig.bus.responses.empty());
}

TEST(MapleBus, VerticalBlankStartsAndTheHardTriggerLatch) {
  Rig rig;
  rig.put(kList, le(0x80000700));
  rig.reg(kRegMDSTAR, kList);
  rig.bus.on_vblank();
  EXPECT_EQ(rig.bus.transfers, 0u) << "not enabled";
  rig.reg(kRegMDEN, 1);
  rig.bus.on_vblank();
  EXPECT_EQ(rig.bus.transfers, 0u) << "trigger select is 0";
  rig.reg(kRegMDTSEL, 1);
  rig.bus.on_vblank();
  rig.bus.on_vblank();  // restarts the transfer still under way
  EXPECT_EQ(rig.bus.transfers, 2u) << "without the single-trigger bit every vertical blank starts one";

  rig.reg(kRegMSYS, 0x3A981000);
  rig.bus.on_vblank();
  rig.bus.on_vblank();
  EXPECT_EQ(rig.bus.transfers, 3u) << "latched after the first";
  rig.reg(kRegMDTSEL, 1);
  rig.bus.on_vblank();
  EXPECT_EQ(rig.bus.transfers, 3u) << "writing the trigger select alone does not clear the latch";
  rig.reg(kRegMSHTCL, 1);
  rig.bus.on_vblank();
  EXPECT_EQ(rig.bus.transfers, 4u);
  rig.reg(kRegMDTSEL, 0);
  rig.bus.on_vblank();  // clears the latch, starts nothing
  rig.reg(kRegMDTSEL, 1);
  rig.bus.on_vblank();
  EXPECT_EQ(rig.bus.transfers, 5u);
  rig.finish();
  EXPECT_EQ(rig.reg(kRegMDST), 0u);
}

// Counts its own destruction.
struct Probe : Device {
  explicit Probe(int& gone) : gone(gone) {}
  ~Probe() override { ++gone; }
  uint32_t function_code() const override { return 0; }
  uint8_t handle_command(uint8_t, const uint32_t*, uint32_t, std::vector<uint8_t>&) override { return 7; }
  int& gone;
};

TEST(MapleBus, SlotsOwnTheirDevices) {
  int gone = 0;
  {
    Rig rig;
    rig.bus.attach_subunit(0, 5, std::make_unique<Probe>(gone));
    EXPECT_EQ(gone, 1) << "sub-unit 5 does not exist";
    rig.bus.attach(4, std::make_unique<Probe>(gone));  // port 4 is port A
    EXPECT_TRUE(rig.bus.units[0]);
    rig.bus.attach(0, std::make_unique<Probe>(gone));
    EXPECT_EQ(gone, 2) << "the device replaced is destroyed";
    rig.bus.attach_subunit(2, 4, std::make_unique<Probe>(gone));
    // A transfer left pending when the bus goes away must not fire later.
    rig.put(kList, le(0x80000700));
    rig.start(kList, 1);
  }
  EXPECT_EQ(gone, 4);
}

TEST(MapleBus, PendingCompletionIsDisarmedWhenTheBusGoesAway) {
  System machine;
  {
    Bus bus(machine.scheduler, machine.holly_intc, machine.memory);
    machine.memory.main_ram[0x1000] = 0;
    store_host<uint32_t>(machine.memory.main_ram.data() + 0x1000, 0x80000700);
    bus.write(kRegMDEN, 1, 4);
    bus.write(kRegMDSTAR, kList, 4);
    bus.write(kRegMDST, 1, 4);
  }
  machine.scheduler.run_until(1000000);
  EXPECT_FALSE(machine.holly_intc.pending(kIrqMapleDma));
}

TEST(MapleBus, DmaWritesAreHashedLikeProcessorWrites) {
  Rig rig;
  rig.bus.attach(0, std::make_unique<Controller>());
  rig.put(kList, frame(0x80000000, kReplyA, 9, 0x20, 0, {0x01000000}, 1));
  rig.machine.memory.set_hash_writes(true);
  rig.start(kList, 1);
  const uint64_t before = rig.machine.memory.write_count;
  rig.finish();
  EXPECT_EQ(rig.machine.memory.write_count - before, 4u) << "header and three data words";
}

}  // namespace
}  // namespace kavri::maple::test
