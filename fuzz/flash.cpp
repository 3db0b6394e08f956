// A flash image as --flash loads it, then the operations the BIOS's flash
// calls make on it: partition bounds, block lookups, writes and erases.
#include "media/flash.h"

#include <cstring>
#include <vector>

#include "fuzz/harness.h"

using namespace kavri::hle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the image: the factory image, an erased flash, or
  // the next 131,072 bytes of the input (erased where it ends). Then the
  // operations: per step an operation byte, a partition byte, an id and 60
  // bytes of block data.
  std::vector<uint8_t> flash(kFlashBytes, 0xFF);
  kavri::fuzz::Input in(data, size);
  switch (in.u8() % 3) {
    case 0: flash_format(flash.data(), 1, 1, 0, kFactoryText); break;
    case 1: break;
    default: in.take(flash.data(), kFlashBytes); break;
  }
  (void)flash_has_console_name(flash.data());
  for (uint32_t p = 0; p < 6; ++p) {
    uint32_t offset = 0, bytes = 0;
    if (!flash_partition_bounds(p, offset, bytes)) continue;
    for (uint16_t id : {uint16_t(0), uint16_t(5), uint16_t(0xFFFF)})
      (void)flash_find_block(flash.data(), offset, bytes, id);
  }
  for (int step = 0; step < 32 && in.left() > 0; ++step) {
    const uint8_t op = in.u8();
    const uint32_t partition = in.u8() % 7;
    const uint16_t id = in.u16();
    uint8_t block[kFlashBlockData] = {};
    in.take(block, sizeof block);
    uint32_t offset = 0, bytes = 0;
    switch (op % 4) {
      case 0: (void)flash_write_block(flash.data(), partition, id, block); break;
      case 1:
        if (flash_partition_bounds(partition, offset, bytes)) (void)flash_find_block(flash.data(), offset, bytes, id);
        break;
      case 2: flash_erase_partition(flash.data(), partition); break;
      default: flash_format(flash.data(), block[0], block[1], block[2], kFactoryText); break;
    }
  }
  return 0;
}
