/*
 * Runs guest code one instruction at a time until a stop address, the step limit or an RTE that
 * ends a handler. interpret fetches at c.pc and looks the word up in a table decoded once; execute
 * carries out what is not a branch and passes FPU kinds to execute_fpu, while branches and their
 * delay slots are resolved in the loop itself. Calls and some jumps can leave for native functions
 * through call_native. All guest state is in the Context, and c.pc must be right before each
 * budget check, because the machine may take an interrupt there.
 */
#include "core/sh4/interpreter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sh4/disasm.h"
#include "core/sh4/helpers.h"

namespace kavri::sh4 {

namespace {

#define KAVRI_ALWAYS_INLINE inline __attribute__((always_inline))

// Number of instructions of every run to trace (KAVRI_DEVINTERP_TRACE).
uint64_t trace_count() {
  // Read from the environment once per process. Base 0 accepts hexadecimal too, so 0x10 traces 16
  // instructions; an unset or empty variable traces none.
  static const uint64_t count = [] {
    const char* value = std::getenv("KAVRI_DEVINTERP_TRACE");
    if (!value || !*value) return uint64_t{0};
    return uint64_t(std::strtoull(value, nullptr, 0));
  }();
  return count;
}

// Called before the instruction executes, so the registers shown are its inputs.
void print_trace(const Context& c, uint32_t pc, const DecodedInstruction& d) {
  const std::string text = disassemble(d, pc);
  std::fprintf(stderr, "  interp %08x  %04x  %-28s r0=%08x r15=%08x pr=%08x sr=%08x spc=%08x ssr=%08x\n", pc, d.raw,
               text.c_str(), c.r[0], c.r[15], c.pr, c.full_sr(), c.spc, c.ssr);
}

// FR and XF hold raw bit patterns; these two convert at the edge of arithmetic, and plain moves
// copy the bits untouched.
KAVRI_ALWAYS_INLINE float fr_float(const Context& c, unsigned i) { return int_bits_to_float(c.fr[i]); }
KAVRI_ALWAYS_INLINE void set_fr_float(Context& c, unsigned i, float v) { c.fr[i] = float_bits_to_int(v); }

KAVRI_ALWAYS_INLINE void budget_check(Context& c, Memory& mem) {
  // A limit of 0, as write_sr leaves after a change of interrupt mask, makes this true at any
  // cycle count.
  if (c.cycles >= c.cycle_limit) cycle_budget_exhausted(c, mem);
}

// The FPU kinds (op ids 173-201), inline into the loop.
KAVRI_ALWAYS_INLINE void execute_fpu(ExecutionContext& ex, uint32_t pc, const DecodedInstruction& d) {
  Context& c = ex.ctx;
  Memory& mem = ex.mem;
  uint32_t* const r = c.r;
  const unsigned n = d.n;
  const unsigned m = d.m;
  // PR chooses double arithmetic and SZ chooses 64-bit moves. They are independent, so a case
  // looks at the one that concerns it.
  const bool pr = (c.fpscr & kFpscrPr) != 0;
  const bool sz = (c.fpscr & kFpscrSz) != 0;
  switch (d.op) {
    case kOpFldi0: c.fr[n] = 0x00000000u; break;
    case kOpFldi1: c.fr[n] = 0x3F800000u; break;
    case kOpFmov:
      if (sz) {
        // In 64-bit moves an odd register number names a pair in XF: m = 3 reads XF2 and XF3,
        // while m = 2 reads FR2 and FR3. The other FMOV forms follow the same rule.
        set_dr_or_xd(c, n, get_dr_or_xd(c, m));
      } else {
        c.fr[n] = c.fr[m];
      }
      break;
    case kOpFmovLoad:
      if (sz) {
        set_dr_or_xd(c, n, read64_fast(mem, r[m]));
      } else {
        c.fr[n] = read32_fast(mem, r[m]);
      }
      break;
    case kOpFmovStore:
      if (sz) {
        write64_fast(mem, r[n], get_dr_or_xd(c, m));
      } else {
        write32_fast(mem, r[n], c.fr[m]);
      }
      break;
    case kOpFmovPop:
      if (sz) {
        set_dr_or_xd(c, n, read64_fast(mem, r[m]));
        r[m] += 8;
      } else {
        c.fr[n] = read32_fast(mem, r[m]);
        r[m] += 4;
      }
      break;
    case kOpFmovPush:
      if (sz) {
        // The address register drops by the operand size before the store, 8 bytes for a pair and
        // 4 for a single, and so is left pointing at the stored value.
        r[n] -= 8;
        write64_fast(mem, r[n], get_dr_or_xd(c, m));
      } else {
        r[n] -= 4;
        write32_fast(mem, r[n], c.fr[m]);
      }
      break;
    case kOpFmovLoadR0:
      if (sz) {
        set_dr_or_xd(c, n, read64_fast(mem, r[0] + r[m]));
      } else {
        c.fr[n] = read32_fast(mem, r[0] + r[m]);
      }
      break;
    case kOpFmovStoreR0:
      if (sz) {
        write64_fast(mem, r[0] + r[n], get_dr_or_xd(c, m));
      } else {
        write32_fast(mem, r[0] + r[n], c.fr[m]);
      }
      break;
    case kOpFlds: c.fpul = c.fr[n]; break;
    case kOpFsts: c.fr[n] = c.fpul; break;
    // FABS and FNEG need no test of PR: the high word of a double stands in the even register, so
    // the sign is the top bit of FR(n) in both precisions.
    case kOpFabs: c.fr[n] &= 0x7FFFFFFFu; break;
    case kOpFneg: c.fr[n] ^= 0x80000000u; break;
    case kOpFadd:
      if (pr) {
        // Masking with 14 drops the low bit, so a double operand always starts at an even
        // register: n = 5 would use FR4 and FR5.
        set_dr(c, n & 14u, get_dr(c, n & 14u) + get_dr(c, m & 14u));
      } else {
        set_fr_float(c, n, fr_float(c, n) + fr_float(c, m));
      }
      break;
    case kOpFsub:
      if (pr) {
        set_dr(c, n & 14u, get_dr(c, n & 14u) - get_dr(c, m & 14u));
      } else {
        set_fr_float(c, n, fr_float(c, n) - fr_float(c, m));
      }
      break;
    case kOpFmul:
      if (pr) {
        set_dr(c, n & 14u, get_dr(c, n & 14u) * get_dr(c, m & 14u));
      } else {
        set_fr_float(c, n, fr_float(c, n) * fr_float(c, m));
      }
      break;
    case kOpFdiv:
      if (pr) {
        set_dr(c, n & 14u, get_dr(c, n & 14u) / get_dr(c, m & 14u));
      } else {
        set_fr_float(c, n, fr_float(c, n) / fr_float(c, m));
      }
      break;
    // FR0 times FRm plus FRn, rounded once. It works on singles whatever PR says.
    case kOpFmac: set_fr_float(c, n, sh4_fmac(fr_float(c, 0), fr_float(c, m), fr_float(c, n))); break;
    case kOpFcmpEq:
      if (pr) {
        // A comparison with NaN is false, so both FCMP kinds then clear T.
        c.t = get_dr(c, n & 14u) == get_dr(c, m & 14u) ? 1u : 0u;
      } else {
        c.t = fr_float(c, n) == fr_float(c, m) ? 1u : 0u;
      }
      break;
    case kOpFcmpGt:
      if (pr) {
        c.t = get_dr(c, n & 14u) > get_dr(c, m & 14u) ? 1u : 0u;
      } else {
        c.t = fr_float(c, n) > fr_float(c, m) ? 1u : 0u;
      }
      break;
    case kOpFloat:
      if (pr) {
        set_dr(c, n & 14u, double(int32_t(c.fpul)));
      } else {
        // An integer beyond 24 significant bits is rounded in the host's current mode: 16777217
        // becomes 16777216.
        set_fr_float(c, n, float(int32_t(c.fpul)));
      }
      break;
    // The helpers saturate, so an infinite or too large input gives a limit value rather than an
    // undefined cast.
    case kOpFtrc: c.fpul = pr ? ftrc_double(get_dr(c, n & 14u)) : ftrc_single(fr_float(c, n)); break;
    case kOpFsqrt:
      if (pr) {
        set_dr(c, n & 14u, std::sqrt(get_dr(c, n & 14u)));
      } else {
        set_fr_float(c, n, std::sqrt(fr_float(c, n)));
      }
      break;
    case kOpFsrra: set_fr_float(c, n, 1.0f / std::sqrt(fr_float(c, n))); break;
    case kOpFcnvds: c.fpul = float_bits_to_int(float(get_dr(c, n & 14u))); break;
    case kOpFcnvsd: set_dr(c, n & 14u, double(int_bits_to_float(c.fpul))); break;
    case kOpFipr: sh4_fipr(c, m, n); break;
    case kOpFtrv: sh4_ftrv(c, n); break;
    case kOpFsca: {
      // Only the low 16 bits of FPUL are the angle, so whole turns drop out: 0x14000 reads entry
      // 0x4000, a quarter turn.
      const FscaEntry& e = fsca_table()[c.fpul & 0xFFFFu];
      set_fr_float(c, n, e.sin);
      set_fr_float(c, n + 1, e.cos);
      break;
    }
    default: unimplemented_instruction(c, d.raw, pc);
  }
}

// One integer, control or memory instruction; FPU kinds go to the FPU part.
KAVRI_ALWAYS_INLINE void execute(ExecutionContext& ex, uint32_t pc, const DecodedInstruction& d) {
  Context& c = ex.ctx;
  Memory& mem = ex.mem;
  // The pointer stays good across an SR write, since a bank switch exchanges the contents of c.r
  // and c.r_bank and leaves the arrays in place.
  uint32_t* const r = c.r;
  const unsigned n = d.n;
  const unsigned m = d.m;
  switch (d.op) {
    // Moves.
    case kOpMovImm: r[n] = uint32_t(d.imm); break;
    // branch_target also yields the data address of the PC-relative loads and of MOVA, so pc must
    // be the address of this very instruction, even in a delay slot.
    case kOpMovWPc: r[n] = sign_extend16(read16_fast(mem, branch_target(d, pc))); break;
    case kOpMovLPc: r[n] = read32_fast(mem, branch_target(d, pc)); break;
    case kOpMov: r[n] = r[m]; break;
    case kOpMovBStore: write8_fast(mem, r[n], r[m]); break;
    case kOpMovWStore: write16_fast(mem, r[n], r[m]); break;
    case kOpMovLStore: write32_fast(mem, r[n], r[m]); break;
    case kOpMovBLoad: r[n] = sign_extend8(read8_fast(mem, r[m])); break;
    case kOpMovWLoad: r[n] = sign_extend16(read16_fast(mem, r[m])); break;
    case kOpMovLLoad: r[n] = read32_fast(mem, r[m]); break;
    // Pre-decrement: the register is decremented first, then Rm read, so with
    // m == n the decremented value is stored.
    case kOpMovBPush:
      r[n] -= 1;
      write8_fast(mem, r[n], r[m]);
      break;
    case kOpMovWPush:
      r[n] -= 2;
      write16_fast(mem, r[n], r[m]);
      break;
    case kOpMovLPush:
      r[n] -= 4;
      write32_fast(mem, r[n], r[m]);
      break;
    // Post-increment: with m == n the loaded value wins.
    case kOpMovBPop: {
      const uint32_t v = sign_extend8(read8_fast(mem, r[m]));
      if (m != n) r[m] += 1;
      r[n] = v;
      break;
    }
    case kOpMovWPop: {
      const uint32_t v = sign_extend16(read16_fast(mem, r[m]));
      if (m != n) r[m] += 2;
      r[n] = v;
      break;
    }
    case kOpMovLPop: {
      const uint32_t v = read32_fast(mem, r[m]);
      if (m != n) r[m] += 4;
      r[n] = v;
      break;
    }
    // The displacement counts operands, not bytes: 3 means 12 bytes for a longword, 6 for a word
    // and 3 for a byte.
    case kOpMovLStoreDisp: write32_fast(mem, r[n] + 4u * uint32_t(d.imm), r[m]); break;
    case kOpMovLLoadDisp: r[n] = read32_fast(mem, r[m] + 4u * uint32_t(d.imm)); break;
    // The byte and word displacement forms always move R0, and m names the base register even for
    // the stores.
    case kOpMovBStoreDisp: write8_fast(mem, r[m] + uint32_t(d.imm), r[0]); break;
    case kOpMovWStoreDisp: write16_fast(mem, r[m] + 2u * uint32_t(d.imm), r[0]); break;
    case kOpMovBLoadDisp: r[0] = sign_extend8(read8_fast(mem, r[m] + uint32_t(d.imm))); break;
    case kOpMovWLoadDisp: r[0] = sign_extend16(read16_fast(mem, r[m] + 2u * uint32_t(d.imm))); break;
    case kOpMovBStoreR0: write8_fast(mem, r[0] + r[n], r[m]); break;
    case kOpMovWStoreR0: write16_fast(mem, r[0] + r[n], r[m]); break;
    case kOpMovLStoreR0: write32_fast(mem, r[0] + r[n], r[m]); break;
    case kOpMovBLoadR0: r[n] = sign_extend8(read8_fast(mem, r[0] + r[m])); break;
    case kOpMovWLoadR0: r[n] = sign_extend16(read16_fast(mem, r[0] + r[m])); break;
    case kOpMovLLoadR0: r[n] = read32_fast(mem, r[0] + r[m]); break;
    case kOpMovBStoreGbr: write8_fast(mem, c.gbr + uint32_t(d.imm), r[0]); break;
    case kOpMovWStoreGbr: write16_fast(mem, c.gbr + 2u * uint32_t(d.imm), r[0]); break;
    case kOpMovLStoreGbr: write32_fast(mem, c.gbr + 4u * uint32_t(d.imm), r[0]); break;
    case kOpMovBLoadGbr: r[0] = sign_extend8(read8_fast(mem, c.gbr + uint32_t(d.imm))); break;
    case kOpMovWLoadGbr: r[0] = sign_extend16(read16_fast(mem, c.gbr + 2u * uint32_t(d.imm))); break;
    case kOpMovLLoadGbr: r[0] = read32_fast(mem, c.gbr + 4u * uint32_t(d.imm)); break;
    case kOpMova: r[0] = branch_target(d, pc); break;
    case kOpMovt: r[n] = c.t; break;
    // Swaps the two low bytes and keeps the upper half: 0x11223344 becomes 0x11224433.
    case kOpSwapB: r[n] = (r[m] & 0xFFFF0000u) | ((r[m] & 0xFFu) << 8) | ((r[m] >> 8) & 0xFFu); break;
    case kOpSwapW: r[n] = (r[m] >> 16) | (r[m] << 16); break;
    // Takes the middle 32 bits of Rm:Rn: with Rm 0x11223344 and Rn 0x55667788 the result is
    // 0x33445566.
    case kOpXtrct: r[n] = (r[n] >> 16) | (r[m] << 16); break;

    // Arithmetic.
    case kOpAdd: r[n] += r[m]; break;
    case kOpAddImm: r[n] += uint32_t(d.imm); break;
    case kOpAddc: r[n] = sh4_addc(c, r[n], r[m]); break;
    case kOpAddv: {
      const uint32_t a = r[n], b = r[m], s = a + b;
      // Signed overflow happened if the sum's sign differs from that of both operands: 0x7FFFFFFF
      // + 1 gives 0x80000000 and T = 1.
      c.t = ((a ^ s) & (b ^ s)) >> 31;
      r[n] = s;
      break;
    }
    case kOpCmpEqImm: c.t = r[0] == uint32_t(d.imm) ? 1u : 0u; break;
    case kOpCmpEq: c.t = r[n] == r[m] ? 1u : 0u; break;
    // HS and HI compare unsigned, GE and GT signed: with Rn 0xFFFFFFFF and Rm 1, HI sets T and GT
    // clears it.
    case kOpCmpHs: c.t = r[n] >= r[m] ? 1u : 0u; break;
    case kOpCmpGe: c.t = int32_t(r[n]) >= int32_t(r[m]) ? 1u : 0u; break;
    case kOpCmpHi: c.t = r[n] > r[m] ? 1u : 0u; break;
    case kOpCmpGt: c.t = int32_t(r[n]) > int32_t(r[m]) ? 1u : 0u; break;
    case kOpCmpPz: c.t = int32_t(r[n]) >= 0 ? 1u : 0u; break;
    case kOpCmpPl: c.t = int32_t(r[n]) > 0 ? 1u : 0u; break;
    case kOpCmpStr: c.t = sh4_cmp_str(r[n], r[m]); break;
    case kOpDiv1: r[n] = sh4_div1(c, r[n], r[m]); break;
    // Prepares a signed division for the DIV1 steps: Q and M take the signs of dividend and
    // divisor, and T is set if they differ. DIV0U clears all three for an unsigned one.
    case kOpDiv0s: {
      const uint32_t q = r[n] >> 31, mb = r[m] >> 31;
      c.sr = (c.sr & ~(kSrQ | kSrM)) | (q << 8) | (mb << 9);
      c.t = q ^ mb;
      break;
    }
    case kOpDiv0u:
      c.sr &= ~(kSrQ | kSrM);
      c.t = 0;
      break;
    case kOpDmuls: {
      const int64_t p = int64_t(int32_t(r[n])) * int64_t(int32_t(r[m]));
      c.mach = uint32_t(uint64_t(p) >> 32);
      c.macl = uint32_t(uint64_t(p));
      break;
    }
    case kOpDmulu: sh4_dmulu(c, r[n], r[m]); break;
    case kOpDt:
      // T is set only on reaching 0. Starting from 0 the register wraps to 0xFFFFFFFF and T is
      // cleared.
      r[n] -= 1;
      c.t = r[n] == 0 ? 1u : 0u;
      break;
    case kOpExtsB: r[n] = sign_extend8(r[m]); break;
    case kOpExtsW: r[n] = sign_extend16(r[m]); break;
    case kOpExtuB: r[n] = r[m] & 0xFFu; break;
    case kOpExtuW: r[n] = r[m] & 0xFFFFu; break;
    case kOpMacL: {
      // Rn is advanced before Rm is read, so with m == n the two operands are successive longwords
      // and the register ends 8 higher. MAC.W does the same with words.
      const uint32_t a = read32_fast(mem, r[n]);
      r[n] += 4;
      const uint32_t b = read32_fast(mem, r[m]);
      r[m] += 4;
      sh4_mac_l(c, b, a);
      break;
    }
    case kOpMacW: {
      const uint32_t a = read16_fast(mem, r[n]);
      r[n] += 2;
      const uint32_t b = read16_fast(mem, r[m]);
      r[m] += 2;
      sh4_mac_w(c, a, b);
      break;
    }
    case kOpMulL: c.macl = r[n] * r[m]; break;
    // The largest product, -32768 times itself, is 0x40000000 and fits in 32 bits. MACH is left
    // alone by the three MUL kinds.
    case kOpMulsW: c.macl = uint32_t(int32_t(int16_t(uint16_t(r[n]))) * int32_t(int16_t(uint16_t(r[m])))); break;
    case kOpMuluW: c.macl = (r[n] & 0xFFFFu) * (r[m] & 0xFFFFu); break;
    case kOpNeg: r[n] = 0u - r[m]; break;
    case kOpNegc: {
      // T is the borrow of 0 - Rm - T, which lets a wide number be negated from its low word up.
      // With Rm = 0 it depends on T alone: T = 1 gives 0xFFFFFFFF and another borrow, T = 0 gives
      // 0 and none.
      const uint32_t temp = 0u - r[m];
      const uint32_t result = temp - c.t;
      c.t = (temp != 0 || result > temp) ? 1u : 0u;
      r[n] = result;
      break;
    }
    case kOpSub: r[n] -= r[m]; break;
    case kOpSubc: {
      const uint32_t a = r[n];
      const uint32_t diff = a - r[m];
      const uint32_t result = diff - c.t;
      // Either subtraction can borrow: 0 - 0 with T = 1 borrows only in the second, giving
      // 0xFFFFFFFF and T = 1.
      c.t = (diff > a || result > diff) ? 1u : 0u;
      r[n] = result;
      break;
    }
    case kOpSubv: {
      const uint32_t a = r[n], b = r[m], s = a - b;
      // Overflow needs operands of different sign and a result whose sign differs from Rn:
      // 0x80000000 - 1 gives 0x7FFFFFFF and T = 1.
      c.t = ((a ^ b) & (a ^ s)) >> 31;
      r[n] = s;
      break;
    }

    // Logic.
    case kOpAnd: r[n] &= r[m]; break;
    case kOpAndImm: r[0] &= uint32_t(d.imm); break;
    case kOpAndB: {
      const uint32_t a = c.gbr + r[0];
      write8_fast(mem, a, read8_fast(mem, a) & uint32_t(d.imm));
      break;
    }
    case kOpNot: r[n] = ~r[m]; break;
    case kOpOr: r[n] |= r[m]; break;
    case kOpOrImm: r[0] |= uint32_t(d.imm); break;
    case kOpOrB: {
      const uint32_t a = c.gbr + r[0];
      write8_fast(mem, a, read8_fast(mem, a) | uint32_t(d.imm));
      break;
    }
    case kOpTasB: {
      const uint32_t a = r[n];
      const uint32_t v = read8_fast(mem, a);
      // T reports the byte as it was before bit 7 is set, so a guest lock is won when T is 1.
      c.t = v == 0 ? 1u : 0u;
      write8_fast(mem, a, v | 0x80u);
      break;
    }
    case kOpTst: c.t = (r[n] & r[m]) == 0 ? 1u : 0u; break;
    case kOpTstImm: c.t = (r[0] & uint32_t(d.imm)) == 0 ? 1u : 0u; break;
    case kOpTstB: c.t = (read8_fast(mem, c.gbr + r[0]) & uint32_t(d.imm)) == 0 ? 1u : 0u; break;
    case kOpXor: r[n] ^= r[m]; break;
    case kOpXorImm: r[0] ^= uint32_t(d.imm); break;
    case kOpXorB: {
      const uint32_t a = c.gbr + r[0];
      write8_fast(mem, a, read8_fast(mem, a) ^ uint32_t(d.imm));
      break;
    }

    // Shifts and rotates.
    case kOpRotl:
      // T receives the bit that falls out and then supplies the bit that comes in, so it must be
      // set before the register changes.
      c.t = r[n] >> 31;
      r[n] = (r[n] << 1) | c.t;
      break;
    case kOpRotr:
      c.t = r[n] & 1u;
      r[n] = (r[n] >> 1) | (c.t << 31);
      break;
    case kOpRotcl: {
      // Here the old T is the bit that comes in, so the outgoing bit waits in a local until the
      // register is done.
      const uint32_t out = r[n] >> 31;
      r[n] = (r[n] << 1) | c.t;
      c.t = out;
      break;
    }
    case kOpRotcr: {
      const uint32_t out = r[n] & 1u;
      r[n] = (r[n] >> 1) | (c.t << 31);
      c.t = out;
      break;
    }
    case kOpShad: r[n] = sh4_shad(r[n], r[m]); break;
    case kOpShld: r[n] = sh4_shld(r[n], r[m]); break;
    // Left shifts are the same for signed and unsigned values; only the right shifts SHAR and SHLR
    // differ.
    case kOpShal:
    case kOpShll:
      c.t = r[n] >> 31;
      r[n] <<= 1;
      break;
    case kOpShar:
      c.t = r[n] & 1u;
      r[n] = uint32_t(int32_t(r[n]) >> 1);
      break;
    case kOpShlr:
      c.t = r[n] & 1u;
      r[n] >>= 1;
      break;
    case kOpShll2: r[n] <<= 2; break;
    case kOpShll8: r[n] <<= 8; break;
    case kOpShll16: r[n] <<= 16; break;
    case kOpShlr2: r[n] >>= 2; break;
    case kOpShlr8: r[n] >>= 8; break;
    case kOpShlr16: r[n] >>= 16; break;

    // System and control registers.
    case kOpClrmac: c.mach = c.macl = 0; break;
    case kOpClrs: c.sr &= ~kSrS; break;
    case kOpSets: c.sr |= kSrS; break;
    case kOpClrt: c.t = 0; break;
    case kOpSett: c.t = 1; break;
    // This can exchange R0 to R7 with the other bank, and can zero the cycle limit so that a newly
    // unmasked interrupt is looked at in the next budget check.
    case kOpLdcSr: write_sr(c, r[m]); break;
    case kOpLdcGbr: c.gbr = r[m]; break;
    case kOpLdcVbr: c.vbr = r[m]; break;
    case kOpLdcSsr: c.ssr = r[m]; break;
    case kOpLdcSpc: c.spc = r[m]; break;
    case kOpLdcDbr: c.dbr = r[m]; break;
    // r_bank holds the bank that is not visible, so this writes a register that ordinary
    // instructions can't reach until SR.RB changes.
    case kOpLdcBank: c.r_bank[d.bank] = r[m]; break;
    case kOpLdcLSr: {
      const uint32_t v = read32_fast(mem, r[m]);
      write_sr(c, v);
      r[m] += 4;  // after the write: lands on the bank now visible
      break;
    }
    case kOpLdcLGbr:
      c.gbr = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdcLVbr:
      c.vbr = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdcLSsr:
      c.ssr = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdcLSpc:
      c.spc = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdcLDbr:
      c.dbr = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdcLBank:
      c.r_bank[d.bank] = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdsMach: c.mach = r[m]; break;
    case kOpLdsMacl: c.macl = r[m]; break;
    case kOpLdsPr: c.pr = r[m]; break;
    case kOpLdsLMach:
      c.mach = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdsLMacl:
      c.macl = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdsLPr:
      c.pr = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdsFpul: c.fpul = r[m]; break;
    // Goes through write_fpscr because a new value can exchange FR with XF and must also set the
    // host's rounding and denormal modes.
    case kOpLdsFpscr: write_fpscr(c, r[m]); break;
    case kOpLdsLFpul:
      c.fpul = read32_fast(mem, r[m]);
      r[m] += 4;
      break;
    case kOpLdsLFpscr: {
      const uint32_t v = read32_fast(mem, r[m]);
      r[m] += 4;
      write_fpscr(c, v);
      break;
    }
    // T lives in c.t and c.sr does not follow it, so SR is read through full_sr.
    case kOpStcSr: r[n] = c.full_sr(); break;
    case kOpStcGbr: r[n] = c.gbr; break;
    case kOpStcVbr: r[n] = c.vbr; break;
    case kOpStcSsr: r[n] = c.ssr; break;
    case kOpStcSpc: r[n] = c.spc; break;
    case kOpStcSgr: r[n] = c.sgr; break;
    case kOpStcDbr: r[n] = c.dbr; break;
    case kOpStcBank: r[n] = c.r_bank[d.bank]; break;
    case kOpStcLSr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.full_sr());
      break;
    case kOpStcLGbr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.gbr);
      break;
    case kOpStcLVbr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.vbr);
      break;
    case kOpStcLSsr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.ssr);
      break;
    case kOpStcLSpc:
      r[n] -= 4;
      write32_fast(mem, r[n], c.spc);
      break;
    case kOpStcLSgr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.sgr);
      break;
    case kOpStcLDbr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.dbr);
      break;
    case kOpStcLBank:
      r[n] -= 4;
      write32_fast(mem, r[n], c.r_bank[d.bank]);
      break;
    case kOpStsMach: r[n] = c.mach; break;
    case kOpStsMacl: r[n] = c.macl; break;
    case kOpStsPr: r[n] = c.pr; break;
    case kOpStsFpul: r[n] = c.fpul; break;
    case kOpStsFpscr: r[n] = c.fpscr; break;
    case kOpStsLMach:
      r[n] -= 4;
      write32_fast(mem, r[n], c.mach);
      break;
    case kOpStsLMacl:
      r[n] -= 4;
      write32_fast(mem, r[n], c.macl);
      break;
    case kOpStsLPr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.pr);
      break;
    case kOpStsLFpul:
      r[n] -= 4;
      write32_fast(mem, r[n], c.fpul);
      break;
    case kOpStsLFpscr:
      r[n] -= 4;
      write32_fast(mem, r[n], c.fpscr);
      break;
    // Only the move size flips; PR, the rounding mode and the FR bank stay as they are.
    case kOpFschg: c.fpscr ^= kFpscrSz; break;
    case kOpFrchg: sh4_frchg(c); break;

    // Cache and misc.
    case kOpMovcaL: write32_fast(mem, r[n], r[0]); break;
    // The cache block operations do nothing here; MOVCA.L is an ordinary store of R0.
    case kOpNop:
    case kOpOcbi:
    case kOpOcbp:
    case kOpOcbwb: break;
    case kOpPref:
      // PREF acts only for addresses from 0xE0000000 to 0xE3FFFFFF, where it flushes a store
      // queue; elsewhere it has no effect.
      if ((r[n] & 0xFC000000u) == 0xE0000000u) mem.sq_flush(r[n]);
      break;
    case kOpTrapa: guest_trapa_at(c, mem, uint32_t(d.imm), pc); break;
    case kOpSleep:
      // With no limit set, no cycle count would ever end the sleep, so this is reported instead.
      if (c.cycle_limit == ~uint64_t{0}) unimplemented_instruction(c, d.raw, pc);
      // Idle time is skipped rather than looped through: at cycle 1000 with a limit of 1500 the
      // count jumps to 1500. A count already past the limit is not moved back.
      if (c.cycles < c.cycle_limit) c.cycles = c.cycle_limit;
      // An interrupt that wakes the CPU saves the instruction after SLEEP.
      c.pc = pc + 2;
      cycle_budget_exhausted(c, mem);
      break;

    default:
      // Relies on the FPU op ids being contiguous from kOpFldi0 to kOpFsca; a new FPU kind outside
      // that range would end up as unimplemented.
      if (d.op >= kOpFldi0 && d.op <= kOpFsca) {
        execute_fpu(ex, pc, d);
        break;
      }
      // No row, LDC to SGR, LDTLB, and branches that reach the executor.
      unimplemented_instruction(c, d.raw, pc);
  }
}

KAVRI_ALWAYS_INLINE uint16_t fetch(Memory& mem, uint32_t pc) { return uint16_t(read16_fast(mem, pc)); }

// Every word decoded once, so an instruction costs one table load.
const DecodedInstruction* decoded_words() {
  // Indexed by the instruction word, not by address, so code that the guest rewrites needs no
  // invalidation: the next fetch simply selects another entry.
  static const std::vector<DecodedInstruction> table = [] {
    std::vector<DecodedInstruction> t(65536);
    for (uint32_t w = 0; w < 65536; ++w) decode(uint16_t(w), t[w]);
    return t;
  }();
  return table.data();
}

KAVRI_ALWAYS_INLINE bool native_allowed(const InterpreterOptions& o, uint32_t target) {
  // The range includes native_lo and excludes native_hi, so equal bounds allow nothing unless
  // native_all_calls is set.
  return o.native_all_calls || (o.native_lo <= target && target < o.native_hi);
}

}  // namespace

// Returns false when the function came back normally and the caller must choose the next pc. True
// means a NonLocalReturn was caught and c.pc already holds its target. Without catch_nonlocal the
// exception passes on to the caller of interpret.
bool call_native(const NativeCallContext& native, EntryFn entry) {
  if (!native.options.catch_nonlocal) {
    entry(native.ctx, native.mem);
    return false;
  }
  try {
    entry(native.ctx, native.mem);
  } catch (const NonLocalReturn& nonlocal) {
    native.ctx.pc = nonlocal.target;
    return true;
  }
  return false;
}

// Does not advance c.pc or count a step; that is left to the caller, as the loop in interpret does
// for itself.
void interpreter_execute(ExecutionContext& ex, uint32_t pc, DecodedInstruction d) { execute(ex, pc, d); }

void interpreter_execute_fpu(ExecutionContext& ex, uint32_t pc, DecodedInstruction d) { execute_fpu(ex, pc, d); }

// A run ends at `stop` only when a taken branch, a return or a native tail call leads there; calls
// and straight-line flow are not compared with it. When an interpreted branch or RTS reaches it,
// c.pc stays at that instruction, not at `stop`.
int interpret(Context& c, Memory& mem, uint32_t stop, const InterpreterOptions& options, InterpreterStats* stats) {
  InterpreterStats local;
  // The counters are not reset here, so a stats object used for several runs shares one step limit
  // and one trace allowance among them.
  InterpreterStats& st = stats ? *stats : local;
  ExecutionContext ex{c, mem, options, st, stop};
  const NativeCallContext native{c, mem, options};
  const uint64_t trace = trace_count();
  const uint64_t step_limit = options.step_limit;
  const DecodedInstruction* const decoded = decoded_words();

  st.runs += 1;
  budget_check(c, mem);

  for (;;) {
    // Tested between instructions, and a branch with its slot counts as two: with a limit of 5 and
    // 4 steps done, such a pair ends at 6. A limit of 0 means none.
    if (step_limit != 0 && st.steps >= step_limit) return kInterpretStepLimit;
    // Read afresh each round, so a c.pc changed during a budget check is followed.
    const uint32_t pc = c.pc;
    const DecodedInstruction& d = decoded[fetch(mem, pc)];
    if (trace > st.steps) [[unlikely]]
      print_trace(c, pc, d);
    st.steps += 1;
    c.cycles += 1;

    if (!is_branch(d.op)) [[likely]] {
      execute(ex, pc, d);
      // Set from the local pc, so whatever the instruction or a trap left in c.pc is replaced.
      c.pc = pc + 2;
      continue;
    }

    if (d.op == kOpBt || d.op == kOpBf) {
      // BT is taken when T is 1 and BF when T is 0: for BF with T = 0 both sides are false, hence
      // equal. These two have no delay slot.
      const bool taken = (d.op == kOpBt) == (c.t != 0);
      if (!taken) {
        c.pc = pc + 2;
        continue;
      }
      c.cycles += 1;
      const uint32_t target = branch_target(d, pc);
      if (target == stop) return kInterpretReachedStop;
      c.pc = target;
      // Forward branches skip the check, since a loop needs a jump back. The equal case catches a
      // branch to itself. c.pc is set first so that an interrupt resumes at the target.
      if (target <= pc) budget_check(c, mem);
      continue;
    }

    // A delayed branch at `pc` and its slot at pc + 2.
    const uint32_t slot_pc = pc + 2;
    const DecodedInstruction& slot = decoded[fetch(mem, slot_pc)];
    if (trace > st.steps) [[unlikely]]
      print_trace(c, slot_pc, slot);
    st.steps += 1;
    c.cycles += 1;

    enum class Kind { kJump, kCall, kReturn, kRte } kind = Kind::kJump;
    bool taken = true;
    uint32_t target = 0;
    // Condition, target and PR are fixed before the slot runs, because the slot may change T, Rm
    // or PR. With JSR @R3 and a slot that adds 4 to R3, the call goes to the old R3; an RTS whose
    // slot reloads PR still returns to the old PR.
    switch (d.op) {
      case kOpBfS:
        taken = c.t == 0;
        target = branch_target(d, pc);
        break;
      case kOpBtS:
        taken = c.t != 0;
        target = branch_target(d, pc);
        break;
      case kOpBra: target = branch_target(d, pc); break;
      case kOpBraf: target = pc + 4 + c.r[d.m]; break;
      case kOpJmp: target = c.r[d.m]; break;
      case kOpBsr:
        target = branch_target(d, pc);
        // The return address skips both the branch and its slot.
        c.pr = pc + 4;
        kind = Kind::kCall;
        break;
      case kOpBsrf:
        target = pc + 4 + c.r[d.m];
        c.pr = pc + 4;
        kind = Kind::kCall;
        break;
      case kOpJsr:
        target = c.r[d.m];
        c.pr = pc + 4;
        kind = Kind::kCall;
        break;
      case kOpRts:
        target = c.pr;
        kind = Kind::kReturn;
        break;
      // RTE has no target yet; guest_rte supplies it in c.pc after the slot has run.
      default: kind = Kind::kRte; break;  // RTE
    }

    if (!allowed_in_delay_slot(slot.op)) unimplemented_instruction(c, slot.raw, slot_pc);
    execute(ex, slot_pc, slot);

    switch (kind) {
      case Kind::kCall:
        if (native_allowed(options, target)) {
          if (EntryFn entry = find_entry_function(target, &mem)) {
            st.native_calls += 1;
            // While the native function runs, c.pc names the call. Afterwards it becomes the
            // return address, unless a non-local return has already set it.
            c.pc = pc;
            if (!call_native(native, entry)) c.pc = pc + 4;
            budget_check(c, mem);
            continue;
          }
        }
        // Without a native entry the callee is interpreted in this same loop, with no host
        // recursion; its RTS comes back through PR.
        c.pc = target;
        // A call backwards may close a loop: test the budget as for a branch.
        if (target <= pc) budget_check(c, mem);
        continue;
      case Kind::kReturn:
        trace_return(c, mem, pc);
        if (target == stop) {
          c.pc = pc;
          return kInterpretReachedStop;
        }
        c.pc = target;
        budget_check(c, mem);
        continue;
      case Kind::kRte:
        c.pc = pc;
        // True ends the run, the handler being finished. Otherwise c.pc holds the address to go on
        // at, which is treated below like a jump target.
        if (guest_rte(c, mem)) return kInterpretRte;
        target = c.pc;
        break;
      case Kind::kJump:
        if (!taken) {
          // The slot has already run, even though the branch is not taken, so execution goes on
          // after it.
          c.pc = pc + 4;
          continue;
        }
        if (target == stop) {
          c.pc = pc;
          return kInterpretReachedStop;
        }
        break;
    }

    // A taken jump (or the target of an RTE that ended no handler).
    if (d.op == kOpBraf || d.op == kOpJmp || d.op == kOpRte) {
      // Register jumps and RTE may enter a native function; BRA, BF/S and BT/S are always followed
      // here.
      if (native_allowed(options, target)) {
        if (EntryFn entry = find_entry_function(target, &mem)) {
          st.native_calls += 1;
          c.pc = target;
          // After a caught non-local return c.pc already holds the place to go on at, so PR is not
          // used.
          if (!call_native(native, entry)) {
            // Returned as from a tail call: go on at PR.
            if (c.pr == stop) return kInterpretReachedStop;
            c.pc = c.pr;
          }
          budget_check(c, mem);
          continue;
        }
      }
    }
    // Set before the check, for the same reason as in the short branches above.
    c.pc = target;
    if (target <= pc) budget_check(c, mem);
  }
}

}  // namespace kavri::sh4
