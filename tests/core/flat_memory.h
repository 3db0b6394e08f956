// A small guest memory for runtime tests: main RAM and the operand-cache RAM
// as flat buffers, every other address a 64 KB scratch area, and counters of
// the virtual accesses that reach it.
#pragma once

#include <cstring>
#include <vector>

#include "core/mem/memory.h"

namespace kavri::test {

class FlatMemory : public Memory {
 public:
  FlatMemory() : main_(16 * 1024 * 1024 + 8), oc_(8 * 1024 + 8), other_(64 * 1024 + 8) {
    ram = main_.data();
    oc_ram = oc_.data();
  }

  uint64_t read64(uint32_t a) override { return uint64_t(read32(a)) | uint64_t(read32(a + 4)) << 32; }
  void write64(uint32_t a, uint64_t v) override {
    write32(a, uint32_t(v));
    write32(a + 4, uint32_t(v >> 32));
  }
  void sq_write(uint32_t, uint32_t) override {}
  void sq_flush(uint32_t) override {}
  uint8_t read8(uint32_t a) override { ++reads; return *at(a); }
  uint16_t read16(uint32_t a) override { ++reads; return load_host<uint16_t>(at(a)); }
  uint32_t read32(uint32_t a) override { ++reads; return load_host<uint32_t>(at(a)); }
  void write8(uint32_t a, uint8_t v) override { ++writes; *at(a) = v; }
  void write16(uint32_t a, uint16_t v) override { ++writes; store_host(at(a), v); }
  void write32(uint32_t a, uint32_t v) override { ++writes; store_host(at(a), v); }

  void load(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::memcpy(at(address), bytes.data(), bytes.size());
  }

  unsigned reads = 0;
  unsigned writes = 0;

 private:
  uint8_t* at(uint32_t a) {
    if (uint8_t* p = host_pointer(*this, a)) return p;
    return other_.data() + (a & 0xFFFF);
  }
  std::vector<uint8_t> main_, oc_, other_;
};

}  // namespace kavri::test
