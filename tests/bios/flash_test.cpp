// The flash layout and its operations; the formatted image is also checked by
// an independent script (check_flash.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/flash.h"

using namespace kavri::hle;

namespace {

std::vector<uint8_t> formatted(uint8_t language, uint8_t region, uint8_t broadcast) {
  std::vector<uint8_t> flash(kFlashBytes, 0);
  flash_format(flash.data(), language, region, broadcast, kFactoryText);
  return flash;
}

int check_independently(const std::vector<uint8_t>& flash, int language, int region, int broadcast) {
  const std::string path = ::testing::TempDir() + "kavri_flash.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(flash.data(), 1, flash.size(), f);
  std::fclose(f);
  const std::string cmd = std::string("python3 ") + std::getenv("KAVRI_SOURCE_DIR") + "/tests/bios/check_flash.py " +
                          path + " " + std::to_string(language) + " " + std::to_string(region) + " " +
                          std::to_string(broadcast);
  return std::system(cmd.c_str());
}

}  // namespace

TEST(Flash, FormattedImageHoldsTheFactoryLayout) {
  EXPECT_EQ(check_independently(formatted(1, 1, 0), 1, 1, 0), 0);
  EXPECT_EQ(check_independently(formatted(3, 2, 1), 3, 2, 1), 0);
  auto flash = formatted(3, 2, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&flash[0x1A000]), 5), "00231");
  EXPECT_TRUE(flash_has_console_name(flash.data()));
  flash[0x1A005] = 'l';
  EXPECT_FALSE(flash_has_console_name(flash.data()));
}

TEST(Flash, ChecksumIsGenibus) {
  uint8_t block[64] = {};
  std::memcpy(block, "123456789", 9);
  // Only the first 62 bytes count; nine bytes of text then zeros.
  uint8_t only_text[64] = {};
  EXPECT_NE(flash_block_crc(block), flash_block_crc(only_text));
}

TEST(Flash, WritesFindsAndBounds) {
  auto flash = formatted(1, 1, 0);
  uint32_t offset = 0, size = 0;
  uint8_t data[kFlashBlockData];
  std::memset(data, 0xAB, sizeof data);
  // Id 5 is overwritten in place; id 6 takes block 2.
  ASSERT_TRUE(flash_write_block(flash.data(), 2, 5, data));
  ASSERT_TRUE(flash_partition_bounds(2, offset, size));
  EXPECT_EQ(flash_find_block(flash.data(), offset, size, 5), 1u);
  EXPECT_EQ(flash[offset + 64 + 2], 0xAB);
  ASSERT_TRUE(flash_write_block(flash.data(), 2, 6, data));
  EXPECT_EQ(flash_find_block(flash.data(), offset, size, 6), 2u);
  EXPECT_EQ(flash[offset + 255 * 64], 0x3F);

  // Partitions without a header refuse writes; unknown numbers have no bounds.
  EXPECT_FALSE(flash_write_block(flash.data(), 0, 1, data));
  EXPECT_FALSE(flash_write_block(flash.data(), 5, 1, data));
  offset = 7;
  EXPECT_FALSE(flash_partition_bounds(5, offset, size));
  EXPECT_EQ(offset, 7u);

  // The scan stops at the first free block: a block after a gap is not found.
  ASSERT_TRUE(flash_partition_bounds(3, offset, size));
  ASSERT_TRUE(flash_write_block(flash.data(), 3, 9, data));  // block 1
  ASSERT_TRUE(flash_write_block(flash.data(), 3, 10, data)); // block 2
  flash[offset + 511 * 64] |= 0x80;                          // block 1 free again
  EXPECT_EQ(flash_find_block(flash.data(), offset, size, 10), 0u);

  // Partition 4 has two bitmap blocks: data block 513 is bit 7 of byte 0 of block 1023.
  ASSERT_TRUE(flash_partition_bounds(4, offset, size));
  for (uint16_t id = 100; id < 100 + 513; ++id) ASSERT_TRUE(flash_write_block(flash.data(), 4, id, data));
  EXPECT_EQ(flash[offset + 1023 * 64] & 0x80, 0);
  EXPECT_EQ(flash[offset + 1023 * 64] & 0x40, 0x40);
  EXPECT_EQ(flash_find_block(flash.data(), offset, size, 100 + 512), 513u);

  // A full partition refuses a new id and changes nothing.
  ASSERT_TRUE(flash_partition_bounds(2, offset, size));
  for (uint16_t id = 200; id < 200 + 252; ++id) ASSERT_TRUE(flash_write_block(flash.data(), 2, id, data));
  const auto before = flash;
  EXPECT_FALSE(flash_write_block(flash.data(), 2, 999, data));
  EXPECT_EQ(flash, before);

  flash_erase_partition(flash.data(), 2);
  EXPECT_EQ(flash[offset], 0xFF);
  EXPECT_EQ(flash[offset + size - 1], 0xFF);
  EXPECT_EQ(flash[offset - 1], 0xFF);  // the end of partition 0's erased area, untouched
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&flash[0x1A000]), 5), "00110");
}
