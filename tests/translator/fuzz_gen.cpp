// Writes one seeded random conformance program as SH-4 assembly: every case
// loads a random context (FPSCR from the case's PR/SZ/FR/RM/DN combination),
// runs a random straight block from the decoder's table, sometimes inside a
// small counted loop, and stores the whole context into the result buffer.
//   kavri-fuzz-gen full|user SEED CASES OUT.S
// "user" keeps to what qemu-sh4's user mode runs the console's way (see the
// named exclusions below); "full" takes every kind that is not a transfer.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/sh4/decoder.h"

namespace {

using namespace kavri::sh4;

constexpr uint32_t kDataOffsetSpan = 384;  // bases land in [64, 448) of a 512-byte area per case

enum class Access { kNone, kRn, kRm, kRnAndR0, kRmAndR0, kR0Gbr, kBoth, kRmDisp, kRnDisp };

// Which register forms the address of a memory kind (so a valid base can be set first).
Access access_of(uint8_t op) {
  switch (op) {
    case kOpMovBStore:
    case kOpMovWStore:
    case kOpMovLStore:
    case kOpMovBPush:
    case kOpMovWPush:
    case kOpMovLPush:
    case kOpTasB:
    case kOpMovcaL:
    case kOpPref:
    case kOpOcbi:
    case kOpOcbp:
    case kOpOcbwb:
    case kOpStcLSr:
    case kOpStcLGbr:
    case kOpStcLVbr:
    case kOpStcLSsr:
    case kOpStcLSpc:
    case kOpStcLSgr:
    case kOpStcLDbr:
    case kOpStcLBank:
    case kOpStsLMach:
    case kOpStsLMacl:
    case kOpStsLPr:
    case kOpStsLFpul:
    case kOpStsLFpscr:
    case kOpFmovStore:
    case kOpFmovPush: return Access::kRn;
    case kOpMovBLoad:
    case kOpMovWLoad:
    case kOpMovLLoad:
    case kOpMovBPop:
    case kOpMovWPop:
    case kOpMovLPop:
    case kOpLdcLSr:
    case kOpLdcLGbr:
    case kOpLdcLVbr:
    case kOpLdcLSsr:
    case kOpLdcLSpc:
    case kOpLdcLDbr:
    case kOpLdcLBank:
    case kOpLdsLMach:
    case kOpLdsLMacl:
    case kOpLdsLPr:
    case kOpLdsLFpul:
    case kOpLdsLFpscr:
    case kOpFmovLoad:
    case kOpFmovPop: return Access::kRm;
    case kOpMovLStoreDisp: return Access::kRnDisp;
    case kOpMovLLoadDisp:
    case kOpMovBStoreDisp:
    case kOpMovWStoreDisp:
    case kOpMovBLoadDisp:
    case kOpMovWLoadDisp: return Access::kRmDisp;
    case kOpMovBStoreR0:
    case kOpMovWStoreR0:
    case kOpMovLStoreR0:
    case kOpFmovStoreR0: return Access::kRnAndR0;
    case kOpMovBLoadR0:
    case kOpMovWLoadR0:
    case kOpMovLLoadR0:
    case kOpFmovLoadR0: return Access::kRmAndR0;
    case kOpAndB:
    case kOpOrB:
    case kOpTstB:
    case kOpXorB: return Access::kR0Gbr;
    case kOpMacL:
    case kOpMacW: return Access::kBoth;
    default: return Access::kNone;
  }
}

bool is_fpu_pr_dependent(uint8_t op) { return (op >= kOpFadd && op <= kOpFdiv) || (op >= kOpFcmpEq && op <= kOpFsqrt); }

struct Generator {
  std::mt19937 rng;
  bool user;
  explicit Generator(uint32_t seed, bool u) : rng(seed), user(u) {}
  uint32_t next() { return rng(); }
  uint32_t below(uint32_t n) { return next() % n; }

  // Kinds never generated: transfers (their forms are the conformance
  // programs' business), TRAPA, SLEEP, LDTLB and the SGR loads (refused),
  // PR writes (the case must return), GBR writes (GBR is the data base).
  bool excluded_everywhere(uint8_t op) {
    if (op == kOpInvalid || is_branch(op) || op == kOpTrapa || op == kOpSleep || op == kOpLdtlb) return true;
    if (op == kOpLdcSgr || op == kOpLdcLSgr || op == kOpLdsPr || op == kOpLdsLPr || op == kOpLdcGbr || op == kOpLdcLGbr)
      return true;
    return false;
  }
  // Named exclusions of the user-mode programs: qemu's user mode refuses the
  // privileged kinds, and differs from the console on these (see the notes).
  bool excluded_for_qemu(const DecodedInstruction& d, uint32_t fpscr) {
    const uint8_t op = d.op;
    const bool pr = fpscr & 0x80000;
    if ((op >= kOpLdcSr && op <= kOpLdcLBank) ||
        (op >= kOpStcSr && op <= kOpStcLBank && op != kOpStcGbr && op != kOpStcLGbr))
      return true;                                             // privileged
    if (op == kOpMacW) return true;                            // MAC.W: a bus error under qemu
    if (op == kOpAddv || op == kOpSubv) return true;           // ADDV, SUBV: qemu 7.2 writes the result into Rm
    if (op == kOpStsFpscr || op == kOpStsLFpscr) return true;  // STS FPSCR: qemu keeps flag and cause bits there
    if (op == kOpRotl || op == kOpRotr) return true;           // ROTL, ROTR: qemu 7.2 does not set T
    // NaNs are encoded differently in qemu (a named difference that the test
    // recognises in FPU registers and FPUL): keep FPU bits out of general
    // registers and memory.
    if (op == kOpStsFpul || op == kOpStsLFpul || op == kOpFmovStore || op == kOpFmovPush || op == kOpFmovStoreR0 ||
        op == kOpFlds)
      return true;
    if (op == kOpFsqrt) return true;  // FSQRT: most random operands are negative
    if (op == kOpDiv1) return true;   // DIV1: qemu 7.2 departs from the manual (zero divisor, Rm = Rn)
    if (op == kOpSets) return true;   // SETS: MAC.L saturation differs in qemu
    if (op == kOpFtrc) return true;   // FTRC: a NaN converts differently in qemu
    if (op == kOpFsrra || op == kOpFipr || op == kOpFtrv || op == kOpFsca) return true;  // FSRRA, FIPR, FTRV, FSCA
    if (op == kOpLdsFpscr || op == kOpLdsLFpscr) return true;                 // LDS to FPSCR: the case's mode must hold
    if (op == kOpMovcaL || (op >= kOpOcbi && op <= kOpPref)) return true;     // cache and prefetch kinds
    if ((op >= kOpMovBPush && op <= kOpMovLPush) && d.m == d.n) return true;  // qemu stores the old register
    if (pr && (op == kOpFschg || op == kOpFrchg || op == kOpFmac || op == kOpFldi0 || op == kOpFldi1))
      return true;  // PR = 1 only in qemu's sense
    if (!pr && (op == kOpFcnvds || op == kOpFcnvsd)) return true;
    if (pr && (is_fpu_pr_dependent(op) || op == kOpFabs || op == kOpFneg) && ((d.n | d.m) & 1)) return true;
    if (pr && (op == kOpFcnvds || op == kOpFcnvsd) && (d.n & 1)) return true;
    return false;
  }

  DecodedInstruction pick(uint32_t fpscr) {
    for (;;) {
      const DecodeRow& row = decode_rows[below(kDecodeRowCount)];
      const uint16_t word = uint16_t(row.match | (next() & ~row.mask));
      DecodedInstruction d = decode(word);
      if (excluded_everywhere(d.op)) continue;
      // Registers 13 (loop count), 14 and 15 (stack) stay the harness's.
      if (d.n >= 13 || d.m >= 13) {
        const bool fpu_field = d.op >= 173 && d.op <= 203;
        if (!fpu_field) continue;
        // FPU register fields may be any; the general register fields may not.
        const Access a = access_of(d.op);
        if ((a == Access::kRn || a == Access::kRnAndR0) && d.n >= 13) continue;
        if ((a == Access::kRm || a == Access::kRmAndR0) && d.m >= 13) continue;
      }
      if (user && excluded_for_qemu(d, fpscr)) continue;
      const Access a = access_of(d.op);
      if ((a == Access::kRnAndR0 && d.n == 0) || (a == Access::kRmAndR0 && d.m == 0)) continue;
      return d;
    }
  }
};

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kavri-fuzz-gen full|user SEED CASES OUT.S\n");
    return 2;
  }
  const std::string kind = argv[1];
  const bool user = kind == "user";
  const uint32_t seed = uint32_t(std::stoul(argv[2]));
  const unsigned cases = unsigned(std::stoul(argv[3]));
  Generator g(seed * 2654435761u + (user ? 1 : 0), user);
  std::string s;
  s += "/* Written by kavri-fuzz-gen " + kind + " " + std::to_string(seed) + " " + std::to_string(cases) + ". */\n";
  s += "\t.section .bss\n\t.align 3\n\t.global result\nresult:\t.space " + std::to_string(cases * 256) + "\n";
  s += "data_area:\t.space " + std::to_string(cases * 512 + 2048) + "\n";
  s += "\t.section .rodata\n\t.align 2\n\t.global result_bytes\nresult_bytes:\t.long " + std::to_string(cases * 256) +
       "\n";
  s += "\t.text\n\t.global main\n\t.type main,@function\nmain:\n\tsts.l pr,@-r15\n";
  for (unsigned i = 0; i < cases; ++i) {
    s += "\tmov.l 2f,r0\n\tjsr @r0\n\tnop\n\tbra 3f\n\tnop\n\t.align 2\n2:\t.long case_" + std::to_string(i) + "\n3:\n";
  }
  s += "\tlds.l @r15+,pr\n\trts\n\tnop\n\n";

  for (unsigned i = 0; i < cases; ++i) {
    // The case's mode: every PR/SZ/FR/RM/DN combination in turn. For qemu
    // SZ = 0 (it orders FMOV pairs the other way) and DN = 0 (it does not
    // treat denormal operands as zero).
    const unsigned combo = user ? ((i & 1) | ((i & 6) << 1)) : (i % 32);
    uint32_t fpscr = 0;
    if (combo & 1) fpscr |= 1;                     // RM: round toward zero
    if (combo & 2) fpscr |= 0x40000;               // DN
    if (combo & 4) fpscr |= 0x80000;               // PR
    if (combo & 8) fpscr |= 0x200000;              // FR
    if (!user && (combo & 16)) fpscr |= 0x100000;  // SZ
    const std::string n = std::to_string(i);
    s += "\t.global case_" + n + "\n\t.type case_" + n + ",@function\ncase_" + n + ":\n";
    // The banks go through FPUL, which needs no FPSCR test in translated code.
    s += "\tmov.l in_" + n + ",r0\n\tmov #0,r1\n\tlds r1,fpscr\n\tfrchg\n";
    for (int k = 0; k < 16; ++k) s += "\tlds.l @r0+,fpul\n\tfsts fpul,fr" + std::to_string(k) + "\n";
    s += "\tfrchg\n";
    for (int k = 0; k < 16; ++k) s += "\tlds.l @r0+,fpul\n\tfsts fpul,fr" + std::to_string(k) + "\n";
    s += "\tlds.l @r0+,mach\n\tlds.l @r0+,macl\n\tlds.l @r0+,fpul\n";
    s += "\tmov.l data_" + n + ",r1\n\tldc r1,gbr\n";
    s += "\tmov.l @r0+,r1\n\tmov.l @r0+,r2\n\tdiv0s r2,r1\n";
    s += (g.below(2) && !user) ? "\tsets\n" : "\tclrs\n";
    s += "\tmov.l fpscr_" + n + ",r1\n\tlds r1,fpscr\n";
    for (int k = 1; k <= 12; ++k) s += "\tmov.l @r0+,r" + std::to_string(k) + "\n";
    s += "\tmov.l @r0,r0\n";
    s += g.below(2) ? "\tsett\n" : "\tclrt\n";
    const bool loop = g.below(3) == 0;
    if (loop) s += "\tmov #" + std::to_string(1 + g.below(4)) + ",r13\n4:\n";
    std::vector<uint32_t> literals;
    const unsigned count = 3 + g.below(10);
    for (unsigned k = 0; k < count; ++k) {
      DecodedInstruction d = g.pick(fpscr);
      const Access a = access_of(d.op);
      auto base = [&](unsigned reg) {
        const uint32_t offset = 64 + 8 * g.below(kDataOffsetSpan / 8);
        literals.push_back(offset);
        s += "\tmov.l 5f+" + std::to_string(4 * (literals.size() - 1)) + ",r" + std::to_string(reg) + "\n";
        s += "\tmov.l data_" + n + ",r13\n";
        s += "\tadd r13,r" + std::to_string(reg) + "\n";
      };
      if (a != Access::kNone && loop) continue;  // keep loops free of address set-up (r13 is the count)
      switch (a) {
        case Access::kRn:
        case Access::kRnDisp: base(d.n); break;
        case Access::kRm:
        case Access::kRmDisp: base(d.m); break;
        case Access::kRnAndR0:
          base(d.n);
          s += "\tmov #" + std::to_string(8 * g.below(8)) + ",r0\n";
          break;
        case Access::kRmAndR0:
          base(d.m);
          s += "\tmov #" + std::to_string(8 * g.below(8)) + ",r0\n";
          break;
        case Access::kR0Gbr: s += "\tmov #" + std::to_string(64 + 8 * g.below(8)) + ",r0\n"; break;
        case Access::kBoth:
          base(d.m);
          if (d.n != d.m) base(d.n);
          break;
        case Access::kNone: break;
      }
      s += "\t.word " + hex(d.raw).substr(0, 2) + hex(d.raw).substr(6) + "\n";
    }
    if (loop) s += "\tdt r13\n\tbf 4b\n";
    // Store the context: r0 first through the stack, then the rest downwards.
    s += "\tmov.l r0,@-r15\n\tmov.l out_end_" + n + ",r0\n";
    for (int k = 12; k >= 1; --k) s += "\tmov.l r" + std::to_string(k) + ",@-r0\n";
    s += "\tmov.l @r15+,r1\n\tmov.l r1,@-r0\n";
    s += "\tmovt r1\n\tmov.l r1,@-r0\n\tsts.l mach,@-r0\n\tsts.l macl,@-r0\n\tsts.l fpul,@-r0\n\tstc.l gbr,@-r0\n";
    if (!user) s += "\tstc sr,r1\n\tmov.l r1,@-r0\n";
    s += "\tsts fpscr,r1\n\tmov.l keep_" + n + ",r2\n\tand r1,r2\n\tmov.l r2,@-r0\n";
    s += "\tmov.l fronly_" + n + ",r2\n\tand r2,r1\n\tlds r1,fpscr\n";
    for (int k = 15; k >= 0; --k) s += "\tflds fr" + std::to_string(k) + ",fpul\n\tsts.l fpul,@-r0\n";
    s += "\tfrchg\n";
    for (int k = 15; k >= 0; --k) s += "\tflds fr" + std::to_string(k) + ",fpul\n\tsts.l fpul,@-r0\n";
    s += "\tfrchg\n\trts\n\tnop\n\t.align 2\n";
    s += "in_" + n + ":\t.long ctx_" + n + "\n";
    s += "data_" + n + ":\t.long data_area+" + std::to_string(i * 512) + "\n";
    s += "out_end_" + n + ":\t.long result+" + std::to_string(i * 256 + 256) + "\n";
    s += "fpscr_" + n + ":\t.long " + hex(fpscr) + "\n";
    s += "keep_" + n + ":\t.long 0x003C0003\n";  // FPSCR without the flag and cause bits
    s += "fronly_" + n + ":\t.long 0x00200000\n";
    s += "5:\n";
    for (uint32_t l : literals) s += "\t.long " + hex(l) + "\n";
    s += "ctx_" + n + ":\n";
    // XF, FR: a mix of ordinary numbers, integers' bits and special values.
    for (int k = 0; k < 32; ++k) {
      uint32_t v;
      switch (g.below(6)) {
        case 0: v = 0x3F800000u + (g.next() & 0x00FFFFFF) - 0x800000u; break;
        case 1: v = (g.next() & 0x807FFFFFu) | 0x40000000u; break;
        case 2: {
          // Infinities, NaNs and denormals only where qemu is not compared.
          const uint32_t special[] = {0,           0x80000000u, 0x4F000000u, 0xCF000000u,
                                      0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x00000001u};
          v = special[g.below(user ? 4 : 8)];
          break;
        }
        default: v = g.next(); break;
      }
      if (user && (((v >> 23) & 0xFF) == 0 || ((v >> 23) & 0xFF) == 0xFF)) v ^= 0x40000000u;
      s += "\t.long " + hex(v) + "\n";
    }
    for (int k = 0; k < 3; ++k) s += "\t.long " + hex(g.next()) + "\n";     // MACH, MACL, FPUL
    s += "\t.long " + hex(g.next()) + "\n\t.long " + hex(g.next()) + "\n";  // Q and M sources
    for (int k = 0; k <= 12; ++k) {
      const uint32_t choices[] = {g.next(), g.next() & 0xFF,       0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu,
                                  0,        g.next() | 0x80000000u};
      s += "\t.long " + hex(choices[g.below(7)]) + "\n";
    }
    s += "\n";
  }
  s += "\t.space 1024\n";  // PC-relative loads near the end still read the image
  std::ofstream out(argv[4]);
  out << s;
  return out ? 0 : 1;
}
