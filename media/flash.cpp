/*
 * Keeps small records in a flash image that the caller owns. A partition in use has its header in
 * block 0, then data blocks, then the bitmap in its last blocks. flash_format writes the headers
 * that flash_write_block insists on, and flash_write_block asks flash_find_block whether to
 * replace a record or claim a free block.
 */
#include "media/flash.h"

#include <cstring>
#include <initializer_list>

namespace kavri::hle {

namespace {

struct Partition {
  uint32_t offset;
  uint32_t size;
};

// Indexed by partition number, not sorted by offset: partition 4 lies at 0 and partition 0 at
// 0x1A000. The five ranges cover the 128 KB without gap or overlap.
constexpr Partition kPartitions[5] = {
    {0x1A000, 0x2000}, {0x18000, 0x2000}, {0x1C000, 0x4000}, {0x10000, 0x8000}, {0x00000, 0x10000}};

constexpr char kMagic[] = "LUMENVALE_FLASH_";

// One 64-byte bitmap block holds 512 bits, so the count rounds up: 256 blocks need 1, 1024 blocks
// need 2.
uint32_t bitmap_blocks(uint32_t blocks) { return (blocks + 511) / 512; }

// Byte and bit mask of data block i (from 1) in a partition's bitmap.
uint8_t* bitmap_byte(uint8_t* partition, uint32_t first_bitmap_block, uint32_t i, uint8_t& mask) {
  const uint32_t j = (i - 1) / 512;
  const uint32_t within = (i - 1) % 512;
  // Bits run from the top down: block 1 is mask 0x80 of byte 0, block 10 is mask 0x40 of byte 1.
  mask = uint8_t(0x80u >> (within % 8));
  return partition + (first_bitmap_block + j) * kFlashBlockBytes + within / 8;
}

bool block_free(const uint8_t* partition, uint32_t first_bitmap_block, uint32_t i) {
  uint8_t mask;
  const uint8_t* byte = bitmap_byte(const_cast<uint8_t*>(partition), first_bitmap_block, i, mask);
  // A set bit means free, because erasing leaves 0xFF.
  return (*byte & mask) != 0;
}

}  // namespace

uint16_t flash_block_crc(const uint8_t* block) {
  uint32_t crc = 0xFFFF;
  for (uint32_t i = 0; i < 62; ++i) {
    crc ^= uint32_t(block[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return uint16_t(crc ^ 0xFFFF);
}

bool flash_partition_bounds(uint32_t partition, uint32_t& offset, uint32_t& size) {
  if (partition > 4) return false;
  offset = kPartitions[partition].offset;
  size = kPartitions[partition].size;
  return true;
}

void flash_erase_partition(uint8_t* flash, uint32_t partition) {
  uint32_t offset, size;
  if (!flash_partition_bounds(partition, offset, size)) return;
  std::memset(flash + offset, 0xFF, size);
}

uint32_t flash_find_block(const uint8_t* flash, uint32_t offset, uint32_t size, uint16_t id) {
  const uint32_t blocks = size / kFlashBlockBytes;
  const uint32_t n = blocks - bitmap_blocks(blocks);
  const uint8_t* part = flash + offset;
  uint32_t found = 0;
  // n is also the index of the first bitmap block, so data blocks end at n - 1. With 256 blocks n
  // is 255 and i runs from 1 to 254.
  for (uint32_t i = 1; i + 1 <= n; ++i) {
    if (block_free(part, n, i)) break;
    const uint8_t* block = part + i * kFlashBlockBytes;
    if (uint16_t(block[0] | block[1] << 8) == id) found = i;
  }
  return found;
}

bool flash_write_block(uint8_t* flash, uint32_t partition, uint16_t id, const uint8_t* data) {
  uint32_t offset, size;
  if (!flash_partition_bounds(partition, offset, size)) return false;
  uint8_t* part = flash + offset;
  if (std::memcmp(part, kMagic, 16) != 0 || part[16] != partition) return false;
  const uint32_t blocks = size / kFlashBlockBytes;
  const uint32_t n = blocks - bitmap_blocks(blocks);
  uint32_t i = flash_find_block(flash, offset, size, id);
  if (i == 0) {
    for (uint32_t k = 1; k + 1 <= n; ++k) {
      if (block_free(part, n, k)) {
        i = k;
        break;
      }
    }
    // Nothing has been changed up to here, so a full partition is left as it was.
    if (i == 0) return false;
    uint8_t mask;
    uint8_t* byte = bitmap_byte(part, n, i, mask);
    *byte = uint8_t(*byte & ~mask);
  }
  uint8_t* block = part + i * kFlashBlockBytes;
  block[0] = uint8_t(id);
  block[1] = uint8_t(id >> 8);
  std::memcpy(block + 2, data, kFlashBlockData);
  // The checksum covers the id and the data, so it must be computed after both are stored.
  const uint16_t crc = flash_block_crc(block);
  block[62] = uint8_t(crc);
  block[63] = uint8_t(crc >> 8);
  return true;
}

void flash_format(uint8_t* flash, uint8_t language, uint8_t region, uint8_t broadcast, const char* text16) {
  std::memset(flash, 0xFF, kFlashBytes);
  for (uint32_t at : {kFactoryRecord, kFactoryRecordCopy}) {
    std::memcpy(flash + at, text16, 16);
    flash[at + 2] = uint8_t('0' + region);
    flash[at + 3] = uint8_t('0' + language);
    flash[at + 4] = uint8_t('0' + broadcast);
  }
  for (uint32_t p : {2u, 3u, 4u}) {
    flash_erase_partition(flash, p);
    uint8_t* header = flash + kPartitions[p].offset;
    std::memcpy(header, kMagic, 16);
    header[16] = uint8_t(p);
    std::memset(header + 17, 0, kFlashBlockBytes - 17);
  }
  uint8_t settings[kFlashBlockData] = {};
  settings[5] = language;
  settings[6] = 0x00;
  settings[7] = 0x01;
  // Needs the header written above. The bitmap is still erased, so the record lands in block 1.
  flash_write_block(flash, 2, 5, settings);
}

bool flash_has_console_name(const uint8_t* flash) {
  return std::memcmp(flash + kConsoleNameOffset, kFactoryText + 5, kConsoleNameLength) == 0;
}

}  // namespace kavri::hle
