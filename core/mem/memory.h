// The guest address space as translated code, the interpreter and devices see it.
//
// The public fields are read directly by the inline fast paths below and by
// generated code; their order and widths, and the order of the virtual
// operations, are a fixed contract with the generated title code.
#pragma once

#include <cstdint>
#include <cstring>

namespace kavri {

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

  uint8_t* ram = nullptr;       // 16 MB main RAM, or null
  uint8_t* oc_ram = nullptr;    // 8 KB operand-cache RAM, or null
  uint32_t write_watch_lo = 1;  // [lo, hi) of 29-bit physical addresses; lo=1 hi=0 is empty
  uint32_t write_watch_hi = 0;
  uint32_t read_watch_lo = 1;
  uint32_t read_watch_hi = 0;
  uint8_t hash_writes = 0;     // every write takes the virtual path
  uint8_t journal_writes = 0;  // every write takes the virtual path
};

inline constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

inline bool in_range(uint32_t p, uint32_t lo, uint32_t hi) { return lo <= p && p < hi; }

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

// The fast paths make the tests of host_pointer in its order, laid out so
// that an access to main RAM runs straight through: the watch range (and,
// for writes, the two flags first), addresses from 0xE0000000 up, area 3,
// then the operand-cache window.
inline const uint8_t* read_pointer(Memory& m, uint32_t address) {
  if (__builtin_expect(in_range(address & kPhysMask, m.read_watch_lo, m.read_watch_hi), 0)) return nullptr;
  if (__builtin_expect(address < 0xE0000000u && (address & 0x1C000000u) == 0x0C000000u, 1))
    return __builtin_expect(m.ram != nullptr, 1) ? m.ram + (address & 0x00FFFFFFu) : nullptr;
  return host_pointer(m, address);
}

inline uint8_t* write_pointer(Memory& m, uint32_t address) {
  if (__builtin_expect((m.journal_writes | m.hash_writes) != 0, 0)) return nullptr;
  if (__builtin_expect(in_range(address & kPhysMask, m.write_watch_lo, m.write_watch_hi), 0)) return nullptr;
  if (__builtin_expect(address < 0xE0000000u && (address & 0x1C000000u) == 0x0C000000u, 1))
    return __builtin_expect(m.ram != nullptr, 1) ? m.ram + (address & 0x00FFFFFFu) : nullptr;
  return host_pointer(m, address);
}

inline uint32_t read8_fast(Memory& m, uint32_t address) {
  if (const uint8_t* p = read_pointer(m, address); __builtin_expect(p != nullptr, 1)) return *p;
  return m.read8(address);
}

inline uint32_t read16_fast(Memory& m, uint32_t address) {
  if (const uint8_t* p = read_pointer(m, address); __builtin_expect(p != nullptr, 1)) return load_host<uint16_t>(p);
  return m.read16(address);
}

inline uint32_t read32_fast(Memory& m, uint32_t address) {
  if (const uint8_t* p = read_pointer(m, address); __builtin_expect(p != nullptr, 1)) return load_host<uint32_t>(p);
  return m.read32(address);
}

// Two 32-bit reads; the word at the lower address is the high half.
inline uint64_t read64_fast(Memory& m, uint32_t address) {
  uint64_t high = read32_fast(m, address);
  uint64_t low = read32_fast(m, address + 4);
  return high << 32 | low;
}

inline void write8_fast(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* p = write_pointer(m, address); __builtin_expect(p != nullptr, 1)) {
    *p = uint8_t(value);
    return;
  }
  m.write8(address, uint8_t(value));
}

inline void write16_fast(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* p = write_pointer(m, address); __builtin_expect(p != nullptr, 1)) {
    store_host<uint16_t>(p, uint16_t(value));
    return;
  }
  m.write16(address, uint16_t(value));
}

inline void write32_fast(Memory& m, uint32_t address, uint32_t value) {
  if (uint8_t* p = write_pointer(m, address); __builtin_expect(p != nullptr, 1)) {
    store_host<uint32_t>(p, value);
    return;
  }
  m.write32(address, value);
}

// Two 32-bit writes; the high half goes to the lower address.
inline void write64_fast(Memory& m, uint32_t address, uint64_t value) {
  write32_fast(m, address, uint32_t(value >> 32));
  write32_fast(m, address + 4, uint32_t(value));
}

}  // namespace kavri
