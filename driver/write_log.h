// The write hash and the write log: two ways of finding where two runs that
// should behave alike part ways.
//
// --write-hash FILE writes guest memory's running hash of every store once per
// guest frame ("frame cycles hash writes"), so the first frame whose line
// differs between two runs is found by comparing two text files.
// --write-log FILE writes every store inside a window [F, F + N) of the store
// sequence with its address, size, value and the PC and PR of the moment, so
// the first differing store is found.
//
// Both switch on guest memory's hash (every store then takes the slow path),
// so a run with only --write-log numbers its stores exactly as a run with both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/files/host_file.h"
#include "core/mem/lv_memory.h"
#include "core/sh4/context.h"

namespace kavri {

// N = 0 in --write-log-range F:N means this many stores.
inline constexpr uint64_t kDefaultWriteLogCount = 1000000;

// The window of store indices [first, end) that the log covers: count 0 means
// kDefaultWriteLogCount; an end past the 64-bit range stays at the last index.
struct WriteLogWindow {
  uint64_t first = 0;
  uint64_t end = 0;
};
WriteLogWindow write_log_window(uint64_t first, uint64_t count);

// The hash file's first line.
inline constexpr const char* kWriteHashHeader = "# frame cycles hash writes\n";

// One line of the hash file: "%llu %llu %016llx %llu\n".
std::string write_hash_line(uint64_t frame, uint64_t cycles, uint64_t hash, uint64_t writes);

// One line of the log file: "%llu %08x %u %016llx pc %08x pr %08x\n".
std::string write_log_line(uint64_t index, uint32_t address, uint32_t size, uint64_t value,
                           uint32_t pc, uint32_t pr);

// The --write-hash file. The run driver opens it at set-up, hands file() to the
// watchdog for the per-frame lines, and finishes it at the end of the run.
class WriteHashFile {
 public:
  WriteHashFile() = default;
  ~WriteHashFile();
  WriteHashFile(const WriteHashFile&) = delete;
  WriteHashFile& operator=(const WriteHashFile&) = delete;

  // Creates the file and writes its first line; switches on the memory's hash
  // and sets its segment mask. On failure returns false with error
  // "cannot write PATH\n" and changes nothing in the memory.
  bool open(const std::string& path, mem::LvMemory& memory, bool mask_segment,
            std::string& error);
  bool is_open() const { return file_.is_open(); }
  std::FILE* file() const { return file_.stream(); }

  // The per-frame line (the watchdog writes it the same way).
  void frame_line(uint64_t frame, uint64_t cycles, const mem::LvMemory& memory);

  // The last line with the CPU's cycle count, closes the file, and returns
  // "wrote PATH: N writes hashed\n" for standard output (empty when not open).
  // When the file could not be written in full it returns an empty text and
  // "cannot write PATH\n" goes into *error, or to standard error without one.
  std::string finish(uint64_t frame, uint64_t cycles, const mem::LvMemory& memory,
                     std::string* error = nullptr);

 private:
  files::StreamFile file_;
  std::string path_;
};

// The --write-log file: while open, guest memory's trace hook writes one line
// per store in the window.
class WriteLogFile {
 public:
  WriteLogFile() = default;
  ~WriteLogFile();
  WriteLogFile(const WriteLogFile&) = delete;
  WriteLogFile& operator=(const WriteLogFile&) = delete;

  // Creates the file; switches on the memory's hash, sets its segment mask,
  // the window [first, first + count) (count 0: kDefaultWriteLogCount) and the
  // trace hook, which reads PC and PR from `ctx`. On failure returns false
  // with error "cannot write PATH\n" and changes nothing in the memory.
  bool open(const std::string& path, mem::LvMemory& memory, const sh4::Context& ctx,
            bool mask_segment, uint64_t first, uint64_t count, std::string& error);
  bool is_open() const { return file_ && file_->is_open(); }

  // Clears the trace hook, closes the file and returns "wrote PATH\n" (empty
  // when not open; write failures as for WriteHashFile::finish). The memory must still exist. Destroying an open log
  // closes it without touching the memory; its hook then writes nothing.
  std::string finish(std::string* error = nullptr);

 private:
  std::shared_ptr<files::StreamFile> file_;  // shared with the trace hook
  std::string path_;
  mem::LvMemory* memory_ = nullptr;
};

}  // namespace kavri
