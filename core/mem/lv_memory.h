// The console's memory map behind kavri::Memory: every memory of the console,
// the device register windows, the store queues, the cache-control registers
// and UTLB arrays, video-RAM dirty pages, and the write hash, journal, watches
// and log of unmapped accesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "core/mem/access_log.h"
#include "core/mem/memory.h"
#include "core/mem/mmio.h"

namespace kavri::mem {

inline constexpr uint32_t kMainRamSize = 0x1000000;   // 16 MB
inline constexpr uint32_t kVramSize = 0x800000;       // 8 MB
inline constexpr uint32_t kSoundRamSize = 0x200000;   // 2 MB
inline constexpr uint32_t kBootRomSize = 0x200000;    // 2 MB
inline constexpr uint32_t kFlashSize = 0x20000;       // 128 KB
inline constexpr uint32_t kOcRamSize = 0x2000;        // 8 KB
inline constexpr uint32_t kVramPageShift = 12;        // dirty pages are 4 KB of storage
inline constexpr uint32_t kVramDirtyWords = 32;       // 2048 pages, one bit each

// The storage offset that a 32-bit-path video-RAM offset (0 to 0x7FFFFF)
// reaches: bits 0-1 kept, bit 22 to bit 2, bits 2-21 to bits 3-22.
inline constexpr uint32_t vram_interleave(uint32_t offset) {
  return (offset & 3u) | ((offset >> 20) & 4u) | ((offset & 0x3FFFFCu) << 1);
}

// A zero-filled host buffer owned by the memory map. It is over-allocated by a
// few bytes, so an access that straddles its end (the fast paths do not check)
// stays inside host memory. Converts to its start pointer. The zeros come
// from calloc, which for buffers this large maps fresh zero pages instead of
// writing them: a page costs nothing until the guest first touches it.
class HostBuffer {
 public:
  static constexpr size_t kPadding = 64;
  explicit HostBuffer(size_t size) : data_(allocate(size + kPadding)), size_(size) {}
  uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  operator uint8_t*() const { return data_.get(); }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  static uint8_t* allocate(size_t bytes) {
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
  }
  std::unique_ptr<uint8_t[], Free> data_;
  size_t size_;
};

// One store recorded while journal mode is on.
struct JournalEntry {
  uint32_t address;
  uint64_t old_value;
  uint64_t new_value;
  uint32_t size;
};

// The UTLB's memory-mapped arrays at 0xF6000000-0xF7FFFFFF. Only store-queue
// bursts are translated through it.
class Utlb : public MmioHandler {
 public:
  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;
  // Clears the V bit of every entry in both arrays.
  void invalidate_all();

  uint64_t associative_writes = 0;  // counted and otherwise ignored
  uint32_t address[64] = {};        // VPN 31-10, D 9, V 8, ASID 7-0
  uint32_t data1[64] = {};          // PPN 28-10, V 8, SZ1 7, PR 6-5, SZ0 4, C D SH WT 3-0
  uint32_t data2[64] = {};          // low four bits
};

class LvMemory : public Memory {
 public:
  // A window of a list: [lo, hi) and its handler (not owned; null = unmapped).
  struct Region {
    uint32_t lo;
    uint32_t hi;
    MmioHandler* handler;
  };

  static constexpr uint32_t kResolvedNone = 0;
  static constexpr uint32_t kResolvedMemory = 1;
  static constexpr uint32_t kResolvedMmio = 2;

  struct Resolved {
    uint32_t kind = kResolvedNone;
    uint8_t* host = nullptr;           // memory: the byte the address reaches
    MmioHandler* handler = nullptr;    // mmio
    uint32_t handler_address = 0;      // mmio: the address the handler receives
  };

  LvMemory();
  ~LvMemory() override;
  LvMemory(const LvMemory&) = delete;
  LvMemory& operator=(const LvMemory&) = delete;

  // The kavri::Memory operations.
  uint64_t read64(uint32_t address) override;
  void write64(uint32_t address, uint64_t value) override;
  void sq_write(uint32_t address, uint32_t value) override;
  void sq_flush(uint32_t address) override;
  uint8_t read8(uint32_t address) override;
  uint16_t read16(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;

  // Appends a window of the 29-bit physical space (areas 0-7) or of full P4
  // addresses. No overlap check: the first window that holds an address wins.
  void map_area(uint32_t lo, uint32_t hi, MmioHandler* handler);
  void map_p4(uint32_t lo, uint32_t hi, MmioHandler* handler);

  // Where an access goes. For a register window, before_mmio runs first; for
  // an unmapped access, on_unmapped runs and the access is logged.
  Resolved resolve(uint32_t address, uint32_t size, bool write);

  // One store into the write hash (and the trace hook when its index is in
  // [trace_first, trace_end)).
  void hash_write(uint32_t address, uint64_t value, uint32_t size);
  // The bookkeeping after a store into a memory buffer: dirty video-RAM page,
  // hash, write watch.
  void after_write(uint32_t address, uint64_t value, uint32_t size);

  // --- hooks and diagnostics ---
  std::function<void()> before_mmio;
  std::function<void(uint32_t address, uint32_t value, uint32_t size)> on_watched_write;
  std::function<void(uint32_t address, uint64_t value, uint32_t size)> on_watched_read;

  uint64_t write_hash = 0;
  uint64_t write_count = 0;          // stores hashed so far; the index of the next
  uint64_t trace_first = ~uint64_t(0);
  uint64_t trace_end = 0;
  std::function<void(uint64_t index, uint32_t address, uint64_t value, uint32_t size)> on_write_trace;
  uint8_t mask_segment = 0;          // hash 32-bit values with their top three bits cleared
  uint8_t journal_saw_device = 0;
  std::vector<JournalEntry> journal;

  uint64_t vram_dirty[kVramDirtyWords] = {};
  uint8_t vram_dirty_any = 0;

  std::function<void(uint32_t address, uint32_t size, bool write)> on_unmapped;

  // Exception registers, written directly by the machine's exception entry.
  uint32_t tra = 0;     // 0xFF000020
  uint32_t expevt = 0;  // 0xFF000024
  uint32_t intevt = 0;  // 0xFF000028

  uint64_t sq_translated = 0;    // bursts translated through the UTLB
  uint64_t sq_untranslated = 0;  // bursts with AT set and no matching entry (QACR used)

  // --- owned memories ---
  HostBuffer main_ram{kMainRamSize};
  HostBuffer vram{kVramSize};            // the 64-bit path's layout
  HostBuffer sound_ram{kSoundRamSize};
  HostBuffer boot_rom{kBootRomSize};
  HostBuffer flash{kFlashSize};
  HostBuffer oc_ram_buffer{kOcRamSize};

  std::vector<Region> areas;
  std::vector<Region> p4_regions;

  uint32_t sq[16] = {};   // SQ0 words 0-7, SQ1 words 8-15
  uint32_t qacr[2] = {};  // AREA field only (value & 0x1C)
  uint32_t ccn[16] = {};  // one word per register address 0xFF000000 + 4i

  Utlb utlb;
  AccessLog access_log;   // unmapped accesses

  // Ordinary stores that reached the boot ROM; they are dropped, never stored.
  uint64_t rom_writes_dropped = 0;

 private:
  // The host byte of a memory buffer that the address reaches (store queues,
  // operand-cache RAM, boot ROM, flash, sound RAM, video RAM, main RAM), or
  // null. No hooks run.
  uint8_t* memory_pointer(uint32_t address);
  // Main RAM, operand-cache RAM and store-queue words only.
  uint8_t* direct_pointer(uint32_t address);
  bool is_boot_rom(uint32_t address) const;
  uint32_t ccn_read(uint32_t address) const;
  void ccn_write(uint32_t address, uint32_t value);
  template <typename T>
  T read_narrow(uint32_t address);
  template <typename T>
  void write_narrow(uint32_t address, T value);
};

}  // namespace kavri::mem
