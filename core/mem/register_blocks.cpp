#include "core/mem/register_blocks.h"

namespace kavri::mem {

RegisterFile::RegisterFile(uint32_t base_address, uint32_t count) : base(base_address), regs(count, 0) {}

uint32_t RegisterFile::read(uint32_t address, uint32_t size) {
  uint32_t index = (address - base) >> 2;  // below the base wraps to a huge index
  if (index >= regs.size()) return 0;
  uint32_t word = regs[index];
  if (size == 4) return word;
  // A narrow read sees its own byte lane, as a narrow write stores it.
  uint32_t mask = size == 1 ? 0xFFu : 0xFFFFu;
  return (word >> ((address & 3u) * 8)) & mask;
}

void RegisterFile::write(uint32_t address, uint32_t value, uint32_t size) {
  uint32_t index = (address - base) >> 2;
  if (index >= regs.size()) return;
  if (size == 4) {
    regs[index] = value;
    return;
  }
  uint32_t mask = size == 1 ? 0xFFu : 0xFFFFu;
  uint32_t shift = (address & 3u) * 8;
  uint32_t& word = regs[index];
  word = ((value & mask) << shift) | (word & ~(mask << shift));
}

uint32_t NullRegion::read(uint32_t, uint32_t) { return 0; }
void NullRegion::write(uint32_t, uint32_t, uint32_t) {}

uint32_t SerialCapture::read(uint32_t address, uint32_t) {
  // SCFSR2: transmission ended and transmit FIFO empty.
  return (address & 0xFFu) == 0x10u ? 0x60u : 0u;
}

void SerialCapture::write(uint32_t address, uint32_t value, uint32_t) {
  if ((address & 0xFFu) == 0x0Cu) text.push_back(char(value & 0xFFu));  // SCFTDR2
}

}  // namespace kavri::mem
