/*
 * Answers a guest program's system calls with host functions and sets up the machine state a
 * program finds at its start. install writes pointers into low guest RAM, and a guest call through
 * them lands in one of the syscall_ functions, which find the Bios through g_current. Disc
 * commands take several calls: one queues the command, another runs it, a third reports its
 * status. Reads are spread over scheduler events that share the drive state with those calls.
 */
#include "media/hle/bios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/runtime.h"
#include "core/sh4/helpers.h"
#include "core/system.h"
#include "media/disc.h"
#include "media/flash.h"

namespace kavri::hle {

using sh4::Context;

namespace {

// The Bios installed last. The entry functions get no object from the guest, so they reach it
// through this pointer.
Bios* g_current = nullptr;
// The entries are registered once per process. They look up g_current at each call, so a Bios
// installed later is served by the same registration.
bool g_entries_registered = false;

constexpr uint32_t kGdromInterrupt = 14;
constexpr uint32_t kNone = SyscallFrame::kError;
// Guest cycles each kind of system call costs.
constexpr uint64_t kCallCycles = 100;
constexpr uint64_t kGdromCallCycles = 300;

struct Vector {
  uint32_t address;
  uint32_t value;
};
// The values are the entry addresses that install registers, so both tables must change together.
// Two of these pointers, at 0x8C0000BC and 0x8C0000C0, lead to the same drive handler.
constexpr Vector kVectors[] = {{0x8C0000B0, 0x8C001000}, {0x8C0000B4, 0x8C001002}, {0x8C0000B8, 0x8C001004},
                               {0x8C0000BC, 0x8C001006}, {0x8C0000C0, 0x8C00100A}, {0x8C0000E0, 0x8C001008}};

Bios& bios_or_fault() {
  if (!g_current) throw std::runtime_error("system call with no BIOS installed");
  return *g_current;
}

bool trace_gdrom() {
  // The environment is read at the first call only; a later change has no effect.
  static const bool on = std::getenv("KAVRI_TRACE_GDROM") != nullptr;
  return on;
}

}  // namespace

uint8_t region_code_from_name(const std::string& region) {
  if (region == "Japan") return 0;
  if (region == "Europe") return 2;
  // Any other name, an empty one included, counts as region 1.
  return 1;
}

uint64_t gdrom_read_delay(uint32_t sectors) {
  // Cycles until the next transfer step, from the sectors still to move. Six or more cost a flat
  // 1000000, fewer cost 4096 each: 5 give 20480, and 0 is raised to 1000.
  if (sectors >= 6) return 1000000;
  const uint64_t d = uint64_t(sectors) * 4096;
  return d < 1000 ? 1000 : d;
}

Bios* current_bios() { return g_current; }

Bios::Bios(System& machine) : system(&machine), flash(machine.memory.flash.data()) {
  // The callback holds this object's address, so the object must not move while the event can
  // fire.
  event = machine.scheduler.add("gdrom-hle", [this](uint64_t, uint64_t) { gdrom_transfer_step(); });
}

Bios::~Bios() {
  // A Bios that has since been replaced must not clear its successor's pointer.
  if (g_current == this) g_current = nullptr;
}

uint64_t& Bios::counter(const std::string& name) { return counters[name]; }

// Request numbering is part of this state and starts over as well.
void Bios::reset_drive() { drive = GdromState{}; }

void Bios::install() {
  g_current = this;
  if (!g_entries_registered) {
    const sh4::TranslatedFunction entries[] = {
        {0x8C001000, syscall_sysinfo, nullptr, 0, 0, nullptr}, {0x8C001002, syscall_font, nullptr, 0, 0, nullptr},
        {0x8C001004, syscall_flashrom, nullptr, 0, 0, nullptr}, {0x8C001006, syscall_gdrom, nullptr, 0, 0, nullptr},
        {0x8C001008, syscall_sysmisc, nullptr, 0, 0, nullptr}, {0x8C00100A, syscall_gdrom, nullptr, 0, 0, nullptr},
        {0x8C0010F0, syscall_gdrom, nullptr, 0, 0, nullptr}};
    sh4::register_translated_functions(entries, sizeof entries / sizeof entries[0]);
    g_entries_registered = true;
  }
  // Flash contents that already carry the name are kept, so stored settings survive a new install.
  if (!flash_has_console_name(flash)) flash_format(flash, language, region, broadcast, kFactoryText);
  Memory& mem = system->memory;
  for (const Vector& v : kVectors) write32_fast(mem, v.address, v.value);
  reset_drive();
}

void Bios::boot(uint32_t entry) {
  Memory& mem = system->memory;
  // Must come before install, whose pointers lie in these first 64 KB and would be wiped.
  std::memset(system->memory.main_ram.data(), 0xFF, 64 * 1024);
  install();

  Context& c = system->ctx;
  c = Context{};
  c.r[0] = 0xAC0005D8;
  c.r[1] = 0x00000009;
  c.r[2] = 0xAC00940C;
  c.r[4] = 0xAC008300;
  c.r[5] = 0xF4000000;
  c.r[6] = 0xF4002000;
  c.r[7] = 0x00000070;
  c.r[15] = 0x8C00F400;
  c.pc = entry;
  c.pr = 0xAC00043C;
  c.gbr = 0x8C000000;
  c.vbr = 0x8C000000;
  sh4::write_sr(c, 0x400000F1);
  c.ssr = 0x40000001;
  c.spc = 0x8C000776;
  c.sgr = 0x8D000000;
  c.dbr = 0x8C000010;
  sh4::write_fpscr(c, 0x00040001);
  c.cycle_limit = 0;

  // Runs function 0 of sysinfo to fill its block in guest RAM. It works on a copy because R7 must
  // be 0 to select that function and the result would overwrite the start registers.
  Context copy = c;
  copy.r[7] = 0;
  SyscallFrame call(copy, kCallCycles);
  sysinfo(call, mem);

  if (disc) {
    if (const gdrom::Track* boot = disc->boot_track()) {
      uint8_t sector[gdrom::kUserDataBytes];
      for (uint32_t i = 0; i < 16; ++i) {
        // The 16 sectors fill 0x8C008000 to 0x8C00FFFF. The first failed read ends the copy and
        // leaves the remainder at 0xFF.
        if (!disc->read_user_data(uint32_t(boot->start) + i, sector)) break;
        copy_sector_to_guest(mem, 0x8C008000 + i * 2048, sector);
      }
    }
  }
}

void Bios::sysinfo(SyscallFrame& call, Memory& mem) {
  ++counter("sysinfo");
  switch (call.function()) {
    case 0: {
      uint8_t info[24] = {};
      std::memcpy(info, flash + 0x1A056, 8);
      // The first five bytes of the factory record, so its region digit appears at guest address
      // 0x8C000072. The last 11 bytes of the block stay 0.
      std::memcpy(info + 8, flash + 0x1A000, 5);
      for (uint32_t i = 0; i < 24; ++i) write8_fast(mem, 0x8C000068 + i, info[i]);
      call.result(0u);
      break;
    }
    case 2:
      call.result(call.arg(0) <= 9 ? 704u : kNone);
      break;
    case 3:
      // The address of the block that function 0 fills.
      call.result(0x8C000068u);
      break;
    default:
      call.fail();
      ++counter("sysinfo.unknown");
  }
}

void Bios::flashrom(SyscallFrame& call, Memory& mem) {
  ++counter("flashrom");
  const uint32_t partition_or_offset = call.arg(0), buffer = call.arg(1), size = call.arg(2);
  switch (call.function()) {
    case 0: {
      uint32_t offset, length;
      if (flash_partition_bounds(partition_or_offset, offset, length)) {
        write32_fast(mem, buffer, offset);
        write32_fast(mem, buffer + 4, length);
        call.result(0u);
      } else {
        call.fail();
      }
      break;
    }
    // Offsets wrap within the 128 KB, so a read that passes 0x1FFFF goes on at 0.
    case 1:
      for (uint32_t i = 0; i < size; ++i)
        write8_fast(mem, buffer + i, flash[(partition_or_offset + i) & 0x1FFFF]);
      call.result(0u);
      break;
    // Programming flash can only clear bits, hence the AND: 0xF0 written with 0x3C becomes 0x30.
    // The guest has to erase a partition before it can store arbitrary data there.
    case 2:
      for (uint32_t i = 0; i < size; ++i)
        flash[(partition_or_offset + i) & 0x1FFFF] &= uint8_t(read8_fast(mem, buffer + i));
      call.result(size);
      break;
    case 3:
      call.fail();
      for (uint32_t p = 0; p < 5; ++p) {
        uint32_t offset, length;
        flash_partition_bounds(p, offset, length);
        // Any offset inside a partition erases all of it: 0x1B000 erases partition 0. The first
        // comparison keeps the subtraction from wrapping.
        if (partition_or_offset >= offset && partition_or_offset - offset < length) {
          flash_erase_partition(flash, p);
          call.result(0u);
        }
      }
      break;
    default:
      call.fail();
      ++counter("flashrom.unknown");
  }
}

void Bios::catch_up(const Context& ctx) {
  // Transfer steps that are already due should run before the drive state is looked at.
  if (system->scheduler.now < ctx.cycles) system->catch_up();
}

void Bios::gdrom(SyscallFrame& call, Memory& mem) {
  // This value in the third argument selects a different group of calls, where functions 0 and 1
  // succeed and others fail.
  if (call.arg(2) == kNone) {
    ++counter("misc");
    call.result(call.function() <= 1 ? 0u : kNone);
    return;
  }
  ++counter("gdrom");
  const uint32_t fn = call.function(), r4 = call.arg(0), r5 = call.arg(1);
  switch (fn) {
    case 0:
      gdrom_send_command(call, mem);
      break;
    case 1:
      catch_up(call.context());
      if (int32_t(r4) == drive.request) {
        if (r5 != 0)
          for (uint32_t i = 0; i < 4; ++i) write32_fast(mem, r5 + 4 * i, drive.result[i]);
        call.result(drive.status);
        // A finished or failed status is handed out once. Going back to 0 is also what lets
        // gdrom_send_command accept the next command.
        if (drive.status == 2 || drive.status == -1) drive.status = 0;
      } else {
        call.result(0u);
      }
      break;
    case 2:
      if (drive.status == 1) {
        catch_up(call.context());
        // Catching up may have finished the read, so the status is tested again; otherwise a
        // completed command would run a second time.
        if (drive.status == 1) run_gdrom_command(mem);
      }
      call.result(0u);
      break;
    case 3:
      reset_drive();
      call.result(0u);
      break;
    case 4:
      catch_up(call.context());
      write32_fast(mem, r4, disc ? 1 : 7);
      write32_fast(mem, r4 + 4, disc ? uint32_t(disc->type) : 0);
      call.result(0u);
      break;
    case 5:
      drive.stored_args[0] = r4;
      drive.stored_args[1] = r5;
      system->holly_intc.clear(kGdromInterrupt);
      call.result(0u);
      break;
    case 6:
    case 7:
    case 12:
    case 13:
      ++counter("gdrom.streaming_unsupported");
      call.fail();
      break;
    case 8:
      if (int32_t(r4) == drive.request) {
        drive.remaining = 0;
        // Parks the transfer event, so an aborted read moves no more sectors.
        system->scheduler.schedule(event, sched::kIdle);
        drive.status = 0;
        call.result(0u);
      } else {
        call.fail();
      }
      break;
    case 9:
      drive.status = 0;
      drive.request = -1;
      call.result(0u);
      break;
    case 10:
      for (uint32_t i = 0; i < 4; ++i) drive.data_type[i] = read32_fast(mem, r4 + 4 * i);
      call.result(0u);
      break;
    case 11:
      drive.stored_args[0] = r4;
      drive.stored_args[1] = r5;
      call.result(0u);
      break;
    default:
      ++counter("gdrom.unknown_fn");
      call.fail();
  }
  if (trace_gdrom()) {
    std::fprintf(stderr, "gdrom fn %2u r4 %08x r5 %08x -> r0 %08x  [status %d cmd %u remaining %u total %u req %u]",
                 fn, r4, r5, call.result(), drive.status, drive.command, drive.remaining, drive.total,
                 uint32_t(drive.request));
    if (fn == 4 && r4 != 0) std::fprintf(stderr, " drv %u type %u", read32_fast(mem, r4), read32_fast(mem, r4 + 4));
    if (fn == 1 && r5 != 0)
      std::fprintf(stderr, " res %u %u %u %u", read32_fast(mem, r5), read32_fast(mem, r5 + 4),
                   read32_fast(mem, r5 + 8), read32_fast(mem, r5 + 12));
    if (fn == 0 && r5 != 0)
      std::fprintf(stderr, " params %08x %08x %08x %08x", read32_fast(mem, r5), read32_fast(mem, r5 + 4),
                   read32_fast(mem, r5 + 8), read32_fast(mem, r5 + 12));
    std::fputc('\n', stderr);
  }
}

void Bios::gdrom_send_command(SyscallFrame& call, Memory& mem) {
  // There is one command slot and no queue. A result not yet collected through function 1 also
  // keeps it occupied, and the guest gets 0 instead of a request number.
  if (drive.status != 0) {
    call.result(0u);
    return;
  }
  drive.command = call.arg(0);
  const uint32_t p = call.arg(1);
  for (uint32_t i = 0; i < 4; ++i) drive.params[i] = p ? read32_fast(mem, p + 4 * i) : 0;
  for (uint32_t& r : drive.result) r = 0;
  // run_gdrom_command takes both being 0 as the sign that a read has not begun.
  drive.remaining = drive.total = 0;
  drive.status = 1;
  drive.request = drive.next_request++;
  call.result(drive.request);
}

void Bios::finish_read() {
  // The status is set before the interrupt, so a guest handler that asks for it finds the read
  // done.
  drive.status = 2;
  system->holly_intc.raise(kGdromInterrupt);
}

// Carries out the queued command. Reads only start here and keep status 1 until
// gdrom_transfer_step ends them; the other known commands finish at once with status 2 and raise
// no interrupt.
void Bios::run_gdrom_command(Memory& mem) {
  const uint32_t* p = drive.params;
  switch (drive.command) {
    case 16:
    case 17:
      // The guest may call function 2 repeatedly while a read runs, and the read must not start
      // over.
      if (drive.remaining != 0 || drive.total != 0) return;
      // Guest addresses count 150 frames ahead of the disc's sector numbers: 45150 becomes 45000.
      drive.lba = (p[0] & 0xFFFFFF) - 150;
      drive.remaining = drive.total = p[1];
      drive.dest = p[2];
      drive.result[2] = drive.result[3] = 0;
      // A read of nothing is done at once; it would otherwise stay busy.
      if (p[1] == 0) {
        finish_read();
        return;
      }
      system->scheduler.schedule(event, gdrom_read_delay(p[1]));
      return;
    case 19: {
      gdrom::Toc toc;
      if (disc) {
        disc->build_toc(p[0], toc);
      } else {
        toc.fill(0xFFFFFFFFu);
      }
      for (uint32_t i = 0; i < gdrom::kTocWords; ++i) write32_fast(mem, p[1] + 4 * i, toc[i]);
      drive.result[2] = 408;
      break;
    }
    case 20: case 21: case 22: case 23: case 27: case 32: case 33:
      // These are counted and reported as done, with no other effect.
      ++counter("gdrom.cdda");
      break;
    case 24:
      drive.stored_args[0] = 0;
      drive.remaining = 0;
      break;
    case 30:
      for (uint32_t i = 0; i < 4; ++i) write32_fast(mem, p[0] + 4 * i, drive.mode[i]);
      drive.result[2] = 10;
      break;
    case 31:
      for (uint32_t i = 0; i < 4; ++i) drive.mode[i] = p[i];
      drive.result[2] = 10;
      break;
    case 34: {
      const uint32_t n = p[1] > 100 ? 100 : p[1];
      for (uint32_t i = 0; i < n; ++i) write8_fast(mem, p[2] + i, 0);
      if (n >= 2) {
        write8_fast(mem, p[2], 0);
        write8_fast(mem, p[2] + 1, 1);
      }
      drive.result[2] = n;
      break;
    }
    case 35: {
      uint32_t count = 1, fad = 150;
      if (disc) {
        if (p[0] == 2 && disc->tracks.size() >= 3) {
          count = 3;
          fad = uint32_t(disc->tracks[2].start) + 150;
        } else if (p[0] == 0) {
          count = uint32_t(disc->tracks.size()) & 0xFF;
          fad = disc->end_lba() + 150;
        }
      }
      // The address goes out as three bytes, highest first: 45150 is sent as 0x00, 0xB0, 0x5E.
      const uint8_t answer[6] = {1, 0, uint8_t(count), uint8_t(fad >> 16), uint8_t(fad >> 8), uint8_t(fad)};
      for (uint32_t i = 0; i < 6; ++i) write8_fast(mem, p[1] + i, answer[i]);
      drive.result[2] = 6;
      break;
    }
    case 40: {
      static const char kVersion[] = "GDC Version 1.10 1999-03-31 ";
      for (uint32_t i = 0; i < 16; ++i) write8_fast(mem, p[0] + i, uint8_t(kVersion[i]));
      // Replaces the last of the 16 characters just written.
      write8_fast(mem, p[0] + 15, 2);
      break;
    }
    default:
      ++counter("gdrom.unknown_cmd");
      drive.result[0] = 5;
      drive.status = -1;
      // Returns early so that the failure status is not overwritten with 2 below.
      return;
  }
  drive.status = 2;
}

void Bios::gdrom_transfer_step() {
  // Ignores an event that fires when no read is in progress.
  if (drive.status != 1 || drive.remaining == 0) return;
  Memory& mem = system->memory;
  // At most 5 sectors move per step. A read of 12 takes steps of 5, 5 and 2, waiting 1000000,
  // 1000000 and 8192 cycles before them.
  const uint32_t n = drive.remaining < 5 ? drive.remaining : 5;
  uint8_t sector[gdrom::kUserDataBytes];
  for (uint32_t i = 0; i < n; ++i) {
    if (disc && disc->read_user_data(drive.lba, sector)) {
      copy_sector_to_guest(mem, drive.dest, sector);
    } else {
      // An unreadable sector leaves its 2048 bytes of guest memory as they were. The read still
      // moves on and ends as complete, so this counter is the only trace.
      ++counter("gdrom.read_miss");
    }
    ++drive.lba;
    drive.dest += 2048;
    ++sectors_read;
  }
  drive.remaining -= n;
  // Bytes handled so far, which function 1 can report during the read: 10240 after the first 5
  // sectors.
  drive.result[2] = (drive.total - drive.remaining) * 2048;
  if (drive.remaining == 0) {
    finish_read();
  } else {
    system->scheduler.schedule(event, gdrom_read_delay(drive.remaining));
  }
}

void Bios::copy_sector_to_guest(Memory& mem, uint32_t address, const uint8_t* data) {
  // The mask drops the top three address bits, so 0x0C, 0x8C and 0xAC addresses are all recognised
  // as the same RAM.
  const bool in_ram = (address & 0x1C000000u) == 0x0C000000u;
  const bool watched = system->memory.on_watched_write && mem.write_watch_lo < mem.write_watch_hi;
  // A sector that would run past the end of the RAM image goes word by word,
  // so each word lands where the guest's own store would put it.
  const bool fits = (address & 0xFFFFFFu) + gdrom::kUserDataBytes <= 0x1000000u;
  // A plain memcpy bypasses whatever hashes, journals or watches guest stores, so it is used only
  // when none of these is active.
  if (in_ram && fits && mem.ram && !mem.hash_writes && !mem.journal_writes && !watched) {
    std::memcpy(mem.ram + (address & 0xFFFFFFu), data, gdrom::kUserDataBytes);
    return;
  }
  for (uint32_t i = 0; i < gdrom::kUserDataBytes / 4; ++i) write32_fast(mem, address + 4 * i, load_host<uint32_t>(data + 4 * i));
}

void syscall_sysinfo(Context& ctx, Memory& mem) {
  Bios& bios = bios_or_fault();
  SyscallFrame call(ctx, kCallCycles);
  bios.sysinfo(call, mem);
}

// The font call takes its function number in R1.
void syscall_font(Context& ctx, Memory&) {
  Bios& bios = bios_or_fault();
  SyscallFrame call(ctx, kCallCycles);
  ++bios.counter("font");
  const uint32_t fn = ctx.r[1];
  // Function 0 returns the font's address, 1 and 2 return 0, and higher numbers return the error
  // value.
  call.result(fn == 0 ? 0xA0100020u : (fn <= 2 ? 0u : kNone));
}

void syscall_flashrom(Context& ctx, Memory& mem) {
  Bios& bios = bios_or_fault();
  SyscallFrame call(ctx, kCallCycles);
  bios.flashrom(call, mem);
}

void syscall_gdrom(Context& ctx, Memory& mem) {
  Bios& bios = bios_or_fault();
  SyscallFrame call(ctx, kGdromCallCycles);
  bios.gdrom(call, mem);
}

// The miscellaneous call takes its function number in R4.
void syscall_sysmisc(Context& ctx, Memory&) {
  Bios& bios = bios_or_fault();
  SyscallFrame call(ctx, kCallCycles);
  ++bios.counter("sysmisc");
  switch (call.arg(0)) {
    case 0: call.result(0x00C0BEBCu); break;
    // Tells the guest whether a disc is present: 0 with one, the error value without.
    case 2: call.result(bios.disc ? 0u : kNone); break;
    default: call.result(0u);
  }
}

}  // namespace kavri::hle
