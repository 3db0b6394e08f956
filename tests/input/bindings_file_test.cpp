// The bindings file on disk: loading with its messages, saving with its
// messages, and a save that fails part way leaving the player's file as it
// was: on a full filesystem (a tiny tmpfs of its own) and with a file-size
// limit that cuts a write short.
#include "frontend/bindings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/input/printed.h"
#include "tests/support/child_process.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace kavri::frontend {
namespace {

using kavri::test::in_child;
using kavri::test::slurp;
using kavri::test::TempDir;
using kavri::test::with_file_size_limit;
using test::Printed;

void put(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

Bindings edited() {
  Bindings set;
  set.deadzone = 45;
  set.keyboard[0] = {BindingKind::key, "Space", 1};
  return set;
}

TEST(BindingsFileOnDisk, LoadingReportsTheFileAndItsFaultyLines) {
  TempDir dir("kavri-bindings");
  const std::string path = dir / "bindings.txt";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* out;
    const char* err;
    int32_t deadzone;
  };
  const std::string out_line = "bindings: " + path + "\n";
  const std::string err_text = path + ":\nline 1: not a setting\nline 3: unknown setting speed\n";
  const std::string not_regular = path + ": not a regular file; the built-in bindings are used\n";
  const std::string too_large =
      path + ": 1048577 bytes, more than a bindings file may hold (1048576); the built-in bindings are used\n";
  const Case cases[] = {
      {"no file", [] {}, "", "", 20},
      {"a clean file", [&] { put(path, "deadzone = 35\n"); }, out_line.c_str(), "", 35},
      {"faulty lines", [&] { put(path, "oops\ndeadzone = 40\nspeed = 2\n"); }, out_line.c_str(), err_text.c_str(), 40},
      {"an empty file", [&] { put(path, ""); }, out_line.c_str(), "", 20},
      // Only a regular file of a bounded size is read; anything else is named
      // with the reason, never read (a pipe would block, /dev/zero never end).
      {"a huge file",
       [&] {
         put(path, "deadzone = 35\n");
         std::filesystem::resize_file(path, kBindingsFileLimit + 1);
       },
       "", too_large.c_str(), 20},
      {"a folder", [&] { std::filesystem::create_directory(path); }, "", not_regular.c_str(), 20},
      {"a pipe", [&] { ::mkfifo(path.c_str(), 0600); }, "", not_regular.c_str(), 20},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    c.make();
    Printed out, err;
    const Bindings set = load_bindings_file(path, out.file, err.file);
    EXPECT_EQ(out.take(), c.out) << c.what;
    EXPECT_EQ(err.take(), c.err) << c.what;
    EXPECT_EQ(set.deadzone, c.deadzone) << c.what;
  }
  EXPECT_FALSE(std::filesystem::is_regular_file(path)) << "loading never creates the file";
  Printed out, err;
  EXPECT_EQ(load_bindings_file("", out.file, err.file), default_bindings());
  EXPECT_EQ(out.take() + err.take(), "");
}

TEST(BindingsFileOnDisk, SavingReplacesTheFileWhole) {
  TempDir dir("kavri-bindings");
  const std::string path = dir / "bindings.txt";
  Printed out, err;
  ASSERT_TRUE(save_bindings_file(path, edited(), out.file, err.file));
  EXPECT_EQ(out.take(), "bindings saved to " + path + "\n");
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(slurp(path), format_bindings(edited()));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"bindings.txt"}) << "no temporary file left";

  // A file the player made private stays private.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(save_bindings_file(path, default_bindings(), out.file, err.file));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(path), format_bindings(default_bindings()));

  // A link to the player's file keeps pointing at it, which gets the set.
  const std::string real = dir / "mine.txt";
  std::filesystem::rename(path, real);
  std::filesystem::create_symlink(real, path);
  ASSERT_TRUE(save_bindings_file(path, edited(), out.file, err.file));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(slurp(real), format_bindings(edited()));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"bindings.txt", "mine.txt"}));

  // Nowhere to write.
  out.take();
  const std::string nowhere = dir / "missing/bindings.txt";
  EXPECT_FALSE(save_bindings_file(nowhere, edited(), out.file, err.file));
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(err.take(), "cannot write the bindings to " + nowhere + "\n");
  EXPECT_FALSE(save_bindings_file("", edited(), out.file, err.file));
  EXPECT_EQ(out.take(), "bindings changed for this run only: no file to save them in\n");
  EXPECT_EQ(err.take(), "");
}

constexpr int kSkip = 77;

// What the child checks after a save that must fail: the message, the old
// text and no temporary file.
int failed_save_kept_the_file(const std::string& folder, const std::string& path, const std::string& old_text,
                              const Bindings& set) {
  Printed out, err;
  if (save_bindings_file(path, set, out.file, err.file)) {
    std::fprintf(stderr, "the save succeeded\n");
    return 1;
  }
  const std::string said = err.take();
  if (said != "cannot write the bindings to " + path + "\n" || !out.take().empty()) {
    std::fprintf(stderr, "messages: %s\n", said.c_str());
    return 2;
  }
  if (slurp(path) != old_text) {
    std::fprintf(stderr, "the file changed: %s\n", slurp(path).c_str());
    return 3;
  }
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find("saving") != std::string::npos) {
      std::fprintf(stderr, "left behind: %s\n", e.path().c_str());
      return 4;
    }
  return 0;
}

TEST(BindingsFileOnDisk, AFullFilesystemKeepsTheOldBindings) {
  TempDir dir("kavri-bindings-full");
  const std::string folder = dir / "tmpfs";
  std::filesystem::create_directory(folder);
  const int status = in_child([&] {
    // A mount of its own, seen by nobody else and gone with the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
      std::fprintf(stderr, "cannot mount a tmpfs here: %s\n", std::strerror(errno));
      return kSkip;
    }
    const std::string path = folder + "/bindings.txt";
    Printed out, err;
    if (!save_bindings_file(path, default_bindings(), out.file, err.file)) return 10;
    const std::string old_text = slurp(path);
    // Fill what is left.
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {}
    if (errno != ENOSPC) return 11;
    ::close(fd);
    // A set whose file needs more room than the old file frees (names SDL
    // does not know are kept and written back as they are).
    Bindings big = edited();
    for (uint32_t k = 0; k < kPadControls; ++k) big.keyboard[k].name = std::string(400, char('a' + k));
    const int result = failed_save_kept_the_file(folder, path, old_text, big);
    // With room again the same save goes through.
    ::unlink((folder + "/filler").c_str());
    if (result == 0 && (!save_bindings_file(path, big, out.file, err.file) || slurp(path) != format_bindings(big)))
      return 12;
    ::umount(folder.c_str());
    return result;
  });
  if (status == kSkip) GTEST_SKIP() << "no tmpfs could be mounted (needs root); the size-limit test covers the write";
  EXPECT_EQ(status, 0);
}

// A file-size limit makes the first write short and the next one fail, the
// way a disk that fills up part way does.
TEST(BindingsFileOnDisk, AWriteCutShortKeepsTheOldBindings) {
  TempDir dir("kavri-bindings-limit");
  const std::string folder = dir.path.string();
  const std::string path = dir / "bindings.txt";
  Printed out, err;
  ASSERT_TRUE(save_bindings_file(path, default_bindings(), out.file, err.file));
  const std::string old_text = slurp(path);
  const int status =
      with_file_size_limit(100, [&] { return failed_save_kept_the_file(folder, path, old_text, edited()); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(path), old_text);
}

}  // namespace
}  // namespace kavri::frontend
