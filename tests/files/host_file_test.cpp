// Reading files whole with a bound, and replacing output files so that a
// failure part way never leaves a cut copy where the earlier file was.
#include "core/files/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kavri::files {
namespace {

namespace fs = std::filesystem;
using kavri::test::killed_in_child;
using kavri::test::TempDir;
using kavri::test::with_file_size_limit;

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets up a file without using the code under test. The temporary stream closes at the end of the
// statement, so the text is in the file when the function returns.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ReadFile, TakesOnlyRegularFilesWithinTheLimit) {
  TempDir dir("host-file");
  put(dir / "ten", "0123456789");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint64_t limit;
    ReadStatus status;
    uint64_t size;
    std::string text;
  } cases[] = {
      {dir / "ten", 10, ReadStatus::ok, 10, "0123456789"},
      {dir / "ten", 9, ReadStatus::too_large, 10, ""},
      {dir / "ten", 0, ReadStatus::too_large, 10, ""},
      {dir / "none", 10, ReadStatus::missing, 0, ""},
      {dir / "ten/under", 10, ReadStatus::missing, 0, ""},
      {dir / "folder", 10, ReadStatus::not_regular, 0, ""},
      // A pipe nobody writes to would block a plain open; /dev/zero never ends.
      {dir / "fifo", 10, ReadStatus::not_regular, 0, ""},
      {"/dev/zero", 1u << 30, ReadStatus::not_regular, 0, ""},
  };
  // The limit is inclusive: ten bytes pass at 10 and are too large at 9, with the real size still
  // reported. A path that runs through a regular file counts as missing.
  for (const Case& c : cases) {
    // Old contents show that a failed read empties the output instead of leaving it as it was.
    std::string text = "left over";
    const FileRead r = read_file(c.path, c.limit, text);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.size, c.size) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
    EXPECT_EQ(bool(r), c.status == ReadStatus::ok);
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(dir / "ten", 100, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

  std::string text;
  // The limit is passed again because the message quotes it beside the size that was found.
  EXPECT_EQ(describe(read_file(dir / "ten", 4, text), 4, "a sheet"), "10 bytes, more than a sheet may hold (4)");
  EXPECT_EQ(describe(read_file(dir / "fifo", 4, text), 4, "a sheet"), "not a regular file");
  EXPECT_EQ(describe(read_file(dir / "none", 4, text), 4, "a sheet"), "No such file or directory");
}

TEST(WriteFile, ReplacesTheFileWhole) {
  TempDir dir("host-file");
  const std::string path = dir / "out.txt";
  std::string why;
  ASSERT_TRUE(write_file(path, "first version, longer\n", why)) << why;
  ::chmod(path.c_str(), 0640);
  // The new text is shorter than the first, so a tail of the old one would show if the file were
  // only written over.
  ASSERT_TRUE(write_file(path, "second\n", why)) << why;
  EXPECT_EQ(slurp(path), "second\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";

  // Through a link the file it names is replaced and the link stays.
  fs::create_symlink(path, dir / "link.txt");
  ASSERT_TRUE(write_file(dir / "link.txt", "third\n", why)) << why;
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(slurp(path), "third\n");

  // A device cannot be replaced; it is written in place.
  ASSERT_TRUE(write_file("/dev/null", "gone\n", why)) << why;
  EXPECT_FALSE(write_file(dir.path.string(), "x", why)) << "a folder is not an output file";
  // Starts as true so that the check below shows write_file cleared it.
  bool created = true;
  EXPECT_FALSE(write_file(dir / "no/such/folder.txt", "x", 1, why, &created));
  EXPECT_NE(why.find("temporary"), std::string::npos) << why;
  EXPECT_FALSE(created) << "nothing could be made there";
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.txt", "out.txt"})) << "no temporary file is left";
}

TEST(WriteFile, FailurePartWayLeavesTheEarlierFile) {
  TempDir dir("host-file");
  const std::string path = dir / "flash.bin";
  const std::string before(100000, 'a');
  put(path, before);
  // The data is twice the limit, so the write fails after part of it is out. The callback's number
  // tells which expectation broke: 10 the write succeeded, 12 no temporary file had been created,
  // 11 the message does not begin with the failed step.
  const int status = with_file_size_limit(65536, [&] {
    std::string why;
    bool created = false;
    const std::string data(131072, 'b');
    if (write_file(path, data.data(), data.size(), why, &created)) return 10;
    if (!created) return 12;
    return why.rfind("write:", 0) == 0 ? 0 : 11;
  });
  EXPECT_EQ(status, 0);
  // The new bytes never reached the target, and the list of names below shows that the partial
  // temporary file was removed.
  EXPECT_EQ(slurp(path), before);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"flash.bin"});
}

TEST(WriteFile, ReadOnlyFileIsNotReplaced) {
  TempDir dir("host-file");
  const std::string path = dir / "report.txt";
  // The folder is made writable to everyone because replacing a file by renaming needs rights on
  // the folder only. The refusal must therefore come from the file's own mode, 0444.
  put(path, "kept\n");
  ::chmod(dir.path.c_str(), 0777);
  ::chmod(path.c_str(), 0444);
  // Permissions do not bind the superuser, so an ordinary user tries it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, since after setuid the process may no longer change it. Status
    // 20 means the switch failed. _exit leaves the child without running the test program's exit
    // handlers or flushing its copied buffers.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(20);
    std::string why;
    ::_exit(write_file(path, "new\n", why) ? 10 : why.rfind("not writable", 0) == 0 ? 0 : 11);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(path), "kept\n");
}

TEST(RemoveStaleTemporaries, OnlyThoseOfThePath) {
  TempDir dir("host-file");
  for (const char* name :
       {"a.bin", "a.bin.saving-Xy12z9", "a.bin.saving-000000", "a.bin.saving-Xy12z", "b.bin.saving-Xy12z9"})
    put(dir / name, "x");
  // A temporary is the full path plus ".saving-" and six characters. The name with five stays, as
  // do b.bin's temporary and a.bin itself.
  EXPECT_EQ(remove_stale_temporaries(dir / "a.bin"), 2u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bin", "a.bin.saving-Xy12z", "b.bin.saving-Xy12z9"}));
}

TEST(StreamFile, EachFlushedLineSurvivesAKill) {
  TempDir dir("host-file");
  const std::string path = dir / "rec.txt";
  // Longer than the new recording, so leftovers would show if create did not empty the file.
  put(path, "an earlier recording that is much longer than the new one\n");
  ASSERT_TRUE(killed_in_child([&](const auto& kill_here) {
    StreamFile f;
    std::string why;
    if (!f.create(path, "# header\n", why)) return 10;
    for (int i = 0; i < 3; ++i) {
      f.write("line " + std::to_string(i) + "\n");
      f.flush();
    }
    // Without a flush this line is still in the process's own buffer and is lost with it.
    f.write("never flushed\n");
    kill_here();
    return 11;
  }));
  // The header was never flushed by the test, so create must have written it out itself.
  EXPECT_EQ(slurp(path), "# header\nline 0\nline 1\nline 2\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"rec.txt"});
}

TEST(StreamFile, CloseReportsWritesThatDidNotArrive) {
  TempDir dir("host-file");
  const std::string path = dir / "log.txt";
  const int status = with_file_size_limit(4096, [&] {
    StreamFile f;
    std::string why;
    if (!f.create(path, "# first\n", why)) return 10;
    // 1000 lines of 11 bytes are 11,000, well past the 4096 limit. The results of the writes are
    // not looked at: close has to report the loss.
    for (int i = 0; i < 1000; ++i) f.write("0123456789\n");
    if (f.close(why)) return 11;
    return why.rfind("write:", 0) == 0 ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  // What fitted under the limit stays in the file, starting with the 8 characters of the first
  // line.
  EXPECT_EQ(slurp(path).substr(0, 8), "# first\n");

  StreamFile f;
  std::string why;
  ASSERT_TRUE(f.create(path, "# again\n", why)) << why;
  EXPECT_EQ(slurp(path), "# again\n") << "the first line is on disk before anything else";
  EXPECT_TRUE(f.write("more\n"));
  EXPECT_TRUE(f.close(why)) << why;
  EXPECT_EQ(slurp(path), "# again\nmore\n");
  EXPECT_FALSE(f.create(dir / "missing/log.txt", "x", why));
  // A failed create leaves the stream closed, even one that was used before.
  EXPECT_FALSE(f.is_open());
}

}  // namespace
}  // namespace kavri::files
