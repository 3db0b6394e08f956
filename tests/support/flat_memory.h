// A plain guest memory for the tests of the runtime, the interpreter and the
// translator: 16 MB of main RAM (area 3, every mirror) and the 8 KB operand-
// cache RAM behind the fast paths, and virtual operations that reach the same
// bytes and count what came through them. Any other address reads 0 and keeps
// nothing; such accesses are counted as unmapped. Store-queue words and
// flushes are listed, and every write that reaches a virtual operation can be
// logged.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/mem/memory.h"

namespace kavri::test {

struct WriteRecord {
  uint32_t address;
  uint32_t value;
  uint32_t size;  // 1, 2, 4; 32 for a store-queue flush
  bool operator==(const WriteRecord&) const = default;
};

class FlatMemory : public Memory {
 public:
  // A few bytes past each buffer, so that an access straddling its end stays
  // in host memory the buffer owns.
  static constexpr size_t kPadding = 8;

  FlatMemory() : ram_((16u << 20) + kPadding, 0), oc_(8192 + kPadding, 0) {
    set_ram(ram_.data());
    oc_ram = oc_.data();
  }

  uint64_t virtual_reads = 0;
  uint64_t virtual_writes = 0;
  uint64_t unmapped = 0;
  std::vector<uint32_t> sq_writes;
  std::vector<uint32_t> sq_flushes;
  // With log_writes set, every write that reaches a virtual operation.
  bool log_writes = false;
  std::vector<WriteRecord> writes;

  // Host view of main RAM at an address of any of its mirrors.
  uint8_t* host(uint32_t a) { return ram_.data() + (a & 0x00FFFFFFu); }
  void put16(uint32_t a, uint16_t v) { std::memcpy(host(a), &v, 2); }
  void put32(uint32_t a, uint32_t v) { std::memcpy(host(a), &v, 4); }
  uint16_t get16(uint32_t a) { return load_host<uint16_t>(host(a)); }
  uint32_t get32(uint32_t a) { return load_host<uint32_t>(host(a)); }
  // Consecutive instruction words from `a`.
  void code(uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      put16(a, w);
      a += 2;
    }
  }
  // Bytes copied into main RAM from `a`.
  void load(uint32_t a, const std::vector<uint8_t>& bytes) { std::memcpy(host(a), bytes.data(), bytes.size()); }

  uint64_t read64(uint32_t a) override {
    ++virtual_reads;
    uint64_t v = 0;
    if (uint8_t* p = place(a)) std::memcpy(&v, p, 8);
    return v;
  }
  void write64(uint32_t a, uint64_t v) override {
    ++virtual_writes;
    record(a, uint32_t(v), 4);
    record(a + 4, uint32_t(v >> 32), 4);
    if (uint8_t* p = place(a)) std::memcpy(p, &v, 8);
  }
  void sq_write(uint32_t a, uint32_t v) override {
    sq_writes.push_back(a);
    record(a, v, 4);
  }
  void sq_flush(uint32_t a) override {
    sq_flushes.push_back(a);
    record(a, 0, 32);
  }
  uint8_t read8(uint32_t a) override { return uint8_t(read(a, 1)); }
  uint16_t read16(uint32_t a) override { return uint16_t(read(a, 2)); }
  uint32_t read32(uint32_t a) override { return read(a, 4); }
  void write8(uint32_t a, uint8_t v) override { write(a, v, 1); }
  void write16(uint32_t a, uint16_t v) override { write(a, v, 2); }
  void write32(uint32_t a, uint32_t v) override { write(a, v, 4); }

 private:
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> oc_;

  uint8_t* place(uint32_t a) {
    if (uint8_t* p = host_pointer(*this, a)) return p;
    ++unmapped;
    return nullptr;
  }
  uint32_t read(uint32_t a, unsigned size) {
    ++virtual_reads;
    uint32_t v = 0;
    if (uint8_t* p = place(a)) std::memcpy(&v, p, size);
    return v;
  }
  void write(uint32_t a, uint32_t v, unsigned size) {
    ++virtual_writes;
    record(a, v, size);
    if (uint8_t* p = place(a)) std::memcpy(p, &v, size);
  }
  void record(uint32_t a, uint32_t v, uint32_t size) {
    if (log_writes) writes.push_back({a, v, size});
  }
};

}  // namespace kavri::test
