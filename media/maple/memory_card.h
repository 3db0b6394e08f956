// The memory card: 256 blocks of 512 bytes, read and written block by block
// through the Maple bus and backed by an image file that holds the card byte
// for byte. The file is rewritten whole after every stored block write, and
// always by replacing it with a complete new copy (files::write_file), so an
// interrupted save leaves the previous card in place. A save killed part way
// can leave its temporary file (CARD.saving-XXXXXX) beside the card; loading
// the card removes those.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/maple/device.h"

namespace kavri::maple {

inline constexpr uint32_t kCardBlockSize = 512;
inline constexpr uint32_t kCardBlocks = 256;
inline constexpr uint32_t kCardSize = kCardBlockSize * kCardBlocks;  // 131,072
inline constexpr uint32_t kCardRootBlock = 255;
inline constexpr uint32_t kCardFatBlock = 254;
inline constexpr uint32_t kCardRootOffset = kCardRootBlock * kCardBlockSize;  // 0x1FE00
inline constexpr uint32_t kCardFatOffset = kCardFatBlock * kCardBlockSize;    // 0x1FC00

// What MemoryCard::load found.
enum class CardLoad : int {
  loaded = 0,
  missing = 1,     // nothing at the path
  wrong_size = 2,  // a file that is not 131,072 bytes (left alone)
  unreadable = 3,  // anything else that kept the file from being read
};

class MemoryCard : public Device {
 public:
  MemoryCard();

  uint32_t function_code() const override { return 0x0E000000; }
  uint8_t handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                         std::vector<uint8_t>& reply) override;

  // Writes a fresh, empty card into the image (memory only).
  void format();
  bool is_formatted() const;
  CardLoad load(const std::string& path);
  // Replaces the file at `path` with the whole image. False, with the reason
  // in last_error, when there is no path or any step failed; the file then
  // holds the card it held before.
  bool save();
  bool save_as(const std::string& path);

  uint64_t block_reads = 0;
  uint64_t block_writes = 0;
  uint64_t media_info_reads = 0;
  uint64_t screen_writes = 0;
  std::unique_ptr<uint8_t[]> image;  // kCardSize bytes
  std::string path;
  std::string last_error;  // why the last save failed
  uint64_t failed_saves = 0;  // saves that failed, for the end-of-run report

 private:
  uint8_t block_write(const uint32_t* payload, uint32_t count);
};

}  // namespace kavri::maple
