/*
 * Formats and writes two text files that record a run's stores: one hash line per call, or one
 * line per store through a hook set in guest memory. Opening either creates the file first, then
 * switches on hashing and sets the segment mask in the memory, so a failed create leaves the
 * memory alone. The hash file takes its numbers from the memory passed to each call, while the log
 * keeps a pointer to its memory until finish clears the hook. Both finish calls return the line to
 * print, or an empty text when nothing was open or the close failed.
 */
#include "driver/write_log.h"

#include <cstdarg>

namespace kavri {

namespace {

std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_line(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the whole text needs, which may exceed the buffer, so the length
  // is capped at 159 characters. The longest line built here, a log line with every number at full
  // width, takes 82.
  return std::string(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// Reports through `error` or, without it, standard error, then returns the empty text that both
// finish functions pass on as their own failure result.
std::string write_failure(const std::string& path, std::string* error) {
  std::string message = "cannot write " + path + "\n";
  if (error)
    *error = message;
  else
    std::fputs(message.c_str(), stderr);
  return std::string();
}

}  // namespace

WriteLogWindow write_log_window(uint64_t first, uint64_t count) {
  if (count == 0) count = kDefaultWriteLogCount;
  uint64_t end = first + count;
  // Unsigned addition wraps, so an end below `first` means overflow: first = 2^64 - 10 with count
  // 100 gives 90, which is replaced by 2^64 - 1.
  if (end < first) end = ~uint64_t(0);  // the window runs to the end of the sequence
  return {first, end};
}

std::string write_hash_line(uint64_t frame, uint64_t cycles, uint64_t hash, uint64_t writes) {
  return format_line("%llu %llu %016llx %llu\n", (unsigned long long)frame,
                     (unsigned long long)cycles, (unsigned long long)hash,
                     (unsigned long long)writes);
}

std::string write_log_line(uint64_t index, uint32_t address, uint32_t size, uint64_t value,
                           uint32_t pc, uint32_t pr) {
  return format_line("%llu %08x %u %016llx pc %08x pr %08x\n", (unsigned long long)index,
                     address, size, (unsigned long long)value, pc, pr);
}

// Both files are replaced as they are opened (files::StreamFile), so they
// hold their first line on disk at once and are appended to from there.

WriteHashFile::~WriteHashFile() = default;

bool WriteHashFile::open(const std::string& path, mem::LvMemory& memory, bool mask_segment,
                         std::string& error) {
  std::string why;
  if (!file_.create(path, kWriteHashHeader, why)) {
    error = "cannot write " + path + "\n";
    return false;
  }
  path_ = path;
  memory.set_hash_writes(true);
  memory.mask_segment = mask_segment ? 1 : 0;
  return true;
}

void WriteHashFile::frame_line(uint64_t frame, uint64_t cycles, const mem::LvMemory& memory) {
  if (!file_.is_open()) return;
  file_.write(write_hash_line(frame, cycles, memory.write_hash, memory.write_count));
}

std::string WriteHashFile::finish(uint64_t frame, uint64_t cycles, const mem::LvMemory& memory,
                                  std::string* error) {
  if (!file_.is_open()) return std::string();
  // The closing line must be written before close, since frame_line does nothing once the file is
  // closed.
  frame_line(frame, cycles, memory);
  std::string why;
  if (!file_.close(why)) return write_failure(path_, error);
  return "wrote " + path_ + ": " + std::to_string((unsigned long long)memory.write_count) +
         " writes hashed\n";
}

WriteLogFile::~WriteLogFile() {
  // The hook may outlive this object inside the memory; it finds the file
  // closed and writes nothing.
  if (file_ && file_->is_open()) {
    std::string why;
    file_->close(why);
  }
}

bool WriteLogFile::open(const std::string& path, mem::LvMemory& memory, const sh4::Context& ctx,
                        bool mask_segment, uint64_t first, uint64_t count, std::string& error) {
  auto file = std::make_shared<files::StreamFile>();
  std::string why;
  if (!file->create(path, "", why)) {
    error = "cannot write " + path + "\n";
    return false;
  }
  // An earlier log is closed only once the new file exists, so a failed open leaves that log
  // running.
  if (file_ && file_->is_open()) file_->close(why);
  file_ = file;
  path_ = path;
  memory_ = &memory;
  WriteLogWindow window = write_log_window(first, count);
  memory.set_hash_writes(true);
  memory.mask_segment = mask_segment ? 1 : 0;
  memory.trace_first = window.first;
  memory.trace_end = window.end;
  const sh4::Context* context = &ctx;
  // The hook shares ownership of the file but holds only a plain pointer to the context, so `ctx`
  // must outlive the hook. PC and PR are read at each call, which gives their values at that store
  // and not those at open.
  memory.on_write_trace = [file, context](uint64_t index, uint32_t address, uint64_t value, uint32_t size) {
    if (!file->is_open()) return;
    file->write(write_log_line(index, address, size, value, context->pc, context->pr));
  };
  return true;
}

std::string WriteLogFile::finish(std::string* error) {
  if (!file_ || !file_->is_open()) return std::string();
  // The hook goes first, so no store reaches a file being closed, and its share of the file is
  // released with it.
  if (memory_) memory_->on_write_trace = nullptr;
  memory_ = nullptr;
  std::string why;
  const bool ok = file_->close(why);
  file_.reset();
  if (!ok) return write_failure(path_, error);
  return "wrote " + path_ + "\n";
}

}  // namespace kavri
