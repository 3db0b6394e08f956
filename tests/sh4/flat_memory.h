// A flat guest memory for the SH-4 tests: 16 MB of main RAM (area 3, every
// mirror) behind the fast paths, and virtual accessors that reach the same RAM
// and count what came through them. Other addresses read 0 and are counted.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mem/memory.h"

namespace kavri::sh4::test {

class FlatMemory : public Memory {
 public:
  FlatMemory() : storage_(16u << 20, 0) { ram = storage_.data(); }

  uint64_t read64(uint32_t a) override {
    ++virtual_reads;
    uint64_t v = 0;
    if (uint8_t* p = at(a, 8)) std::memcpy(&v, p, 8);
    return v;
  }
  void write64(uint32_t a, uint64_t v) override {
    ++virtual_writes;
    if (uint8_t* p = at(a, 8)) std::memcpy(p, &v, 8);
  }
  void sq_write(uint32_t a, uint32_t v) override { sq_writes.push_back(a); }
  void sq_flush(uint32_t a) override { sq_flushes.push_back(a); }
  uint8_t read8(uint32_t a) override { return uint8_t(read(a, 1)); }
  uint16_t read16(uint32_t a) override { return uint16_t(read(a, 2)); }
  uint32_t read32(uint32_t a) override { return uint32_t(read(a, 4)); }
  void write8(uint32_t a, uint8_t v) override { write(a, v, 1); }
  void write16(uint32_t a, uint16_t v) override { write(a, v, 2); }
  void write32(uint32_t a, uint32_t v) override { write(a, v, 4); }

  // Host view of guest RAM at a main-RAM address (any mirror).
  uint8_t* host(uint32_t a) { return storage_.data() + (a & 0x00FFFFFFu); }
  void put16(uint32_t a, uint16_t v) { std::memcpy(host(a), &v, 2); }
  void put32(uint32_t a, uint32_t v) { std::memcpy(host(a), &v, 4); }
  uint16_t get16(uint32_t a) { uint16_t v; std::memcpy(&v, host(a), 2); return v; }
  uint32_t get32(uint32_t a) { uint32_t v; std::memcpy(&v, host(a), 4); return v; }
  // Writes consecutive instruction words from `a`.
  void code(uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) { put16(a, w); a += 2; }
  }

  uint64_t virtual_reads = 0;
  uint64_t virtual_writes = 0;
  uint64_t unmapped = 0;
  std::vector<uint32_t> sq_flushes;
  std::vector<uint32_t> sq_writes;

 private:
  uint8_t* at(uint32_t a, unsigned size) {
    if ((a & 0x1C000000u) == 0x0C000000u && a < 0xE0000000u) return host(a);
    ++unmapped;
    return nullptr;
  }
  uint32_t read(uint32_t a, unsigned size) {
    ++virtual_reads;
    uint32_t v = 0;
    if (uint8_t* p = at(a, size)) std::memcpy(&v, p, size);
    return v;
  }
  void write(uint32_t a, uint32_t v, unsigned size) {
    ++virtual_writes;
    if (uint8_t* p = at(a, size)) std::memcpy(p, &v, size);
  }

  std::vector<uint8_t> storage_;
};

}  // namespace kavri::sh4::test
