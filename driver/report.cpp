/*
 * Formats the end-of-run report as one string and finds which bytes of the loaded executable
 * changed in RAM. build_report reads the counters of the machine and the BIOS in a fixed order,
 * and calls changed_image_ranges for the image section. Nothing is printed here; the caller
 * decides where the text goes.
 */
#include "driver/report.h"

#include "core/system.h"
#include "driver/text.h"
#include "driver/unmodelled_devices.h"
#include "media/hle/bios.h"

namespace kavri {

std::vector<std::pair<uint32_t, uint32_t>> changed_image_ranges(const std::vector<uint8_t>& executable,
                                                                const uint8_t* ram,
                                                                uint32_t link_address) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // The low 24 bits are the offset into main RAM: 0x8C010000 becomes 0x010000. `ram` must point to
  // all of main RAM, and image bytes past its end are not compared.
  uint64_t base = link_address & 0xFFFFFF;
  for (uint64_t k = 0; k < executable.size() && base + k < mem::kMainRamSize; ++k) {
    if (executable[k] == ram[base + k]) continue;
    uint32_t offset = static_cast<uint32_t>(k);
    // Both ends of a range are inclusive. Differences at offsets 0, 8 and 20 give {0, 8} and {20,
    // 20}: the step from 0 to 8 is within the limit, the step of 12 to 20 is not.
    if (!ranges.empty() && offset - ranges.back().second <= 8)
      ranges.back().second = offset;
    else
      ranges.push_back({offset, offset});
  }
  return ranges;
}

std::string build_report(const System& machine, const hle::Bios& bios, const pvr::Core&,
                         const char* stop_reason, double host_seconds,
                         const std::vector<uint8_t>& executable, uint32_t link_address,
                         const maple::Bus&, const maple::Controller&, const maple::MemoryCard*,
                         const aica::Aica&, const holly::G2Dma&, const holly::SysBlock&,
                         const sh4::Dmac&) {
  const sh4::Context& ctx = machine.ctx;
  // Guest time is counted at 200 million cycles a second, so 400,000,000 cycles read as 2.000 s.
  double guest_seconds = double(ctx.cycles) / 200000000.0;
  std::string out;
  out += strprintf("stop: %s\nguest: %.3f s (%llu cycles), %llu frames, pc 0x%08x\nhost: %.2f s (%.1fx real time)\n",
                   stop_reason, guest_seconds, (unsigned long long)ctx.cycles,
                   (unsigned long long)machine.spg.field_count, ctx.pc, host_seconds,
                   host_seconds > 0 ? guest_seconds / host_seconds : 0.0);
  out += strprintf("interrupts delivered: %llu (max nesting %u), traps: %llu\n",
                   (unsigned long long)machine.interrupts_delivered, machine.max_nesting,
                   (unsigned long long)machine.traps);
  out += strprintf("task-switching RTEs: %llu\n", (unsigned long long)machine.task_switching_rtes);
  for (const TaskSwitchRecord& r : machine.rte_mismatches)
    out += strprintf("  rte from pc 0x%08x sp 0x%08x -> pc 0x%08x sp 0x%08x\n", r.frame_spc,
                     r.frame_r15, r.new_spc, r.new_r15);
  out += "syscalls:";
  for (const auto& [name, count] : bios.counters)
    out += strprintf(" %s=%llu", name.c_str(), (unsigned long long)count);
  out += strprintf("\nGD-ROM sectors read: %llu\n", (unsigned long long)bios.sectors_read);

  auto ranges = changed_image_ranges(executable, machine.memory.main_ram.data(), link_address);
  out += strprintf("image bytes changed in RAM: %zu range(s)\n", ranges.size());
  // Lists at most 24 ranges; the count printed above still covers all of them.
  for (size_t i = 0; i < ranges.size() && i < 24; ++i) {
    uint32_t first = ranges[i].first, last = ranges[i].second;
    // The printed end is exclusive, hence the + 1. Offsets 0x10 to 0x13 at link address 0x8C010000
    // print as 0x8c010010..0x8c010014, 4 bytes.
    out += strprintf("  0x%08x..0x%08x (%u bytes)\n", link_address + first, link_address + last + 1,
                     last - first + 1);
  }

  // The cast is needed because the registers are fetched with a read call that the const machine
  // does not offer.
  holly::Intc& intc = const_cast<holly::Intc&>(machine.holly_intc);
  // The order here is the order of the labels in the format string below, so the two must change
  // together.
  static constexpr uint32_t kHollyRegisters[] = {0x005F6900, 0x005F6904, 0x005F6910, 0x005F6920,
                                                 0x005F6930, 0x005F6914, 0x005F6924, 0x005F6934};
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = intc.read(kHollyRegisters[i], 4);
  out += strprintf("holly: ISTNRM %08x ISTEXT %08x IML2NRM %08x IML4NRM %08x IML6NRM %08x IML2EXT %08x "
                   "IML4EXT %08x IML6EXT %08x; GD-ROM DMA irq %s\n",
                   v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                   machine.holly_intc.pending(14) ? "raised" : "clear");

  out += strprintf("untranslated call targets: %llu\n", (unsigned long long)machine.untranslated_targets.total);
  out += machine.untranslated_targets.format();
  for (const UntranslatedCall& c : machine.untranslated_calls)
    out += strprintf("  0x%08x called from 0x%08x\n", c.target, c.pc);
  out += strprintf("unmapped memory accesses: %llu\n", (unsigned long long)machine.memory.access_log.total);
  out += machine.memory.access_log.format();
  return out;
}

}  // namespace kavri
