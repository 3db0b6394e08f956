// The translator's model of a guest executable: its bytes by guest address,
// the functions found in it, and the generator that writes them out as C++.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/mem/memory.h"
#include "core/sh4/decoder.h"

namespace kavri::translate {

// One stretch of guest bytes: the executable at its link address, or a region
// that the title copies elsewhere at run time (read from the executable).
struct Region {
  uint32_t base = 0;  // guest address (link form) of bytes[0]
  std::vector<uint8_t> bytes;
  bool fold_literals = true;  // PC-relative literals become constants
};

class Image {
 public:
  std::vector<Region> regions;

  const Region* region_of(uint32_t address, uint32_t size) const;
  std::optional<uint16_t> read16(uint32_t address) const;
  std::optional<uint32_t> read32(uint32_t address) const;
  bool contains(uint32_t address) const { return region_of(address, 2) != nullptr; }
  // A literal that may be folded into a constant (present and not in a no_fold region).
  bool foldable(uint32_t address, uint32_t size) const;
};

// How control leaves an instruction at the end of a straight-line piece.
struct Insn {
  uint32_t address = 0;
  sh4::DecodedInstruction d{};
  bool in_image = true;
};

struct JumpTable {
  uint32_t jump_address = 0;  // the BRAF or JMP
  std::vector<uint32_t> targets;
};

struct Function {
  uint32_t start = 0;                         // link form
  uint32_t end = 0;                           // exclusive
  std::map<uint32_t, Insn> insns;             // every instruction reached, delay slots included
  std::set<uint32_t> flow;                    // addresses reached as instructions in their own right
  std::set<uint32_t> resume_points;           // block heads: targets, after conditional branches, return addresses
  std::map<uint32_t, uint32_t> direct_calls;  // call address -> callee start (link form)
  std::set<uint32_t> tail_targets;            // other functions' starts entered by branch or run-on
  std::set<uint32_t> nested_starts;           // other functions' starts inside the range, run as this body's own
  std::vector<JumpTable> jump_tables;
  bool has_rts = false;
};

struct Options {
  std::string prefix = "kt";  // prefix of every generated symbol
  unsigned files = 8;         // number of generated function files
  bool auto_register = true;  // register the tables from a static initialiser
  unsigned inline_limit = 4;  // largest callee (instructions) emitted inline; 0: none
};

struct FormsReport {
  uint64_t functions = 0, resume_points = 0, direct_calls = 0, computed_calls = 0, computed_jumps = 0,
           tail_transfers = 0, run_ons = 0, nested_starts = 0, loop_tests = 0, inlined_callees = 0, rts_sites = 0,
           rte_sites = 0, pr_tests = 0, sz_tests = 0, unimplemented_sites = 0, jump_tables = 0, jump_table_failures = 0;
};

class Program {
 public:
  Image image;
  std::set<uint32_t> seeds;                // entry, configured extras, symbols, relocation entries
  std::set<uint32_t> excluded;             // 29-bit forms
  std::map<uint32_t, Function> functions;  // by start (link form)
  std::vector<std::string> warnings;

  // Finds every function reachable from the seeds.
  void discover();
  bool is_start(uint32_t address) const;

  // Writes the generated sources into `folder`; returns false with `error` set.
  bool emit(const std::string& folder, const Options& options, FormsReport& report, std::string& error) const;

 private:
  std::set<uint32_t> starts_;  // link-form starts, as found so far
  std::set<uint32_t> starts29_;
  void explore(Function& f, std::set<uint32_t>& new_starts);
  void explore_body(Function& f, const std::set<uint32_t>& nested, std::set<uint32_t>& new_starts);
  std::optional<uint32_t> constant_before(const Function& f, uint32_t address, unsigned reg) const;
  bool recover_jump_table(Function& f, uint32_t jump_address, JumpTable& table) const;
  void add_start(uint32_t address, std::set<uint32_t>& new_starts);
};

// Symbol addresses of the functions in an ELF32 little-endian SH executable.
bool read_elf_symbols(const std::string& path, std::map<std::string, uint32_t>& functions,
                      std::map<std::string, uint32_t>& objects, std::string& error);

}  // namespace kavri::translate
