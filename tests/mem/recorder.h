// A register window that records what reaches it, for the memory-map tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mem/mmio.h"

namespace kavri::mem::test {

struct Access {
  char kind;  // 'r', 'w' or 'b' (burst)
  uint32_t address;
  uint32_t value;  // the written value, or the first word of a burst
  uint32_t size;
  bool operator==(const Access&) const = default;
};

// Answers a read with a value derived from the address; keeps the order of
// everything that happens, with the hook marks a test adds to the same log.
class Recorder : public MmioHandler {
 public:
  explicit Recorder(std::vector<std::string>* events = nullptr, bool own_burst = false)
      : events_(events), own_burst_(own_burst) {}

  static uint32_t answer(uint32_t address) { return 0xA5000000u ^ address; }

  uint32_t read(uint32_t address, uint32_t size) override {
    log.push_back({'r', address, 0, size});
    if (events_) events_->push_back("read");
    return answer(address);
  }
  void write(uint32_t address, uint32_t value, uint32_t size) override {
    log.push_back({'w', address, value, size});
    if (events_) events_->push_back("write");
  }
  void write_burst(uint32_t address, const uint32_t* words) override {
    if (!own_burst_) return MmioHandler::write_burst(address, words);
    log.push_back({'b', address, words[0], 32});
    burst_words.assign(words, words + 8);
    if (events_) events_->push_back("burst");
  }

  std::vector<Access> log;
  std::vector<uint32_t> burst_words;

 private:
  std::vector<std::string>* events_;
  bool own_burst_;
};

}  // namespace kavri::mem::test
