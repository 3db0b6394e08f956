/*
 * Answers a memory card's Maple commands from a 131,072-byte image in memory and saves that image
 * to a host file after each stored block write. Media information, reads and writes check the word
 * count, then the function word, and only then use the image. The path member ties the image to
 * its file: load sets it only after a complete read, save_as sets it outright. While it is empty
 * save fails, so a block write still changes the image but is answered with a file error.
 */
#include "media/maple/memory_card.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files/host_file.h"

namespace kavri::maple {

namespace {

// The function word is the one function_code() returns: storage 0x02000000, screen 0x04000000 and
// 0x08000000 combined. A command names a single function, so the handlers compare with one bit and
// not with this sum.
constexpr DeviceInfo kCardInfo{
    0x0E000000u,
    {0x403F7E7Eu, 0x00100500u, 0x00410F00u},
    "Memory Card",
    124,
    130,
    "Version 1.005,1999/04/15,315-6208-03,Lumenvale Mem Card System BIOS Produced by "};
static_assert(kCardInfo.version.size() == kVersionTextSize);

// The root block's fields from 0x40 on, as the media information reports them.
constexpr uint32_t kMediaInfoOffset = kCardRootOffset + 0x40;
constexpr uint32_t kMediaInfoSize = 24;

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The block number of a location word: high byte in bits 16-23, low byte in
// bits 24-31.
uint32_t location_block(uint32_t location) { return ((location >> 16) & 0xFFu) << 8 | (location >> 24); }
// The phase counts 128-byte quarters of a block. The word 0x05000200 gives block 5 and phase 2,
// which block_write turns into byte (5 * 4 + 2) * 128 = 2816.
uint32_t location_phase(uint32_t location) { return (location >> 8) & 0xFFu; }

}  // namespace

MemoryCard::MemoryCard() : image(new uint8_t[kCardSize]()) {}

void MemoryCard::format() {
  uint8_t* card = image.get();
  // Zeroing first leaves the directory empty and gives 0 to the root fields that are not set
  // below.
  std::memset(card, 0, kCardSize);
  uint8_t* root = card + kCardRootOffset;
  std::memset(root, 0x55, 16);  // formatted mark
  const uint8_t colour[] = {0x01, 0xFF, 0xFF, 0xFF, 0x64};
  std::memcpy(root + 0x10, colour, sizeof colour);
  // 1998-11-27 00:00:59 in BCD, then the weekday.
  const uint8_t date[] = {0x19, 0x98, 0x11, 0x27, 0x00, 0x00, 0x59, 0x04};
  std::memcpy(root + 0x30, date, sizeof date);
  put16(root + 0x40, 255);  // last block
  put16(root + 0x42, 0);    // partition
  put16(root + 0x44, kCardRootBlock);
  put16(root + 0x46, kCardFatBlock);
  put16(root + 0x48, 1);    // FAT size in blocks
  put16(root + 0x4A, 253);  // directory, first block
  put16(root + 0x4C, 13);   // directory size in blocks
  root[0x4E] = 5;           // icon
  put16(root + 0x50, 200);  // user blocks
  put16(root + 0x52, 31);
  root[0x56] = 0x80;
  uint8_t* fat = card + kCardFatOffset;
  for (uint32_t k = 0; k <= 240; ++k) put16(fat + 2 * k, 0xFFFC);  // free
  put16(fat + 2 * 241, 0xFFFA);                                    // end of the directory chain
  // Each directory entry links to the block below it, so the chain starts at 253 and runs down to
  // 241, the 13 blocks announced in the root. The FAT and root blocks are one-block chains of
  // their own.
  for (uint32_t k = 242; k <= 253; ++k) put16(fat + 2 * k, uint16_t(k - 1));
  put16(fat + 2 * 254, 0xFFFA);
  put16(fat + 2 * 255, 0xFFFA);
}

// Only the 16 mark bytes are tested, not the rest of the root block. The zeroed image of a new
// MemoryCard therefore counts as unformatted until format or load fills it.
bool MemoryCard::is_formatted() const {
  for (uint32_t i = 0; i < 16; ++i)
    if (image[kCardRootOffset + i] != 0x55) return false;
  return true;
}

uint8_t MemoryCard::handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                                   std::vector<uint8_t>& reply) {
  switch (command) {
    case kCmdDeviceInfo: return append_device_info(reply, kCardInfo, false);
    case kCmdExtendedInfo: return append_device_info(reply, kCardInfo, true);
    case kCmdGetMediaInfo: {
      if (count < 1) return kReplyFileError;
      if (payload[0] != kFunctionStorage) return kReplyFunctionUnsupported;
      ++media_info_reads;
      append_u32(reply, kFunctionStorage);
      if (is_formatted()) {
        reply.insert(reply.end(), image.get() + kMediaInfoOffset,
                     image.get() + kMediaInfoOffset + kMediaInfoSize);
      } else {
        // Without a root block to copy, the same 24 bytes are built here: seven halfwords, two
        // single bytes and four halfwords. They match what format writes, except that the icon and
        // the byte at 0x56 are 0.
        for (uint16_t v : {255, 0, 255, 254, 1, 253, 13}) append_u16(reply, v);
        append_u8(reply, 0);
        append_u8(reply, 0);
        for (uint16_t v : {200, 31, 0, 0}) append_u16(reply, v);
      }
      return kReplyDataTransfer;
    }
    case kCmdBlockRead: {
      if (count < 2) return kReplyFileError;
      if (payload[0] != kFunctionStorage) return kReplyFunctionUnsupported;
      const uint32_t block = location_block(payload[1]);
      // A location word can name blocks up to 65,535, so this check must come before the image is
      // indexed. The phase is ignored: a read returns the whole block.
      if (block >= kCardBlocks) return kReplyFileError;
      ++block_reads;
      append_u32(reply, kFunctionStorage);
      append_u32(reply, payload[1]);
      const uint8_t* data = image.get() + block * kCardBlockSize;
      reply.insert(reply.end(), data, data + kCardBlockSize);
      return kReplyDataTransfer;
    }
    case kCmdBlockWrite: return block_write(payload, count);
    case kCmdGetLastError:
    case kCmdSetCondition: return kReplyAcknowledge;
    default: return kReplyUnknownCommand;
  }
}

uint8_t MemoryCard::block_write(const uint32_t* payload, uint32_t count) {
  if (count < 2) return kReplyFileError;
  if (payload[0] == kFunctionScreen) {
    ++screen_writes;
    return kReplyAcknowledge;
  }
  if (payload[0] != kFunctionStorage) return kReplyFunctionUnsupported;
  // The sum is kept in 64 bits so that a large count cannot wrap past the size check. Only the end
  // of the card limits a write; its data may run on into the next block.
  const uint64_t offset = (uint64_t(location_block(payload[1])) * 4 + location_phase(payload[1])) * 128;
  const uint64_t bytes = uint64_t(count - 2) * 4;
  if (offset + bytes > kCardSize) return kReplyFileError;
  for (uint32_t i = 2; i < count; ++i) {
    uint8_t* p = image.get() + offset + 4 * (i - 2);
    const uint32_t w = payload[i];
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
  }
  // The image already holds the new data here and is not rolled back when the save fails, so the
  // count includes writes that were answered with an error.
  ++block_writes;
  if (save()) return kReplyAcknowledge;
  std::fprintf(stderr, "memory card: cannot save %s (%s); the file keeps the card as it was before\n",
               path.empty() ? "(no file)" : path.c_str(), last_error.c_str());
  return kReplyFileError;
}

CardLoad MemoryCard::load(const std::string& file) {
  // Forgetting the old path first means that no failed load leaves a file that a later block write
  // could replace.
  path.clear();
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    // Only a path that names nothing is a missing card; anything else (no
    // permission to look, an I/O error) must never lead to a fresh card
    // being written over whatever is there.
    if (errno != ENOENT) return CardLoad::unreadable;
    files::remove_stale_temporaries(file);
    return CardLoad::missing;
  }
  if (uint64_t(st.st_size) != kCardSize) return CardLoad::wrong_size;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return CardLoad::unreadable;
  const size_t got = std::fread(image.get(), 1, kCardSize, f);
  std::fclose(f);
  if (got != kCardSize) return CardLoad::unreadable;
  // The read goes straight into the image, so a short one may have changed part of it. Setting the
  // path only now keeps such a mixture from being saved.
  path = file;
  files::remove_stale_temporaries(file);
  return CardLoad::loaded;
}

bool MemoryCard::save_as(const std::string& file) {
  path = file;
  return save();
}

bool MemoryCard::save() {
  std::string why = path.empty() ? "no file to save to" : "";
  if (why.empty() && files::write_file(path, image.get(), kCardSize, why)) {
    last_error.clear();
    return true;
  }
  last_error = why;
  ++failed_saves;
  return false;
}

}  // namespace kavri::maple
