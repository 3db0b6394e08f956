// C++ text for one data-processing, memory or system instruction. Every form
// works on the context and the memory in place; nothing is kept in host
// variables beyond one instruction.
#include <cstdarg>
#include <cstdio>

#include "tools/translate/emit.h"

namespace kavri::translate {

std::string format(const char* fmt, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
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
const char* system_field(unsigned op) {
  switch (op) {
    case 118: case 126: case 151: case 159: return "c.gbr";
    case 119: case 127: case 152: case 160: return "c.vbr";
    case 120: case 128: case 153: case 161: return "c.ssr";
    case 121: case 129: case 154: case 162: return "c.spc";
    case 122: case 130: case 156: case 164: return "c.dbr";
    case 155: case 163: return "c.sgr";
    case 133: case 136: case 166: case 169: return "c.mach";
    case 134: case 137: case 167: case 170: return "c.macl";
    case 135: case 138: case 168: case 171: return "c.pr";
    case 204: case 206: case 208: case 210: return "c.fpul";
    case 209: case 211: return "c.fpscr";
    default: return nullptr;
  }
}

}  // namespace

// Returns false when the instruction has no form here (it is emitted as an
// unimplemented instruction by the caller).
bool emit_operation(const Image& image, const Insn& ins, std::string& out, FormsReport& report) {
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
    case 1: line(format("%s = 0x%08xu;", Rnc, uint32_t(imm))); return true;
    case 2: case 3: {
      const uint32_t literal = sh4::branch_target(d, a);
      const unsigned size = d.op == 2 ? 2 : 4;
      if (image.foldable(literal, size)) {
        uint32_t v = size == 2 ? uint32_t(int32_t(int16_t(*image.read16(literal))))
                               : *image.read32(literal);
        line(format("%s = 0x%08xu;", Rnc, v));
      } else {
        line(format("%s = %s;", Rnc, load(size, format("0x%08xu", literal)).c_str()));
      }
      return true;
    }
    case 4: line(format("%s = %s;", Rnc, Rmc)); return true;
    case 5: case 6: case 7: {
      const unsigned size = d.op == 5 ? 1 : d.op == 6 ? 2 : 4;
      line(store(size, Rn, Rm));
      return true;
    }
    case 8: case 9: case 10: {
      const unsigned size = d.op == 8 ? 1 : d.op == 9 ? 2 : 4;
      line(format("%s = %s;", Rnc, load(size, Rm).c_str()));
      return true;
    }
    case 11: case 12: case 13: {
      // The register steps down first; with m = n the stored value is the new one.
      const unsigned size = d.op == 11 ? 1 : d.op == 12 ? 2 : 4;
      line(format("%s -= %u; %s", Rnc, size, store(size, Rn, Rm).c_str()));
      return true;
    }
    case 14: case 15: case 16: {
      // With m = n the loaded value wins over the increment.
      const unsigned size = d.op == 14 ? 1 : d.op == 15 ? 2 : 4;
      line(format("{ const uint32_t a_ = %s; const uint32_t v_ = %s; %s = a_ + %u; %s = v_; }", Rmc,
                  load(size, "a_").c_str(), Rmc, size, Rnc));
      return true;
    }
    case 17: line(store(4, format("%s + %uu", Rnc, unsigned(imm) * 4), Rm)); return true;
    case 18: line(format("%s = %s;", Rnc, load(4, format("%s + %uu", Rmc, unsigned(imm) * 4)).c_str())); return true;
    case 19: line(store(1, format("%s + %uu", Rmc, unsigned(imm)), "c.r[0]")); return true;
    case 20: line(store(2, format("%s + %uu", Rmc, unsigned(imm) * 2), "c.r[0]")); return true;
    case 21: line(format("c.r[0] = %s;", load(1, format("%s + %uu", Rmc, unsigned(imm))).c_str())); return true;
    case 22: line(format("c.r[0] = %s;", load(2, format("%s + %uu", Rmc, unsigned(imm) * 2)).c_str())); return true;
    case 23: case 24: case 25: {
      const unsigned size = d.op == 23 ? 1 : d.op == 24 ? 2 : 4;
      line(store(size, format("%s + c.r[0]", Rnc), Rm));
      return true;
    }
    case 26: case 27: case 28: {
      const unsigned size = d.op == 26 ? 1 : d.op == 27 ? 2 : 4;
      line(format("%s = %s;", Rnc, load(size, format("%s + c.r[0]", Rmc)).c_str()));
      return true;
    }
    case 29: case 30: case 31: {
      const unsigned size = d.op == 29 ? 1 : d.op == 30 ? 2 : 4;
      line(store(size, format("c.gbr + %uu", unsigned(imm) * size), "c.r[0]"));
      return true;
    }
    case 32: case 33: case 34: {
      const unsigned size = d.op == 32 ? 1 : d.op == 33 ? 2 : 4;
      line(format("c.r[0] = %s;", load(size, format("c.gbr + %uu", unsigned(imm) * size)).c_str()));
      return true;
    }
    case 35: line(format("c.r[0] = 0x%08xu;", sh4::branch_target(d, a))); return true;
    case 36: line(format("%s = c.t;", Rnc)); return true;
    case 37: line(format("%s = (%s & 0xFFFF0000u) | ((%s & 0xFFu) << 8) | ((%s >> 8) & 0xFFu);", Rnc, Rmc, Rmc, Rmc)); return true;
    case 38: line(format("%s = (%s >> 16) | (%s << 16);", Rnc, Rmc, Rmc)); return true;
    case 39: line(format("%s = (%s << 16) | (%s >> 16);", Rnc, Rmc, Rnc)); return true;
    case 40: line(format("%s += %s;", Rnc, Rmc)); return true;
    case 41: line(format("%s += 0x%08xu;", Rnc, uint32_t(imm))); return true;
    case 42: line(format("%s = sh4_addc(c, %s, %s);", Rnc, Rnc, Rmc)); return true;
    case 43: line(format("{ const uint32_t x_ = %s, y_ = %s, s_ = x_ + y_; c.t = (~(x_ ^ y_) & (x_ ^ s_)) >> 31; %s = s_; }", Rnc, Rmc, Rnc)); return true;
    case 44: line(format("c.t = c.r[0] == 0x%08xu;", uint32_t(imm))); return true;
    case 45: line(format("c.t = %s == %s;", Rnc, Rmc)); return true;
    case 46: line(format("c.t = %s >= %s;", Rnc, Rmc)); return true;
    case 47: line(format("c.t = int32_t(%s) >= int32_t(%s);", Rnc, Rmc)); return true;
    case 48: line(format("c.t = %s > %s;", Rnc, Rmc)); return true;
    case 49: line(format("c.t = int32_t(%s) > int32_t(%s);", Rnc, Rmc)); return true;
    case 50: line(format("c.t = int32_t(%s) >= 0;", Rnc)); return true;
    case 51: line(format("c.t = int32_t(%s) > 0;", Rnc)); return true;
    case 52: line(format("c.t = sh4_cmp_str(%s, %s);", Rnc, Rmc)); return true;
    case 53: line(format("%s = sh4_div1(c, %s, %s);", Rnc, Rnc, Rmc)); return true;
    case 54: line(format("{ const uint32_t q_ = %s >> 31, m_ = %s >> 31; c.sr = (c.sr & ~0x300u) | q_ << 8 | m_ << 9; c.t = q_ ^ m_; }", Rnc, Rmc)); return true;
    case 55: line("c.sr &= ~0x300u; c.t = 0;"); return true;
    case 56: line(format("{ const int64_t p_ = int64_t(int32_t(%s)) * int64_t(int32_t(%s)); c.macl = uint32_t(p_); c.mach = uint32_t(uint64_t(p_) >> 32); }", Rnc, Rmc)); return true;
    case 57: line(format("sh4_dmulu(c, %s, %s);", Rmc, Rnc)); return true;
    case 58: line(format("%s -= 1; c.t = %s == 0;", Rnc, Rnc)); return true;
    case 59: line(format("%s = sx8(%s);", Rnc, Rmc)); return true;
    case 60: line(format("%s = sx16(%s);", Rnc, Rmc)); return true;
    case 61: line(format("%s = %s & 0xFFu;", Rnc, Rmc)); return true;
    case 62: line(format("%s = %s & 0xFFFFu;", Rnc, Rmc)); return true;
    case 63:
      line(format("{ const uint32_t x_ = read32_fast(m, %s); %s += 4; const uint32_t y_ = read32_fast(m, %s); %s += 4; sh4_mac_l(c, x_, y_); }", Rnc, Rnc, Rmc, Rmc));
      return true;
    case 64:
      line(format("{ const uint32_t x_ = sx16(read16_fast(m, %s)); %s += 2; const uint32_t y_ = sx16(read16_fast(m, %s)); %s += 2; mac_w(c, x_, y_); }", Rnc, Rnc, Rmc, Rmc));
      return true;
    case 65: line(format("c.macl = %s * %s;", Rnc, Rmc)); return true;
    case 66: line(format("c.macl = uint32_t(int32_t(int16_t(%s)) * int32_t(int16_t(%s)));", Rnc, Rmc)); return true;
    case 67: line(format("c.macl = (%s & 0xFFFFu) * (%s & 0xFFFFu);", Rnc, Rmc)); return true;
    case 68: line(format("%s = 0u - %s;", Rnc, Rmc)); return true;
    case 69: line(format("{ const uint32_t x_ = 0u - %s, r_ = x_ - c.t; c.t = (0u < x_) | (x_ < r_); %s = r_; }", Rmc, Rnc)); return true;
    case 70: line(format("%s -= %s;", Rnc, Rmc)); return true;
    case 71: line(format("{ const uint32_t o_ = %s, x_ = o_ - %s, r_ = x_ - c.t; c.t = (o_ < x_) | (x_ < r_); %s = r_; }", Rnc, Rmc, Rnc)); return true;
    case 72: line(format("{ const uint32_t x_ = %s, y_ = %s, r_ = x_ - y_; c.t = ((x_ ^ y_) & (x_ ^ r_)) >> 31; %s = r_; }", Rnc, Rmc, Rnc)); return true;
    case 73: line(format("%s &= %s;", Rnc, Rmc)); return true;
    case 74: line(format("c.r[0] &= 0x%02xu;", unsigned(imm))); return true;
    case 75: case 79: case 86: {
      const char* op = d.op == 75 ? "&" : d.op == 79 ? "|" : "^";
      line(format("{ const uint32_t a_ = c.gbr + c.r[0]; const uint32_t v_ = read8_fast(m, a_) %s 0x%02xu; write8_fast(m, a_, v_); }", op, unsigned(imm)));
      return true;
    }
    case 76: line(format("%s = ~%s;", Rnc, Rmc)); return true;
    case 77: line(format("%s |= %s;", Rnc, Rmc)); return true;
    case 78: line(format("c.r[0] |= 0x%02xu;", unsigned(imm))); return true;
    case 80: line(format("{ const uint32_t a_ = %s; const uint32_t v_ = read8_fast(m, a_) & 0xFFu; c.t = v_ == 0; write8_fast(m, a_, v_ | 0x80u); }", Rnc)); return true;
    case 81: line(format("c.t = (%s & %s) == 0;", Rnc, Rmc)); return true;
    case 82: line(format("c.t = (c.r[0] & 0x%02xu) == 0;", unsigned(imm))); return true;
    case 83: line(format("c.t = (read8_fast(m, c.gbr + c.r[0]) & 0x%02xu) == 0;", unsigned(imm))); return true;
    case 84: line(format("%s ^= %s;", Rnc, Rmc)); return true;
    case 85: line(format("c.r[0] ^= 0x%02xu;", unsigned(imm))); return true;
    case 87: line(format("c.t = %s >> 31; %s = (%s << 1) | c.t;", Rnc, Rnc, Rnc)); return true;
    case 88: line(format("c.t = %s & 1u; %s = (%s >> 1) | (c.t << 31);", Rnc, Rnc, Rnc)); return true;
    case 89: line(format("{ const uint32_t o_ = c.t; c.t = %s >> 31; %s = (%s << 1) | o_; }", Rnc, Rnc, Rnc)); return true;
    case 90: line(format("{ const uint32_t o_ = c.t; c.t = %s & 1u; %s = (%s >> 1) | (o_ << 31); }", Rnc, Rnc, Rnc)); return true;
    case 91: line(format("%s = sh4_shad(%s, %s);", Rnc, Rnc, Rmc)); return true;
    case 94: line(format("%s = sh4_shld(%s, %s);", Rnc, Rnc, Rmc)); return true;
    case 92: case 95: line(format("c.t = %s >> 31; %s <<= 1;", Rnc, Rnc)); return true;
    case 93: line(format("c.t = %s & 1u; %s = uint32_t(int32_t(%s) >> 1);", Rnc, Rnc, Rnc)); return true;
    case 99: line(format("c.t = %s & 1u; %s >>= 1;", Rnc, Rnc)); return true;
    case 96: line(format("%s <<= 2;", Rnc)); return true;
    case 97: line(format("%s <<= 8;", Rnc)); return true;
    case 98: line(format("%s <<= 16;", Rnc)); return true;
    case 100: line(format("%s >>= 2;", Rnc)); return true;
    case 101: line(format("%s >>= 8;", Rnc)); return true;
    case 102: line(format("%s >>= 16;", Rnc)); return true;
    case 114: line("c.mach = 0; c.macl = 0;"); return true;
    case 115: line("c.sr &= ~kSrS;"); return true;
    case 116: line("c.t = 0;"); return true;
    case 117: line(format("write_sr(c, %s);", Rmc)); return true;
    case 118: case 119: case 120: case 121: case 122:
      line(format("%s = %s;", system_field(d.op), Rmc));
      return true;
    case 124: line(format("c.r_bank[%u] = %s;", unsigned(d.bank), Rmc)); return true;
    case 125:
      // The increment follows the write, so a bank change moves it to the new bank.
      line(format("{ const uint32_t v_ = read32_fast(m, %s); write_sr(c, v_); %s += 4; }", Rmc, Rmc));
      return true;
    case 126: case 127: case 128: case 129: case 130: case 136: case 137: case 138: case 206:
      line(format("{ const uint32_t v_ = read32_fast(m, %s); %s += 4; %s = v_; }", Rmc, Rmc, system_field(d.op)));
      return true;
    case 132:
      line(format("{ const uint32_t v_ = read32_fast(m, %s); %s += 4; c.r_bank[%u] = v_; }", Rmc, Rmc, unsigned(d.bank)));
      return true;
    case 207:
      line(format("{ const uint32_t v_ = read32_fast(m, %s); %s += 4; write_fpscr(c, v_); }", Rmc, Rmc));
      return true;
    case 133: case 134: case 135: case 204:
      line(format("%s = %s;", system_field(d.op), Rmc));
      return true;
    case 205: line(format("write_fpscr(c, %s);", Rmc)); return true;
    case 140: line(store(4, Rn, "c.r[0]")); return true;  // MOVCA.L: a plain store
    case 141: case 142: case 143: case 144: return true;
    case 145:
      line(format("if ((%s & 0xFC000000u) == 0xE0000000u) m.sq_flush(%s);", Rnc, Rnc));
      return true;
    case 147: line("c.sr |= kSrS;"); return true;
    case 148: line("c.t = 1;"); return true;
    case 150: line(format("%s = c.full_sr();", Rnc)); return true;
    case 151: case 152: case 153: case 154: case 155: case 156: case 166: case 167: case 168:
    case 208: case 209:
      line(format("%s = %s;", Rnc, system_field(d.op)));
      return true;
    case 157: line(format("%s = c.r_bank[%u];", Rnc, unsigned(d.bank))); return true;
    case 158: line(format("%s -= 4; write32_fast(m, %s, c.full_sr());", Rnc, Rnc)); return true;
    case 165: line(format("%s -= 4; write32_fast(m, %s, c.r_bank[%u]);", Rnc, Rnc, unsigned(d.bank))); return true;
    case 159: case 160: case 161: case 162: case 163: case 164: case 169: case 170: case 171:
    case 210: case 211:
      line(format("%s -= 4; write32_fast(m, %s, %s);", Rnc, Rnc, system_field(d.op)));
      return true;
    case 173: line(format("c.fr[%u] = 0x00000000u;", n)); return true;
    case 174: line(format("c.fr[%u] = 0x3F800000u;", n)); return true;
    case 175:
      sz_test(format("set_dr_or_xd(c, %u, get_dr_or_xd(c, %u));", n, mm), format("c.fr[%u] = c.fr[%u];", n, mm));
      return true;
    case 176:
      sz_test(format("set_dr_or_xd(c, %u, read64_fast(m, %s));", n, Rmc),
              format("c.fr[%u] = read32_fast(m, %s);", n, Rmc));
      return true;
    case 177:
      sz_test(format("write64_fast(m, %s, get_dr_or_xd(c, %u));", Rnc, mm),
              format("write32_fast(m, %s, c.fr[%u]);", Rnc, mm));
      return true;
    case 178:
      sz_test(format("const uint32_t a_ = %s; const uint64_t v_ = read64_fast(m, a_); %s = a_ + 8; set_dr_or_xd(c, %u, v_);", Rmc, Rmc, n),
              format("const uint32_t a_ = %s; const uint32_t v_ = read32_fast(m, a_); %s = a_ + 4; c.fr[%u] = v_;", Rmc, Rmc, n));
      return true;
    case 179:
      sz_test(format("%s -= 8; write64_fast(m, %s, get_dr_or_xd(c, %u));", Rnc, Rnc, mm),
              format("%s -= 4; write32_fast(m, %s, c.fr[%u]);", Rnc, Rnc, mm));
      return true;
    case 180:
      sz_test(format("set_dr_or_xd(c, %u, read64_fast(m, %s + c.r[0]));", n, Rmc),
              format("c.fr[%u] = read32_fast(m, %s + c.r[0]);", n, Rmc));
      return true;
    case 181:
      sz_test(format("write64_fast(m, %s + c.r[0], get_dr_or_xd(c, %u));", Rnc, mm),
              format("write32_fast(m, %s + c.r[0], c.fr[%u]);", Rnc, mm));
      return true;
    case 182: line(format("c.fpul = c.fr[%u];", n)); return true;
    case 183: line(format("c.fr[%u] = c.fpul;", n)); return true;
    case 184: line(format("c.fr[%u] &= 0x7FFFFFFFu;", n)); return true;
    case 185: line(format("c.fr[%u] ^= 0x80000000u;", n)); return true;
    case 186: case 187: case 188: case 189: {
      const char* op = d.op == 186 ? "+" : d.op == 187 ? "-" : d.op == 188 ? "*" : "/";
      pr_test(format("set_dr(c, %u, get_dr(c, %u) %s get_dr(c, %u));", n & 14, n & 14, op, mm & 14),
              format("c.fr[%u] = fb(ff(c.fr[%u]) %s ff(c.fr[%u]));", n, n, op, mm));
      return true;
    }
    case 190: line(format("c.fr[%u] = fb(fmaf(ff(c.fr[0]), ff(c.fr[%u]), ff(c.fr[%u])));", n, mm, n)); return true;
    case 191: case 192: {
      const char* op = d.op == 191 ? "==" : ">";
      pr_test(format("c.t = get_dr(c, %u) %s get_dr(c, %u);", n & 14, op, mm & 14),
              format("c.t = ff(c.fr[%u]) %s ff(c.fr[%u]);", n, op, mm));
      return true;
    }
    case 193:
      pr_test(format("set_dr(c, %u, double(int32_t(c.fpul)));", n & 14),
              format("c.fr[%u] = fb(float(int32_t(c.fpul)));", n));
      return true;
    case 194:
      pr_test(format("c.fpul = ftrc_double(get_dr(c, %u));", n & 14),
              format("c.fpul = ftrc_single(ff(c.fr[%u]));", n));
      return true;
    case 195:
      pr_test(format("set_dr(c, %u, std::sqrt(get_dr(c, %u)));", n & 14, n & 14),
              format("c.fr[%u] = fb(sqrtf(ff(c.fr[%u])));", n, n));
      return true;
    case 196: line(format("c.fr[%u] = fb(1.0f / sqrtf(ff(c.fr[%u])));", n, n)); return true;
    case 197: line(format("c.fpul = fb(float(get_dr(c, %u)));", n & 14)); return true;
    case 198: line(format("set_dr(c, %u, double(ff(c.fpul)));", n & 14)); return true;
    case 199:
      line(format("c.fr[%u] = fb(float(double(ff(c.fr[%u])) * ff(c.fr[%u]) + double(ff(c.fr[%u])) * ff(c.fr[%u]) + double(ff(c.fr[%u])) * ff(c.fr[%u]) + double(ff(c.fr[%u])) * ff(c.fr[%u])));",
                  n + 3, mm, n, mm + 1, n + 1, mm + 2, n + 2, mm + 3, n + 3));
      return true;
    case 200: line(format("sh4_ftrv(c, %u);", n)); return true;
    case 201:
      line(format("{ const FscaEntry& e_ = fsca_table()[c.fpul & 0xFFFFu]; c.fr[%u] = fb(e_.sin); c.fr[%u] = fb(e_.cos); }", n & 14, (n & 14) + 1));
      return true;
    case 202: line("c.fpscr ^= kFpscrSz;"); return true;
    case 203: line("sh4_frchg(c);"); return true;
    default:
      return false;
  }
}

}  // namespace kavri::translate
