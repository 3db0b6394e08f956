// The console's 128 KB flash: five partitions of 64-byte blocks, each used
// data block carrying its id and a checksum, and an allocation bitmap per
// partition. Every operation works on the 131072-byte flash array in place.
#pragma once

#include <cstdint>

namespace kavri::hle {

inline constexpr uint32_t kFlashBytes = 131072;
inline constexpr uint32_t kFlashBlockBytes = 64;
inline constexpr uint32_t kFlashBlockData = 60;

// The 16-byte factory record text; bytes 2-4 become the region, language and
// broadcast digits. Bytes 5-15 are what marks a flash as valid.
inline constexpr char kFactoryText[] = "00000Lumenvale  ";
inline constexpr uint32_t kFactoryRecord = 0x1A000;
inline constexpr uint32_t kFactoryRecordCopy = 0x1A0A0;
inline constexpr uint32_t kConsoleNameOffset = 0x1A005;
inline constexpr uint32_t kConsoleNameLength = 11;

// CRC-16/GENIBUS of a block's first 62 bytes.
uint16_t flash_block_crc(const uint8_t* block);

// Offset and size of partition 0-4; false (outputs untouched) for any other.
bool flash_partition_bounds(uint32_t partition, uint32_t& offset, uint32_t& size);

// Fills partition 0-4 with 0xFF; other numbers do nothing.
void flash_erase_partition(uint8_t* flash, uint32_t partition);

// Index of the latest block with this id in the partition, 0 for none. The
// scan stops at the first free data block; checksums are not verified.
uint32_t flash_find_block(const uint8_t* flash, uint32_t offset, uint32_t size, uint16_t id);

// Writes a block of this id (in place of an existing one, else in the first
// free block). False without a change for a bad partition, a missing or
// foreign header, or a full partition.
bool flash_write_block(uint8_t* flash, uint32_t partition, uint16_t id, const uint8_t* data);

// The factory image: everything erased, the factory record twice, headers on
// partitions 2-4 and the settings block (id 5) in partition 2.
void flash_format(uint8_t* flash, uint8_t language, uint8_t region, uint8_t broadcast, const char* text16);

// True when the flash holds the console name of the factory record.
bool flash_has_console_name(const uint8_t* flash);

}  // namespace kavri::hle
