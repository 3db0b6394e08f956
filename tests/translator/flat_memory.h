// A plain guest memory for the translator's tests: main RAM and the
// operand-cache RAM behind the fast paths, every virtual access served from
// the same bytes, and an optional log of every write that reaches it.
#pragma once

#include <cstdint>
#include <cstring>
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
  FlatMemory() : ram_(16u << 20, 0), oc_(8192, 0) {
    ram = ram_.data();
    oc_ram = oc_.data();
  }

  std::vector<WriteRecord> writes;
  bool log_writes = false;
  uint64_t slow_reads = 0;

  uint8_t* place(uint32_t address) {
    if (uint8_t* p = host_pointer(*this, address)) return p;
    return nullptr;
  }

  uint64_t read64(uint32_t a) override {
    return uint64_t(read32(a)) | uint64_t(read32(a + 4)) << 32;
  }
  void write64(uint32_t a, uint64_t v) override {
    write32(a, uint32_t(v));
    write32(a + 4, uint32_t(v >> 32));
  }
  void sq_write(uint32_t a, uint32_t v) override { record(a, v, 4); }
  void sq_flush(uint32_t a) override { record(a, 0, 32); }
  uint8_t read8(uint32_t a) override {
    ++slow_reads;
    uint8_t* p = place(a);
    return p ? *p : 0;
  }
  uint16_t read16(uint32_t a) override {
    ++slow_reads;
    uint8_t* p = place(a);
    return p ? load_host<uint16_t>(p) : 0;
  }
  uint32_t read32(uint32_t a) override {
    ++slow_reads;
    uint8_t* p = place(a);
    return p ? load_host<uint32_t>(p) : 0;
  }
  void write8(uint32_t a, uint8_t v) override {
    record(a, v, 1);
    if (uint8_t* p = place(a)) *p = v;
  }
  void write16(uint32_t a, uint16_t v) override {
    record(a, v, 2);
    if (uint8_t* p = place(a)) store_host<uint16_t>(p, v);
  }
  void write32(uint32_t a, uint32_t v) override {
    record(a, v, 4);
    if (uint8_t* p = place(a)) store_host<uint32_t>(p, v);
  }

 private:
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> oc_;
  void record(uint32_t a, uint32_t v, uint32_t size) {
    if (log_writes) writes.push_back({a, v, size});
  }
};

}  // namespace kavri::test
