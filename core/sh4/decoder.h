// SH-4 instruction decoder: one 16-bit word to an instruction kind and its
// operand fields. A pure function of the word; it never looks at FPSCR, so the
// FPU kinds are the same whatever SZ and PR say and the consumer picks the
// single or double form when it runs them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavri::sh4 {

// Instruction kinds. The numbers are fixed (tables and generated code use
// them); 0 means the word is no instruction.
enum Op : uint8_t {
  kOpInvalid = 0,
  kOpMovImm = 1,          // MOV #imm,Rn
  kOpMovWPc = 2,          // MOV.W @(disp,PC),Rn
  kOpMovLPc = 3,          // MOV.L @(disp,PC),Rn
  kOpMov = 4,             // MOV Rm,Rn
  kOpMovBStore = 5,       // MOV.B Rm,@Rn
  kOpMovWStore = 6,       // MOV.W Rm,@Rn
  kOpMovLStore = 7,       // MOV.L Rm,@Rn
  kOpMovBLoad = 8,        // MOV.B @Rm,Rn
  kOpMovWLoad = 9,        // MOV.W @Rm,Rn
  kOpMovLLoad = 10,       // MOV.L @Rm,Rn
  kOpMovBPush = 11,       // MOV.B Rm,@-Rn
  kOpMovWPush = 12,       // MOV.W Rm,@-Rn
  kOpMovLPush = 13,       // MOV.L Rm,@-Rn
  kOpMovBPop = 14,        // MOV.B @Rm+,Rn
  kOpMovWPop = 15,        // MOV.W @Rm+,Rn
  kOpMovLPop = 16,        // MOV.L @Rm+,Rn
  kOpMovLStoreDisp = 17,  // MOV.L Rm,@(disp,Rn)
  kOpMovLLoadDisp = 18,   // MOV.L @(disp,Rm),Rn
  kOpMovBStoreDisp = 19,  // MOV.B R0,@(disp,Rn)   (base register in m)
  kOpMovWStoreDisp = 20,  // MOV.W R0,@(disp,Rn)   (base register in m)
  kOpMovBLoadDisp = 21,   // MOV.B @(disp,Rm),R0
  kOpMovWLoadDisp = 22,   // MOV.W @(disp,Rm),R0
  kOpMovBStoreR0 = 23,    // MOV.B Rm,@(R0,Rn)
  kOpMovWStoreR0 = 24,    // MOV.W Rm,@(R0,Rn)
  kOpMovLStoreR0 = 25,    // MOV.L Rm,@(R0,Rn)
  kOpMovBLoadR0 = 26,     // MOV.B @(R0,Rm),Rn
  kOpMovWLoadR0 = 27,     // MOV.W @(R0,Rm),Rn
  kOpMovLLoadR0 = 28,     // MOV.L @(R0,Rm),Rn
  kOpMovBStoreGbr = 29,   // MOV.B R0,@(disp,GBR)
  kOpMovWStoreGbr = 30,   // MOV.W R0,@(disp,GBR)
  kOpMovLStoreGbr = 31,   // MOV.L R0,@(disp,GBR)
  kOpMovBLoadGbr = 32,    // MOV.B @(disp,GBR),R0
  kOpMovWLoadGbr = 33,    // MOV.W @(disp,GBR),R0
  kOpMovLLoadGbr = 34,    // MOV.L @(disp,GBR),R0
  kOpMova = 35,           // MOVA @(disp,PC),R0
  kOpMovt = 36,
  kOpSwapB = 37,
  kOpSwapW = 38,
  kOpXtrct = 39,
  kOpAdd = 40,
  kOpAddImm = 41,
  kOpAddc = 42,
  kOpAddv = 43,
  kOpCmpEqImm = 44,
  kOpCmpEq = 45,
  kOpCmpHs = 46,
  kOpCmpGe = 47,
  kOpCmpHi = 48,
  kOpCmpGt = 49,
  kOpCmpPz = 50,
  kOpCmpPl = 51,
  kOpCmpStr = 52,
  kOpDiv1 = 53,
  kOpDiv0s = 54,
  kOpDiv0u = 55,
  kOpDmuls = 56,
  kOpDmulu = 57,
  kOpDt = 58,
  kOpExtsB = 59,
  kOpExtsW = 60,
  kOpExtuB = 61,
  kOpExtuW = 62,
  kOpMacL = 63,
  kOpMacW = 64,
  kOpMulL = 65,
  kOpMulsW = 66,
  kOpMuluW = 67,
  kOpNeg = 68,
  kOpNegc = 69,
  kOpSub = 70,
  kOpSubc = 71,
  kOpSubv = 72,
  kOpAnd = 73,
  kOpAndImm = 74,
  kOpAndB = 75,
  kOpNot = 76,
  kOpOr = 77,
  kOpOrImm = 78,
  kOpOrB = 79,
  kOpTasB = 80,
  kOpTst = 81,
  kOpTstImm = 82,
  kOpTstB = 83,
  kOpXor = 84,
  kOpXorImm = 85,
  kOpXorB = 86,
  kOpRotl = 87,
  kOpRotr = 88,
  kOpRotcl = 89,
  kOpRotcr = 90,
  kOpShad = 91,
  kOpShal = 92,
  kOpShar = 93,
  kOpShld = 94,
  kOpShll = 95,
  kOpShll2 = 96,
  kOpShll8 = 97,
  kOpShll16 = 98,
  kOpShlr = 99,
  kOpShlr2 = 100,
  kOpShlr8 = 101,
  kOpShlr16 = 102,
  kOpBf = 103,
  kOpBfS = 104,
  kOpBt = 105,
  kOpBtS = 106,
  kOpBra = 107,
  kOpBraf = 108,
  kOpBsr = 109,
  kOpBsrf = 110,
  kOpJmp = 111,
  kOpJsr = 112,
  kOpRts = 113,
  kOpClrmac = 114,
  kOpClrs = 115,
  kOpClrt = 116,
  kOpLdcSr = 117,
  kOpLdcGbr = 118,
  kOpLdcVbr = 119,
  kOpLdcSsr = 120,
  kOpLdcSpc = 121,
  kOpLdcDbr = 122,
  kOpLdcSgr = 123,
  kOpLdcBank = 124,
  kOpLdcLSr = 125,
  kOpLdcLGbr = 126,
  kOpLdcLVbr = 127,
  kOpLdcLSsr = 128,
  kOpLdcLSpc = 129,
  kOpLdcLDbr = 130,
  kOpLdcLSgr = 131,
  kOpLdcLBank = 132,
  kOpLdsMach = 133,
  kOpLdsMacl = 134,
  kOpLdsPr = 135,
  kOpLdsLMach = 136,
  kOpLdsLMacl = 137,
  kOpLdsLPr = 138,
  kOpLdtlb = 139,
  kOpMovcaL = 140,
  kOpNop = 141,
  kOpOcbi = 142,
  kOpOcbp = 143,
  kOpOcbwb = 144,
  kOpPref = 145,
  kOpRte = 146,
  kOpSets = 147,
  kOpSett = 148,
  kOpSleep = 149,
  kOpStcSr = 150,
  kOpStcGbr = 151,
  kOpStcVbr = 152,
  kOpStcSsr = 153,
  kOpStcSpc = 154,
  kOpStcSgr = 155,
  kOpStcDbr = 156,
  kOpStcBank = 157,
  kOpStcLSr = 158,
  kOpStcLGbr = 159,
  kOpStcLVbr = 160,
  kOpStcLSsr = 161,
  kOpStcLSpc = 162,
  kOpStcLSgr = 163,
  kOpStcLDbr = 164,
  kOpStcLBank = 165,
  kOpStsMach = 166,
  kOpStsMacl = 167,
  kOpStsPr = 168,
  kOpStsLMach = 169,
  kOpStsLMacl = 170,
  kOpStsLPr = 171,
  kOpTrapa = 172,
  kOpFldi0 = 173,
  kOpFldi1 = 174,
  kOpFmov = 175,         // FMOV FRm,FRn (pair move under SZ)
  kOpFmovLoad = 176,     // FMOV.S @Rm,FRn
  kOpFmovStore = 177,    // FMOV.S FRm,@Rn
  kOpFmovPop = 178,      // FMOV.S @Rm+,FRn
  kOpFmovPush = 179,     // FMOV.S FRm,@-Rn
  kOpFmovLoadR0 = 180,   // FMOV.S @(R0,Rm),FRn
  kOpFmovStoreR0 = 181,  // FMOV.S FRm,@(R0,Rn)
  kOpFlds = 182,         // FLDS FRm,FPUL   (register in n)
  kOpFsts = 183,         // FSTS FPUL,FRn
  kOpFabs = 184,
  kOpFneg = 185,
  kOpFadd = 186,
  kOpFsub = 187,
  kOpFmul = 188,
  kOpFdiv = 189,
  kOpFmac = 190,
  kOpFcmpEq = 191,
  kOpFcmpGt = 192,
  kOpFloat = 193,
  kOpFtrc = 194,  // FTRC FRm,FPUL   (register in n)
  kOpFsqrt = 195,
  kOpFsrra = 196,
  kOpFcnvds = 197,  // FCNVDS DRm,FPUL (register in n)
  kOpFcnvsd = 198,
  kOpFipr = 199,
  kOpFtrv = 200,
  kOpFsca = 201,
  kOpFschg = 202,
  kOpFrchg = 203,
  kOpLdsFpul = 204,
  kOpLdsFpscr = 205,
  kOpLdsLFpul = 206,
  kOpLdsLFpscr = 207,
  kOpStsFpul = 208,
  kOpStsFpscr = 209,
  kOpStsLFpul = 210,
  kOpStsLFpscr = 211,
};

inline constexpr unsigned kOpCount = 211;  // highest op id
inline constexpr size_t kDecodeRowCount = 211;

// One decoded instruction word. Fields the operand format does not fill are 0.
struct DecodedInstruction {
  uint8_t op = 0;        // Op, 0 = no row matched
  uint16_t raw = 0;      // the word itself
  uint8_t n = 0;         // first register field
  uint8_t m = 0;         // second register field
  int32_t imm = 0;       // immediate or displacement as encoded, never scaled
  uint8_t bank = 0;      // Rn_BANK / Rm_BANK number
  uint8_t row_flag = 0;  // copied from the row (1 on the two SGR-loading rows)
};

// One row of the decode table: a word belongs to it when word & mask == match.
struct DecodeRow {
  uint16_t mask;
  uint16_t match;
  uint8_t op;
  uint8_t format;  // operand format 0-15
  uint8_t flag;
};

// The 211 rows, in op-id order (row i has op id i + 1).
extern const DecodeRow decode_rows[kDecodeRowCount];

// 65,536 bytes indexed by the word: matching row number + 1, or 0. Built on
// first use and kept for the process.
const uint8_t* decode_index();

// Decodes `word` into `out` and returns it. Never fails: a word that matches no
// row gives op 0 with raw set.
DecodedInstruction& decode(uint16_t word, DecodedInstruction& out);

inline DecodedInstruction decode(uint16_t word) {
  DecodedInstruction d;
  decode(word, d);
  return d;
}

// BF/S, BT/S, BRA, BRAF, BSR, BSRF, JMP, JSR, RTS and RTE.
constexpr bool has_delay_slot(uint8_t op) { return op == kOpBfS || (op >= kOpBtS && op <= kOpRts) || op == kOpRte; }

// The kinds that move PC: BF, BT and the kinds with a delay slot.
constexpr bool is_branch(uint8_t op) { return (op >= kOpBf && op <= kOpRts) || op == kOpRte; }

// Whether an instruction may stand in a delay slot. A branch may not, nor
// TRAPA or SLEEP: both leave the address after them as the place to go on,
// and after a slot that place is the branch's target. A word that is no
// instruction is refused wherever it stands.
constexpr bool allowed_in_delay_slot(uint8_t op) {
  return op != kOpInvalid && !is_branch(op) && op != kOpTrapa && op != kOpSleep;
}

// The PC-relative target or literal address of a decoded instruction at `pc`
// (the instruction's own address), in wrap-around arithmetic; 0 for kinds
// without one (register targets are the consumer's business).
constexpr uint32_t branch_target(const DecodedInstruction& d, uint32_t pc) {
  switch (d.op) {
    case kOpBf:
    case kOpBfS:
    case kOpBt:
    case kOpBtS:
    case kOpBra:
    case kOpBsr:
    case kOpMovWPc: return pc + 4u + 2u * uint32_t(d.imm);
    case kOpMovLPc:
    case kOpMova: return (pc & 0xFFFFFFFCu) + 4u + 4u * uint32_t(d.imm);
    default: return 0;
  }
}

}  // namespace kavri::sh4
