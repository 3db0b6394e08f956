/*
 * Decodes guest addresses and carries each access to host memory, a device handler or the log of
 * unmapped accesses. Reads and writes try direct_pointer() first, then resolve(), which looks in
 * the memories before the windows and runs the hooks. The write functions finish a memory store
 * with after_write(), which marks video pages, feeds the hash and calls the watch. In journal mode
 * stores skip the fast path and record the old value before overwriting it, so the order of those
 * steps matters. sq_flush() sends a 32-byte store queue through resolve() as well, after working
 * out its target.
 */
#include "core/mem/lv_memory.h"

#include <cstring>

namespace kavri::mem {

namespace {

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Video RAM in any segment (area 1).
inline bool is_vram(uint32_t address) { return (address & 0x1C000000u) == 0x04000000u; }

inline bool is_ccn(uint32_t address) { return address >= 0xFF000000u && address < 0xFF000040u; }

inline bool is_oc_ram(uint32_t address) { return (address & 0xFC000000u) == 0x7C000000u; }

// Address bit 13 picks the 4 KB half and bit 12 is ignored: 0x7C002004 gives index 0x1004.
inline uint32_t oc_ram_index(uint32_t address) {
  return ((address >> 1) & 0x1000u) | (address & 0xFFFu);
}

// Bit 24 selects the 32-bit path, whose consecutive words lie 8 bytes apart in storage: 0x05000004
// reaches offset 8, and 0x05400000 reaches offset 4.
inline uint32_t vram_storage_offset(uint32_t address) {
  uint32_t offset = address & (kVramSize - 1);
  return (address & 0x01000000u) ? vram_interleave(offset) : offset;
}

// The page mask of a UTLB entry from its SZ1:SZ0 bits.
inline uint32_t utlb_page_mask(uint32_t data1) {
  static constexpr uint32_t kMasks[4] = {0xFFFFFC00u, 0xFFFFF000u, 0xFFFF0000u, 0xFFF00000u};
  // The two size bits are not adjacent: data1 = 0x80 gives index 2, a 64 KB page, and 0x90 gives
  // index 3, a 1 MB page.
  uint32_t sz = ((data1 >> 7) & 1u) * 2 + ((data1 >> 4) & 1u);
  return kMasks[sz];
}

}  // namespace

// ---------------------------------------------------------------------------
// UTLB arrays

uint32_t Utlb::read(uint32_t a, uint32_t) {
  // Address bits 8-13 number the entry, so 0xF6000500 reads entry 5 of the address array.
  uint32_t entry = (a >> 8) & 0x3Fu;
  if (a < 0xF7000000u) return address[entry];
  return (a & 0x00800000u) ? data2[entry] : data1[entry];
}

void Utlb::write(uint32_t a, uint32_t value, uint32_t size) {
  if (size != 4) return;
  uint32_t entry = (a >> 8) & 0x3Fu;
  if (a < 0xF7000000u) {
    if (a & 0x80u) {  // associative write: not modelled
      ++associative_writes;
      return;
    }
    address[entry] = value;
    // The V bit is held in both arrays. A write to either one copies it to the other, because
    // sq_flush() tests only the copy in data1.
    data1[entry] = (data1[entry] & ~0x100u) | (value & 0x100u);
  } else if (a & 0x00800000u) {
    data2[entry] = value & 0xFu;
  } else {
    data1[entry] = value & 0x1FFFFDFFu;
    address[entry] = (address[entry] & ~0x100u) | (value & 0x100u);
  }
}

void Utlb::invalidate_all() {
  for (int i = 0; i < 64; ++i) {
    address[i] &= ~0x100u;
    data1[i] &= ~0x100u;
  }
}

// ---------------------------------------------------------------------------
// Construction and windows

LvMemory::LvMemory() {
  set_ram(main_ram);
  oc_ram = oc_ram_buffer;
}

LvMemory::~LvMemory() = default;

void LvMemory::map_area(uint32_t lo, uint32_t hi, MmioHandler* handler) {
  areas.push_back(Region{lo, hi, handler});
}

void LvMemory::map_p4(uint32_t lo, uint32_t hi, MmioHandler* handler) {
  p4_regions.push_back(Region{lo, hi, handler});
}

// ---------------------------------------------------------------------------
// Address decoding

uint8_t* LvMemory::direct_pointer(uint32_t address) {
  // This test must come before the main RAM test, which ignores the top three bits and would
  // otherwise take 0xEC000000 for RAM. The queue word comes from address bits 2-5: 0xE0000024 is
  // word 9, the second word of SQ1.
  if (address >= 0xE0000000u) {
    if (address < 0xE4000000u) return reinterpret_cast<uint8_t*>(&sq[(address >> 2) & 0xFu]);
    return nullptr;
  }
  // The 16 MB repeat throughout area 3, so 0x8D000010 reaches offset 0x10.
  if ((address & 0x1C000000u) == 0x0C000000u) return main_ram.data() + (address & (kMainRamSize - 1));
  if (is_oc_ram(address)) return oc_ram_buffer.data() + oc_ram_index(address);
  return nullptr;
}

uint8_t* LvMemory::memory_pointer(uint32_t address) {
  // Operand-cache RAM has to be caught before masking; 0x7C000000 would otherwise count as area 7
  // and give null.
  if (address >= 0xE0000000u || is_oc_ram(address)) return direct_pointer(address);
  switch ((address & kPhysMask) >> 26) {
    case 0:
      if ((address & 0x03E00000u) == 0) return boot_rom.data() + (address & (kBootRomSize - 1));
      // This mask also matches the boot ROM's range, so the order of the tests leaves
      // 0x00200000-0x003FFFFF for flash, which repeats every 128 KB there.
      if ((address & 0x03C00000u) == 0) return flash.data() + (address & (kFlashSize - 1));
      if ((address & 0x03800000u) == 0x00800000u)
        return sound_ram.data() + (address & (kSoundRamSize - 1));
      return nullptr;
    case 1:
      return vram.data() + vram_storage_offset(address);
    case 3:
      return main_ram.data() + (address & (kMainRamSize - 1));
    default:
      return nullptr;
  }
}

bool LvMemory::is_boot_rom(uint32_t address) const {
  return address < 0xE0000000u && !is_oc_ram(address) && (address & kPhysMask) < 0x00200000u;
}

// Memory wins over any window mapped on top of it, and the UTLB window wins over p4_regions. An
// unmapped access returns kResolvedNone, on which the callers read 0 or drop the store.
LvMemory::Resolved LvMemory::resolve(uint32_t address, uint32_t size, bool write) {
  Resolved r;
  if (uint8_t* host = memory_pointer(address)) {
    r.kind = kResolvedMemory;
    r.host = host;
    return r;
  }
  const Region* found = nullptr;
  Region utlb_window{0xF6000000u, 0xF8000000u, &utlb};
  uint32_t handler_address = address;
  if (address >= 0xE0000000u) {
    if (address >= 0xF6000000u && address < 0xF8000000u) {
      found = &utlb_window;
    } else {
      for (const Region& w : p4_regions)
        if (w.lo <= address && address < w.hi) { found = &w; break; }
    }
  } else {
    // Windows are compared without the segment bits, so one window at 0x005F6900 also serves
    // 0xA05F6900.
    handler_address = address & kPhysMask;
    for (const Region& w : areas)
      if (w.lo <= handler_address && handler_address < w.hi) { found = &w; break; }
  }
  if (found && found->handler) {
    // The handler is copied out because found may point into a window list; a hook that maps
    // another window could move that list.
    MmioHandler* handler = found->handler;
    if (before_mmio) before_mmio();  // may throw: the device is then not touched
    r.kind = kResolvedMmio;
    r.handler = handler;
    r.handler_address = handler_address;
    return r;
  }
  if (on_unmapped) on_unmapped(address, size, write);  // may throw: then not counted
  access_log.record(address, size, write);
  return r;
}

// ---------------------------------------------------------------------------
// Cache-control registers

uint32_t LvMemory::ccn_read(uint32_t address) const {
  // Registers 8-10, 14 and 15 live in their own fields, so their slots in ccn[] are not used:
  // 0xFF000038 is index 14 and returns qacr[0].
  uint32_t i = (address >> 2) & 0xFu;
  switch (i) {
    case 8: return tra;
    case 9: return expevt;
    case 10: return intevt;
    case 14: return qacr[0];
    case 15: return qacr[1];
    default: return ccn[i];
  }
}

void LvMemory::ccn_write(uint32_t address, uint32_t value) {
  uint32_t i = (address >> 2) & 0xFu;
  switch (i) {
    case 4:  // MMUCR: TI invalidates the UTLB and reads back as 0
      ccn[4] = value & ~4u;
      if (value & 4u) utlb.invalidate_all();
      break;
    case 8: tra = value & 0x3FCu; break;
    case 9: expevt = value & 0xFFFu; break;
    case 10: intevt = value & 0xFFFu; break;
    case 14: qacr[0] = value & 0x1Cu; break;
    case 15: qacr[1] = value & 0x1Cu; break;
    default: ccn[i] = value; break;
  }
}

// ---------------------------------------------------------------------------
// Hash, watches, dirty pages

void LvMemory::hash_write(uint32_t address, uint64_t value, uint32_t size) {
  // The hash depends on the order of the stores as well as their contents. The address goes in
  // without its segment, so a store through 0x8C000010 hashes like one through 0xAC000010, while
  // the trace hook still gets the full address.
  uint64_t v = value;
  if (mask_segment && size == 4) v = value & kPhysMask;
  uint64_t i = write_count;
  if (trace_first <= i && i < trace_end && on_write_trace) on_write_trace(i, address, v, size);
  uint64_t h = write_hash;
  h = (h ^ (address & kPhysMask)) * kFnvPrime;
  h = (h ^ v) * kFnvPrime;
  h = (h ^ size) * kFnvPrime;
  write_hash = h;
  write_count = i + 1;
}

void LvMemory::after_write(uint32_t address, uint64_t value, uint32_t size) {
  if (is_vram(address)) {
    // Pages are counted in storage order, after interleaving. Storage offset 0x42000 is page 66,
    // which is bit 2 of vram_dirty[1].
    uint32_t page = vram_storage_offset(address) >> kVramPageShift;
    vram_dirty[page >> 6] |= uint64_t(1) << (page & 63);
    vram_dirty_any = 1;
  }
  if (hash_writes) hash_write(address, value, size);
  if (on_watched_write && in_range(address & kPhysMask, write_watch_lo, write_watch_hi))
    on_watched_write(address, uint32_t(value), size);
}

// ---------------------------------------------------------------------------
// 8-, 16- and 32-bit accesses

template <typename T>
T LvMemory::read_narrow(uint32_t address) {
  constexpr uint32_t size = sizeof(T);
  // Only 32-bit accesses reach the cache-control registers; narrower ones go on to resolve() like
  // other P4 addresses.
  if constexpr (size == 4) {
    if (is_ccn(address)) return ccn_read(address);
  }
  uint8_t* p = direct_pointer(address);
  if (!p) {
    Resolved r = resolve(address, size, false);
    if (r.kind == kResolvedMmio) {
      // A register access leaves no journal entry, so this flag is its only trace there.
      if (journal_writes) journal_saw_device = 1;
      return T(r.handler->read(r.handler_address, size));
    }
    if (r.kind == kResolvedNone) return 0;
    p = r.host;
  }
  T value = load_host<T>(p);
  if (on_watched_read && in_range(address & kPhysMask, read_watch_lo, read_watch_hi))
    on_watched_read(address, value, size);
  return value;
}

template <typename T>
void LvMemory::write_narrow(uint32_t address, T value) {
  constexpr uint32_t size = sizeof(T);
  if constexpr (size == 4) {
    if (is_ccn(address)) return ccn_write(address, value);
  }
  // The fast path keeps no old value, so journal mode takes the longer way through resolve(),
  // which finds the same memory.
  if (!journal_writes) {
    if (uint8_t* p = direct_pointer(address)) {
      store_host<T>(p, value);
      after_write(address, value, size);
      return;
    }
  }
  Resolved r = resolve(address, size, true);
  if (r.kind == kResolvedMmio) {
    if (journal_writes) journal_saw_device = 1;
    r.handler->write(r.handler_address, value, size);
    return;
  }
  if (r.kind == kResolvedNone) return;
  if (is_boot_rom(address)) {  // the ROM image is never overwritten by the guest
    ++rom_writes_dropped;
    return;
  }
  // The old value must be read before the store below. Two stores to one address leave two
  // entries, so undoing them has to run from the newest to the oldest.
  if (journal_writes) journal.push_back(JournalEntry{address, load_host<T>(r.host), value, size});
  store_host<T>(r.host, value);
  after_write(address, value, size);
}

uint8_t LvMemory::read8(uint32_t address) { return read_narrow<uint8_t>(address); }
uint16_t LvMemory::read16(uint32_t address) { return read_narrow<uint16_t>(address); }
uint32_t LvMemory::read32(uint32_t address) { return read_narrow<uint32_t>(address); }
void LvMemory::write8(uint32_t address, uint8_t value) { write_narrow<uint8_t>(address, value); }
void LvMemory::write16(uint32_t address, uint16_t value) { write_narrow<uint16_t>(address, value); }
void LvMemory::write32(uint32_t address, uint32_t value) { write_narrow<uint32_t>(address, value); }

// ---------------------------------------------------------------------------
// 64-bit accesses. In memory each 32-bit half is placed on its own, so the
// 32-bit video-RAM path puts each word at its interleaved position instead of
// spilling into the other bank.

uint64_t LvMemory::read64(uint32_t address) {
  uint8_t* p = direct_pointer(address);
  if (!p) {
    Resolved r = resolve(address, 8, false);
    if (r.kind == kResolvedMmio) {
      // A device sees two 32-bit reads, low word first, which matters where reading has side
      // effects.
      uint64_t low = r.handler->read(r.handler_address, 4);
      uint64_t high = r.handler->read(r.handler_address + 4, 4);
      return low | high << 32;
    }
    if (r.kind == kResolvedNone) return 0;
    p = r.host;
  }
  // The high half is looked up separately: for 0x05000000 the low word is at storage offset 0 and
  // the high word at 8. If there is no memory at address + 4, the upper half reads as 0.
  uint8_t* p_high = memory_pointer(address + 4);
  uint64_t value = load_host<uint32_t>(p);
  if (p_high) value |= uint64_t(load_host<uint32_t>(p_high)) << 32;
  if (on_watched_read && in_range(address & kPhysMask, read_watch_lo, read_watch_hi))
    on_watched_read(address, value, 8);
  return value;
}

void LvMemory::write64(uint32_t address, uint64_t value) {
  uint32_t low = uint32_t(value);
  uint32_t high = uint32_t(value >> 32);
  uint8_t* p = journal_writes ? nullptr : direct_pointer(address);
  if (!p) {
    Resolved r = resolve(address, 8, true);
    if (r.kind == kResolvedMmio) {
      r.handler->write(r.handler_address, low, 4);
      r.handler->write(r.handler_address + 4, high, 4);
      return;
    }
    if (r.kind == kResolvedNone) return;
    if (is_boot_rom(address)) {
      ++rom_writes_dropped;
      return;
    }
    p = r.host;
  }
  // The high half's own place; null only for a misaligned access that runs off
  // the end of a memory, whose high half is then dropped.
  uint8_t* p_high = is_boot_rom(address + 4) ? nullptr : memory_pointer(address + 4);
  if (journal_writes) {
    journal.push_back(JournalEntry{address, load_host<uint32_t>(p), low, 4});
    if (p_high) journal.push_back(JournalEntry{address + 4, load_host<uint32_t>(p_high), high, 4});
  }
  store_host<uint32_t>(p, low);
  if (p_high) store_host<uint32_t>(p_high, high);
  // The halves are reported as two 32-bit stores, so the hash and write_count come out as for two
  // write32() calls, low word first.
  after_write(address, low, 4);
  if (p_high) after_write(address + 4, high, 4);
}

// ---------------------------------------------------------------------------
// Store queues

void LvMemory::sq_write(uint32_t address, uint32_t value) { sq[(address >> 2) & 0xFu] = value; }

void LvMemory::sq_flush(uint32_t address) {
  uint32_t q = (address >> 5) & 1u;
  uint32_t words[8];
  // Works on a copy, so a hook or handler that writes the queues during the flush cannot change
  // this burst.
  std::memcpy(words, &sq[q * 8], sizeof words);

  // QACR supplies address bits 26-28. With qacr[1] = 0x0C, a flush of 0xE2000020 goes to
  // 0x0E000020. This target also stands when translation finds no entry.
  uint32_t target = (qacr[q] << 24) | (address & 0x03FFFFE0u);
  if (ccn[4] & 1u) {  // MMUCR.AT: bursts are translated through the UTLB
    bool hit = false;
    for (int i = 0; i < 64; ++i) {
      uint32_t data1 = utlb.data1[i];
      if (!(data1 & 0x100u)) continue;
      uint32_t mask = utlb_page_mask(data1);
      // Only page-number bits are compared, not the ASID, and the first valid match wins. With
      // address[i] = 0xE0100100 and data1 = 0x0C200190, a 1 MB page, a flush of 0xE0112340 goes to
      // 0x0C212340.
      if ((((address & ~0x1Fu) ^ utlb.address[i]) & mask) == 0) {
        target = ((data1 & mask & 0x1FFFFC00u) | (address & ~mask)) & ~0x1Fu;
        hit = true;
        break;
      }
    }
    if (hit) ++sq_translated; else ++sq_untranslated;
  }

  // The burst is resolved once, so before_mmio runs once for all eight words, and an unmapped
  // burst is logged as one 4-byte write.
  Resolved r = resolve(target, 4, true);
  if (r.kind == kResolvedMmio) {
    if (journal_writes) journal_saw_device = 1;
    r.handler->write_burst(r.handler_address, words);
    return;
  }
  if (r.kind == kResolvedNone) return;
  if (is_boot_rom(target)) {
    ++rom_writes_dropped;
    return;
  }
  // Each word goes to its own place (the 32-bit video-RAM path interleaves).
  uint8_t* places[8];
  // No null check is needed: the target is 32-byte aligned and the memory sizes are multiples of
  // 32, so all eight words fall in the memory that resolve() found.
  for (uint32_t k = 0; k < 8; ++k) places[k] = memory_pointer(target + 4 * k);
  if (journal_writes)
    for (uint32_t k = 0; k < 8; ++k)
      journal.push_back(JournalEntry{target + 4 * k, load_host<uint32_t>(places[k]), words[k], 4});
  for (uint32_t k = 0; k < 8; ++k) store_host<uint32_t>(places[k], words[k]);
  bool watching = on_watched_write && write_watch_lo < write_watch_hi;
  // Skips eight calls that would do nothing. The condition must cover everything after_write()
  // does, so a new duty there needs a matching term here.
  if (is_vram(target) || hash_writes || watching)
    for (uint32_t k = 0; k < 8; ++k) after_write(target + 4 * k, words[k], 4);
}

}  // namespace kavri::mem
