/*
 * Counts repeated accesses in a hash map and prints them in a repeatable order. record() files an
 * access under its packed key; format() prints what sorted() returns, then the number of refused
 * accesses if it is not zero.
 */
#include "core/mem/access_log.h"

#include <algorithm>
#include <cstdio>

namespace kavri::mem {

void AccessLog::record(uint32_t address, uint32_t size, bool write) {
  ++total;
  uint64_t k = key(address, size, write);
  auto it = entries.find(k);
  if (it != entries.end()) {
    ++it->second.count;
  } else if (entries.size() < kMaxEntries) {
    entries.emplace(k, Entry{address, size, write, 1});
  } else {
    // A full log still counts accesses whose key it already holds; only new keys end here.
    ++dropped;
  }
}

std::vector<AccessLog::Entry> AccessLog::sorted() const {
  std::vector<Entry> out;
  out.reserve(entries.size());
  for (const auto& kv : entries) out.push_back(kv.second);
  // By address, reads before writes; size last only to make the order repeatable.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.write != b.write) return !a.write;
    return a.size < b.size;
  });
  return out;
}

std::string AccessLog::format() const {
  std::string text;
  // Even with a 20-digit count, both line formats fit in 96 bytes.
  char line[96];
  for (const Entry& e : sorted()) {
    std::snprintf(line, sizeof line, "0x%08x %s%u x%llu\n", e.address, e.write ? "w" : "r", e.size,
                  static_cast<unsigned long long>(e.count));
    text += line;
  }
  if (dropped != 0) {
    std::snprintf(line, sizeof line, "(%llu more unique faults not recorded)\n",
                  static_cast<unsigned long long>(dropped));
    text += line;
  }
  return text;
}

}  // namespace kavri::mem
