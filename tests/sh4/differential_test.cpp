// Freestanding SH-4 programs run under qemu-sh4 and under the interpreter from
// the same load address: their result buffers must be equal, for a subset the
// register state at every instruction as well, and the interpreter's cycle
// count must equal qemu's executed instructions plus its taken BT/BF.
//
// Known differences, the only places where the comparison expects unequal
// values; all of them are in the program asm_known_differences, which stays
// out of the register traces:
//  - predecrement store of its own base: MOV.L/MOV.B Rm,@-Rn with m = n
//    stores the decremented value here; qemu-sh4 stores the old one.
//  - FTRC of NaN: 0x80000000 here, 0x7FFFFFFF under qemu-sh4.
//  - MAC.L @Rm+,@Rn+ with m = n: here @Rn is read, Rn incremented, then @Rm
//    read (two consecutive longs, the SH-4 manual's order); qemu-sh4 reads
//    the same long twice.
//  - ADDV: qemu-sh4 7.2 writes the sum to Rm instead of Rn.
//  - SUBV: qemu-sh4 7.2 computes T from the wrong operand.
//  - ROTL: qemu-sh4 7.2 clears T instead of setting it to the bit rotated out.
//  - 64-bit FMOV under SZ: here the even FR (the pair's high half) is the
//    word at the lower address; qemu-sh4 moves the pair as one little-endian
//    64-bit value, odd FR first.
// FPSCR's flag and cause bits (2-17), which qemu updates and the system does
// not, are masked in the traces. Not run under qemu at all (its known gaps):
// MAC.W, FSCA, FSRRA, FTRV and FIPR with PR = 0, PC-relative loads in a
// delay slot, privileged and exception instructions; the unit tests cover them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/sh4/decoder.h"
#include "core/sh4/helpers.h"
#include "core/sh4/interpreter.h"
#include "tests/support/flat_memory.h"
#include "tests/support/subprocess.h"

namespace kavri::sh4 {
namespace {

using kavri::test::slurp;
using test::FlatMemory;

const std::string kGuestDir = KAVRI_SH4_GUEST_DIR;

int run_command(const std::string& command) { return kavri::test::exit_status(std::system(command.c_str())); }

// Loads the PT_LOAD segments of a little-endian ELF32 file; returns the entry.
uint32_t load_elf(const std::string& path, FlatMemory& mem) {
  const std::string f = slurp(path);
  auto u16 = [&](size_t o) {
    uint16_t v;
    std::memcpy(&v, f.data() + o, 2);
    return v;
  };
  auto u32 = [&](size_t o) {
    uint32_t v;
    std::memcpy(&v, f.data() + o, 4);
    return v;
  };
  if (f.size() < 52 ||
      f.compare(0, 4,
                "\x7f"
                "ELF") != 0 ||
      f[4] != 1 || f[5] != 1) {
    ADD_FAILURE() << path << " is not a little-endian ELF32 file";
    return 0;
  }
  const uint32_t phoff = u32(28);
  const uint16_t phentsize = u16(42), phnum = u16(44);
  for (uint16_t i = 0; i < phnum; ++i) {
    const size_t ph = phoff + size_t(i) * phentsize;
    if (u32(ph) != 1) continue;  // PT_LOAD
    const uint32_t offset = u32(ph + 4), vaddr = u32(ph + 8), filesz = u32(ph + 16), memsz = u32(ph + 20);
    std::memset(mem.host(vaddr), 0, memsz);
    std::memcpy(mem.host(vaddr), f.data() + offset, filesz);
  }
  return u32(24);
}

// The two system calls of the programs (trapa #0x13: r3 = 4 write, 1 exit).
struct ProgramExit {
  uint32_t status;
};

class SyscallHooks : public Hooks {
 public:
  explicit SyscallHooks(FlatMemory& mem) : mem_(mem) { set_current_system(this); }
  ~SyscallHooks() override { set_current_system(nullptr); }
  void budget_exhausted(Context& ctx, Memory&) override { ctx.cycle_limit = ~uint64_t{0}; }
  void trapa(Context& ctx, Memory&, uint32_t immediate) override {
    if (immediate != 0x13) throw std::runtime_error("unexpected trapa #" + std::to_string(immediate));
    if (ctx.r[3] == 4) {
      output.append(reinterpret_cast<const char*>(mem_.host(ctx.r[5])), ctx.r[6]);
      ctx.r[0] = ctx.r[6];
      return;
    }
    if (ctx.r[3] == 1) throw ProgramExit{ctx.r[4]};
    throw std::runtime_error("unexpected system call " + std::to_string(ctx.r[3]));
  }
  void return_from_exception(Context&, Memory&) override { throw std::runtime_error("rte"); }
  void call_untranslated(Context&, Memory&, uint32_t) override { throw std::runtime_error("call"); }
  void continue_untranslated(Context&, Memory&, uint32_t) override { throw std::runtime_error("continue"); }
  bool in_exception_handler() override { return false; }
  std::string output;

 private:
  FlatMemory& mem_;
};

// The registers both sides can show.
struct State {
  uint32_t pc, pr, gbr, fpul, sr, fpscr;
  uint32_t r[16];
};

constexpr uint32_t kSrCompared = 0x303;        // M, Q, S, T
constexpr uint32_t kFpscrCompared = 0x3C0003;  // RM, DN, PR, SZ, FR

State snapshot(const Context& c) {
  State s{c.pc, c.pr, c.gbr, c.fpul, c.full_sr() & kSrCompared, c.fpscr & kFpscrCompared, {}};
  std::memcpy(s.r, c.r, sizeof s.r);
  return s;
}

struct InterpreterRun {
  std::string output;
  uint64_t cycles = 0;
  uint32_t exit_status = ~0u;
  std::vector<State> states;  // before every instruction (a branch and its slot are one)
  std::string error;
};

InterpreterRun run_interpreter(const std::string& elf, bool trace) {
  InterpreterRun run;
  FlatMemory mem;
  SyscallHooks hooks(mem);
  Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.pc = load_elf(elf, mem);
  write_fpscr(ctx, 0x00080000);  // as qemu-sh4 starts
  ctx.cycle_limit = ~uint64_t{0};
  InterpreterStats stats;
  try {
    if (!trace) {
      interpret(ctx, mem, 0xFFFFFFFEu, {}, &stats);
      run.error = "the program returned from the interpreter";
    } else {
      for (;;) {
        run.states.push_back(snapshot(ctx));
        InterpreterOptions options;
        options.step_limit = stats.steps + 1;
        if (interpret(ctx, mem, 0xFFFFFFFEu, options, &stats) != kInterpretStepLimit) {
          run.error = "the program returned from the interpreter";
          break;
        }
      }
    }
  } catch (const ProgramExit& e) {
    run.exit_status = e.status;
  } catch (const std::exception& e) {
    run.error = e.what();
  }
  write_fpscr(ctx, 0);
  run.output = hooks.output;
  run.cycles = ctx.cycles;
  return run;
}

// qemu-sh4's run: the program's output and the PCs of every executed block,
// one instruction each under -singlestep.
struct QemuRun {
  std::string output;
  std::vector<uint32_t> pcs;
  int status = -1;
};

QemuRun run_qemu(const std::string& name) {
  QemuRun run;
  const std::string base = kGuestDir + "/" + name;
  run.status = run_command(std::string(KAVRI_QEMU_SH4) + " -singlestep -d exec,nochain -D " + base + ".exec.log " +
                           base + ".elf > " + base + ".qemu.out 2> " + base + ".qemu.err");
  run.output = slurp(base + ".qemu.out");
  std::ifstream log(base + ".exec.log");
  std::string line;
  while (std::getline(log, line)) {
    const size_t open = line.find('[');
    if (line.rfind("Trace ", 0) != 0 || open == std::string::npos) continue;
    const size_t slash = line.find('/', open);
    run.pcs.push_back(uint32_t(std::stoul(line.substr(slash + 1, 8), nullptr, 16)));
  }
  return run;
}

// qemu's register state before every executed instruction.
std::vector<State> qemu_trace(const std::string& name) {
  const std::string base = kGuestDir + "/" + name;
  // Line-buffered, so the program's own output lands between whole lines.
  run_command("stdbuf -oL " + std::string(KAVRI_QEMU_SH4) + " -singlestep -d cpu,nochain -D " + base + ".cpu.log " +
              base + ".elf > " + base + ".cpu.out 2>/dev/null");
  std::vector<State> states;
  {
    std::ifstream log(base + ".cpu.log");
    std::string line;
    while (std::getline(log, line)) {
      unsigned a, b, c, d;
      if (std::sscanf(line.c_str(), "pc=0x%x sr=0x%x pr=0x%x fpscr=0x%x", &a, &b, &c, &d) == 4) {
        State s{};
        s.pc = a;
        s.sr = b & kSrCompared;
        s.pr = c;
        s.fpscr = d & kFpscrCompared;
        states.push_back(s);
      } else if (std::sscanf(line.c_str(), "spc=0x%x ssr=0x%x gbr=0x%x", &a, &b, &c) == 3) {
        states.back().gbr = c;
      } else if (std::sscanf(line.c_str(), "sgr=0x%x dbr=0x%x delayed_pc=0x%x fpul=0x%x", &a, &b, &c, &d) == 4) {
        states.back().fpul = d;
      }
    }
  }
  // qemu prints the general registers on standard output (r0-r23, the
  // second bank last), between the program's own output.
  const std::string out = slurp(base + ".cpu.out");
  const std::regex reg("r([0-9]+)=0x([0-9a-f]{8})");
  size_t index = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), reg); it != std::sregex_iterator(); ++it) {
    const unsigned number = unsigned(std::stoul((*it)[1]));
    if (number < 16 && index < states.size()) states[index].r[number] = uint32_t(std::stoul((*it)[2], nullptr, 16));
    if (number == 23) ++index;
  }
  EXPECT_EQ(index, states.size()) << name << ": register blocks and state blocks do not pair up";
  return states;
}

// Addresses of BT and BF (no delay slot), read from objdump's listing.
std::set<uint32_t> conditional_branches(const std::string& name) {
  const std::string base = kGuestDir + "/" + name;
  run_command(std::string(KAVRI_SH4_OBJDUMP) + " -d " + base + ".elf > " + base + ".dis");
  std::set<uint32_t> at;
  std::ifstream in(base + ".dis");
  std::string line;
  const std::regex row("^ *([0-9a-f]+):\t[0-9a-f]{2} [0-9a-f]{2} *\t(bt|bf)\t.*");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, row)) at.insert(uint32_t(std::stoul(m[1], nullptr, 16)));
  }
  return at;
}

struct KnownDifference {
  size_t word;
  const char* name;
  uint32_t ours, qemu;
};

struct Program {
  const char* name;
  const char* host;  // host build of the same C source, or null
  bool trace;        // compare the register state at every instruction
  std::vector<KnownDifference> differences;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {"c_calls_m4", "c_calls", true, {}},
      {"c_calls_nofpu", "c_calls", false, {}},
      {"c_sort_m4", "c_sort", false, {}},
      {"c_sort_nofpu", "c_sort", true, {}},
      {"c_crc_m4", "c_crc", false, {}},
      {"c_crc_nofpu", "c_crc", false, {}},
      {"c_divide_m4", "c_divide", true, {}},
      {"c_divide_nofpu", "c_divide", true, {}},
      {"c_int64_m4", "c_int64", false, {}},
      {"c_int64_nofpu", "c_int64", true, {}},
      {"c_switch_m4", "c_switch", true, {}},
      {"c_switch_nofpu", "c_switch", false, {}},
      {"c_bits_m4", "c_bits", false, {}},
      {"c_bits_nofpu", "c_bits", false, {}},
      // Not traced: GCC's code copies FPSCR, with qemu's flag bits, into
      // general registers to switch PR.
      {"c_float_m4", "c_float", false, {}},
      {"c_matrix_m4", "c_matrix", false, {}},
      {"asm_fpu_single", nullptr, true, {}},
      {"asm_fmov_pairs", nullptr, true, {}},
      {"asm_mac", nullptr, true, {}},
      {"asm_div", nullptr, true, {}},
      {"asm_misc", nullptr, true, {}},
      {"asm_delay_slots", nullptr, true, {}},
      {"asm_known_differences",
       nullptr,
       false,
       {{0, "predecrement store of its own base (mov.l)", 4, 8},
        {1, "predecrement store of its own base (mov.b)", 0, 1},
        {2, "ftrc of NaN", 0x80000000u, 0x7FFFFFFFu},
        {3, "mac.l with m = n (product of two consecutive longs)", 15, 9},
        {5, "addv result register (Rn)", 0x80000000u, 0x7FFFFFFFu},
        {7, "addv leaves Rm", 1, 0x80000000u},
        {9, "subv overflow flag", 1, 0},
        {10, "pair store word order (even FR at the lower address)", 0x3F800000u, 0x40000000u},
        {11, "pair store word order (odd FR at the higher address)", 0x40000000u, 0x3F800000u},
        {12, "pair load word order (lower address to the even FR)", 0x40400000u, 0x40800000u},
        {13, "pair load word order (higher address to the odd FR)", 0x40800000u, 0x40400000u},
        {14, "rotl T (the bit rotated out)", 1, 0}}},
  };
  return list;
}

uint32_t word_at(const std::string& s, size_t i) {
  uint32_t v = 0;
  if (s.size() >= 4 * (i + 1)) std::memcpy(&v, s.data() + 4 * i, 4);
  return v;
}

std::vector<Program> traced_programs() {
  std::vector<Program> list;
  for (const Program& p : programs())
    if (p.trace) list.push_back(p);
  return list;
}

class Sh4Differential : public ::testing::TestWithParam<Program> {};
class Sh4DifferentialTrace : public ::testing::TestWithParam<Program> {};

TEST_P(Sh4Differential, ResultsAndCycles) {
  const Program& p = GetParam();
  const std::string elf = kGuestDir + "/" + p.name + ".elf";
  const QemuRun qemu = run_qemu(p.name);
  ASSERT_EQ(qemu.status, 0) << "qemu-sh4 failed on " << p.name << ": " << slurp(kGuestDir + "/" + p.name + ".qemu.err");
  ASSERT_FALSE(qemu.output.empty());

  if (p.host) {
    // The reference is trusted only where the native build of the source agrees.
    const std::string host = kGuestDir + "/" + p.host + ".host";
    ASSERT_EQ(run_command(host + " > " + kGuestDir + "/" + p.name + ".host.out"), 0);
    EXPECT_EQ(slurp(kGuestDir + "/" + p.name + ".host.out"), qemu.output) << "host build and qemu-sh4 disagree";
  }

  const InterpreterRun ours = run_interpreter(elf, false);
  ASSERT_EQ(ours.error, "");
  EXPECT_EQ(ours.exit_status, 0u);
  ASSERT_EQ(ours.output.size(), qemu.output.size());
  std::set<size_t> expected_different;
  for (const KnownDifference& d : p.differences) {
    expected_different.insert(d.word);
    EXPECT_EQ(word_at(ours.output, d.word), d.ours) << d.name;
    EXPECT_EQ(word_at(qemu.output, d.word), d.qemu) << d.name;
  }
  for (size_t i = 0; i < ours.output.size() / 4; ++i) {
    if (expected_different.count(i)) continue;
    EXPECT_EQ(word_at(ours.output, i), word_at(qemu.output, i)) << p.name << " result word " << i;
  }

  // 1 cycle per instruction (delay slots included) plus 1 per taken BT/BF.
  const std::set<uint32_t> branches = conditional_branches(p.name);
  uint64_t taken = 0;
  for (size_t i = 0; i + 1 < qemu.pcs.size(); ++i) {
    if (branches.count(qemu.pcs[i]) && qemu.pcs[i + 1] != qemu.pcs[i] + 2) ++taken;
  }
  EXPECT_GT(qemu.pcs.size(), 0u);
  EXPECT_EQ(ours.cycles, qemu.pcs.size() + taken) << qemu.pcs.size() << " instructions, " << taken << " taken BT/BF";
}

TEST_P(Sh4DifferentialTrace, RegisterTrace) {
  const Program& p = GetParam();
  const std::string elf = kGuestDir + "/" + p.name + ".elf";
  std::vector<State> theirs = qemu_trace(p.name);
  const InterpreterRun ours = run_interpreter(elf, true);
  ASSERT_EQ(ours.error, "");

  // qemu stops between a delayed branch and its slot; the interpreter runs
  // them together. Drop qemu's slot states.
  FlatMemory image;
  load_elf(elf, image);
  std::vector<State> filtered;
  for (size_t i = 0; i < theirs.size(); ++i) {
    if (i > 0 && has_delay_slot(decode(image.get16(theirs[i - 1].pc)).op) && theirs[i].pc == theirs[i - 1].pc + 2)
      continue;
    filtered.push_back(theirs[i]);
  }
  ASSERT_EQ(ours.states.size(), filtered.size());
  // State 0 is before the first instruction, where qemu's loader has set r15.
  for (size_t i = 1; i < filtered.size(); ++i) {
    const State& a = ours.states[i];
    const State& b = filtered[i];
    const auto where = [&] {
      char text[96];
      std::snprintf(text, sizeof text, "%s step %zu at pc 0x%08x (previous 0x%08x)", p.name, i, b.pc,
                    filtered[i - 1].pc);
      return std::string(text);
    };
    ASSERT_EQ(a.pc, b.pc) << where();
    for (int r = 0; r < 16; ++r) ASSERT_EQ(a.r[r], b.r[r]) << where() << " r" << r;
    ASSERT_EQ(a.pr, b.pr) << where() << " pr";
    ASSERT_EQ(a.gbr, b.gbr) << where() << " gbr";
    ASSERT_EQ(a.fpul, b.fpul) << where() << " fpul";
    ASSERT_EQ(a.sr, b.sr) << where() << " sr";
    ASSERT_EQ(a.fpscr, b.fpscr) << where() << " fpscr";
  }
}

std::string program_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Programs, Sh4Differential, ::testing::ValuesIn(programs()), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, Sh4DifferentialTrace, ::testing::ValuesIn(traced_programs()), program_name);

}  // namespace
}  // namespace kavri::sh4
