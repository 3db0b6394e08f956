// A bounded count of distinct accesses, by address, size and direction. The
// memory map records its unmapped accesses in one; the machine keeps another
// for untranslated call targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavri::mem {

class AccessLog {
 public:
  struct Entry {
    uint32_t address;
    uint32_t size;
    bool write;
    uint64_t count;
  };

  static constexpr size_t kMaxEntries = 4096;

  // The key of one distinct access, built in 64 bits so that no address bit is
  // lost to the size and direction fields.
  static uint64_t key(uint32_t address, uint32_t size, bool write) {
    return (uint64_t(address) << 8) | (uint64_t(size) << 1) | (write ? 1u : 0u);
  }

  void record(uint32_t address, uint32_t size, bool write);
  // All entries by address, reads before writes at one address.
  std::vector<Entry> sorted() const;
  // One line "0x%08x %s%u x%llu\n" per sorted entry, then the count of refused
  // new keys when there were any.
  std::string format() const;

  std::unordered_map<uint64_t, Entry> entries;
  uint64_t total = 0;    // every recorded access
  uint64_t dropped = 0;  // accesses of new keys refused because the log was full
};

}  // namespace kavri::mem
