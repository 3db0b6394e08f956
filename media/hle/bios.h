// The high-level BIOS: the state the boot ROM hands over to a title, and
// native answers to the title's system calls (system information, font,
// flash, GD-ROM drive, miscellaneous). The title reaches them through the
// system-call vectors in low RAM, whose targets are registered as native
// entry points in the registry of translated functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/mem/memory.h"
#include "core/sh4/context.h"
#include "media/hle/syscall_frame.h"

namespace kavri {
class System;
}
namespace kavri::gdrom {
class Disc;
}

namespace kavri::hle {

// The drive behind the GD-ROM system call.
struct GdromState {
  int32_t status = 0;  // 0 idle, 1 busy, 2 done, -1 failed
  uint32_t command = 0;
  uint32_t params[4] = {};
  uint32_t result[4] = {};
  int32_t request = 0;
  int32_t next_request = 1;
  uint32_t lba = 0;
  uint32_t remaining = 0;
  uint32_t total = 0;
  uint32_t dest = 0;
  uint32_t mode[4] = {0, 3600, 25, 8};
  uint32_t stored_args[2] = {};
  uint32_t data_type[4] = {};
};

// "Japan" 0, "Europe" 2, anything else 1 (case-sensitive).
uint8_t region_code_from_name(const std::string& region);

// Guest cycles before the next transfer step of a read with s sectors left.
uint64_t gdrom_read_delay(uint32_t sectors);

class Bios {
 public:
  std::map<std::string, uint64_t> counters;
  uint64_t sectors_read = 0;
  uint8_t language = 1;
  uint8_t region = 1;
  uint8_t broadcast = 0;
  GdromState drive;
  System* system;
  uint8_t* flash;
  gdrom::Disc* disc = nullptr;
  int32_t event;

  explicit Bios(System& machine);
  ~Bios();
  Bios(const Bios&) = delete;
  Bios& operator=(const Bios&) = delete;

  void install();
  void boot(uint32_t entry);
  uint64_t& counter(const std::string& name);

  void sysinfo(SyscallFrame& call, Memory& mem);
  void flashrom(SyscallFrame& call, Memory& mem);
  void gdrom(SyscallFrame& call, Memory& mem);
  void gdrom_send_command(SyscallFrame& call, Memory& mem);
  void run_gdrom_command(Memory& mem);
  void gdrom_transfer_step();
  void copy_sector_to_guest(Memory& mem, uint32_t address, const uint8_t* data);

 private:
  void reset_drive();
  void catch_up(const sh4::Context& ctx);
  void finish_read();
};

// The BIOS that installed last, or null.
Bios* current_bios();

// Native entry points (they act on the current BIOS).
void syscall_sysinfo(sh4::Context& ctx, Memory& mem);
void syscall_font(sh4::Context& ctx, Memory& mem);
void syscall_flashrom(sh4::Context& ctx, Memory& mem);
void syscall_gdrom(sh4::Context& ctx, Memory& mem);
void syscall_sysmisc(sh4::Context& ctx, Memory& mem);

}  // namespace kavri::hle
