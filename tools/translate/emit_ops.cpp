// The generated form of one data-processing, memory or system instruction.
// R0-R15, T and the cycle counter are host locals (R0 ... R15, T, CY); every
// other register is read and written in the context. A memory access takes
// its fast path when the slot's table entry allows it and otherwise calls the
// full rules, with the context brought up to date around the call.
#include <cstdarg>
#include <cstdio>

#include "tools/translate/emit.h"

namespace kavri::translate {

// Turns one decoded SH-4 instruction into body nodes holding host C++ text. emit_operation
// switches on the operation, and memory forms go through load and store, which append nested ifs
// ending in a slow call. The masks given with each node must name the register locals, T included,
// that its text uses, since the analysis places write-backs and re-reads by them. Helpers that may
// touch registers through the context are call nodes; work on locals or context fields alone is
// plain code. Names ending in an underscore are temporaries of the generated text.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Measuring the length uses up the first argument list, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  // A negative length reports a formatting error, and the result is then an empty string.
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

namespace {

using namespace sh4;

// An address expression in parentheses unless it is one name or number.
std::string grouped(const std::string& e) {
  // Only a space marks a compound expression: "R5 + 8u" gains parentheses, "R5" does not. Address
  // texts must therefore keep spaces around their operators.
  for (char ch : e)
    if (ch == ' ') return "(" + e + ")";
  return e;
}

// The host byte that the fast path's base b_ reaches for `address`.
std::string fast_place(const std::string& address) { return "b_ + (" + grouped(address) + " & 0xFFFFFFu)"; }

// `dest = ` the guest load of `size` bytes at `address`, sign-extended as a
// register load when `extend` says so. `dest_writes`: the locals `dest` names.
// Inside the window one subtraction and one comparison reach the host byte;
// outside it the slot's table entry decides, opening the window on the way
// when both directions are plain RAM there, and a null entry calls the full
// rules.
void load(Body& b, unsigned size, const std::string& address, Regs address_reads, const std::string& dest,
          Regs dest_writes, bool extend = true) {
  // Bytes and words are widened by sx8 or sx16, longs need nothing. With extend false a byte stays
  // in 0 to 255, as the byte logic operations want.
  const char* sx = !extend || size == 4 ? nullptr : size == 1 ? "sx8" : "sx16";
  auto extended = [&](const std::string& v) { return sx ? std::string(sx) + "(" + v + ")" : v; };
  const std::string in_window =
      size == 1 ? std::string("wb_[o_]") : format("load_host<uint%u_t>(wb_ + o_)", size * 8);
  const std::string fast = size == 1 ? format("b_[%s & 0xFFFFFFu]", grouped(address).c_str())
                                     : format("load_host<uint%u_t>(%s)", size * 8, fast_place(address).c_str());
  const std::string slow = format("read%u_slow(c, m, %s)", size * 8, address.c_str());
  b.windows = true;
  // The subtraction is done in 64 bits, so an address below wlo_ wraps to a huge offset and one
  // comparison checks both ends. With wlo_ at 0x0C000000, address 0x0C001234 gives 0x1234, while
  // 0x0BFFFFFF gives 0xFFFFFFFFFFFFFFFF and falls to the else branch.
  b.if_(format("const uint64_t o_ = uint64_t(%s) - wlo_; o_ < 0x1000000u", address.c_str()), address_reads, true,
        true);
  b.code(format("%s = %s;", dest.c_str(), extended(in_window).c_str()), address_reads, dest_writes);
  b.else_();
  // The top six bits pick one of 64 slots of 64 MB, and the low 24 bits pick the byte. Address
  // 0x0C001234 uses slot 3 and offset 0x1234; 0x0D001234 reaches the same byte.
  b.if_(format("const uint8_t* b_ = m.fast_read[%s >> 26]", grouped(address).c_str()), address_reads, true, true);
  // The window is opened before the assignment because dest may be the very register the address
  // is built from, as in a load with m = n.
  b.code(format("open_window(m, %s, wlo_, wb_); %s = %s;", address.c_str(), dest.c_str(), extended(fast).c_str()),
         address_reads, dest_writes);
  b.else_();
  // As a call node this gets the locals written back before it and re-read after it; the loaded
  // value is stored once the call has returned.
  b.call(format("%s = %s;", dest.c_str(), extended(slow).c_str()), address_reads, dest_writes);
  b.end_if();
  b.end_if();
}

// The guest store of `size` bytes of `value` at `address`, by the same ways.
void store(Body& b, unsigned size, const std::string& address, Regs address_reads, const std::string& value,
           Regs value_reads) {
  // The address text is pasted into several places, so it must have no side effects. The direct
  // ways narrow the value with a cast, while the slow call receives it as written.
  std::string in_window, fast;
  if (size == 1) {
    in_window = format("wb_[o_] = uint8_t(%s);", value.c_str());
    fast = format("b_[%s & 0xFFFFFFu] = uint8_t(%s);", grouped(address).c_str(), value.c_str());
  } else {
    in_window = format("store_host<uint%u_t>(wb_ + o_, uint%u_t(%s));", size * 8, size * 8, value.c_str());
    fast = format("store_host<uint%u_t>(%s, uint%u_t(%s));", size * 8, fast_place(address).c_str(), size * 8,
                  value.c_str());
  }
  b.windows = true;
  b.if_(format("const uint64_t o_ = uint64_t(%s) - wlo_; o_ < 0x1000000u", address.c_str()), address_reads, true,
        true);
  b.code(in_window, address_reads | value_reads);
  b.else_();
  // Writes have a table separate from reads, so a slot can allow direct loads and still send its
  // stores through the slow call.
  b.if_(format("uint8_t* b_ = m.fast_write[%s >> 26]", grouped(address).c_str()), address_reads, true, true);
  b.code(format("open_window(m, %s, wlo_, wb_); %s", address.c_str(), fast.c_str()), address_reads | value_reads);
  b.else_();
  b.call(format("write%u_slow(c, m, %s, %s);", size * 8, address.c_str(), value.c_str()), address_reads | value_reads);
  b.end_if();
  b.end_if();
}

// Where the context keeps the register that LDC/STC/LDS/STS name.
const char* system_field(uint8_t op) {
  // Callers paste the result straight into generated text, so an operation routed here needs an
  // entry. Loads of SR and FPSCR have none, because they go through write_sr and write_fpscr.
  switch (op) {
    case kOpLdcGbr:
    case kOpLdcLGbr:
    case kOpStcGbr:
    case kOpStcLGbr: return "c.gbr";
    case kOpLdcVbr:
    case kOpLdcLVbr:
    case kOpStcVbr:
    case kOpStcLVbr: return "c.vbr";
    case kOpLdcSsr:
    case kOpLdcLSsr:
    case kOpStcSsr:
    case kOpStcLSsr: return "c.ssr";
    case kOpLdcSpc:
    case kOpLdcLSpc:
    case kOpStcSpc:
    case kOpStcLSpc: return "c.spc";
    case kOpLdcDbr:
    case kOpLdcLDbr:
    case kOpStcDbr:
    case kOpStcLDbr: return "c.dbr";
    case kOpStcSgr:
    case kOpStcLSgr: return "c.sgr";
    case kOpLdsMach:
    case kOpLdsLMach:
    case kOpStsMach:
    case kOpStsLMach: return "c.mach";
    case kOpLdsMacl:
    case kOpLdsLMacl:
    case kOpStsMacl:
    case kOpStsLMacl: return "c.macl";
    case kOpLdsPr:
    case kOpLdsLPr:
    case kOpStsPr:
    case kOpStsLPr: return "c.pr";
    case kOpLdsFpul:
    case kOpLdsLFpul:
    case kOpStsFpul:
    case kOpStsLFpul: return "c.fpul";
    case kOpStsFpscr:
    case kOpStsLFpscr: return "c.fpscr";
    default: return nullptr;
  }
}

// Operations not listed get 4, including those that touch no memory, for which the result means
// nothing. A new byte or word move has to be added here or it would be emitted as a long access.
// The byte logic, TAS and MAC forms pass their own sizes instead.
unsigned access_size(uint8_t op) {
  switch (op) {
    case kOpMovBStore:
    case kOpMovBLoad:
    case kOpMovBPush:
    case kOpMovBPop:
    case kOpMovBStoreDisp:
    case kOpMovBLoadDisp:
    case kOpMovBStoreR0:
    case kOpMovBLoadR0:
    case kOpMovBStoreGbr:
    case kOpMovBLoadGbr: return 1;
    case kOpMovWPc:
    case kOpMovWStore:
    case kOpMovWLoad:
    case kOpMovWPush:
    case kOpMovWPop:
    case kOpMovWStoreDisp:
    case kOpMovWLoadDisp:
    case kOpMovWStoreR0:
    case kOpMovWLoadR0:
    case kOpMovWStoreGbr:
    case kOpMovWLoadGbr: return 2;
    default: return 4;
  }
}

}  // namespace

// Returns false when the instruction has no form here (it is emitted as an
// unimplemented instruction by the caller).
bool emit_operation(const Image& image, const Insn& ins, Body& b, FormsReport& report) {
  const DecodedInstruction& d = ins.d;
  const unsigned n = d.n, mm = d.m;
  const int32_t imm = d.imm;
  const uint32_t a = ins.address;
  const unsigned size = access_size(d.op);
  const std::string Rn = reg_name(n), Rm = reg_name(mm), R0 = reg_name(0);
  // These point into Rn and Rm, which have to outlive every use below.
  const char* rn = Rn.c_str();
  const char* rm = Rm.c_str();
  // Z stands for R0, not for a zero flag. When n and m are equal, N and M are the same bit.
  const Regs N = reg_bit(n), M = reg_bit(mm), Z = reg_bit(0), T = kRegT;
  // One statement of plain code.
  auto line = [&](const std::string& s, Regs reads, Regs writes) { b.code(s, reads, writes); };
  // The two forms of an instruction that FPSCR.PR or SZ decides at run time.
  auto mode_test = [&](const char* bit, bool plain, auto&& set, auto&& clear) {
    // FPSCR is read from the context, not from a local, so the condition lists no reads. The plain
    // flag puts the whole if on one line and is passed as true where each branch is a single
    // statement.
    b.if_(format("c.fpscr & %s", bit), 0, plain);
    set();
    b.else_();
    clear();
    b.end_if();
  };
  // Suits forms whose results stay in the context: its nodes declare no writes. The report counts
  // one test per instruction emitted, not per execution.
  auto pr_test = [&](const std::string& dbl, const std::string& sgl, Regs reads = 0) {
    ++report.pr_tests;
    mode_test(
        "kFpscrPr", true, [&] { b.code(dbl, reads); }, [&] { b.code(sgl, reads); });
  };
  // The braces give each instruction its own scope, so names such as a_ and v_ can be declared
  // again by the next one.
  auto block = [&](auto&& body) {
    b.code("{");
    body();
    b.code("}");
  };
  switch (d.op) {
    case kOpMovImm: line(format("%s = 0x%08xu;", rn, uint32_t(imm)), 0, N); return true;
    case kOpMovWPc:
    case kOpMovLPc: {
      const uint32_t literal = branch_target(d, a);
      if (image.foldable(literal, size)) {
        // A foldable literal is read now and becomes a constant, leaving no memory access at run
        // time. Words are sign-extended: 0x8000 becomes 0xFFFF8000.
        uint32_t v = size == 2 ? uint32_t(int32_t(int16_t(*image.read16(literal)))) : *image.read32(literal);
        line(format("%s = 0x%08xu;", rn, v), 0, N);
      } else {
        load(b, size, format("0x%08xu", literal), 0, Rn, N);
      }
      return true;
    }
    case kOpMov: line(format("%s = %s;", rn, rm), M, N); return true;
    case kOpMovBStore:
    case kOpMovWStore:
    case kOpMovLStore: store(b, size, Rn, N, Rm, M); return true;
    case kOpMovBLoad:
    case kOpMovWLoad:
    case kOpMovLLoad: load(b, size, Rm, M, Rn, N); return true;
    case kOpMovBPush:
    case kOpMovWPush:
    case kOpMovLPush:
      // The register steps down first; with m = n the stored value is the new one.
      block([&] {
        line(format("%s -= %u;", rn, size), N, N);
        store(b, size, Rn, N, Rm, M);
      });
      return true;
    case kOpMovBPop:
    case kOpMovWPop:
    case kOpMovLPop:
      // With m = n the loaded value wins over the increment.
      block([&] {
        // The address is held in a_ so that the step can be worked out after the load. A slow call
        // made by the load still sees Rm before the increment.
        line(format("const uint32_t a_ = %s;", rm), M, 0);
        load(b, size, "a_", 0, Rn, N);
        if (mm != n) line(format("%s = a_ + %u;", rm, size), 0, M);
      });
      return true;
    // The displacement counts units of the access size: a long with displacement 3 is addressed as
    // Rn + 12.
    case kOpMovLStoreDisp: store(b, 4, format("%s + %uu", rn, unsigned(imm) * 4), N, Rm, M); return true;
    case kOpMovLLoadDisp: load(b, 4, format("%s + %uu", rm, unsigned(imm) * 4), M, Rn, N); return true;
    case kOpMovBStoreDisp:
    case kOpMovWStoreDisp: store(b, size, format("%s + %uu", rm, unsigned(imm) * size), M, R0, Z); return true;
    case kOpMovBLoadDisp:
    case kOpMovWLoadDisp: load(b, size, format("%s + %uu", rm, unsigned(imm) * size), M, R0, Z); return true;
    case kOpMovBStoreR0:
    case kOpMovWStoreR0:
    // R0 takes part in the address, so it must be in the read mask next to Rn.
    case kOpMovLStoreR0: store(b, size, format("%s + R0", rn), N | Z, Rm, M); return true;
    case kOpMovBLoadR0:
    case kOpMovWLoadR0:
    case kOpMovLLoadR0: load(b, size, format("%s + R0", rm), M | Z, Rn, N); return true;
    case kOpMovBStoreGbr:
    case kOpMovWStoreGbr:
    // GBR lives in the context, so the address uses no local and its mask is 0.
    case kOpMovLStoreGbr: store(b, size, format("c.gbr + %uu", unsigned(imm) * size), 0, R0, Z); return true;
    case kOpMovBLoadGbr:
    case kOpMovWLoadGbr:
    case kOpMovLLoadGbr: load(b, size, format("c.gbr + %uu", unsigned(imm) * size), 0, R0, Z); return true;
    case kOpMova: line(format("R0 = 0x%08xu;", branch_target(d, a)), 0, Z); return true;
    // T holds exactly 0 or 1. This copy, the shift by 31 in ROTR and the borrow arithmetic below
    // depend on that.
    case kOpMovt: line(format("%s = T;", rn), T, N); return true;
    case kOpSwapB:
      // Only the two low bytes change places: 0x11223344 becomes 0x11224433.
      line(format("%s = (%s & 0xFFFF0000u) | ((%s & 0xFFu) << 8) | ((%s >> 8) & 0xFFu);", rn, rm, rm, rm), M, N);
      return true;
    case kOpSwapW: line(format("%s = (%s >> 16) | (%s << 16);", rn, rm, rm), M, N); return true;
    // Takes the middle 32 bits of Rm followed by Rn: 0x11112222 and 0x33334444 give 0x22223333.
    case kOpXtrct: line(format("%s = (%s << 16) | (%s >> 16);", rn, rm, rn), M | N, N); return true;
    case kOpAdd: line(format("%s += %s;", rn, rm), M | N, N); return true;
    case kOpAddImm: line(format("%s += 0x%08xu;", rn, uint32_t(imm)), N, N); return true;
    // ADDC both uses and sets T, yet the helper is handed only the context and the two operands. T
    // travels through the context, which a call node brings up to date beforehand and re-reads
    // afterwards.
    case kOpAddc: b.call(format("%s = sh4_addc(c, %s, %s);", rn, rn, rm), N | M, N); return true;
    case kOpAddv:
      // Signed overflow means that both operands share a sign and the sum does not. 0x7FFFFFFF + 1
      // gives 0x80000000 and T = 1.
      line(format("{ const uint32_t x_ = %s, y_ = %s, s_ = x_ + y_; T = (~(x_ ^ y_) & (x_ ^ s_)) >> 31; %s = s_; }", rn,
                  rm, rn),
           N | M, N | T);
      return true;
    case kOpCmpEqImm: line(format("T = R0 == 0x%08xu;", uint32_t(imm)), Z, T); return true;
    case kOpCmpEq: line(format("T = %s == %s;", rn, rm), N | M, T); return true;
    case kOpCmpHs: line(format("T = %s >= %s;", rn, rm), N | M, T); return true;
    case kOpCmpGe: line(format("T = int32_t(%s) >= int32_t(%s);", rn, rm), N | M, T); return true;
    case kOpCmpHi: line(format("T = %s > %s;", rn, rm), N | M, T); return true;
    case kOpCmpGt: line(format("T = int32_t(%s) > int32_t(%s);", rn, rm), N | M, T); return true;
    case kOpCmpPz: line(format("T = int32_t(%s) >= 0;", rn), N, T); return true;
    case kOpCmpPl: line(format("T = int32_t(%s) > 0;", rn), N, T); return true;
    case kOpCmpStr: line(format("T = sh4_cmp_str(%s, %s);", rn, rm), N | M, T); return true;
    // Each division step depends on T and on the Q and M bits in c.sr that DIV0S or DIV0U set up,
    // so it too goes through the context.
    case kOpDiv1: b.call(format("%s = sh4_div1(c, %s, %s);", rn, rn, rm), N | M, N); return true;
    case kOpDiv0s:
      // Bit 8 of SR is Q, the sign of Rn; bit 9 is M, the sign of Rm. A negative Rn with a
      // positive Rm sets bit 8, clears bit 9 and gives T = 1.
      line(format("{ const uint32_t q_ = %s >> 31, m_ = %s >> 31; c.sr = (c.sr & ~0x300u) | q_ << 8 | m_ << 9; "
                  "T = q_ ^ m_; }",
                  rn, rm),
           N | M, T);
      return true;
    case kOpDiv0u: line("c.sr &= ~0x300u; T = 0;", 0, T); return true;
    case kOpDmuls:
      // The product is made unsigned before the shift to take its upper half as plain bits: -1
      // times 1 leaves 0xFFFFFFFF in both MACL and MACH.
      line(format("{ const int64_t p_ = int64_t(int32_t(%s)) * int64_t(int32_t(%s)); c.macl = uint32_t(p_); "
                  "c.mach = uint32_t(uint64_t(p_) >> 32); }",
                  rn, rm),
           N | M, 0);
      return true;
    case kOpDmulu: b.call(format("sh4_dmulu(c, %s, %s);", rm, rn), N | M); return true;
    // T tells whether the count has just reached zero: 1 steps to 0 with T = 1, while 0 wraps to
    // 0xFFFFFFFF with T = 0.
    case kOpDt: line(format("%s -= 1; T = %s == 0;", rn, rn), N, N | T); return true;
    case kOpExtsB: line(format("%s = sx8(%s);", rn, rm), M, N); return true;
    case kOpExtsW: line(format("%s = sx16(%s);", rn, rm), M, N); return true;
    case kOpExtuB: line(format("%s = %s & 0xFFu;", rn, rm), M, N); return true;
    case kOpExtuW: line(format("%s = %s & 0xFFFFu;", rn, rm), M, N); return true;
    case kOpMacL:
    case kOpMacW:
      // @Rn first, then @Rm, each register stepping on right after its read.
      block([&] {
        const unsigned s = d.op == kOpMacL ? 4 : 2;
        b.code("uint32_t x_, y_;");
        // With n = m the second load sees the register already stepped, so the two operands are
        // neighbouring elements. x_ and y_ are temporaries and appear in no mask.
        load(b, s, Rn, N, "x_", 0);
        line(format("%s += %u;", rn, s), N, N);
        load(b, s, Rm, M, "y_", 0);
        line(format("%s += %u;", rm, s), M, M);
        b.call(d.op == kOpMacL ? "sh4_mac_l(c, x_, y_);" : "sh4_mac_w(c, x_, y_);");
      });
      return true;
    case kOpMulL: line(format("c.macl = %s * %s;", rn, rm), N | M, 0); return true;
    case kOpMulsW:
      // Only the low halves count, and they are signed: 0xFFFF times 2 gives 0xFFFFFFFE. The
      // unsigned form below gives 0x1FFFE.
      line(format("c.macl = uint32_t(int32_t(int16_t(%s)) * int32_t(int16_t(%s)));", rn, rm), N | M, 0);
      return true;
    case kOpMuluW: line(format("c.macl = (%s & 0xFFFFu) * (%s & 0xFFFFu);", rn, rm), N | M, 0); return true;
    case kOpNeg: line(format("%s = 0u - %s;", rn, rm), M, N); return true;
    case kOpNegc:
      // T is the borrow in and out, so r_ must be computed before T is assigned. A borrow can come
      // from either subtraction: Rm = 0 with T = 1 gives 0xFFFFFFFF and T = 1.
      line(format("{ const uint32_t x_ = 0u - %s, r_ = x_ - T; T = (0u < x_) | (x_ < r_); %s = r_; }", rm, rn), M | T,
           N | T);
      return true;
    case kOpSub: line(format("%s -= %s;", rn, rm), N | M, N); return true;
    case kOpSubc:
      // The old Rn is kept in o_ for the first borrow test, and the second test catches the borrow
      // caused by T. 5 - 5 with T = 1 gives 0xFFFFFFFF and T = 1.
      line(format("{ const uint32_t o_ = %s, x_ = o_ - %s, r_ = x_ - T; T = (o_ < x_) | (x_ < r_); %s = r_; }", rn, rm,
                  rn),
           N | M | T, N | T);
      return true;
    case kOpSubv:
      // Overflow needs operands of different sign and a result whose sign differs from that of Rn:
      // 0x80000000 - 1 gives 0x7FFFFFFF and T = 1.
      line(format("{ const uint32_t x_ = %s, y_ = %s, r_ = x_ - y_; T = ((x_ ^ y_) & (x_ ^ r_)) >> 31; %s = r_; }", rn,
                  rm, rn),
           N | M, N | T);
      return true;
    case kOpAnd: line(format("%s &= %s;", rn, rm), N | M, N); return true;
    case kOpAndImm: line(format("R0 &= 0x%02xu;", unsigned(imm)), Z, Z); return true;
    case kOpAndB:
    case kOpOrB:
    case kOpXorB: {
      const char* op = d.op == kOpAndB ? "&" : d.op == kOpOrB ? "|" : "^";
      block([&] {
        line("const uint32_t a_ = c.gbr + R0;", Z, 0);
        // The load assigns v_ inside the branches of an if, so it has to be declared outside them
        // to reach the store.
        b.code("uint32_t v_;");
        load(b, 1, "a_", 0, "v_", 0, false);
        store(b, 1, "a_", 0, format("v_ %s 0x%02xu", op, unsigned(imm)), 0);
      });
      return true;
    }
    case kOpNot: line(format("%s = ~%s;", rn, rm), M, N); return true;
    case kOpOr: line(format("%s |= %s;", rn, rm), N | M, N); return true;
    case kOpOrImm: line(format("R0 |= 0x%02xu;", unsigned(imm)), Z, Z); return true;
    case kOpTasB:
      block([&] {
        line(format("const uint32_t a_ = %s;", rn), N, 0);
        b.code("uint32_t v_;");
        load(b, 1, "a_", 0, "v_", 0, false);
        // T reports the byte as it was before the store: 0x00 gives T = 1 and becomes 0x80, while
        // 0x80 gives T = 0 and is written back unchanged.
        line("T = v_ == 0;", 0, T);
        store(b, 1, "a_", 0, "v_ | 0x80u", 0);
      });
      return true;
    case kOpTst: line(format("T = (%s & %s) == 0;", rn, rm), N | M, T); return true;
    case kOpTstImm: line(format("T = (R0 & 0x%02xu) == 0;", unsigned(imm)), Z, T); return true;
    case kOpTstB:
      block([&] {
        b.code("uint32_t v_;");
        load(b, 1, "c.gbr + R0", Z, "v_", 0, false);
        line(format("T = (v_ & 0x%02xu) == 0;", unsigned(imm)), 0, T);
      });
      return true;
    case kOpXor: line(format("%s ^= %s;", rn, rm), N | M, N); return true;
    case kOpXorImm: line(format("R0 ^= 0x%02xu;", unsigned(imm)), Z, Z); return true;
    // T takes the outgoing bit first and then supplies the incoming one, so the order matters:
    // 0x80000001 becomes 0x00000003 with T = 1.
    case kOpRotl: line(format("T = %s >> 31; %s = (%s << 1) | T;", rn, rn, rn), N, N | T); return true;
    case kOpRotr: line(format("T = %s & 1u; %s = (%s >> 1) | (T << 31);", rn, rn, rn), N, N | T); return true;
    case kOpRotcl:
      // Here the old T is rotated in, so it is saved before being overwritten. With T = 1,
      // 0x80000000 becomes 0x00000001 and T stays 1.
      line(format("{ const uint32_t o_ = T; T = %s >> 31; %s = (%s << 1) | o_; }", rn, rn, rn), N | T, N | T);
      return true;
    case kOpRotcr:
      line(format("{ const uint32_t o_ = T; T = %s & 1u; %s = (%s >> 1) | (o_ << 31); }", rn, rn, rn), N | T, N | T);
      return true;
    // The shift helpers work on values alone and get no context, so they need no call node.
    case kOpShad: line(format("%s = sh4_shad(%s, %s);", rn, rn, rm), N | M, N); return true;
    case kOpShld: line(format("%s = sh4_shld(%s, %s);", rn, rn, rm), N | M, N); return true;
    case kOpShal:
    case kOpShll: line(format("T = %s >> 31; %s <<= 1;", rn, rn), N, N | T); return true;
    // The signed shift copies the top bit: 0x80000002 becomes 0xC0000001. SHLR below would give
    // 0x40000001.
    case kOpShar: line(format("T = %s & 1u; %s = uint32_t(int32_t(%s) >> 1);", rn, rn, rn), N, N | T); return true;
    case kOpShlr: line(format("T = %s & 1u; %s >>= 1;", rn, rn), N, N | T); return true;
    case kOpShll2: line(format("%s <<= 2;", rn), N, N); return true;
    case kOpShll8: line(format("%s <<= 8;", rn), N, N); return true;
    case kOpShll16: line(format("%s <<= 16;", rn), N, N); return true;
    case kOpShlr2: line(format("%s >>= 2;", rn), N, N); return true;
    case kOpShlr8: line(format("%s >>= 8;", rn), N, N); return true;
    case kOpShlr16: line(format("%s >>= 16;", rn), N, N); return true;
    case kOpClrmac: line("c.mach = 0; c.macl = 0;", 0, 0); return true;
    case kOpClrs: line("c.sr &= ~kSrS;", 0, 0); return true;
    case kOpClrt: line("T = 0;", 0, T); return true;
    // Writing SR can switch the register bank and also replaces T. The call node stores the old
    // locals first and then reads the needed ones again from the new state, which a plain
    // assignment to c.sr would not do.
    case kOpLdcSr: b.call(format("write_sr(c, %s);", rm), M); return true;
    case kOpLdcGbr:
    case kOpLdcVbr:
    case kOpLdcSsr:
    case kOpLdcSpc:
    case kOpLdcDbr:
    case kOpLdsMach:
    case kOpLdsMacl:
    case kOpLdsPr:
    case kOpLdsFpul: line(format("%s = %s;", system_field(d.op), rm), M, 0); return true;
    case kOpLdcBank: line(format("c.r_bank[%u] = %s;", unsigned(d.bank), rm), M, 0); return true;
    case kOpLdcLSr:
      // The increment follows the write, so a bank change moves it to the new bank.
      block([&] {
        b.code("uint32_t v_;");
        load(b, 4, Rm, M, "v_", 0);
        b.call("write_sr(c, v_);");
        line(format("%s += 4;", rm), M, M);
      });
      return true;
    case kOpLdcLGbr:
    case kOpLdcLVbr:
    case kOpLdcLSsr:
    case kOpLdcLSpc:
    case kOpLdcLDbr:
    case kOpLdsLMach:
    case kOpLdsLMacl:
    case kOpLdsLPr:
    case kOpLdsLFpul:
      block([&] {
        b.code("uint32_t v_;");
        load(b, 4, Rm, M, "v_", 0);
        line(format("%s += 4; %s = v_;", rm, system_field(d.op)), M, M);
      });
      return true;
    case kOpLdcLBank:
      block([&] {
        b.code("uint32_t v_;");
        load(b, 4, Rm, M, "v_", 0);
        line(format("%s += 4; c.r_bank[%u] = v_;", rm, unsigned(d.bank)), M, M);
      });
      return true;
    case kOpLdsLFpscr:
      block([&] {
        b.code("uint32_t v_;");
        load(b, 4, Rm, M, "v_", 0);
        // Unlike the SR form above, the step comes before the write, so the context already holds
        // the stepped Rm during the call.
        line(format("%s += 4;", rm), M, M);
        b.call("write_fpscr(c, v_);");
      });
      return true;
    case kOpLdsFpscr: b.call(format("write_fpscr(c, %s);", rm), M); return true;
    case kOpMovcaL: store(b, 4, Rn, N, R0, Z); return true;  // a plain store
    // No node is appended, but true still marks the instruction as handled; false would make the
    // caller emit it as unimplemented.
    case kOpNop:
    case kOpOcbi:
    case kOpOcbp:
    case kOpOcbwb: return true;
    case kOpPref:
      // Only addresses from 0xE0000000 to 0xE3FFFFFF, the store queue area, have an effect.
      // Elsewhere a prefetch is a mere hint, so there is no else branch.
      b.if_(format("(%s & 0xFC000000u) == 0xE0000000u", rn), N, true);
      b.call(format("sq_flush_fenced(c, m, %s);", rn), N);
      b.end_if();
      return true;
    case kOpSets: line("c.sr |= kSrS;", 0, 0); return true;
    case kOpSett: line("T = 1;", 0, T); return true;
    // The current T is in its local, so the T bit in c.sr may be out of date and has to be merged
    // in.
    case kOpStcSr: line(format("%s = sr_with_t(c.sr, T);", rn), T, N); return true;
    case kOpStcGbr:
    case kOpStcVbr:
    case kOpStcSsr:
    case kOpStcSpc:
    case kOpStcSgr:
    case kOpStcDbr:
    case kOpStsMach:
    case kOpStsMacl:
    case kOpStsPr:
    case kOpStsFpul:
    case kOpStsFpscr: line(format("%s = %s;", rn, system_field(d.op)), 0, N); return true;
    case kOpStcBank: line(format("%s = c.r_bank[%u];", rn, unsigned(d.bank)), 0, N); return true;
    case kOpStcLSr:
      block([&] {
        line(format("%s -= 4;", rn), N, N);
        // T belongs to the stored value and is listed as a read, or its latest change could be
        // missed.
        store(b, 4, Rn, N, "sr_with_t(c.sr, T)", T);
      });
      return true;
    case kOpStcLBank:
      block([&] {
        line(format("%s -= 4;", rn), N, N);
        store(b, 4, Rn, N, format("c.r_bank[%u]", unsigned(d.bank)), 0);
      });
      return true;
    case kOpStcLGbr:
    case kOpStcLVbr:
    case kOpStcLSsr:
    case kOpStcLSpc:
    case kOpStcLSgr:
    case kOpStcLDbr:
    case kOpStsLMach:
    case kOpStsLMacl:
    case kOpStsLPr:
    case kOpStsLFpul:
    case kOpStsLFpscr:
      block([&] {
        // The stored value comes from the context, so stepping Rn first does not alter it.
        line(format("%s -= 4;", rn), N, N);
        store(b, 4, Rn, N, system_field(d.op), 0);
      });
      return true;
    case kOpFldi0: line(format("c.fr[%u] = 0x00000000u;", n), 0, 0); return true;
    // c.fr holds raw bits, not floats: 0x3F800000 is 1.0 in single precision. FABS and FNEG below
    // likewise just clear or flip the sign bit.
    case kOpFldi1: line(format("c.fr[%u] = 0x3F800000u;", n), 0, 0); return true;
    case kOpFmov:
      ++report.sz_tests;
      // With SZ set a register pair moves as one 64-bit value. The full register numbers are
      // passed on, because an odd number selects a pair in the other bank.
      mode_test(
          "kFpscrSz", true, [&] { b.code(format("set_dr_or_xd(c, %u, get_dr_or_xd(c, %u));", n, mm)); },
          [&] { b.code(format("c.fr[%u] = c.fr[%u];", n, mm)); });
      return true;
    case kOpFmovLoad:
    case kOpFmovPop:
    case kOpFmovLoadR0: {
      // A pair is two long reads, the word at the lower address the high half.
      const bool pop = d.op == kOpFmovPop;
      const std::string base = d.op == kOpFmovLoadR0 ? format("%s + R0", rm) : Rm;
      const Regs base_reads = d.op == kOpFmovLoadR0 ? M | Z : M;
      ++report.sz_tests;
      block([&] {
        line(format("const uint32_t a_ = %s;", base.c_str()), base_reads, 0);
        b.code("uint32_t h_, l_;");
        mode_test(
            "kFpscrSz", false,
            [&] {
              load(b, 4, "a_", 0, "h_", 0);
              load(b, 4, "a_ + 4u", 0, "l_", 0);
              // The words 0x3FF00000 at a_ and 0 at a_ + 4 join to 0x3FF0000000000000, the double
              // 1.0.
              b.code(format("set_dr_or_xd(c, %u, uint64_t(h_) << 32 | l_);", n));
              // The step depends on the mode, 8 for a pair and 4 for a single, so it sits inside
              // the branch and follows the loads.
              if (pop) line(format("%s = a_ + 8;", rm), 0, M);
            },
            [&] {
              load(b, 4, "a_", 0, "h_", 0);
              b.code(format("c.fr[%u] = h_;", n));
              if (pop) line(format("%s = a_ + 4;", rm), 0, M);
            });
      });
      return true;
    }
    case kOpFmovStore:
    case kOpFmovPush:
    case kOpFmovStoreR0: {
      const bool push = d.op == kOpFmovPush;
      ++report.sz_tests;
      // Called inside each branch, since the step depends on the mode. A push from 0x1000 writes
      // at 0x0FF8 for a pair and at 0x0FFC for a single; Rn is lowered before a_ is taken from it.
      auto address = [&](unsigned step) {
        if (push) line(format("%s -= %u;", rn, step), N, N);
        line(format(d.op == kOpFmovStoreR0 ? "const uint32_t a_ = %s + R0;" : "const uint32_t a_ = %s;", rn),
             d.op == kOpFmovStoreR0 ? N | Z : N, 0);
      };
      block([&] {
        mode_test(
            "kFpscrSz", false,
            [&] {
              address(8);
              // Both halves come from one read of the pair, and the high half goes to the lower
              // address, matching the load above.
              b.code(format("const uint64_t p_ = get_dr_or_xd(c, %u);", mm));
              store(b, 4, "a_", 0, "uint32_t(p_ >> 32)", 0);
              store(b, 4, "a_ + 4u", 0, "uint32_t(p_)", 0);
            },
            [&] {
              address(4);
              store(b, 4, "a_", 0, format("c.fr[%u]", mm), 0);
            });
      });
      return true;
    }
    case kOpFlds: line(format("c.fpul = c.fr[%u];", n), 0, 0); return true;
    case kOpFsts: line(format("c.fr[%u] = c.fpul;", n), 0, 0); return true;
    case kOpFabs: line(format("c.fr[%u] &= 0x7FFFFFFFu;", n), 0, 0); return true;
    case kOpFneg: line(format("c.fr[%u] ^= 0x80000000u;", n), 0, 0); return true;
    case kOpFadd:
    case kOpFsub:
    case kOpFmul:
    case kOpFdiv: {
      const char* op = d.op == kOpFadd ? "+" : d.op == kOpFsub ? "-" : d.op == kOpFmul ? "*" : "/";
      // Doubles occupy even-numbered pairs, so & 14 drops the low bit: register 5 names the pair
      // at 4. The single form uses the full number.
      pr_test(format("set_dr(c, %u, get_dr(c, %u) %s get_dr(c, %u));", n & 14, n & 14, op, mm & 14),
              format("c.fr[%u] = fb(ff(c.fr[%u]) %s ff(c.fr[%u]));", n, n, op, mm));
      return true;
    }
    case kOpFmac:
      // fmaf computes FR0 * FRm + FRn with a single rounding; a separate multiply and add could
      // differ in the last bit.
      line(format("c.fr[%u] = fb(fmaf(ff(c.fr[0]), ff(c.fr[%u]), ff(c.fr[%u])));", n, mm, n), 0, 0);
      return true;
    case kOpFcmpEq:
    case kOpFcmpGt: {
      const char* op = d.op == kOpFcmpEq ? "==" : ">";
      // pr_test is not used here because its nodes declare no writes, and both branches assign T.
      // A comparison with a NaN is false and leaves T = 0.
      ++report.pr_tests;
      mode_test(
          "kFpscrPr", true, [&] { line(format("T = get_dr(c, %u) %s get_dr(c, %u);", n & 14, op, mm & 14), 0, T); },
          [&] { line(format("T = ff(c.fr[%u]) %s ff(c.fr[%u]);", n, op, mm), 0, T); });
      return true;
    }
    case kOpFloat:
      pr_test(format("set_dr(c, %u, double(int32_t(c.fpul)));", n & 14),
              format("c.fr[%u] = fb(float(int32_t(c.fpul)));", n));
      return true;
    case kOpFtrc:
      // A bare C++ cast is undefined for NaN and for values outside the integer range, so the
      // conversion is left to helpers.
      pr_test(format("c.fpul = ftrc_double(get_dr(c, %u));", n & 14), format("c.fpul = ftrc_single(ff(c.fr[%u]));", n));
      return true;
    case kOpFsqrt:
      pr_test(format("set_dr(c, %u, std::sqrt(get_dr(c, %u)));", n & 14, n & 14),
              format("c.fr[%u] = fb(sqrtf(ff(c.fr[%u])));", n, n));
      return true;
    case kOpFsrra: line(format("c.fr[%u] = fb(1.0f / sqrtf(ff(c.fr[%u])));", n, n), 0, 0); return true;
    case kOpFcnvds: line(format("c.fpul = fb(float(get_dr(c, %u)));", n & 14), 0, 0); return true;
    case kOpFcnvsd: line(format("set_dr(c, %u, double(ff(c.fpul)));", n & 14), 0, 0); return true;
    case kOpFipr: b.call(format("sh4_fipr(c, %u, %u);", mm, n)); return true;
    case kOpFtrv: b.call(format("sh4_ftrv(c, %u);", n)); return true;
    case kOpFsca:
      // The low 16 bits of FPUL are a fraction of a full turn, 0x4000 being a quarter. Sine goes
      // to the even register and cosine to the next: n = 6 fills FR6 and FR7.
      line(format("{ const FscaEntry& e_ = fsca_table()[c.fpul & 0xFFFFu]; c.fr[%u] = fb(e_.sin); c.fr[%u] = "
                  "fb(e_.cos); }",
                  n & 14, (n & 14) + 1),
           0, 0);
      return true;
    // Flipping the bit is enough, because each FMOV form emitted above tests SZ when it runs.
    case kOpFschg: line("c.fpscr ^= kFpscrSz;", 0, 0); return true;
    case kOpFrchg: b.call("sh4_frchg(c);"); return true;
    // Nothing has been appended when this is reached, so the caller finds the body as it was.
    default: return false;
  }
}

}  // namespace kavri::translate
