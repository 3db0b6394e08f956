// The memory card: its commands, the fresh card, and loading, creating and
// saving its image file, including saves that fail part way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/input_script.h"
#include "media/maple/memory_card.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kavri::maple {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using kavri::test::TempDir;
using kavri::test::with_file_size_limit;

// Drives a MemoryCard through handle_command and compares three things: the reply code, the image
// in memory and the file on disk. ask, location and write_payload build the requests, and
// read_file looks at the result independently of the card. A write changes the image first and
// then saves the whole card, so a failed save leaves new data in memory and the old file on disk.
// Saving needs a path, which save_as or a successful load provides. Tests that need a size limit
// or an ordinary user report their first failed step as a number.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The location word as the card receives it: block high byte in bits 16-23,
// low byte in bits 24-31, phase in bits 8-15.
uint32_t location(uint32_t block, uint32_t phase) {
  // Block 255 with phase 3 gives 0xFF000300, and block 256 gives 0x00010000. The phase is not
  // masked, so one above 255 would spill into the block bits.
  return (block >> 8 & 0xFFu) << 16 | (block & 0xFFu) << 24 | phase << 8;
}

// The copied reply is complete: for a block read, two words come before the block's data.
uint8_t ask(MemoryCard& card, uint8_t command, const std::vector<uint32_t>& payload, Bytes* data = nullptr) {
  Bytes reply;
  const uint8_t code = card.handle_command(command, payload.data(), uint32_t(payload.size()), reply);
  if (data) *data = reply;
  return code;
}

// In the first word each byte equals the seed, for seeds up to 255, and later words count up from
// it. Seed 1 with 32 words runs from 0x01010101 to 0x01010120.
std::vector<uint32_t> write_payload(uint32_t block, uint32_t phase, uint32_t words, uint32_t seed) {
  std::vector<uint32_t> p = {kFunctionStorage, location(block, phase)};
  for (uint32_t i = 0; i < words; ++i) p.push_back(seed * 0x01010101u + i);
  return p;
}

uint16_t u16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(MemoryCard, FreshCardThroughItsCommands) {
  MemoryCard card;
  card.format();
  EXPECT_TRUE(card.is_formatted());
  Bytes reply;
  ASSERT_EQ(ask(card, kCmdBlockRead, {kFunctionStorage, location(255, 0)}, &reply), kReplyDataTransfer);
  ASSERT_EQ(reply.size(), 8u + 512u);
  // The reply repeats the function word and the location, low byte first, before the 512 bytes of
  // data.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), Bytes({0, 0, 0, 2, 0, 0, 0, 0xFF}));
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 24), Bytes(16, 0x55));
  // The phase of 3 does not move the start of a read: the entries below are found from the first
  // byte of the block.
  ASSERT_EQ(ask(card, kCmdBlockRead, {kFunctionStorage, location(254, 3)}, &reply), kReplyDataTransfer);
  for (uint32_t k = 0; k < 256; ++k) {
    // Entries 0 to 240 are free. Blocks 253 down to 242 each point to the block below, and 241
    // ends that chain of 13. Blocks 254 and 255 are chains of one block.
    const uint16_t want = k <= 240 ? 0xFFFC : (k == 241 || k >= 254) ? 0xFFFA : uint16_t(k - 1);
    EXPECT_EQ(u16(reply, 8 + 2 * k), want) << "FAT entry " << k;
  }
  EXPECT_EQ(card.block_reads, 2u);
}

TEST(MemoryCard, MediaInformation) {
  MemoryCard card;
  Bytes blank;
  ASSERT_EQ(ask(card, kCmdGetMediaInfo, {kFunctionStorage}, &blank), kReplyDataTransfer);
  ASSERT_EQ(blank.size(), 28u);
  // 254, 253 and 13 match the fresh card's FAT: the table is in block 254, and a chain of 13
  // blocks starts at 253. Entries 7 and 8 are not used by the loops, as bytes 18 and 19 are
  // compared on their own.
  const uint16_t defaults[] = {255, 0, 255, 254, 1, 253, 13, 0, 0, 200, 31, 0, 0};
  // Seven values, the icon byte and its neighbour, then four more values.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(u16(blank, 4 + 2 * i), defaults[i]) << i;
  EXPECT_EQ(u16(blank, 18), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(u16(blank, 20 + 2 * i), defaults[9 + i]) << i;
  card.format();
  Bytes fresh;
  ask(card, kCmdGetMediaInfo, {kFunctionStorage}, &fresh);
  // Formatting may change just two bytes of the reply, so the rest is taken from the unformatted
  // card.
  Bytes expected = blank;
  expected[4 + 14] = 5;  // icon
  expected[26] = 0x80;   // the last value reads 128
  EXPECT_EQ(fresh, expected);
  EXPECT_EQ(card.media_info_reads, 2u);
  EXPECT_EQ(ask(card, kCmdGetMediaInfo, {}), kReplyFileError);
  EXPECT_EQ(ask(card, kCmdGetMediaInfo, {kFunctionScreen}), kReplyFunctionUnsupported);
  // Both refused requests leave the count as it was.
  EXPECT_EQ(card.media_info_reads, 2u);
}

TEST(MemoryCard, RequestCodes) {
  TempDir dir("maple-card");
  MemoryCard card;
  // Gives the card a path, without which the accepted write below could not be saved and would be
  // answered with an error.
  ASSERT_TRUE(card.save_as(dir / "card.bin"));
  struct Case {
    const char* what;
    uint8_t command;
    std::vector<uint32_t> payload;
    uint8_t code;
  };
  const Case cases[] = {
      {"reset is not served", kCmdReset, {}, kReplyUnknownCommand},
      {"shutdown is not served", kCmdShutdown, {}, kReplyUnknownCommand},
      {"no condition", kCmdGetCondition, {kFunctionStorage}, kReplyUnknownCommand},
      {"last error", kCmdGetLastError, {}, kReplyAcknowledge},
      {"set condition", kCmdSetCondition, {}, kReplyAcknowledge},
      {"read, short", kCmdBlockRead, {kFunctionStorage}, kReplyFileError},
      {"read, other function", kCmdBlockRead, {kFunctionScreen, 0}, kReplyFunctionUnsupported},
      {"read, block 256", kCmdBlockRead, {kFunctionStorage, location(256, 0)}, kReplyFileError},
      {"write, short", kCmdBlockWrite, {kFunctionStorage}, kReplyFileError},
      {"screen write, short", kCmdBlockWrite, {kFunctionScreen}, kReplyFileError},
      {"screen write", kCmdBlockWrite, {kFunctionScreen, 0, 1, 2}, kReplyAcknowledge},
      {"write, other function", kCmdBlockWrite, {kFunctionController, 0, 1}, kReplyFunctionUnsupported},
      {"write ending at the end", kCmdBlockWrite, write_payload(255, 3, 32, 1), kReplyAcknowledge},
      {"write past the end", kCmdBlockWrite, write_payload(255, 3, 33, 2), kReplyFileError},
  };
  // The cases share one card and run in order, so the refused write at the end has the accepted
  // one to damage.
  for (const Case& c : cases) EXPECT_EQ(ask(card, c.command, c.payload), c.code) << c.what;
  EXPECT_EQ(card.block_reads, 0u);
  EXPECT_EQ(card.screen_writes, 1u);
  EXPECT_EQ(card.block_writes, 1u);
  // The accepted write is there, the refused one changed nothing.
  EXPECT_EQ(card.image[kCardSize - 128], 0x01);
  // The last accepted word is 0x01010120. The refused write would have left bytes made from seed
  // 2.
  EXPECT_EQ(card.image[kCardSize - 4], 0x20);
  EXPECT_EQ(read_file(dir / "card.bin"), Bytes(card.image.get(), card.image.get() + kCardSize));
}

TEST(MemoryCard, PhasesWriteQuarterBlocksAndTheFileFollows) {
  TempDir dir("maple-card");
  MemoryCard card;
  ASSERT_TRUE(card.save_as(dir / "card.bin"));
  for (uint32_t phase = 0; phase < 4; ++phase)
    ASSERT_EQ(ask(card, kCmdBlockWrite, write_payload(7, phase, 32, phase + 1)), kReplyAcknowledge);
  // Phase 4 of block 9 is the start of block 10.
  ASSERT_EQ(ask(card, kCmdBlockWrite, write_payload(9, 4, 1, 0x77)), kReplyAcknowledge);
  Bytes block;
  ask(card, kCmdBlockRead, {kFunctionStorage, location(7, 0)}, &block);
  for (uint32_t phase = 0; phase < 4; ++phase) {
    // Looks at the sixth word of each quarter. For phase 1 that is 0x02020207, at reply offset 8 +
    // 128 + 20 = 156.
    const uint32_t w = (phase + 1) * 0x01010101u + 5;
    const size_t at = 8 + phase * 128 + 5 * 4;
    EXPECT_EQ(Bytes(block.begin() + at, block.begin() + at + 4),
              Bytes({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}));
  }
  // Four phases of 128 bytes make one block, so the phase is simply added to the block's offset
  // and may run into the next block.
  EXPECT_EQ(card.image[10 * 512], 0x77);
  EXPECT_EQ(card.block_writes, 5u);
  const Bytes file = read_file(dir / "card.bin");
  EXPECT_EQ(file, Bytes(card.image.get(), card.image.get() + kCardSize));
  EXPECT_EQ(dir.names(), std::vector<std::string>({"card.bin"})) << "no temporary file is left";
}

TEST(MemoryCard, LoadOutcomes) {
  TempDir dir("maple-card");
  MemoryCard card;
  EXPECT_EQ(card.load(dir / "none.bin"), CardLoad::missing);
  EXPECT_TRUE(card.path.empty());

  Bytes big(kCardSize + 1, 0xAB);
  write_file(dir / "big.bin", big);
  EXPECT_EQ(card.load(dir / "big.bin"), CardLoad::wrong_size);
  // A file of the wrong size may be something other than a card, so load must leave it as it was.
  EXPECT_EQ(read_file(dir / "big.bin"), big);

  // A path through a plain file names nothing that could be looked at, but
  // it is not simply absent: never a missing card.
  EXPECT_EQ(card.load(dir / "big.bin/card.bin"), CardLoad::unreadable);
  // A name of 5000 characters is beyond what the system accepts, so the lookup fails for a reason
  // other than absence.
  EXPECT_EQ(card.load(std::string(5000, 'x')), CardLoad::unreadable);

  Bytes data(kCardSize);
  // Neighbouring bytes differ in this pattern, so data loaded one byte out of place would not
  // match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  write_file(dir / "card.bin", data);
  EXPECT_EQ(card.load(dir / "card.bin"), CardLoad::loaded);
  EXPECT_EQ(card.path, dir / "card.bin");
  EXPECT_EQ(Bytes(card.image.get(), card.image.get() + kCardSize), data);
  EXPECT_EQ(card.load(dir / "none.bin"), CardLoad::missing);
  // With the path gone, a later save cannot overwrite the card loaded before.
  EXPECT_TRUE(card.path.empty()) << "a failed load forgets the earlier file";
}

// A save killed between making its temporary file and the rename leaves that
// file beside the card; the next load of the card clears it, and only it.
TEST(MemoryCard, LoadRemovesTheTemporaryFilesOfKilledSaves) {
  TempDir dir("maple-card");
  write_file(dir / "card.bin", Bytes(kCardSize, 1));
  // A save's temporary name is the card's name, ".saving-" and six letters or digits. These names
  // miss that by their length, by a dash or by the card's name, so they must stay.
  const std::vector<std::string> kept = {"card.bin", "card.bin.saving-", "card.bin.saving-abc12",
                                         "card.bin.saving-abc1234", "card.bin.saving-ab-123", "card.binx.saving-Ab1234",
                                         "other.bin.saving-Ab1234"};
  for (const std::string& name : kept)
    if (name != "card.bin") write_file(dir / name.c_str(), Bytes(10, 2));
  // The size plays no part in the choice: a half-written file and an empty one both go.
  write_file(dir / "card.bin.saving-Ab1234", Bytes(kCardSize / 2, 3));
  write_file(dir / "card.bin.saving-zZ9x0q", Bytes(0));
  fs::create_directory(dir / "card.bin.saving-DIR123");

  MemoryCard card;
  ASSERT_EQ(card.load(dir / "card.bin"), CardLoad::loaded);
  std::vector<std::string> expected = kept;
  expected.push_back("card.bin.saving-DIR123");  // not a file a save makes
  // The listing is compared in sorted order, so the name added at the end has to be put in its
  // place.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);

  // A card that is missing is made at the path; leftovers of its name go too.
  write_file(dir / "new.bin.saving-Qw3rty", Bytes(10, 2));
  // The clearing also happens when the load itself finds no card.
  ASSERT_EQ(card.load(dir / "new.bin"), CardLoad::missing);
  EXPECT_FALSE(fs::exists(dir / "new.bin.saving-Qw3rty"));
}

TEST(MemoryCard, SaveKeepsModeAndLinks) {
  TempDir dir("maple-card");
  MemoryCard card;
  ASSERT_TRUE(card.save_as(dir / "real.bin"));
  ::chmod((dir / "real.bin").c_str(), 0640);
  fs::create_symlink(dir / "real.bin", dir / "link.bin");
  // Loads through the link, so the save that follows has to find the file behind it. A rename onto
  // the link itself would replace the link with a plain file.
  ASSERT_EQ(card.load(dir / "link.bin"), CardLoad::loaded);
  ASSERT_EQ(ask(card, kCmdBlockWrite, write_payload(0, 0, 4, 9)), kReplyAcknowledge);
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(read_file(dir / "real.bin")[0], 9);
  struct stat st;
  ASSERT_EQ(::stat((dir / "real.bin").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. A newly made temporary file would
  // not have this mode by itself, so the save has to carry it over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(MemoryCard().save()) << "no path";
}

TEST(MemoryCard, InterruptedSaveLeavesThePreviousCard) {
  TempDir dir("maple-card");
  const std::string path = dir / "card.bin";
  {
    MemoryCard card;
    card.format();
    ASSERT_TRUE(card.save_as(path));
  }
  const Bytes before = read_file(path);
  // Half a card is the most that can be written to a file here, so the save fails part way. The
  // codes 10 to 13 name the first step that went wrong, and 0 means none did.
  const int status = with_file_size_limit(kCardSize / 2, [&] {
    MemoryCard card;
    if (card.load(path) != CardLoad::loaded) return 10;
    // The write is refused to the title, but the card in memory has the data.
    if (ask(card, kCmdBlockWrite, write_payload(3, 0, 32, 5)) != kReplyFileError) return 11;
    Bytes back;
    ask(card, kCmdBlockRead, {kFunctionStorage, location(3, 0)}, &back);
    // The data starts at byte 8 of the reply, and with seed 5 its first byte is 5.
    if (back[8] != 5) return 12;
    if (card.last_error.find("write") == std::string::npos) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(path), before) << "the card file is whole and unchanged";
  // The half-written temporary file is removed when the save fails, not left for the next load.
  EXPECT_EQ(dir.names(), std::vector<std::string>({"card.bin"}));

  // A card whose folder has gone cannot be saved, and says so.
  MemoryCard card;
  ASSERT_EQ(card.load(path), CardLoad::loaded);
  // The image is already in memory, so just the save is affected by the missing folder.
  fs::remove_all(dir.path);
  EXPECT_EQ(ask(card, kCmdBlockWrite, write_payload(3, 0, 32, 5)), kReplyFileError);
  EXPECT_FALSE(card.last_error.empty());
  EXPECT_EQ(card.failed_saves, 1u);
}

TEST(MemoryCard, ReadOnlyCardRefusesWritesButKeepsThemInMemory) {
  TempDir dir("maple-card");
  const std::string path = dir / "card.bin";
  {
    MemoryCard card;
    ASSERT_TRUE(card.save_as(path));
  }
  ::chmod(dir.path.c_str(), 0777);
  ::chmod(path.c_str(), 0444);
  // File permissions do not bind the superuser, so the card is used by an
  // ordinary user in a child process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, because a process that has given up the superuser's id may no
    // longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(20);
    MemoryCard card;
    if (card.load(path) != CardLoad::loaded) ::_exit(10);
    // The folder is open to writing, so making a temporary file and renaming it over the card
    // would succeed. The refusal therefore has to come from the card file's own read-only mode.
    if (ask(card, kCmdBlockWrite, write_payload(1, 0, 2, 3)) != kReplyFileError) ::_exit(11);
    Bytes back;
    ask(card, kCmdBlockRead, {kFunctionStorage, location(1, 0)}, &back);
    ::_exit(back[8] == 3 ? 0 : 12);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The card was saved without formatting, so its file is all zeros, and any byte of the refused
  // write would show.
  EXPECT_EQ(read_file(path), Bytes(kCardSize, 0));
  ::chmod(path.c_str(), 0644);
}

// The start-up of --memcard: every outcome with its message.
TEST(MemoryCardStartup, Outcomes) {
  TempDir dir("maple-card");
  write_file(dir / "big.bin", Bytes(100, 1));
  write_file(dir / "blank.bin", Bytes(kCardSize, 0));
  struct Case {
    std::string path;
    bool no_create;
    bool starts;
    std::string out;
    std::string err;
  };
  const std::string missing = dir / "new.bin";
  // The order matters: the second case creates new.bin, and the third finds it and reads it as
  // formatted, even though creation is switched off.
  const Case cases[] = {
      {dir / "kept.bin", true, false, "",
       "no memory card at " + dir / "kept.bin" + " (drop --no-create-memcard to make one)\n"},
      {missing, false, true, "memory card " + missing + ": created, formatted and empty\n", ""},
      {missing, true, true, "memory card " + missing + ": formatted\n", ""},
      {dir / "blank.bin", false, true, "memory card " + dir / "blank.bin" + ": present but not formatted\n", ""},
      {dir / "big.bin", false, false, "",
       dir / "big.bin" + " is not a memory card image: a card is exactly 131072 bytes.\nRefusing to touch it. "
                         "Point --memcard at a card, or at a path that does not exist yet and one will be made.\n"},
      {dir / "big.bin/x.bin", false, false, "", "cannot read the memory card image " + dir / "big.bin/x.bin" + "\n"},
      {dir / "gone/x.bin", false, false, "", "cannot create a memory card at " + dir / "gone/x.bin" + "\n"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::unique_ptr<MemoryCard> card;
    const auto status = open_memory_card(c.path, c.no_create, card, out, err);
    // Reads back what was written, using the stream's position as the length, and closes the
    // stream, so it can be called once for each.
    auto text = [](std::FILE* f) {
      std::string s(size_t(std::ftell(f)), '\0');
      std::rewind(f);
      s.resize(std::fread(s.data(), 1, s.size(), f));
      std::fclose(f);
      return s;
    };
    EXPECT_EQ(text(out), c.out) << c.path;
    EXPECT_EQ(text(err), c.err) << c.path;
    // A status is returned just when the program should not start, and its value is then 2.
    // Otherwise the card is handed over through the pointer.
    EXPECT_EQ(status.has_value(), !c.starts) << c.path;
    if (status) EXPECT_EQ(*status, 2);
    EXPECT_EQ(bool(card), c.starts);
  }
  // With creation switched off, a missing card must not leave a file behind.
  EXPECT_FALSE(fs::exists(dir / "kept.bin"));
  EXPECT_EQ(read_file(dir / "big.bin"), Bytes(100, 1));
  // An independent reading of the card that was created.
  const std::string check = std::string(KAVRI_MAPLE_TEST_DIR) + "/check_card.py";
  EXPECT_EQ(std::system(("python3 " + check + " " + missing).c_str()), 0);
  // And the checker does see a damaged one.
  Bytes damaged = read_file(missing);
  // Clears the low byte of FAT entry 100, which is free on the new card, so 0xFFFC becomes 0xFF00.
  damaged[254 * 512 + 2 * 100] = 0;
  write_file(dir / "damaged.bin", damaged);
  EXPECT_NE(std::system(("python3 " + check + " " + dir / "damaged.bin" + " >/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace kavri::maple
