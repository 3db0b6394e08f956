// The guest address space as translated code, the interpreter and devices see it.
//
// The public fields are read directly by the inline fast paths below and by
// generated code; their order and widths, and the order of the virtual
// operations, are a fixed contract with the generated title code.
//
// The fast tables decide an access with one load: for each 64 MB slot of the
// address space (address >> 26), the host base of main RAM when every access
// of that direction in the slot is a plain main-RAM access, else null. They
// follow from `ram`, the watch ranges and the two write flags, so those change
// only through the operations below, which rebuild them: a stale table would
// let an access skip a watch.
#pragma once

#include <cstdint>
#include <cstring>

namespace kavri {

inline constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// No window (see Memory::window_lo): no 32-bit address is within 16 MB above it.
inline constexpr uint64_t kNoWindow = uint64_t(1) << 63;

class Memory;

// A field that inline code reads as its value and that only Memory's own
// operations change. It has the layout of the value.
template <typename T>
class MemoryField {
 public:
  constexpr MemoryField(T v) : value_(v) {}
  MemoryField(const MemoryField&) = delete;
  MemoryField& operator=(const MemoryField&) = delete;
  constexpr operator T() const { return value_; }

 private:
  friend class Memory;
  T value_;
};

class Memory {
 public:
  virtual ~Memory() = default;                                  // slot 0
  virtual uint64_t read64(uint32_t address) = 0;                // slot 1, host (little-endian) order
  virtual void write64(uint32_t address, uint64_t value) = 0;   // slot 2
  virtual void sq_write(uint32_t address, uint32_t value) = 0;  // slot 3
  virtual void sq_flush(uint32_t address) = 0;                  // slot 4
  virtual uint8_t read8(uint32_t address) = 0;                  // slot 5
  virtual uint16_t read16(uint32_t address) = 0;                // slot 6
  virtual uint32_t read32(uint32_t address) = 0;                // slot 7
  virtual void write8(uint32_t address, uint8_t value) = 0;     // slot 8
  virtual void write16(uint32_t address, uint16_t value) = 0;   // slot 9
  virtual void write32(uint32_t address, uint32_t value) = 0;   // slot 10

  MemoryField<uint8_t*> ram{nullptr};       // 16 MB main RAM, or null
  uint8_t* oc_ram = nullptr;                // 8 KB operand-cache RAM, or null
  MemoryField<uint32_t> write_watch_lo{1};  // [lo, hi) of 29-bit physical addresses; lo=1 hi=0 is empty
  MemoryField<uint32_t> write_watch_hi{0};
  MemoryField<uint32_t> read_watch_lo{1};
  MemoryField<uint32_t> read_watch_hi{0};
  MemoryField<uint8_t> hash_writes{0};     // every write takes the virtual path
  MemoryField<uint8_t> journal_writes{0};  // every write takes the virtual path

  // The fast tables (see above); null wherever an access needs the full rules.
  const uint8_t* fast_read[64] = {};
  uint8_t* fast_write[64] = {};

  // The window of generated code: the 16 MB block of guest addresses
  // [window_lo, window_lo + 16 MB) that the tables last showed plain main RAM
  // in both directions, and the host byte window_base of its first address;
  // window_lo is kNoWindow while there is none. Generated functions take it up
  // at entry and again after every call, so that one table lookup serves
  // every function that runs until the tables change; each rebuild of the
  // tables closes it.
  MemoryField<uint64_t> window_lo{kNoWindow};
  MemoryField<uint8_t*> window_base{nullptr};

  // Opens the window on the block of `address` when its slot's two table
  // entries are the same main RAM; otherwise leaves the window as it is
  // (still true of the tables).
  void open_window(uint32_t address) {
    uint8_t* const w = fast_write[address >> 26];
    if (w != nullptr && w == fast_read[address >> 26]) {
      window_lo.value_ = address & 0xFF000000u;
      window_base.value_ = w;
    }
  }

  // The only ways to change the fields above; each rebuilds the tables.
  void set_ram(uint8_t* buffer) {
    ram.value_ = buffer;
    rebuild_fast_tables();
  }
  void set_write_watch(uint32_t lo, uint32_t hi) {
    write_watch_lo.value_ = lo;
    write_watch_hi.value_ = hi;
    rebuild_fast_tables();
  }
  void set_read_watch(uint32_t lo, uint32_t hi) {
    read_watch_lo.value_ = lo;
    read_watch_hi.value_ = hi;
    rebuild_fast_tables();
  }
  void set_hash_writes(bool on) {
    hash_writes.value_ = on ? 1 : 0;
    rebuild_fast_tables();
  }
  void set_journal_writes(bool on) {
    journal_writes.value_ = on ? 1 : 0;
    rebuild_fast_tables();
  }

 protected:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

 private:
  void rebuild_fast_tables();
};

inline bool in_range(uint32_t p, uint32_t lo, uint32_t hi) { return lo <= p && p < hi; }

// Main RAM is area 3 of any segment below P4: the slots 0x0C000000,
// 0x2C000000, ... 0xCC000000, each holding the 16 MB four times.
inline void Memory::rebuild_fast_tables() {
  window_lo.value_ = kNoWindow;
  window_base.value_ = nullptr;
  for (uint32_t slot = 0; slot < 64; ++slot) {
    const uint32_t base = slot << 26;
    const bool ram_slot = ram.value_ && base < 0xE0000000u && (base & 0x1C000000u) == 0x0C000000u;
    // Every slot of area 3 is the physical range [0x0C000000, 0x10000000).
    const uint32_t lo = base & kPhysMask, hi = lo + 0x4000000u;
    auto touches = [&](uint32_t watch_lo, uint32_t watch_hi) {
      return watch_lo < watch_hi && watch_lo < hi && lo < watch_hi;
    };
    const bool read_watched = touches(read_watch_lo.value_, read_watch_hi.value_);
    const bool write_watched = touches(write_watch_lo.value_, write_watch_hi.value_);
    fast_read[slot] = ram_slot && !read_watched ? ram.value_ : nullptr;
    fast_write[slot] =
        ram_slot && !write_watched && !hash_writes.value_ && !journal_writes.value_ ? ram.value_ : nullptr;
  }
}

// Host pointer for main RAM (area 3 in any segment) and the operand-cache RAM
// window; null for everything else.
inline uint8_t* host_pointer(Memory& m, uint32_t address) {
  if (address >= 0xE0000000u) return nullptr;
  if ((address & 0x1C000000u) == 0x0C000000u) return m.ram ? m.ram + (address & 0x00FFFFFFu) : nullptr;
  if ((address & 0xFC000000u) == 0x7C000000u)
    return m.oc_ram ? m.oc_ram + (((address >> 1) & 0x1000u) | (address & 0xFFFu)) : nullptr;
  return nullptr;
}

inline uint8_t* pointer_unless_watched(Memory& m, uint32_t address) {
  if (in_range(address & kPhysMask, m.read_watch_lo, m.read_watch_hi)) return nullptr;
  return host_pointer(m, address);
}

template <typename T>
inline T load_host(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store_host(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The full rules, for an access whose slot has no fast-table entry: the watch
// range (and, for writes, the two flags first), addresses from 0xE0000000 up,
// area 3, then the operand-cache window, else the virtual operation.
inline const uint8_t* read_pointer(Memory& m, uint32_t address) {
  if (in_range(address & kPhysMask, m.read_watch_lo, m.read_watch_hi)) return nullptr;
  return host_pointer(m, address);
}

inline uint8_t* write_pointer(Memory& m, uint32_t address) {
  if ((m.journal_writes | m.hash_writes) != 0) return nullptr;
  if (in_range(address & kPhysMask, m.write_watch_lo, m.write_watch_hi)) return nullptr;
  return host_pointer(m, address);
}

inline uint32_t read8_full(Memory& m, uint32_t address) {
  if (const uint8_t* p = read_pointer(m, address)) return *p;
  return m.read8(address);
}

inline uint32_t read16_full(Memory& m, uint32_t address) {
  if (const uint8_t* p = read_pointer(m, address)) return load_host<uint16_t>(p);
  return m.read16(address);
}

inline uint32_t read32_full(Memory& m, uint32_t address) {
  if (const uint8_t* p = read_pointer(m, address)) return load_host<uint32_t>(p);
  return m.read32(address);
}

inline void write8_full(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* p = write_pointer(m, address)) {
    *p = uint8_t(value);
    return;
  }
  m.write8(address, uint8_t(value));
}

inline void write16_full(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* p = write_pointer(m, address)) {
    store_host<uint16_t>(p, uint16_t(value));
    return;
  }
  m.write16(address, uint16_t(value));
}

inline void write32_full(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* p = write_pointer(m, address)) {
    store_host<uint32_t>(p, value);
    return;
  }
  m.write32(address, value);
}

// The fast paths: one table load decides; a null entry runs the full rules.
inline uint32_t read8_fast(Memory& m, uint32_t address) {
  if (const uint8_t* b = m.fast_read[address >> 26]; __builtin_expect(b != nullptr, 1)) return b[address & 0x00FFFFFFu];
  return read8_full(m, address);
}

inline uint32_t read16_fast(Memory& m, uint32_t address) {
  if (const uint8_t* b = m.fast_read[address >> 26]; __builtin_expect(b != nullptr, 1))
    return load_host<uint16_t>(b + (address & 0x00FFFFFFu));
  return read16_full(m, address);
}

inline uint32_t read32_fast(Memory& m, uint32_t address) {
  if (const uint8_t* b = m.fast_read[address >> 26]; __builtin_expect(b != nullptr, 1))
    return load_host<uint32_t>(b + (address & 0x00FFFFFFu));
  return read32_full(m, address);
}

// Two 32-bit reads; the word at the lower address is the high half.
inline uint64_t read64_fast(Memory& m, uint32_t address) {
  uint64_t high = read32_fast(m, address);
  uint64_t low = read32_fast(m, address + 4);
  return high << 32 | low;
}

inline void write8_fast(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* b = m.fast_write[address >> 26]; __builtin_expect(b != nullptr, 1)) {
    b[address & 0x00FFFFFFu] = uint8_t(value);
    return;
  }
  write8_full(m, address, value);
}

inline void write16_fast(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* b = m.fast_write[address >> 26]; __builtin_expect(b != nullptr, 1)) {
    store_host<uint16_t>(b + (address & 0x00FFFFFFu), uint16_t(value));
    return;
  }
  write16_full(m, address, value);
}

inline void write32_fast(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* b = m.fast_write[address >> 26]; __builtin_expect(b != nullptr, 1)) {
    store_host<uint32_t>(b + (address & 0x00FFFFFFu), value);
    return;
  }
  write32_full(m, address, value);
}

// Two 32-bit writes; the high half goes to the lower address.
inline void write64_fast(Memory& m, uint32_t address, uint64_t value) {
  write32_fast(m, address, uint32_t(value >> 32));
  write32_fast(m, address + 4, uint32_t(value));
}

}  // namespace kavri
