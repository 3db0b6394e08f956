// The write-hash and write-log files over the real memory map: formats, the
// window, the segment mask, and the log folded back into the hash by an
// independent script.
#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/system.h"
#include "driver/write_log.h"
#include "tests/report/test_files.h"

namespace kavri {
namespace {

using report_test::read_file;
using report_test::run_command;
using report_test::ScratchDir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A mix of stores: every size, mirrors of RAM, video RAM through both paths,
// a 64-bit store (hashed as two words) and a register-window store (not
// hashed at all).
void store_mix(System& m) {
  mem::LvMemory& mem = m.memory;
  m.ctx.pc = 0x8C010010;
  m.ctx.pr = 0x8C010100;
  mem.write32(0x8C001234, 0x8C001234);
  mem.write16(0xAC002000, 0x8C00);
  mem.write8(0x0C002003, 0x7F);
  m.ctx.pc = 0x8C010020;
  mem.write64(0x8C003000, 0x1122334455667788ull);
  mem.write32(0xA5000010, 0xDEADBEEF);   // video RAM, 32-bit path
  mem.write16(0xA4000020, 0x1234);       // video RAM, 64-bit path
  mem.write32(0x005F6910, 0x1);          // a register window: neither hashed nor logged
  for (uint32_t i = 0; i < 20; ++i) {
    m.ctx.pr = 0x8C020000 + i;
    mem.write32(0x8C100000 + 4 * i, i * 0x01010101u);
  }
}

TEST(WriteLog, WindowOfStores) {
  struct Case {
    uint64_t first, count, end;
  };
  const Case cases[] = {
      {0, 0, 1000000},                   // no --write-log-range
      {1000, 0, 1001000},                // "1000": a million from 1000
      {1000, 5, 1005},                   // "1000:5"
      {~uint64_t(0) - 3, 10, ~uint64_t(0)},  // an end past 64 bits stays at the last index
  };
  for (const Case& c : cases) {
    WriteLogWindow w = write_log_window(c.first, c.count);
    EXPECT_EQ(w.first, c.first);
    EXPECT_EQ(w.end, c.end) << c.first << ":" << c.count;
  }
}

TEST(WriteLog, LineFormats) {
  EXPECT_EQ(write_hash_line(3, 12711, 0xABCDEFull, 42), "3 12711 0000000000abcdef 42\n");
  EXPECT_EQ(write_log_line(7, 0x8C001234, 2, 0x8C00, 0x8C010010, 0x8C010100),
            "7 8c001234 2 0000000000008c00 pc 8c010010 pr 8c010100\n");
}

// The log of a whole run, folded with the published formula by a script of
// its own, reproduces the last line of the hash file.
TEST(WriteLog, FoldedLogReproducesLastHashLine) {
  ScratchDir dir;
  System m;
  std::string error;
  WriteHashFile hash;
  WriteLogFile log;
  ASSERT_TRUE(hash.open(dir.file("hash.txt"), m.memory, false, error)) << error;
  ASSERT_TRUE(log.open(dir.file("log.txt"), m.memory, m.ctx, false, 0, 0, error)) << error;
  store_mix(m);
  hash.frame_line(0, 100, m.memory);
  store_mix(m);
  m.ctx.cycles = 5000;
  EXPECT_EQ(hash.finish(1, m.ctx.cycles, m.memory),
            "wrote " + dir.file("hash.txt") + ": " + std::to_string(m.memory.write_count) +
                " writes hashed\n");
  EXPECT_EQ(log.finish(), "wrote " + dir.file("log.txt") + "\n");

  std::vector<std::string> hash_lines = lines_of(read_file(dir.file("hash.txt")));
  ASSERT_EQ(hash_lines.size(), 3u);
  EXPECT_EQ(hash_lines[0], "# frame cycles hash writes");
  // Per run: 3 narrow stores, a 64-bit store as two, two video-RAM stores, 20 words.
  EXPECT_EQ(m.memory.write_count, 2u * 27u);

  int status = 0;
  std::string folded = run_command(
      "python3 " + report_test::source_dir() + "/tests/report/fold_write_log.py " +
          dir.file("log.txt"),
      status);
  ASSERT_EQ(status, 0) << folded;
  unsigned long long frame = 0, cycles = 0, writes = 0;
  char hex[17] = {};
  ASSERT_EQ(std::sscanf(hash_lines[2].c_str(), "%llu %llu %16s %llu", &frame, &cycles, hex, &writes), 4);
  EXPECT_EQ(frame, 1u);
  EXPECT_EQ(cycles, 5000u);
  EXPECT_EQ(folded, std::string(hex) + " " + std::to_string(writes) + "\n");

  // The log's lines carry the address as given and the PC and PR of the moment.
  std::vector<std::string> log_lines = lines_of(read_file(dir.file("log.txt")));
  ASSERT_EQ(log_lines.size(), 54u);
  EXPECT_EQ(log_lines[0], "0 8c001234 4 000000008c001234 pc 8c010010 pr 8c010100");
  EXPECT_EQ(log_lines[1], "1 ac002000 2 0000000000008c00 pc 8c010010 pr 8c010100");
  EXPECT_EQ(log_lines[3], "3 8c003000 4 0000000055667788 pc 8c010020 pr 8c010100");
  EXPECT_EQ(log_lines[4], "4 8c003004 4 0000000011223344 pc 8c010020 pr 8c010100");
}

// The window selects store indices; a run with only the log numbers its
// stores as a run with both files, and two runs give identical files.
TEST(WriteLog, WindowAndLogAloneKeepTheNumbering) {
  ScratchDir dir;
  std::string both_log, alone_log;
  uint64_t hash_both = 0;
  for (int run = 0; run < 2; ++run) {
    System m;
    std::string error;
    WriteHashFile hash;
    WriteLogFile log;
    std::string path = dir.file(run == 0 ? "both.txt" : "alone.txt");
    if (run == 0) ASSERT_TRUE(hash.open(dir.file("h.txt"), m.memory, false, error));
    ASSERT_TRUE(log.open(path, m.memory, m.ctx, false, 5, 3, error)) << error;
    store_mix(m);
    hash.finish(0, 0, m.memory);
    log.finish();
    (run == 0 ? both_log : alone_log) = read_file(path);
    if (run == 0) hash_both = m.memory.write_hash;
    else EXPECT_EQ(m.memory.write_hash, hash_both);
  }
  EXPECT_EQ(both_log, alone_log);
  std::vector<std::string> lines = lines_of(both_log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 2), "5 ");
  EXPECT_EQ(lines[2].substr(0, 2), "7 ");
}

// Under the segment mask a 4-byte pointer store hashes alike in every
// segment; narrower stores keep their bits. Without it they differ.
TEST(WriteLog, SegmentMaskDropsPointerSegmentsOfWordsOnly) {
  auto hash_of = [](bool mask, uint32_t size, uint32_t value) {
    ScratchDir dir;
    System m;
    std::string error;
    WriteHashFile hash;
    EXPECT_TRUE(hash.open(dir.file("h.txt"), m.memory, mask, error));
    if (size == 4) m.memory.write32(0x8C004000, value);
    else m.memory.write16(0x8C004000, uint16_t(value));
    return m.memory.write_hash;
  };
  EXPECT_EQ(hash_of(true, 4, 0x8C001234), hash_of(true, 4, 0x0C001234));
  EXPECT_NE(hash_of(false, 4, 0x8C001234), hash_of(false, 4, 0x0C001234));
  EXPECT_NE(hash_of(true, 2, 0x8C00), hash_of(true, 2, 0x0C00));
}

TEST(WriteLog, FileThatCannotBeCreated) {
  ScratchDir dir;
  System m;
  std::string error;
  std::string path = dir.file("missing/folder/h.txt");
  WriteHashFile hash;
  EXPECT_FALSE(hash.open(path, m.memory, true, error));
  EXPECT_EQ(error, "cannot write " + path + "\n");
  WriteLogFile log;
  EXPECT_FALSE(log.open(path, m.memory, m.ctx, true, 0, 0, error));
  EXPECT_EQ(m.memory.hash_writes, 0);
  EXPECT_EQ(m.memory.mask_segment, 0);
  EXPECT_FALSE(m.memory.on_write_trace);
  EXPECT_EQ(hash.finish(0, 0, m.memory), "");
  EXPECT_EQ(log.finish(), "");
}

// A file whose writes fail (a full device) is not reported as written.
TEST(WriteLog, WritesThatFailAreNotReportedAsWritten) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  System m;
  std::string error;
  WriteHashFile hash;
  WriteLogFile log;
  // The hash file's first line is written as it is opened, so a full device
  // is found before the run starts.
  EXPECT_FALSE(hash.open("/dev/full", m.memory, false, error));
  EXPECT_EQ(error, "cannot write /dev/full\n");
  EXPECT_EQ(m.memory.hash_writes, 0);
  error.clear();
  ASSERT_TRUE(log.open("/dev/full", m.memory, m.ctx, false, 0, 0, error));
  for (uint32_t i = 0; i < 2000; ++i) m.memory.write32(0x8C100000 + 4 * i, i);
  EXPECT_EQ(hash.finish(0, 0, m.memory, &error), "");
  EXPECT_EQ(error, "");
  EXPECT_EQ(log.finish(&error), "");
  EXPECT_EQ(error, "cannot write /dev/full\n");
}

// A log destroyed before the memory leaves a hook that writes nothing.
TEST(WriteLog, LogClosedBeforeTheMemoryWritesNothingMore) {
  ScratchDir dir;
  System m;
  std::string error;
  {
    WriteLogFile log;
    ASSERT_TRUE(log.open(dir.file("l.txt"), m.memory, m.ctx, false, 0, 0, error));
    m.memory.write32(0x8C000000, 1);
  }
  m.memory.write32(0x8C000004, 2);
  EXPECT_EQ(lines_of(read_file(dir.file("l.txt"))).size(), 1u);
  EXPECT_EQ(m.memory.write_count, 2u);
}

}  // namespace
}  // namespace kavri
