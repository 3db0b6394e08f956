/*
 * Turns the state of a stopped machine and the copied device figures into report text, and finds
 * where bytes in RAM came from in the executable. build_report appends its sections to one string
 * in a fixed order, formatting the figures through line(). Two sections set the executable beside
 * main RAM: image_change_ranges compares them at the link address, and ImageMatcher searches the
 * image for the bytes at a call target. The matcher builds a hash index on first use, keeps it for
 * later targets, and turns to a linear search when repeated bytes make candidates costly.
 */
#include "driver/run_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/fp_guard.h"
#include "core/mem/lv_memory.h"
#include "core/sh4/dmac.h"
#include "core/system.h"
#include "media/hle/bios.h"

namespace kavri {

namespace {

// Offsets into RAM are made by masking with 0xFFFFFF, so this size has to cover the full 16 MB
// that mask can reach.
constexpr uint32_t kRamSize = mem::kMainRamSize;
// Shortest run that counts as a match. It has to equal the 32 bytes window_hash reads, since the
// index holds one hash for each window of this length.
constexpr size_t kHintWindow = 32;

// One report line. Lines are not cut: a long line of large counters keeps
// its end and its newline.
std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into the stack buffer first and learns the full length from vsnprintf. Only a longer
// text is formatted a second time, into a string of the right size. A formatting error gives an
// empty string.
std::string line(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up the list it is given, so it gets the copy and args stays usable
  // for a second call.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    va_end(args);
    return out;
  }
  // n does not count the terminator: 511 characters still fit in the buffer, while 512 would have
  // lost the last one and take the other branch.
  if (size_t(n) < sizeof buffer) {
    out.assign(buffer, size_t(n));
  } else {
    // The extra character leaves room for the terminator vsnprintf writes; the resize after the
    // call drops it again.
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
  }
  va_end(args);
  return out;
}

// Hashes exactly 32 bytes, copied out with memcpy because p may have any alignment. Different
// windows can share a hash, so longest_match compares the bytes before it accepts a candidate.
uint64_t window_hash(const uint8_t* p) {
  uint64_t w[4];
  std::memcpy(w, p, sizeof w);
  uint64_t h = 0x243F6A8885A308D3ull;
  for (uint64_t v : w) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
  }
  return h;
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> image_change_ranges(const std::vector<uint8_t>& executable,
                                                               const uint8_t* ram,
                                                               uint32_t link_address) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // Keeps the offset within the 16 MB of RAM, whichever mirror the link address is given in. The
  // 64-bit type keeps base + k from wrapping; an image reaching past the end of RAM is compared
  // only up to there.
  const uint64_t base = link_address & 0xFFFFFF;
  for (uint64_t k = 0; k < executable.size() && base + k < kRamSize; ++k) {
    if (executable[k] == ram[base + k]) continue;
    const uint32_t offset = uint32_t(k);
    // Offsets come in ascending order, so the subtraction cannot go below zero. Differences at 0,
    // 8 and 17 give {0, 8} and {17, 17}: 8 is within reach of 0, but 17 is 9 past 8.
    if (!ranges.empty() && offset - ranges.back().second <= 8)
      ranges.back().second = offset;
    else
      ranges.push_back({offset, offset});
  }
  return ranges;
}

// Keeps a pointer and a reference, not copies, so both buffers must outlive the matcher. The
// executable must also stay unchanged once the index is built.
ImageMatcher::ImageMatcher(const uint8_t* ram, const std::vector<uint8_t>& executable)
    : ram_(ram), exe_(executable) {}

// Hashes the window at each even offset. Sorting the pairs puts equal hashes together with their
// offsets ascending, which is what lets the lowest offset win a tie in longest_match.
void ImageMatcher::build_index() {
  indexed_ = true;
  const size_t n = exe_.size();
  for (size_t l = 0; l + kHintWindow <= n; l += 2)
    index_.push_back({window_hash(exe_.data() + l), uint32_t(l)});
  std::sort(index_.begin(), index_.end());
}

// The same answer as the candidate-by-candidate search, by the extended
// Z-function of the RAM bytes against the executable: O(pattern + image).
ImageMatch ImageMatcher::linear_match(uint32_t ram_offset, size_t m) {
  // Needs m of at least 1 for z[0], and m bytes of RAM from ram_offset; both callers make sure of
  // at least kHintWindow.
  const uint8_t* p = ram_ + ram_offset;
  const uint8_t* t = exe_.data();
  const size_t n = exe_.size();
  // z[i] becomes the number of bytes for which the pattern from i on equals its own start. For the
  // bytes "aab" that is 3, 1, 0.
  std::vector<uint32_t> z(m, 0);
  z[0] = uint32_t(m);
  for (size_t i = 1, l = 0, r = 0; i < m; ++i) {
    // [l, r) is the stretch reaching furthest right that is known to equal the pattern's start.
    // Inside it the value at i - l can be reused, but only as far as r, because nothing beyond has
    // been compared yet.
    size_t k = i < r ? std::min(r - i, size_t(z[i - l])) : 0;
    while (i + k < m && p[k] == p[i + k]) ++k;
    z[i] = uint32_t(k);
    if (i + k > r) {
      l = i;
      r = i + k;
    }
  }
  ImageMatch best;
  // The second pass does the same for the image: k is how many bytes from image offset i equal the
  // start of the pattern, with z supplying what is already known.
  for (size_t i = 0, l = 0, r = 0; i < n; ++i) {
    size_t k = i < r ? std::min(r - i, size_t(z[i - l])) : 0;
    // A reused value that ends before r is final, since the mismatch lies inside the known
    // stretch. Only one that reaches r needs more comparing, so r moves forward only and the pass
    // stays linear.
    if (i + k >= r) {
      while (i + k < n && k < m && t[i + k] == p[k]) ++k;
      l = i;
      r = i + k;
    }
    // Odd offsets have to be walked to keep l and r right, but they are not results, as the index
    // does not hold them either. The strict comparison keeps the lowest offset among equal
    // lengths.
    if ((i & 1) == 0 && i + kHintWindow <= n && k >= kHintWindow && k > best.length) {
      best.found = true;
      best.offset = uint32_t(i);
      best.length = k;
    }
  }
  return best;
}

// Applies the same limits as longest_match but needs no index, so calling it does not cause one to
// be built.
ImageMatch ImageMatcher::longest_match_linear(uint32_t ram_offset) {
  const size_t n = exe_.size();
  if (n < kHintWindow || ram_offset >= kRamSize) return ImageMatch{};
  const size_t m = std::min<size_t>(n, kRamSize - ram_offset);
  if (m < kHintWindow) return ImageMatch{};
  return linear_match(ram_offset, m);
}

// Looks up the hash of the 32 bytes at the target, then extends each image window with those bytes
// as far as it goes. Fewer than 32 bytes in the image or left in RAM give a result with found
// false.
ImageMatch ImageMatcher::longest_match(uint32_t ram_offset) {
  ImageMatch best;
  const size_t n = exe_.size();
  if (n < kHintWindow || ram_offset >= kRamSize) return best;
  // No run can be longer than the image or than the RAM left.
  const size_t m = std::min<size_t>(n, kRamSize - ram_offset);
  if (m < kHintWindow) return best;
  if (!indexed_) build_index();
  const uint8_t* p = ram_ + ram_offset;
  const uint64_t h = window_hash(p);
  // Offset 0 sorts before or equal to any offset with the same hash, so this lands on the first
  // candidate, or on a different hash or the end when there is none.
  auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(h, uint32_t(0)));
  // Comparing candidate by candidate is quick unless the bytes repeat a lot;
  // past this much work the linear search gives the same answer sooner.
  uint64_t budget = 4 * uint64_t(n + m) + 4096;
  for (; it != index_.end() && it->first == h; ++it) {
    const uint32_t l = it->second;
    // Rules out windows that share only the hash.
    if (std::memcmp(exe_.data() + l, p, kHintWindow) != 0) continue;
    size_t k = kHintWindow;
    while (l + k < n && k < m && exe_[l + k] == p[k]) ++k;
    if (k > best.length) {
      best.found = true;
      best.offset = l;
      best.length = k;
    }
    // Tested before the subtraction so that the unsigned budget cannot wrap. With 1000 equal bytes
    // on both sides the budget is 12096; twelve runs of 1000, 998 and so on use 11868, and the
    // next, of 976, exceeds the 228 left. The linear search then starts over and does not need the
    // best found so far.
    if (k > budget) return linear_match(ram_offset, m);
    budget -= k;
  }
  return best;
}

// Reads everything through the inputs and returns one string. The BIOS, the DMAC and the
// executable may be null, but the machine is dereferenced unchecked.
std::string build_report(const ReportInputs& in) {
  // The figures round as the host rounds, not in the guest's mode that the
  // run may have left in force.
  HostFpGuard guard;
  const System& machine = *in.machine;
  const sh4::Context& ctx = machine.ctx;
  const mem::LvMemory& memory = machine.memory;
  const ReportDevices& dev = in.devices;
  // Static, so the reference below stays valid when there is no executable. An empty image then
  // gives 0 changed ranges and no hints.
  static const std::vector<uint8_t> kNoBytes;
  const std::vector<uint8_t>& exe = in.executable ? *in.executable : kNoBytes;
  const uint32_t link = in.link_address;
  std::string out;

  // 1. Times.
  const double guest_seconds = double(ctx.cycles) / 200000000.0;
  // Guest time counts 200,000,000 cycles as one second: 400,000,000 cycles in 1 host second print
  // as 2.000 s and 2.0x. A host time of 0 prints 0.0x instead of dividing by it.
  out += line("stop: %s\nguest: %.3f s (%llu cycles), %llu frames, pc 0x%08x\nhost: %.2f s (%.1fx real time)\n",
              in.stop_reason ? in.stop_reason : "", guest_seconds, (unsigned long long)ctx.cycles,
              (unsigned long long)machine.spg.field_count, ctx.pc, in.host_seconds,
              in.host_seconds > 0 ? guest_seconds / in.host_seconds : 0.0);

  // 2-3. Interrupts, traps and task switches.
  out += line("interrupts delivered: %llu (max nesting %u), traps: %llu\n",
              (unsigned long long)machine.interrupts_delivered, machine.max_nesting,
              (unsigned long long)machine.traps);
  out += line("task-switching RTEs: %llu\n", (unsigned long long)machine.task_switching_rtes);
  for (size_t i = 0; i < machine.rte_mismatches.size() && i < System::kMaxTaskSwitchRecords; ++i) {
    const TaskSwitchRecord& r = machine.rte_mismatches[i];
    out += line("  rte from pc 0x%08x sp 0x%08x -> pc 0x%08x sp 0x%08x\n", r.frame_spc, r.frame_r15,
                r.new_spc, r.new_r15);
  }

  // 4. BIOS.
  out += "syscalls:";
  if (in.bios)
    for (const auto& [name, count] : in.bios->counters)
      out += line(" %s=%llu", name.c_str(), (unsigned long long)count);
  // The leading newline ends the syscall line, which is left open above whether or not any
  // counters followed.
  out += line("\nGD-ROM sectors read: %llu\n",
              (unsigned long long)(in.bios ? in.bios->sectors_read : 0));

  // 5-6. PowerVR core.
  out += line("PVR: %llu TA chunks, %llu list inits, %llu renders (%llu done), %llu frame swaps, %llu texture words, %llu yuv words\n",
              (unsigned long long)dev.ta_chunks, (unsigned long long)dev.list_inits,
              (unsigned long long)dev.renders, (unsigned long long)dev.renders_done,
              (unsigned long long)dev.frame_swaps, (unsigned long long)dev.texture_words,
              (unsigned long long)dev.yuv_words);
  static constexpr const char* kListNames[5] = {"opaque", "opaque-mod", "translucent",
                                                "translucent-mod", "punch-through"};
  for (size_t i = 0; i < 5; ++i) {
    const ReportDevices::List& l = dev.lists[i];
    // A list is left out only if it saw neither parameters nor an end; one that was ended while
    // empty still gets its line.
    if (l.params == 0 && l.ends == 0) continue;
    out += line("  %s: %u polygons, %u sprites, %u modvols, %u vertices, %u ends\n", kListNames[i],
                l.polygons, l.sprites, l.modvols, l.vertices, l.ends);
  }

  // 7. Memory card.
  // Saves that failed left the card file behind the card the title sees.
  if (dev.memory_card) {
    // Has no newline yet, so that the failed saves can join the same line.
    out += line("memory card: %llu block reads, %llu block writes, %llu media-info reads, %llu screen writes",
                (unsigned long long)dev.card_block_reads, (unsigned long long)dev.card_block_writes,
                (unsigned long long)dev.card_media_info_reads,
                (unsigned long long)dev.card_screen_writes);
    if (dev.card_failed_saves)
      out += line(", %llu saves failed (the file holds an older card)", (unsigned long long)dev.card_failed_saves);
    out += "\n";
  }

  // 8-9. Maple bus.
  out += "maple frames by recipient:";
  // The index is the recipient byte itself, printed in hex; values that were not seen are skipped.
  for (unsigned i = 0; i < 256; ++i)
    if (dev.maple_frames_by_recipient[i])
      out += line(" %02x:%llu", i, (unsigned long long)dev.maple_frames_by_recipient[i]);
  out += "\nmaple frames by command:";
  for (unsigned i = 0; i < 256; ++i)
    if (dev.maple_frames_by_command[i])
      out += line(" %02x:%llu", i, (unsigned long long)dev.maple_frames_by_command[i]);
  out += "\n";
  out += line("maple: %llu transfers, %llu frames, %llu to empty ports, %llu pad polls\n",
              (unsigned long long)dev.maple_transfers, (unsigned long long)dev.maple_frames,
              (unsigned long long)dev.maple_empty_frames, (unsigned long long)dev.pad_polls);

  // 10-12. Channel-2 DMA, store queues through the UTLB, refusals.
  out += line("ch2 DMA: %llu transfers (%llu TA bytes, %llu texture bytes, %llu refused), %llu sort-DMA starts, %llu manual DMAC transfers\n",
              (unsigned long long)dev.ch2_transfers, (unsigned long long)dev.ch2_ta_bytes,
              (unsigned long long)dev.ch2_texture_bytes, (unsigned long long)dev.ch2_refused,
              (unsigned long long)dev.sort_dma_starts,
              (unsigned long long)(in.dmac ? in.dmac->manual_transfers : 0));
  if (memory.sq_translated || memory.sq_untranslated || memory.utlb.associative_writes)
    out += line("store queues through the UTLB: %llu bursts, %llu misses (QACR used), %llu associative UTLB writes ignored\n",
                (unsigned long long)memory.sq_translated, (unsigned long long)memory.sq_untranslated,
                (unsigned long long)memory.utlb.associative_writes);
  // The two records hold nothing but defaults until a transfer has been refused.
  if (dev.ch2_refused) {
    const ReportDevices::Refusal* records[2] = {&dev.first_refusal, &dev.last_refusal};
    const char* names[2] = {"first", "last"};
    for (int i = 0; i < 2; ++i)
      out += line("  %s refused: DMAOR 0x%08x SAR2 0x%08x C2DSTAT 0x%08x C2DLEN 0x%x\n", names[i],
                  records[i]->dmaor, records[i]->sar2, records[i]->c2dstat, records[i]->c2dlen);
  }

  // 13. The executable's bytes that changed in RAM.
  const uint8_t* ram = memory.main_ram.data();
  auto ranges = image_change_ranges(exe, ram, link);
  out += line("image bytes changed in RAM: %zu range(s)\n", ranges.size());
  // At most 24 ranges are listed, while the count above covers all of them.
  for (size_t i = 0; i < ranges.size() && i < 24; ++i) {
    const uint32_t first = ranges[i].first, last = ranges[i].second;
    // The stored last offset is inclusive but the printed end is exclusive. With link address
    // 0x8C010000, {0x10, 0x13} prints as 0x8c010010..0x8c010014 (4 bytes).
    out += line("  0x%08x..0x%08x (%u bytes)\n", link + first, link + last + 1, last - first + 1);
  }

  // 14-16. G2 DMA and the sound chip.
  out += line("G2 DMA: %llu transfers (%llu bytes, %llu to sound RAM), %llu refused\n",
              (unsigned long long)dev.g2_transfers, (unsigned long long)dev.g2_bytes,
              (unsigned long long)dev.g2_bytes_to_sound_ram, (unsigned long long)dev.g2_refused);
  out += line("AICA: arm7 %s at pc 0x%08x, %llu samples, %llu ARM instructions, %llu FIQs, %llu SWIs, %llu undefined, %llu timer irqs, %llu SH-4 irq raises, %llu channel writes, %llu dsp writes; mixer: %llu key-ons, %u channels active, %llu of %llu samples non-zero, dsp %s; SCPU sh4->arm %llu, arm->sh4 %llu; reg writes sh4 %llu arm %llu\n",
              dev.arm_running ? "running" : "held", dev.arm_pc,
              (unsigned long long)dev.aica_samples, (unsigned long long)dev.arm_instructions,
              (unsigned long long)dev.arm_fiqs, (unsigned long long)dev.arm_swis,
              (unsigned long long)dev.arm_undefined, (unsigned long long)dev.aica_timer_interrupts,
              (unsigned long long)dev.aica_sh4_interrupt_raises,
              (unsigned long long)dev.aica_channel_writes, (unsigned long long)dev.aica_dsp_writes,
              (unsigned long long)dev.key_ons, dev.active_voices,
              (unsigned long long)dev.nonzero_samples, (unsigned long long)dev.samples_mixed,
              dev.dsp_idle ? "stopped" : "running", (unsigned long long)dev.scpu_sh4_to_arm,
              (unsigned long long)dev.scpu_arm_to_sh4,
              (unsigned long long)dev.aica_sh4_register_writes,
              (unsigned long long)dev.aica_arm_register_writes);
  // 32767 is the largest 16-bit sample, so a peak of 65534 prints as 2.00x.
  out += line("audio mix: peak %d (%.2fx full scale), %llu samples over\n", dev.mix_peak,
              dev.mix_peak / 32767.0, (unsigned long long)dev.mix_samples_over);

  // 17. The system ASIC's interrupt registers, read from the controller (its
  // read has no side effect; going through guest memory would catch up).
  holly::Intc& intc = const_cast<holly::Intc&>(machine.holly_intc);
  // In the order of the labels printed below, not of the addresses: the two status registers, the
  // three NRM masks, then the three EXT masks. Moving an entry here means moving its label too.
  static constexpr uint32_t kHolly[8] = {0x005F6900, 0x005F6904, 0x005F6910, 0x005F6920,
                                         0x005F6930, 0x005F6914, 0x005F6924, 0x005F6934};
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = intc.read(kHolly[i], 4);
  out += line("holly: ISTNRM %08x ISTEXT %08x IML2NRM %08x IML4NRM %08x IML6NRM %08x IML2EXT %08x IML4EXT %08x IML6EXT %08x; GD-ROM DMA irq %s\n",
              v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
              machine.holly_intc.pending(14) ? "raised" : "clear");

  // 18. Untranslated call targets.
  const mem::AccessLog& targets = machine.untranslated_targets;
  out += line("untranslated call targets: %llu\n", (unsigned long long)targets.total);
  out += targets.format();
  for (size_t i = 0; i < machine.untranslated_calls.size() && i < System::kMaxUntranslatedCalls; ++i)
    out += line("  0x%08x called from 0x%08x\n", machine.untranslated_calls[i].target,
                machine.untranslated_calls[i].pc);

  // 19. Hints: where in the image a RAM target's bytes come from. The image
  // address and the target are compared in link space, so a target given in
  // another mirror of the link address is still "in the image".
  if (exe.size() >= kHintWindow) {
    // One matcher serves the whole loop, so the image is indexed at most once however many targets
    // there are.
    ImageMatcher matcher(ram, exe);
    for (const mem::AccessLog::Entry& e : targets.sorted()) {
      // Keeps targets in the SH-4's main RAM area and ignores the top three address bits, which
      // only select a mirror. 0x8C012340 and 0x0C012340 both pass; 0xA0000000 does not.
      if ((e.address & 0x1C000000u) != 0x0C000000u) continue;
      ImageMatch match = matcher.longest_match(e.address & 0xFFFFFF);
      if (!match.found) continue;
      const uint32_t image = link + match.offset;
      // The mask drops the mirror bits. Image address 0x8C012340 and target 0x0C012340 differ only
      // in bit 31, so the code runs where it was linked; any difference that remains means the
      // bytes were copied to another place.
      if (((image ^ e.address) & 0x13FFFFFFu) == 0)
        out += line("  0x%08x: in the image, %zu bytes of it, but discovery never reached it (add to [functions] extra)\n",
                    e.address, match.length);
      else
        out += line("  0x%08x: bytes match the image at 0x%08x for %zu bytes (relocation source = 0x%08x, dest = 0x%08x)\n",
                    e.address, image, match.length, image, e.address);
    }
  }

  // 20. Unmapped accesses.
  out += line("unmapped memory accesses: %llu\n", (unsigned long long)memory.access_log.total);
  out += memory.access_log.format();
  return out;
}

}  // namespace kavri
