// C++ text for one data-processing, memory or system instruction. Every form
// works on the context and the memory in place; nothing is kept in host
// variables beyond one instruction.
#include <cstdarg>
#include <cstdio>

#include "tools/translate/emit.h"

namespace kavri::translate {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

namespace {

const char* kWrite[] = {nullptr, "write8_fast", "write16_fast", nullptr, "write32_fast"};

// A load of `size` bytes at the C++ address expression, extended as a guest load.
std::string load(unsigned size, const std::string& address) {
  if (size == 1) return format("sx8(read8_fast(m, %s))", address.c_str());
  if (size == 2) return format("sx16(read16_fast(m, %s))", address.c_str());
  return format("read32_fast(m, %s)", address.c_str());
}

std::string store(unsigned size, const std::string& address, const std::string& value) {
  return format("%s(m, %s, %s);", kWrite[size], address.c_str(), value.c_str());
}

// Where the context keeps the register that LDC/STC/LDS/STS name.
const char* system_field(uint8_t op) {
  using namespace sh4;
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

}  // namespace

// Returns false when the instruction has no form here (it is emitted as an
// unimplemented instruction by the caller).
bool emit_operation(const Image& image, const Insn& ins, std::string& out, FormsReport& report) {
  using namespace sh4;
  const sh4::DecodedInstruction& d = ins.d;
  const unsigned n = d.n, mm = d.m;
  const int32_t imm = d.imm;
  const uint32_t a = ins.address;
  auto line = [&](const std::string& s) { out += "  " + s + "\n"; };
  const std::string Rn = format("c.r[%u]", n), Rm = format("c.r[%u]", mm);
  const char* Rnc = Rn.c_str();
  const char* Rmc = Rm.c_str();
  auto pr_test = [&](const std::string& dbl, const std::string& sgl) {
    ++report.pr_tests;
    line("if (c.fpscr & kFpscrPr) { " + dbl + " } else { " + sgl + " }");
  };
  auto sz_test = [&](const std::string& pair, const std::string& single) {
    ++report.sz_tests;
    line("if (c.fpscr & kFpscrSz) { " + pair + " } else { " + single + " }");
  };
  switch (d.op) {
    case kOpMovImm: line(format("%s = 0x%08xu;", Rnc, uint32_t(imm))); return true;
    case kOpMovWPc:
    case kOpMovLPc: {
      const uint32_t literal = branch_target(d, a);
      const unsigned size = d.op == kOpMovWPc ? 2 : 4;
      if (image.foldable(literal, size)) {
        uint32_t v = size == 2 ? uint32_t(int32_t(int16_t(*image.read16(literal)))) : *image.read32(literal);
        line(format("%s = 0x%08xu;", Rnc, v));
      } else {
        line(format("%s = %s;", Rnc, load(size, format("0x%08xu", literal)).c_str()));
      }
      return true;
    }
    case kOpMov: line(format("%s = %s;", Rnc, Rmc)); return true;
    case kOpMovBStore:
    case kOpMovWStore:
    case kOpMovLStore: {
      const unsigned size = d.op == kOpMovBStore ? 1 : d.op == kOpMovWStore ? 2 : 4;
      line(store(size, Rn, Rm));
      return true;
    }
    case kOpMovBLoad:
    case kOpMovWLoad:
    case kOpMovLLoad: {
      const unsigned size = d.op == kOpMovBLoad ? 1 : d.op == kOpMovWLoad ? 2 : 4;
      line(format("%s = %s;", Rnc, load(size, Rm).c_str()));
      return true;
    }
    case kOpMovBPush:
    case kOpMovWPush:
    case kOpMovLPush: {
      // The register steps down first; with m = n the stored value is the new one.
      const unsigned size = d.op == kOpMovBPush ? 1 : d.op == kOpMovWPush ? 2 : 4;
      line(format("%s -= %u; %s", Rnc, size, store(size, Rn, Rm).c_str()));
      return true;
    }
    case kOpMovBPop:
    case kOpMovWPop:
    case kOpMovLPop: {
      // With m = n the loaded value wins over the increment.
      const unsigned size = d.op == kOpMovBPop ? 1 : d.op == kOpMovWPop ? 2 : 4;
      line(format("{ const uint32_t a_ = %s; const uint32_t v_ = %s; %s = a_ + %u; %s = v_; }", Rmc,
                  load(size, "a_").c_str(), Rmc, size, Rnc));
      return true;
    }
    case kOpMovLStoreDisp: line(store(4, format("%s + %uu", Rnc, unsigned(imm) * 4), Rm)); return true;
    case kOpMovLLoadDisp:
      line(format("%s = %s;", Rnc, load(4, format("%s + %uu", Rmc, unsigned(imm) * 4)).c_str()));
      return true;
    case kOpMovBStoreDisp: line(store(1, format("%s + %uu", Rmc, unsigned(imm)), "c.r[0]")); return true;
    case kOpMovWStoreDisp: line(store(2, format("%s + %uu", Rmc, unsigned(imm) * 2), "c.r[0]")); return true;
    case kOpMovBLoadDisp:
      line(format("c.r[0] = %s;", load(1, format("%s + %uu", Rmc, unsigned(imm))).c_str()));
      return true;
    case kOpMovWLoadDisp:
      line(format("c.r[0] = %s;", load(2, format("%s + %uu", Rmc, unsigned(imm) * 2)).c_str()));
      return true;
    case kOpMovBStoreR0:
    case kOpMovWStoreR0:
    case kOpMovLStoreR0: {
      const unsigned size = d.op == kOpMovBStoreR0 ? 1 : d.op == kOpMovWStoreR0 ? 2 : 4;
      line(store(size, format("%s + c.r[0]", Rnc), Rm));
      return true;
    }
    case kOpMovBLoadR0:
    case kOpMovWLoadR0:
    case kOpMovLLoadR0: {
      const unsigned size = d.op == kOpMovBLoadR0 ? 1 : d.op == kOpMovWLoadR0 ? 2 : 4;
      line(format("%s = %s;", Rnc, load(size, format("%s + c.r[0]", Rmc)).c_str()));
      return true;
    }
    case kOpMovBStoreGbr:
    case kOpMovWStoreGbr:
    case kOpMovLStoreGbr: {
      const unsigned size = d.op == kOpMovBStoreGbr ? 1 : d.op == kOpMovWStoreGbr ? 2 : 4;
      line(store(size, format("c.gbr + %uu", unsigned(imm) * size), "c.r[0]"));
      return true;
    }
    case kOpMovBLoadGbr:
    case kOpMovWLoadGbr:
    case kOpMovLLoadGbr: {
      const unsigned size = d.op == kOpMovBLoadGbr ? 1 : d.op == kOpMovWLoadGbr ? 2 : 4;
      line(format("c.r[0] = %s;", load(size, format("c.gbr + %uu", unsigned(imm) * size)).c_str()));
      return true;
    }
    case kOpMova: line(format("c.r[0] = 0x%08xu;", branch_target(d, a))); return true;
    case kOpMovt: line(format("%s = c.t;", Rnc)); return true;
    case kOpSwapB:
      line(format("%s = (%s & 0xFFFF0000u) | ((%s & 0xFFu) << 8) | ((%s >> 8) & 0xFFu);", Rnc, Rmc, Rmc, Rmc));
      return true;
    case kOpSwapW: line(format("%s = (%s >> 16) | (%s << 16);", Rnc, Rmc, Rmc)); return true;
    case kOpXtrct: line(format("%s = (%s << 16) | (%s >> 16);", Rnc, Rmc, Rnc)); return true;
    case kOpAdd: line(format("%s += %s;", Rnc, Rmc)); return true;
    case kOpAddImm: line(format("%s += 0x%08xu;", Rnc, uint32_t(imm))); return true;
    case kOpAddc: line(format("%s = sh4_addc(c, %s, %s);", Rnc, Rnc, Rmc)); return true;
    case kOpAddv:
      line(format("{ const uint32_t x_ = %s, y_ = %s, s_ = x_ + y_; c.t = (~(x_ ^ y_) & (x_ ^ s_)) >> 31; %s = s_; }",
                  Rnc, Rmc, Rnc));
      return true;
    case kOpCmpEqImm: line(format("c.t = c.r[0] == 0x%08xu;", uint32_t(imm))); return true;
    case kOpCmpEq: line(format("c.t = %s == %s;", Rnc, Rmc)); return true;
    case kOpCmpHs: line(format("c.t = %s >= %s;", Rnc, Rmc)); return true;
    case kOpCmpGe: line(format("c.t = int32_t(%s) >= int32_t(%s);", Rnc, Rmc)); return true;
    case kOpCmpHi: line(format("c.t = %s > %s;", Rnc, Rmc)); return true;
    case kOpCmpGt: line(format("c.t = int32_t(%s) > int32_t(%s);", Rnc, Rmc)); return true;
    case kOpCmpPz: line(format("c.t = int32_t(%s) >= 0;", Rnc)); return true;
    case kOpCmpPl: line(format("c.t = int32_t(%s) > 0;", Rnc)); return true;
    case kOpCmpStr: line(format("c.t = sh4_cmp_str(%s, %s);", Rnc, Rmc)); return true;
    case kOpDiv1: line(format("%s = sh4_div1(c, %s, %s);", Rnc, Rnc, Rmc)); return true;
    case kOpDiv0s:
      line(
          format("{ const uint32_t q_ = %s >> 31, m_ = %s >> 31; c.sr = (c.sr & ~0x300u) | q_ << 8 | m_ << 9; c.t = q_ "
                 "^ m_; }",
                 Rnc, Rmc));
      return true;
    case kOpDiv0u: line("c.sr &= ~0x300u; c.t = 0;"); return true;
    case kOpDmuls:
      line(
          format("{ const int64_t p_ = int64_t(int32_t(%s)) * int64_t(int32_t(%s)); c.macl = uint32_t(p_); c.mach = "
                 "uint32_t(uint64_t(p_) >> 32); }",
                 Rnc, Rmc));
      return true;
    case kOpDmulu: line(format("sh4_dmulu(c, %s, %s);", Rmc, Rnc)); return true;
    case kOpDt: line(format("%s -= 1; c.t = %s == 0;", Rnc, Rnc)); return true;
    case kOpExtsB: line(format("%s = sx8(%s);", Rnc, Rmc)); return true;
    case kOpExtsW: line(format("%s = sx16(%s);", Rnc, Rmc)); return true;
    case kOpExtuB: line(format("%s = %s & 0xFFu;", Rnc, Rmc)); return true;
    case kOpExtuW: line(format("%s = %s & 0xFFFFu;", Rnc, Rmc)); return true;
    case kOpMacL:
      line(
          format("{ const uint32_t x_ = read32_fast(m, %s); %s += 4; const uint32_t y_ = read32_fast(m, %s); %s += 4; "
                 "sh4_mac_l(c, x_, y_); }",
                 Rnc, Rnc, Rmc, Rmc));
      return true;
    case kOpMacW:
      line(
          format("{ const uint32_t x_ = sx16(read16_fast(m, %s)); %s += 2; const uint32_t y_ = sx16(read16_fast(m, "
                 "%s)); %s += 2; sh4_mac_w(c, x_, y_); }",
                 Rnc, Rnc, Rmc, Rmc));
      return true;
    case kOpMulL: line(format("c.macl = %s * %s;", Rnc, Rmc)); return true;
    case kOpMulsW:
      line(format("c.macl = uint32_t(int32_t(int16_t(%s)) * int32_t(int16_t(%s)));", Rnc, Rmc));
      return true;
    case kOpMuluW: line(format("c.macl = (%s & 0xFFFFu) * (%s & 0xFFFFu);", Rnc, Rmc)); return true;
    case kOpNeg: line(format("%s = 0u - %s;", Rnc, Rmc)); return true;
    case kOpNegc:
      line(format("{ const uint32_t x_ = 0u - %s, r_ = x_ - c.t; c.t = (0u < x_) | (x_ < r_); %s = r_; }", Rmc, Rnc));
      return true;
    case kOpSub: line(format("%s -= %s;", Rnc, Rmc)); return true;
    case kOpSubc:
      line(format("{ const uint32_t o_ = %s, x_ = o_ - %s, r_ = x_ - c.t; c.t = (o_ < x_) | (x_ < r_); %s = r_; }", Rnc,
                  Rmc, Rnc));
      return true;
    case kOpSubv:
      line(format("{ const uint32_t x_ = %s, y_ = %s, r_ = x_ - y_; c.t = ((x_ ^ y_) & (x_ ^ r_)) >> 31; %s = r_; }",
                  Rnc, Rmc, Rnc));
      return true;
    case kOpAnd: line(format("%s &= %s;", Rnc, Rmc)); return true;
    case kOpAndImm: line(format("c.r[0] &= 0x%02xu;", unsigned(imm))); return true;
    case kOpAndB:
    case kOpOrB:
    case kOpXorB: {
      const char* op = d.op == kOpAndB ? "&" : d.op == kOpOrB ? "|" : "^";
      line(
          format("{ const uint32_t a_ = c.gbr + c.r[0]; const uint32_t v_ = read8_fast(m, a_) %s 0x%02xu; "
                 "write8_fast(m, a_, v_); }",
                 op, unsigned(imm)));
      return true;
    }
    case kOpNot: line(format("%s = ~%s;", Rnc, Rmc)); return true;
    case kOpOr: line(format("%s |= %s;", Rnc, Rmc)); return true;
    case kOpOrImm: line(format("c.r[0] |= 0x%02xu;", unsigned(imm))); return true;
    case kOpTasB:
      line(
          format("{ const uint32_t a_ = %s; const uint32_t v_ = read8_fast(m, a_) & 0xFFu; c.t = v_ == 0; "
                 "write8_fast(m, a_, v_ | 0x80u); }",
                 Rnc));
      return true;
    case kOpTst: line(format("c.t = (%s & %s) == 0;", Rnc, Rmc)); return true;
    case kOpTstImm: line(format("c.t = (c.r[0] & 0x%02xu) == 0;", unsigned(imm))); return true;
    case kOpTstB: line(format("c.t = (read8_fast(m, c.gbr + c.r[0]) & 0x%02xu) == 0;", unsigned(imm))); return true;
    case kOpXor: line(format("%s ^= %s;", Rnc, Rmc)); return true;
    case kOpXorImm: line(format("c.r[0] ^= 0x%02xu;", unsigned(imm))); return true;
    case kOpRotl: line(format("c.t = %s >> 31; %s = (%s << 1) | c.t;", Rnc, Rnc, Rnc)); return true;
    case kOpRotr: line(format("c.t = %s & 1u; %s = (%s >> 1) | (c.t << 31);", Rnc, Rnc, Rnc)); return true;
    case kOpRotcl:
      line(format("{ const uint32_t o_ = c.t; c.t = %s >> 31; %s = (%s << 1) | o_; }", Rnc, Rnc, Rnc));
      return true;
    case kOpRotcr:
      line(format("{ const uint32_t o_ = c.t; c.t = %s & 1u; %s = (%s >> 1) | (o_ << 31); }", Rnc, Rnc, Rnc));
      return true;
    case kOpShad: line(format("%s = sh4_shad(%s, %s);", Rnc, Rnc, Rmc)); return true;
    case kOpShld: line(format("%s = sh4_shld(%s, %s);", Rnc, Rnc, Rmc)); return true;
    case kOpShal:
    case kOpShll: line(format("c.t = %s >> 31; %s <<= 1;", Rnc, Rnc)); return true;
    case kOpShar: line(format("c.t = %s & 1u; %s = uint32_t(int32_t(%s) >> 1);", Rnc, Rnc, Rnc)); return true;
    case kOpShlr: line(format("c.t = %s & 1u; %s >>= 1;", Rnc, Rnc)); return true;
    case kOpShll2: line(format("%s <<= 2;", Rnc)); return true;
    case kOpShll8: line(format("%s <<= 8;", Rnc)); return true;
    case kOpShll16: line(format("%s <<= 16;", Rnc)); return true;
    case kOpShlr2: line(format("%s >>= 2;", Rnc)); return true;
    case kOpShlr8: line(format("%s >>= 8;", Rnc)); return true;
    case kOpShlr16: line(format("%s >>= 16;", Rnc)); return true;
    case kOpClrmac: line("c.mach = 0; c.macl = 0;"); return true;
    case kOpClrs: line("c.sr &= ~kSrS;"); return true;
    case kOpClrt: line("c.t = 0;"); return true;
    case kOpLdcSr: line(format("write_sr(c, %s);", Rmc)); return true;
    case kOpLdcGbr:
    case kOpLdcVbr:
    case kOpLdcSsr:
    case kOpLdcSpc:
    case kOpLdcDbr: line(format("%s = %s;", system_field(d.op), Rmc)); return true;
    case kOpLdcBank: line(format("c.r_bank[%u] = %s;", unsigned(d.bank), Rmc)); return true;
    case kOpLdcLSr:
      // The increment follows the write, so a bank change moves it to the new bank.
      line(format("{ const uint32_t v_ = read32_fast(m, %s); write_sr(c, v_); %s += 4; }", Rmc, Rmc));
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
      line(format("{ const uint32_t v_ = read32_fast(m, %s); %s += 4; %s = v_; }", Rmc, Rmc, system_field(d.op)));
      return true;
    case kOpLdcLBank:
      line(format("{ const uint32_t v_ = read32_fast(m, %s); %s += 4; c.r_bank[%u] = v_; }", Rmc, Rmc,
                  unsigned(d.bank)));
      return true;
    case kOpLdsLFpscr:
      line(format("{ const uint32_t v_ = read32_fast(m, %s); %s += 4; write_fpscr(c, v_); }", Rmc, Rmc));
      return true;
    case kOpLdsMach:
    case kOpLdsMacl:
    case kOpLdsPr:
    case kOpLdsFpul: line(format("%s = %s;", system_field(d.op), Rmc)); return true;
    case kOpLdsFpscr: line(format("write_fpscr(c, %s);", Rmc)); return true;
    case kOpMovcaL: line(store(4, Rn, "c.r[0]")); return true;  // MOVCA.L: a plain store
    case kOpNop:
    case kOpOcbi:
    case kOpOcbp:
    case kOpOcbwb: return true;
    case kOpPref: line(format("if ((%s & 0xFC000000u) == 0xE0000000u) m.sq_flush(%s);", Rnc, Rnc)); return true;
    case kOpSets: line("c.sr |= kSrS;"); return true;
    case kOpSett: line("c.t = 1;"); return true;
    case kOpStcSr: line(format("%s = c.full_sr();", Rnc)); return true;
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
    case kOpStsFpscr: line(format("%s = %s;", Rnc, system_field(d.op))); return true;
    case kOpStcBank: line(format("%s = c.r_bank[%u];", Rnc, unsigned(d.bank))); return true;
    case kOpStcLSr: line(format("%s -= 4; write32_fast(m, %s, c.full_sr());", Rnc, Rnc)); return true;
    case kOpStcLBank:
      line(format("%s -= 4; write32_fast(m, %s, c.r_bank[%u]);", Rnc, Rnc, unsigned(d.bank)));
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
    case kOpStsLFpscr: line(format("%s -= 4; write32_fast(m, %s, %s);", Rnc, Rnc, system_field(d.op))); return true;
    case kOpFldi0: line(format("c.fr[%u] = 0x00000000u;", n)); return true;
    case kOpFldi1: line(format("c.fr[%u] = 0x3F800000u;", n)); return true;
    case kOpFmov:
      sz_test(format("set_dr_or_xd(c, %u, get_dr_or_xd(c, %u));", n, mm), format("c.fr[%u] = c.fr[%u];", n, mm));
      return true;
    case kOpFmovLoad:
      sz_test(format("set_dr_or_xd(c, %u, read64_fast(m, %s));", n, Rmc),
              format("c.fr[%u] = read32_fast(m, %s);", n, Rmc));
      return true;
    case kOpFmovStore:
      sz_test(format("write64_fast(m, %s, get_dr_or_xd(c, %u));", Rnc, mm),
              format("write32_fast(m, %s, c.fr[%u]);", Rnc, mm));
      return true;
    case kOpFmovPop:
      sz_test(
          format(
              "const uint32_t a_ = %s; const uint64_t v_ = read64_fast(m, a_); %s = a_ + 8; set_dr_or_xd(c, %u, v_);",
              Rmc, Rmc, n),
          format("const uint32_t a_ = %s; const uint32_t v_ = read32_fast(m, a_); %s = a_ + 4; c.fr[%u] = v_;", Rmc,
                 Rmc, n));
      return true;
    case kOpFmovPush:
      sz_test(format("%s -= 8; write64_fast(m, %s, get_dr_or_xd(c, %u));", Rnc, Rnc, mm),
              format("%s -= 4; write32_fast(m, %s, c.fr[%u]);", Rnc, Rnc, mm));
      return true;
    case kOpFmovLoadR0:
      sz_test(format("set_dr_or_xd(c, %u, read64_fast(m, %s + c.r[0]));", n, Rmc),
              format("c.fr[%u] = read32_fast(m, %s + c.r[0]);", n, Rmc));
      return true;
    case kOpFmovStoreR0:
      sz_test(format("write64_fast(m, %s + c.r[0], get_dr_or_xd(c, %u));", Rnc, mm),
              format("write32_fast(m, %s + c.r[0], c.fr[%u]);", Rnc, mm));
      return true;
    case kOpFlds: line(format("c.fpul = c.fr[%u];", n)); return true;
    case kOpFsts: line(format("c.fr[%u] = c.fpul;", n)); return true;
    case kOpFabs: line(format("c.fr[%u] &= 0x7FFFFFFFu;", n)); return true;
    case kOpFneg: line(format("c.fr[%u] ^= 0x80000000u;", n)); return true;
    case kOpFadd:
    case kOpFsub:
    case kOpFmul:
    case kOpFdiv: {
      const char* op = d.op == kOpFadd ? "+" : d.op == kOpFsub ? "-" : d.op == kOpFmul ? "*" : "/";
      pr_test(format("set_dr(c, %u, get_dr(c, %u) %s get_dr(c, %u));", n & 14, n & 14, op, mm & 14),
              format("c.fr[%u] = fb(ff(c.fr[%u]) %s ff(c.fr[%u]));", n, n, op, mm));
      return true;
    }
    case kOpFmac: line(format("c.fr[%u] = fb(fmaf(ff(c.fr[0]), ff(c.fr[%u]), ff(c.fr[%u])));", n, mm, n)); return true;
    case kOpFcmpEq:
    case kOpFcmpGt: {
      const char* op = d.op == kOpFcmpEq ? "==" : ">";
      pr_test(format("c.t = get_dr(c, %u) %s get_dr(c, %u);", n & 14, op, mm & 14),
              format("c.t = ff(c.fr[%u]) %s ff(c.fr[%u]);", n, op, mm));
      return true;
    }
    case kOpFloat:
      pr_test(format("set_dr(c, %u, double(int32_t(c.fpul)));", n & 14),
              format("c.fr[%u] = fb(float(int32_t(c.fpul)));", n));
      return true;
    case kOpFtrc:
      pr_test(format("c.fpul = ftrc_double(get_dr(c, %u));", n & 14), format("c.fpul = ftrc_single(ff(c.fr[%u]));", n));
      return true;
    case kOpFsqrt:
      pr_test(format("set_dr(c, %u, std::sqrt(get_dr(c, %u)));", n & 14, n & 14),
              format("c.fr[%u] = fb(sqrtf(ff(c.fr[%u])));", n, n));
      return true;
    case kOpFsrra: line(format("c.fr[%u] = fb(1.0f / sqrtf(ff(c.fr[%u])));", n, n)); return true;
    case kOpFcnvds: line(format("c.fpul = fb(float(get_dr(c, %u)));", n & 14)); return true;
    case kOpFcnvsd: line(format("set_dr(c, %u, double(ff(c.fpul)));", n & 14)); return true;
    case kOpFipr: line(format("sh4_fipr(c, %u, %u);", mm, n)); return true;
    case kOpFtrv: line(format("sh4_ftrv(c, %u);", n)); return true;
    case kOpFsca:
      line(format(
          "{ const FscaEntry& e_ = fsca_table()[c.fpul & 0xFFFFu]; c.fr[%u] = fb(e_.sin); c.fr[%u] = fb(e_.cos); }",
          n & 14, (n & 14) + 1));
      return true;
    case kOpFschg: line("c.fpscr ^= kFpscrSz;"); return true;
    case kOpFrchg: line("sh4_frchg(c);"); return true;
    default: return false;
  }
}

}  // namespace kavri::translate
