/*
 * Renders a decoded instruction as one line of assembly text. The op id selects a mnemonic from a
 * table and a case in a switch, and the case decides which decoded fields are operands, in
 * source-then-destination order, and how each is written. Displacements are scaled to bytes, and
 * PC-relative operands are shown as the absolute address computed by branch_target. There is no
 * FPSCR input, so an FPU instruction has the same text whatever precision or transfer size is in
 * force. Nothing here keeps state between calls.
 */
#include "core/sh4/disasm.h"

#include <cstdio>

namespace kavri::sh4 {

namespace {

// One row per group of op ids.
// clang-format off
constexpr const char* kMnemonics[kOpCount + 1] = {
    ".word",                                                         // 0
    "mov", "mov.w", "mov.l", "mov",                                  // 1-4
    "mov.b", "mov.w", "mov.l", "mov.b", "mov.w", "mov.l",            // 5-10
    "mov.b", "mov.w", "mov.l", "mov.b", "mov.w", "mov.l",            // 11-16
    "mov.l", "mov.l", "mov.b", "mov.w", "mov.b", "mov.w",            // 17-22
    "mov.b", "mov.w", "mov.l", "mov.b", "mov.w", "mov.l",            // 23-28
    "mov.b", "mov.w", "mov.l", "mov.b", "mov.w", "mov.l",            // 29-34
    "mova", "movt", "swap.b", "swap.w", "xtrct",                     // 35-39
    "add", "add", "addc", "addv",                                    // 40-43
    "cmp/eq", "cmp/eq", "cmp/hs", "cmp/ge", "cmp/hi", "cmp/gt",      // 44-49
    "cmp/pz", "cmp/pl", "cmp/str",                                   // 50-52
    "div1", "div0s", "div0u", "dmuls.l", "dmulu.l", "dt",            // 53-58
    "exts.b", "exts.w", "extu.b", "extu.w",                          // 59-62
    "mac.l", "mac.w", "mul.l", "muls.w", "mulu.w",                   // 63-67
    "neg", "negc", "sub", "subc", "subv",                            // 68-72
    "and", "and", "and.b", "not", "or", "or", "or.b", "tas.b",       // 73-80
    "tst", "tst", "tst.b", "xor", "xor", "xor.b",                    // 81-86
    "rotl", "rotr", "rotcl", "rotcr",                                // 87-90
    "shad", "shal", "shar", "shld",                                  // 91-94
    "shll", "shll2", "shll8", "shll16",                              // 95-98
    "shlr", "shlr2", "shlr8", "shlr16",                              // 99-102
    "bf", "bf.s", "bt", "bt.s", "bra", "braf", "bsr", "bsrf",        // 103-110
    "jmp", "jsr", "rts", "clrmac", "clrs", "clrt",                   // 111-116
    "ldc", "ldc", "ldc", "ldc", "ldc", "ldc", "ldc", "ldc",          // 117-124
    "ldc.l", "ldc.l", "ldc.l", "ldc.l", "ldc.l", "ldc.l", "ldc.l", "ldc.l",  // 125-132
    "lds", "lds", "lds", "lds.l", "lds.l", "lds.l",                  // 133-138
    "ldtlb", "movca.l", "nop", "ocbi", "ocbp", "ocbwb", "pref",      // 139-145
    "rte", "sets", "sett", "sleep",                                  // 146-149
    "stc", "stc", "stc", "stc", "stc", "stc", "stc", "stc",          // 150-157
    "stc.l", "stc.l", "stc.l", "stc.l", "stc.l", "stc.l", "stc.l", "stc.l",  // 158-165
    "sts", "sts", "sts", "sts.l", "sts.l", "sts.l",                  // 166-171
    "trapa", "fldi0", "fldi1",                                       // 172-174
    "fmov", "fmov", "fmov", "fmov", "fmov", "fmov", "fmov",          // 175-181
    "flds", "fsts", "fabs", "fneg",                                  // 182-185
    "fadd", "fsub", "fmul", "fdiv", "fmac",                          // 186-190
    "fcmp/eq", "fcmp/gt", "float", "ftrc", "fsqrt", "fsrra",         // 191-196
    "fcnvds", "fcnvsd", "fipr", "ftrv", "fsca", "fschg", "frchg",    // 197-203
    "lds", "lds", "lds.l", "lds.l", "sts", "sts", "sts.l", "sts.l",  // 204-211
};
// clang-format on

std::string reg(unsigned number) { return "r" + std::to_string(number); }
std::string fr(unsigned number) { return "fr" + std::to_string(number); }
// The number is used as given, not halved. The rows printed this way fix bit 8 at 0, so it is
// even: 0xF2BD gives dr2.
std::string dr(unsigned number) { return "dr" + std::to_string(number); }
// The decoder has already multiplied the vector number by 4, so the value goes straight into the
// name: fv0, fv4, fv8 or fv12.
std::string fv(unsigned number) { return "fv" + std::to_string(number); }
std::string banked(unsigned number) { return "r" + std::to_string(number) + "_bank"; }
// Decimal, with a minus sign for values the decoder sign-extended, such as #-1. Zero-extended
// immediates print as 0 to 255.
std::string immediate(int32_t value) { return "#" + std::to_string(value); }

std::string hex_target(uint32_t address) {
  // The longest result is "0x" with eight digits and the terminator, 11 bytes. Short addresses are
  // not padded, so 0x10 prints as 0x10.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", address);
  return buffer;
}

// The caller passes a displacement already scaled to bytes; 16 and "r2" give @(16,r2).
std::string disp(int32_t d, std::string_view base) {
  std::string s = "@(" + std::to_string(d) + ",";
  s += base;
  s += ")";
  return s;
}

// Access size in bytes of the displacement and GBR forms.
int32_t scale_of(uint8_t op) {
  // MOV.W and MOV.L from @(disp,PC) and MOVA are absent because branch_target scales those itself.
  // The default covers the byte forms, and also kinds without a displacement, for which the caller
  // computes a product it does not use.
  switch (op) {
    case kOpMovWStoreDisp:
    case kOpMovWLoadDisp:
    case kOpMovWStoreGbr:
    case kOpMovWLoadGbr: return 2;
    case kOpMovLStoreGbr:
    case kOpMovLLoadGbr:
    case kOpMovLStoreDisp:
    case kOpMovLLoadDisp: return 4;
    default: return 1;
  }
}

}  // namespace

// The result points at a string literal, so it stays valid for the life of the program. Several op
// ids share one text (ids 5 to 34 are all mov.b, mov.w or mov.l), so the mnemonic alone does not
// identify the kind.
std::string_view mnemonic(uint8_t op) {
  // Ids 212 to 255 fit the parameter type but lie past the end of the table. A new op id needs
  // both a larger kOpCount and its own table entry, since an entry left out at the end would be a
  // null pointer.
  if (op > kOpCount) return "?";
  return kMnemonics[op];
}

// The register form and the memory form of a load or store share one name; which side it is
// printed on is decided in disassemble. The bank forms are not listed because their name needs a
// number from the instruction.
const char* control_register_name(uint8_t op) {
  switch (op) {
    case kOpLdcSr:
    case kOpLdcLSr:
    case kOpStcSr:
    case kOpStcLSr: return "sr";
    case kOpLdcGbr:
    case kOpLdcLGbr:
    case kOpStcGbr:
    case kOpStcLGbr: return "gbr";
    case kOpLdcVbr:
    case kOpLdcLVbr:
    case kOpStcVbr:
    case kOpStcLVbr: return "vbr";
    case kOpLdcSsr:
    case kOpLdcLSsr:
    case kOpStcSsr:
    case kOpStcLSsr: return "ssr";
    case kOpLdcSpc:
    case kOpLdcLSpc:
    case kOpStcSpc:
    case kOpStcLSpc: return "spc";
    case kOpLdcDbr:
    case kOpLdcLDbr:
    case kOpStcDbr:
    case kOpStcLDbr: return "dbr";
    case kOpLdcSgr:
    case kOpLdcLSgr:
    case kOpStcSgr:
    case kOpStcLSgr: return "sgr";
    case kOpLdsMach:
    case kOpLdsLMach:
    case kOpStsMach:
    case kOpStsLMach: return "mach";
    case kOpLdsMacl:
    case kOpLdsLMacl:
    case kOpStsMacl:
    case kOpStsLMacl: return "macl";
    case kOpLdsPr:
    case kOpLdsLPr:
    case kOpStsPr:
    case kOpStsLPr: return "pr";
    case kOpLdsFpul:
    case kOpLdsLFpul:
    case kOpStsFpul:
    case kOpStsLFpul: return "fpul";
    case kOpLdsFpscr:
    case kOpLdsLFpscr:
    case kOpStsFpscr:
    case kOpStsLFpscr: return "fpscr";
    // A real string rather than null, because disassemble builds a std::string from this result
    // for every op, including those without a control register.
    default: return "?";
  }
}

// One space follows the mnemonic and none follows the comma, as in "mov r1,r2". The operands are
// copied unchecked, so an argument may itself contain a comma, which the FMAC case relies on.
std::string format_operands(std::string_view mnemonic_text, std::string_view first, std::string_view second) {
  std::string s(mnemonic_text);
  s += ' ';
  s += first;
  s += ',';
  s += second;
  return s;
}

std::string format_operands(std::string_view mnemonic_text, std::string_view operand) {
  std::string s(mnemonic_text);
  s += ' ';
  s += operand;
  return s;
}

// The address is that of the instruction itself and affects only the PC-relative kinds. The
// operand fields must be those decode fills for this op, since each case below reads n or m
// according to the row's format.
std::string disassemble(const DecodedInstruction& d, uint32_t address) {
  const std::string_view mn = mnemonic(d.op);
  const std::string rn = reg(d.n);
  const std::string rm = reg(d.m);
  // Computed for every kind but read only by the displacement and GBR cases. The decoded imm is at
  // most 255 there, so the product stays small.
  const int32_t scaled = d.imm * scale_of(d.op);
  const std::string creg = control_register_name(d.op);
  switch (d.op) {
    // Words that are no instruction print as data, padded to four digits, so the output still
    // shows the exact bits: ".word 0xffff". That is 12 characters and a terminator, which fits the
    // buffer.
    case kOpInvalid: {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, ".word 0x%04x", d.raw);
      return buffer;
    }
    case kOpMovImm:
    case kOpAddImm: return format_operands(mn, immediate(d.imm), rn);
    case kOpMovWPc:
    // Shows where the literal lies instead of the encoded displacement. 0xD102 at 0x8C010002 has
    // imm = 2; the address is aligned down to 0x8C010000, then 4 and 8 are added, giving "mov.l
    // 0x8c01000c,r1".
    case kOpMovLPc: return format_operands(mn, hex_target(branch_target(d, address)), rn);
    case kOpMovBStore:
    case kOpMovWStore:
    case kOpMovLStore: return format_operands(mn, rm, "@" + rn);
    case kOpMovBLoad:
    case kOpMovWLoad:
    case kOpMovLLoad: return format_operands(mn, "@" + rm, rn);
    case kOpMovBPush:
    case kOpMovWPush:
    case kOpMovLPush: return format_operands(mn, rm, "@-" + rn);
    case kOpMovBPop:
    case kOpMovWPop:
    case kOpMovLPop: return format_operands(mn, "@" + rm + "+", rn);
    // 0x1234 decodes to n = 2, m = 3, imm = 4 and prints as "mov.l r3,@(16,r2)".
    case kOpMovLStoreDisp: return format_operands(mn, rm, disp(scaled, rn));
    case kOpMovLLoadDisp: return format_operands(mn, disp(scaled, rm), rn);
    // The base is read from m although it is the destination, because the decoder puts the only
    // encoded register of these kinds there. 0x8123 prints as "mov.w r0,@(6,r2)".
    case kOpMovBStoreDisp:
    case kOpMovWStoreDisp: return format_operands(mn, "r0", disp(scaled, rm));
    case kOpMovBLoadDisp:
    case kOpMovWLoadDisp: return format_operands(mn, disp(scaled, rm), "r0");
    case kOpMovBStoreR0:
    case kOpMovWStoreR0:
    case kOpMovLStoreR0: return format_operands(mn, rm, "@(r0," + rn + ")");
    case kOpMovBLoadR0:
    case kOpMovWLoadR0:
    case kOpMovLLoadR0: return format_operands(mn, "@(r0," + rm + ")", rn);
    case kOpMovBStoreGbr:
    case kOpMovWStoreGbr:
    case kOpMovLStoreGbr: return format_operands(mn, "r0", disp(scaled, "gbr"));
    case kOpMovBLoadGbr:
    case kOpMovWLoadGbr:
    case kOpMovLLoadGbr: return format_operands(mn, disp(scaled, "gbr"), "r0");
    case kOpMova: return format_operands(mn, hex_target(branch_target(d, address)), "r0");
    // CMP/EQ is the one kind here with a sign-extended immediate. The low byte 0xFF prints as #-1
    // for it and as #255 for AND, OR, TST and XOR.
    case kOpCmpEqImm:
    case kOpAndImm:
    case kOpOrImm:
    case kOpTstImm:
    case kOpXorImm: return format_operands(mn, immediate(d.imm), "r0");
    case kOpAndB:
    case kOpOrB:
    case kOpTstB:
    case kOpXorB: return format_operands(mn, immediate(d.imm), "@(r0,gbr)");
    // Both registers are pointers that advance, with m written first: 0x012F prints as "mac.l
    // @r2+,@r1+".
    case kOpMacL:
    case kOpMacW: return format_operands(mn, "@" + rm + "+", "@" + rn + "+");
    case kOpTasB:
    case kOpOcbi:
    case kOpOcbp:
    case kOpOcbwb:
    case kOpPref: return format_operands(mn, "@" + rn);
    case kOpBf:
    case kOpBfS:
    case kOpBt:
    case kOpBtS:
    case kOpBra:
    case kOpBsr: return format_operands(mn, hex_target(branch_target(d, address)));
    // The register holds an offset known only at run time, so no target address can be shown,
    // unlike BRA and BSR above.
    case kOpBraf:
    case kOpBsrf: return format_operands(mn, rm);
    case kOpJmp:
    case kOpJsr: return format_operands(mn, "@" + rm);
    case kOpDiv0u:
    case kOpRts:
    case kOpClrmac:
    case kOpClrs:
    case kOpClrt:
    case kOpLdtlb:
    case kOpNop:
    case kOpRte:
    case kOpSets:
    case kOpSett:
    case kOpSleep:
    case kOpFschg:
    case kOpFrchg: return std::string(mn);
    // Loads into a control or system register: the general register comes from m, and the special
    // register is the destination, so it is written last. The store cases further down reverse the
    // order and use n.
    case kOpLdcSr:
    case kOpLdcGbr:
    case kOpLdcVbr:
    case kOpLdcSsr:
    case kOpLdcSpc:
    case kOpLdcDbr:
    case kOpLdcSgr:
    case kOpLdsMach:
    case kOpLdsMacl:
    case kOpLdsPr:
    case kOpLdsFpul:
    case kOpLdsFpscr: return format_operands(mn, rm, creg);
    // Two numbers are involved: m is the general register and bank is the register in the other
    // bank, printed like r1_bank.
    case kOpLdcBank: return format_operands(mn, rm, banked(d.bank));
    case kOpLdcLSr:
    case kOpLdcLGbr:
    case kOpLdcLVbr:
    case kOpLdcLSsr:
    case kOpLdcLSpc:
    case kOpLdcLDbr:
    case kOpLdcLSgr:
    case kOpLdsLMach:
    case kOpLdsLMacl:
    case kOpLdsLPr:
    case kOpLdsLFpul:
    case kOpLdsLFpscr: return format_operands(mn, "@" + rm + "+", creg);
    case kOpLdcLBank: return format_operands(mn, "@" + rm + "+", banked(d.bank));
    case kOpMovcaL: return format_operands(mn, "r0", "@" + rn);
    case kOpStcSr:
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
    case kOpStsFpscr: return format_operands(mn, creg, rn);
    case kOpStcBank: return format_operands(mn, banked(d.bank), rn);
    case kOpStcLSr:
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
    case kOpStsLFpscr: return format_operands(mn, creg, "@-" + rn);
    case kOpStcLBank: return format_operands(mn, banked(d.bank), "@-" + rn);
    // The trap number is printed as encoded, without scaling: 0xC310 gives "trapa #16".
    case kOpTrapa: return format_operands(mn, immediate(d.imm));
    case kOpFldi0:
    case kOpFldi1:
    case kOpFabs:
    case kOpFneg:
    case kOpFsqrt:
    case kOpFsrra: return format_operands(mn, fr(d.n));
    case kOpFmov:
    case kOpFadd:
    case kOpFsub:
    case kOpFmul:
    case kOpFdiv:
    case kOpFcmpEq:
    case kOpFcmpGt: return format_operands(mn, fr(d.m), fr(d.n));
    case kOpFmovLoad: return format_operands(mn, "@" + rm, fr(d.n));
    case kOpFmovStore: return format_operands(mn, fr(d.m), "@" + rn);
    case kOpFmovPop: return format_operands(mn, "@" + rm + "+", fr(d.n));
    case kOpFmovPush: return format_operands(mn, fr(d.m), "@-" + rn);
    case kOpFmovLoadR0: return format_operands(mn, "@(r0," + rm + ")", fr(d.n));
    case kOpFmovStoreR0: return format_operands(mn, fr(d.m), "@(r0," + rn + ")");
    // The FR register is the source here, yet it is read from n, because these rows use the format
    // with a single register in n. 0xF31D prints as "flds fr3,fpul".
    case kOpFlds:
    case kOpFtrc: return format_operands(mn, fr(d.n), "fpul");
    case kOpFsts:
    case kOpFloat: return format_operands(mn, "fpul", fr(d.n));
    // FMAC has three operands, and FR0 is implied rather than encoded. The first two are joined
    // into one argument, so 0xF12E prints as "fmac fr0,fr2,fr1".
    case kOpFmac: return format_operands(mn, "fr0," + fr(d.m), fr(d.n));
    case kOpFcnvds: return format_operands(mn, dr(d.n), "fpul");
    case kOpFcnvsd:
    case kOpFsca: return format_operands(mn, "fpul", dr(d.n));
    case kOpFipr: return format_operands(mn, fv(d.m), fv(d.n));
    // The matrix is implied by the instruction, so its name is fixed text and only the vector
    // comes from the word.
    case kOpFtrv: return format_operands(mn, "xmtrx", fv(d.n));
    default:
      // Such an id cannot come from decode, but a hand-built DecodedInstruction can hold one. It
      // prints as a bare "?" instead of reaching the register forms below.
      if (d.op > kOpCount) return std::string(mn);
      // Every remaining kind is "mnemonic Rn" or "mnemonic Rm,Rn".
      switch (d.op) {
        case kOpMovt:
        case kOpCmpPz:
        case kOpCmpPl:
        case kOpDt:
        case kOpRotl:
        case kOpRotr:
        case kOpRotcl:
        case kOpRotcr:
        case kOpShal:
        case kOpShar:
        case kOpShll:
        case kOpShll2:
        case kOpShll8:
        case kOpShll16:
        case kOpShlr:
        case kOpShlr2:
        case kOpShlr8:
        case kOpShlr16: return format_operands(mn, rn);
        // An op id added without a case of its own ends up here and prints as if it took two
        // general registers, so new kinds with other operands need a case above.
        default: return format_operands(mn, rm, rn);
      }
  }
}

}  // namespace kavri::sh4
