/*
 * Turns a 16-bit SH-4 word into an op id and operand fields with two lookups: a byte index gives
 * the row the word belongs to, and that row's format says which bits to extract. The row table is
 * the source for both steps, because the index is computed from its mask and match columns on
 * first use. Decoding then costs two array reads and one switch, whatever the instruction. Once
 * the index is built no shared state is written, so concurrent calls with separate outputs do not
 * affect each other.
 */
#include "core/sh4/decoder.h"

#include <array>

namespace kavri::sh4 {

namespace {

// Operand formats of the rows.
enum Format : uint8_t {
  // These values are stored in the last but one column of the rows and come back in the switch in
  // decode. That switch has no default, so a new format also needs a case there, or its operands
  // stay 0.
  F0 = 0,    // none
  F1 = 1,    // n = 11-8
  F2 = 2,    // m = 11-8
  F3 = 3,    // n = 11-8, m = 7-4
  F4 = 4,    // n = 11-8, m = 7-4, imm = 3-0
  // Bits 11-8 are part of the opcode in the rows that use this format, so the one encoded register
  // goes to m even when it is the base address of a store. R0, the other operand, is implied by
  // the op id and is in no field.
  F5 = 5,    // m = 7-4, imm = 3-0
  F6 = 6,    // n = 11-8, imm = 7-0 signed
  F7 = 7,    // n = 11-8, imm = 7-0 unsigned
  F8 = 8,    // imm = 7-0 signed
  F9 = 9,    // imm = 7-0 unsigned
  // Extracted exactly like F8. The separate number only marks the rows whose immediate is a branch
  // displacement.
  F10 = 10,  // imm = 7-0 signed (conditional branches)
  F11 = 11,  // imm = 11-0 signed
  F12 = 12,  // n = 11-8, bank = 6-4
  F13 = 13,  // m = 11-8, bank = 6-4
  // Each two-bit field picks one of four vectors, and the factor 4 turns it into the number of the
  // vector's first FR register: 0, 4, 8 or 12.
  F14 = 14,  // n = (11-10) * 4, m = (9-8) * 4
  F15 = 15,  // n = (11-10) * 4
};

}  // namespace

// clang-format off
const DecodeRow decode_rows[kDecodeRowCount] = {
  {0xF000, 0xE000, kOpMovImm, F6, 0},
  {0xF000, 0x9000, kOpMovWPc, F7, 0},
  {0xF000, 0xD000, kOpMovLPc, F7, 0},
  {0xF00F, 0x6003, kOpMov, F3, 0},
  {0xF00F, 0x2000, kOpMovBStore, F3, 0},
  {0xF00F, 0x2001, kOpMovWStore, F3, 0},
  {0xF00F, 0x2002, kOpMovLStore, F3, 0},
  {0xF00F, 0x6000, kOpMovBLoad, F3, 0},
  {0xF00F, 0x6001, kOpMovWLoad, F3, 0},
  {0xF00F, 0x6002, kOpMovLLoad, F3, 0},
  {0xF00F, 0x2004, kOpMovBPush, F3, 0},
  {0xF00F, 0x2005, kOpMovWPush, F3, 0},
  {0xF00F, 0x2006, kOpMovLPush, F3, 0},
  {0xF00F, 0x6004, kOpMovBPop, F3, 0},
  {0xF00F, 0x6005, kOpMovWPop, F3, 0},
  {0xF00F, 0x6006, kOpMovLPop, F3, 0},
  {0xF000, 0x1000, kOpMovLStoreDisp, F4, 0},
  {0xF000, 0x5000, kOpMovLLoadDisp, F4, 0},
  {0xFF00, 0x8000, kOpMovBStoreDisp, F5, 0},
  {0xFF00, 0x8100, kOpMovWStoreDisp, F5, 0},
  {0xFF00, 0x8400, kOpMovBLoadDisp, F5, 0},
  {0xFF00, 0x8500, kOpMovWLoadDisp, F5, 0},
  {0xF00F, 0x0004, kOpMovBStoreR0, F3, 0},
  {0xF00F, 0x0005, kOpMovWStoreR0, F3, 0},
  {0xF00F, 0x0006, kOpMovLStoreR0, F3, 0},
  {0xF00F, 0x000C, kOpMovBLoadR0, F3, 0},
  {0xF00F, 0x000D, kOpMovWLoadR0, F3, 0},
  {0xF00F, 0x000E, kOpMovLLoadR0, F3, 0},
  {0xFF00, 0xC000, kOpMovBStoreGbr, F9, 0},
  {0xFF00, 0xC100, kOpMovWStoreGbr, F9, 0},
  {0xFF00, 0xC200, kOpMovLStoreGbr, F9, 0},
  {0xFF00, 0xC400, kOpMovBLoadGbr, F9, 0},
  {0xFF00, 0xC500, kOpMovWLoadGbr, F9, 0},
  {0xFF00, 0xC600, kOpMovLLoadGbr, F9, 0},
  {0xFF00, 0xC700, kOpMova, F9, 0},
  {0xF0FF, 0x0029, kOpMovt, F1, 0},
  {0xF00F, 0x6008, kOpSwapB, F3, 0},
  {0xF00F, 0x6009, kOpSwapW, F3, 0},
  {0xF00F, 0x200D, kOpXtrct, F3, 0},
  {0xF00F, 0x300C, kOpAdd, F3, 0},
  {0xF000, 0x7000, kOpAddImm, F6, 0},
  {0xF00F, 0x300E, kOpAddc, F3, 0},
  {0xF00F, 0x300F, kOpAddv, F3, 0},
  {0xFF00, 0x8800, kOpCmpEqImm, F8, 0},
  {0xF00F, 0x3000, kOpCmpEq, F3, 0},
  {0xF00F, 0x3002, kOpCmpHs, F3, 0},
  {0xF00F, 0x3003, kOpCmpGe, F3, 0},
  {0xF00F, 0x3006, kOpCmpHi, F3, 0},
  {0xF00F, 0x3007, kOpCmpGt, F3, 0},
  {0xF0FF, 0x4011, kOpCmpPz, F1, 0},
  {0xF0FF, 0x4015, kOpCmpPl, F1, 0},
  {0xF00F, 0x200C, kOpCmpStr, F3, 0},
  {0xF00F, 0x3004, kOpDiv1, F3, 0},
  {0xF00F, 0x2007, kOpDiv0s, F3, 0},
  {0xFFFF, 0x0019, kOpDiv0u, F0, 0},
  {0xF00F, 0x300D, kOpDmuls, F3, 0},
  {0xF00F, 0x3005, kOpDmulu, F3, 0},
  {0xF0FF, 0x4010, kOpDt, F1, 0},
  {0xF00F, 0x600E, kOpExtsB, F3, 0},
  {0xF00F, 0x600F, kOpExtsW, F3, 0},
  {0xF00F, 0x600C, kOpExtuB, F3, 0},
  {0xF00F, 0x600D, kOpExtuW, F3, 0},
  {0xF00F, 0x000F, kOpMacL, F3, 0},
  {0xF00F, 0x400F, kOpMacW, F3, 0},
  {0xF00F, 0x0007, kOpMulL, F3, 0},
  {0xF00F, 0x200F, kOpMulsW, F3, 0},
  {0xF00F, 0x200E, kOpMuluW, F3, 0},
  {0xF00F, 0x600B, kOpNeg, F3, 0},
  {0xF00F, 0x600A, kOpNegc, F3, 0},
  {0xF00F, 0x3008, kOpSub, F3, 0},
  {0xF00F, 0x300A, kOpSubc, F3, 0},
  {0xF00F, 0x300B, kOpSubv, F3, 0},
  {0xF00F, 0x2009, kOpAnd, F3, 0},
  {0xFF00, 0xC900, kOpAndImm, F9, 0},
  {0xFF00, 0xCD00, kOpAndB, F9, 0},
  {0xF00F, 0x6007, kOpNot, F3, 0},
  {0xF00F, 0x200B, kOpOr, F3, 0},
  {0xFF00, 0xCB00, kOpOrImm, F9, 0},
  {0xFF00, 0xCF00, kOpOrB, F9, 0},
  {0xF0FF, 0x401B, kOpTasB, F1, 0},
  {0xF00F, 0x2008, kOpTst, F3, 0},
  {0xFF00, 0xC800, kOpTstImm, F9, 0},
  {0xFF00, 0xCC00, kOpTstB, F9, 0},
  {0xF00F, 0x200A, kOpXor, F3, 0},
  {0xFF00, 0xCA00, kOpXorImm, F9, 0},
  {0xFF00, 0xCE00, kOpXorB, F9, 0},
  {0xF0FF, 0x4004, kOpRotl, F1, 0},
  {0xF0FF, 0x4005, kOpRotr, F1, 0},
  {0xF0FF, 0x4024, kOpRotcl, F1, 0},
  {0xF0FF, 0x4025, kOpRotcr, F1, 0},
  {0xF00F, 0x400C, kOpShad, F3, 0},
  {0xF0FF, 0x4020, kOpShal, F1, 0},
  {0xF0FF, 0x4021, kOpShar, F1, 0},
  {0xF00F, 0x400D, kOpShld, F3, 0},
  {0xF0FF, 0x4000, kOpShll, F1, 0},
  {0xF0FF, 0x4008, kOpShll2, F1, 0},
  {0xF0FF, 0x4018, kOpShll8, F1, 0},
  {0xF0FF, 0x4028, kOpShll16, F1, 0},
  {0xF0FF, 0x4001, kOpShlr, F1, 0},
  {0xF0FF, 0x4009, kOpShlr2, F1, 0},
  {0xF0FF, 0x4019, kOpShlr8, F1, 0},
  {0xF0FF, 0x4029, kOpShlr16, F1, 0},
  {0xFF00, 0x8B00, kOpBf, F10, 0},
  {0xFF00, 0x8F00, kOpBfS, F10, 0},
  {0xFF00, 0x8900, kOpBt, F10, 0},
  {0xFF00, 0x8D00, kOpBtS, F10, 0},
  {0xF000, 0xA000, kOpBra, F11, 0},
  {0xF0FF, 0x0023, kOpBraf, F2, 0},
  {0xF000, 0xB000, kOpBsr, F11, 0},
  {0xF0FF, 0x0003, kOpBsrf, F2, 0},
  {0xF0FF, 0x402B, kOpJmp, F2, 0},
  {0xF0FF, 0x400B, kOpJsr, F2, 0},
  {0xFFFF, 0x000B, kOpRts, F0, 0},
  {0xFFFF, 0x0028, kOpClrmac, F0, 0},
  {0xFFFF, 0x0048, kOpClrs, F0, 0},
  {0xFFFF, 0x0008, kOpClrt, F0, 0},
  {0xF0FF, 0x400E, kOpLdcSr, F2, 0},
  {0xF0FF, 0x401E, kOpLdcGbr, F2, 0},
  {0xF0FF, 0x402E, kOpLdcVbr, F2, 0},
  {0xF0FF, 0x403E, kOpLdcSsr, F2, 0},
  {0xF0FF, 0x404E, kOpLdcSpc, F2, 0},
  {0xF0FF, 0x40FA, kOpLdcDbr, F2, 0},
  {0xF0FF, 0x403A, kOpLdcSgr, F2, 1},
  {0xF08F, 0x408E, kOpLdcBank, F13, 0},
  {0xF0FF, 0x4007, kOpLdcLSr, F2, 0},
  {0xF0FF, 0x4017, kOpLdcLGbr, F2, 0},
  {0xF0FF, 0x4027, kOpLdcLVbr, F2, 0},
  {0xF0FF, 0x4037, kOpLdcLSsr, F2, 0},
  {0xF0FF, 0x4047, kOpLdcLSpc, F2, 0},
  {0xF0FF, 0x40F6, kOpLdcLDbr, F2, 0},
  {0xF0FF, 0x4036, kOpLdcLSgr, F2, 1},
  {0xF08F, 0x4087, kOpLdcLBank, F13, 0},
  {0xF0FF, 0x400A, kOpLdsMach, F2, 0},
  {0xF0FF, 0x401A, kOpLdsMacl, F2, 0},
  {0xF0FF, 0x402A, kOpLdsPr, F2, 0},
  {0xF0FF, 0x4006, kOpLdsLMach, F2, 0},
  {0xF0FF, 0x4016, kOpLdsLMacl, F2, 0},
  {0xF0FF, 0x4026, kOpLdsLPr, F2, 0},
  {0xFFFF, 0x0038, kOpLdtlb, F0, 0},
  {0xF0FF, 0x00C3, kOpMovcaL, F1, 0},
  {0xFFFF, 0x0009, kOpNop, F0, 0},
  {0xF0FF, 0x0093, kOpOcbi, F1, 0},
  {0xF0FF, 0x00A3, kOpOcbp, F1, 0},
  {0xF0FF, 0x00B3, kOpOcbwb, F1, 0},
  {0xF0FF, 0x0083, kOpPref, F1, 0},
  {0xFFFF, 0x002B, kOpRte, F0, 0},
  {0xFFFF, 0x0058, kOpSets, F0, 0},
  {0xFFFF, 0x0018, kOpSett, F0, 0},
  {0xFFFF, 0x001B, kOpSleep, F0, 0},
  {0xF0FF, 0x0002, kOpStcSr, F1, 0},
  {0xF0FF, 0x0012, kOpStcGbr, F1, 0},
  {0xF0FF, 0x0022, kOpStcVbr, F1, 0},
  {0xF0FF, 0x0032, kOpStcSsr, F1, 0},
  {0xF0FF, 0x0042, kOpStcSpc, F1, 0},
  {0xF0FF, 0x003A, kOpStcSgr, F1, 0},
  {0xF0FF, 0x00FA, kOpStcDbr, F1, 0},
  {0xF08F, 0x0082, kOpStcBank, F12, 0},
  {0xF0FF, 0x4003, kOpStcLSr, F1, 0},
  {0xF0FF, 0x4013, kOpStcLGbr, F1, 0},
  {0xF0FF, 0x4023, kOpStcLVbr, F1, 0},
  {0xF0FF, 0x4033, kOpStcLSsr, F1, 0},
  {0xF0FF, 0x4043, kOpStcLSpc, F1, 0},
  {0xF0FF, 0x4032, kOpStcLSgr, F1, 0},
  {0xF0FF, 0x40F2, kOpStcLDbr, F1, 0},
  {0xF08F, 0x4083, kOpStcLBank, F12, 0},
  {0xF0FF, 0x000A, kOpStsMach, F1, 0},
  {0xF0FF, 0x001A, kOpStsMacl, F1, 0},
  {0xF0FF, 0x002A, kOpStsPr, F1, 0},
  {0xF0FF, 0x4002, kOpStsLMach, F1, 0},
  {0xF0FF, 0x4012, kOpStsLMacl, F1, 0},
  {0xF0FF, 0x4022, kOpStsLPr, F1, 0},
  {0xFF00, 0xC300, kOpTrapa, F9, 0},
  {0xF0FF, 0xF08D, kOpFldi0, F1, 0},
  {0xF0FF, 0xF09D, kOpFldi1, F1, 0},
  {0xF00F, 0xF00C, kOpFmov, F3, 0},
  {0xF00F, 0xF008, kOpFmovLoad, F3, 0},
  {0xF00F, 0xF00A, kOpFmovStore, F3, 0},
  {0xF00F, 0xF009, kOpFmovPop, F3, 0},
  {0xF00F, 0xF00B, kOpFmovPush, F3, 0},
  {0xF00F, 0xF006, kOpFmovLoadR0, F3, 0},
  {0xF00F, 0xF007, kOpFmovStoreR0, F3, 0},
  {0xF0FF, 0xF01D, kOpFlds, F1, 0},
  {0xF0FF, 0xF00D, kOpFsts, F1, 0},
  {0xF0FF, 0xF05D, kOpFabs, F1, 0},
  {0xF0FF, 0xF04D, kOpFneg, F1, 0},
  {0xF00F, 0xF000, kOpFadd, F3, 0},
  {0xF00F, 0xF001, kOpFsub, F3, 0},
  {0xF00F, 0xF002, kOpFmul, F3, 0},
  {0xF00F, 0xF003, kOpFdiv, F3, 0},
  {0xF00F, 0xF00E, kOpFmac, F3, 0},
  {0xF00F, 0xF004, kOpFcmpEq, F3, 0},
  {0xF00F, 0xF005, kOpFcmpGt, F3, 0},
  {0xF0FF, 0xF02D, kOpFloat, F1, 0},
  {0xF0FF, 0xF03D, kOpFtrc, F1, 0},
  {0xF0FF, 0xF06D, kOpFsqrt, F1, 0},
  {0xF0FF, 0xF07D, kOpFsrra, F1, 0},
  {0xF1FF, 0xF0BD, kOpFcnvds, F1, 0},
  {0xF1FF, 0xF0AD, kOpFcnvsd, F1, 0},
  {0xF0FF, 0xF0ED, kOpFipr, F14, 0},
  {0xF3FF, 0xF1FD, kOpFtrv, F15, 0},
  {0xF1FF, 0xF0FD, kOpFsca, F1, 0},
  {0xFFFF, 0xF3FD, kOpFschg, F0, 0},
  {0xFFFF, 0xFBFD, kOpFrchg, F0, 0},
  {0xF0FF, 0x405A, kOpLdsFpul, F2, 0},
  {0xF0FF, 0x406A, kOpLdsFpscr, F2, 0},
  {0xF0FF, 0x4056, kOpLdsLFpul, F2, 0},
  {0xF0FF, 0x4066, kOpLdsLFpscr, F2, 0},
  {0xF0FF, 0x005A, kOpStsFpul, F1, 0},
  {0xF0FF, 0x006A, kOpStsFpscr, F1, 0},
  {0xF0FF, 0x4052, kOpStsLFpul, F1, 0},
  {0xF0FF, 0x4062, kOpStsLFpscr, F1, 0},
};
// clang-format on

const uint8_t* decode_index() {
  // The language guarantees that a function-local static is initialised once, even when several
  // threads arrive together, so later callers find a finished table and no lock is needed here.
  static const std::array<uint8_t, 65536> index = [] {
    // The braces zero the whole array. Zero means "no row", so a word that no candidate matches
    // below needs no explicit store.
    std::array<uint8_t, 65536> table{};
    // The first matching row wins. Only the rows that can match a word's top
    // four bits are tried for it, in table order (the table is built at
    // start-up; this keeps that to a few milliseconds).
    for (uint32_t top = 0; top < 16; ++top) {
      // The table stores row number + 1 in a byte. With fewer than 256 rows the largest stored
      // value is at most 255, so the addition cannot wrap to 0 and turn a match into "no row".
      static_assert(kDecodeRowCount < 256, "row numbers fit a byte");
      uint8_t candidates[kDecodeRowCount];
      size_t count = 0;
      // Every mask in the table covers all of bits 15-12, so each row becomes a candidate for
      // exactly one value of top. For top = 0xE only row 0 (MOV #imm,Rn) qualifies, and the 4,096
      // words below it are tested against that row alone.
      for (size_t row = 0; row < kDecodeRowCount; ++row)
        if (((top << 12) & decode_rows[row].mask & 0xF000u) == (decode_rows[row].match & 0xF000u))
          candidates[count++] = uint8_t(row);
      // The 16 ranges of 0x1000 words are adjacent and together cover 0x0000 to 0xFFFF once. The
      // counter is 32 bits wide because the last upper bound, 0x10000, does not fit in 16.
      for (uint32_t word = top << 12; word < (top + 1) << 12; ++word) {
        for (size_t k = 0; k < count; ++k) {
          const DecodeRow& r = decode_rows[candidates[k]];
          if ((word & r.mask) == r.match) {
            // The stored value is one more than the row number, and decode subtracts it again.
            // Since rows are in op-id order, it also equals the op id: 0xE5FF matches row 0 and
            // stores 1, which is kOpMovImm.
            table[word] = uint8_t(candidates[k] + 1);
            // Candidates were gathered in ascending row order, so stopping at the first hit is
            // what gives the earlier row priority should two rows ever match the same word.
            break;
          }
        }
      }
    }
    return table;
  }();
  // The array has static storage, so the pointer outlives the call and callers may keep it, as
  // decode does.
  return index.data();
}

// Worked example: 0xE5FF has index entry 1, so row 0 applies with format F6. Bits 11-8 give n = 5,
// and the low byte 0xFF sign-extends to imm = -1, which is MOV #-1,R5.
DecodedInstruction& decode(uint16_t word, DecodedInstruction& out) {
  // The pointer is fetched on the first call, which also builds the index. The rows are constants
  // set before any run-time initialiser, so decoding also works from another static object's
  // constructor.
  static const uint8_t* const index = decode_index();
  // The caller may reuse one object for many words. Without this reset, fields the new format does
  // not fill would keep values from the previous instruction.
  out = DecodedInstruction{};
  out.raw = word;
  const unsigned entry = index[word];
  // Leaving here keeps op at 0 and every operand at 0, with raw already stored so that the
  // disassembler can print the word. 0xFFFF takes this path.
  if (entry == 0) return out;
  const DecodeRow& row = decode_rows[entry - 1];
  out.op = row.op;
  out.row_flag = row.flag;
  const uint32_t w = word;
  const uint8_t b11_8 = uint8_t((w >> 8) & 0xF);
  const uint8_t b7_4 = uint8_t((w >> 4) & 0xF);
  const int32_t low8 = int32_t(w & 0xFF);
  // Flipping the sign bit and subtracting its weight sign-extends without relying on shifts of
  // negative numbers: 0x7F becomes 0xFF - 0x80 = 127, and 0xFF becomes 0x7F - 0x80 = -1.
  const int32_t signed8 = ((low8 ^ 0x80) & 0xFF) - 0x80;
  switch (row.format) {
    case F0: break;
    case F1: out.n = b11_8; break;
    // These are the same bits as in F1, but they go to m. Consumers must read the field the row's
    // format fills; JMP @R3 (0x432B) has m = 3 and n = 0.
    case F2: out.m = b11_8; break;
    case F3:
      out.n = b11_8;
      out.m = b7_4;
      break;
    // The displacement stays in encoded units. 0x1234 gives n = 2, m = 3, imm = 4, and whoever
    // uses it must multiply by the access size to get 16 bytes.
    case F4:
      out.n = b11_8;
      out.m = b7_4;
      out.imm = int32_t(w & 0xF);
      break;
    case F5:
      out.m = b7_4;
      out.imm = int32_t(w & 0xF);
      break;
    case F6:
      out.n = b11_8;
      out.imm = signed8;
      break;
    // No sign extension: the literal loads reach forward only, from 0 to 255 units past their
    // base.
    case F7:
      out.n = b11_8;
      out.imm = low8;
      break;
    case F8:
    case F10: out.imm = signed8; break;
    case F9: out.imm = low8; break;
    // The same sign extension for 12 bits. 0xAFFE gives 0xFFE, then 0x7FE - 0x800 = -2, and
    // branch_target turns that into pc + 4 - 4, a branch to itself.
    case F11: out.imm = (int32_t(w & 0xFFF) ^ 0x800) - 0x800; break;
    // Bit 7 is fixed at 1 by the row's match, so only the three bits below it number the bank
    // register. 0x0392 gives n = 3 and bank = 1, which is STC R1_BANK,R3.
    case F12:
      out.n = b11_8;
      out.bank = uint8_t((w >> 4) & 7);
      break;
    case F13:
      out.m = b11_8;
      out.bank = uint8_t((w >> 4) & 7);
      break;
    // Bits 11-8 hold two vector numbers. In 0xF9ED they are binary 10 and 01, giving n = 8 and m =
    // 4, which is FIPR FV4,FV8.
    case F14:
      out.n = uint8_t(((w >> 10) & 3) * 4);
      out.m = uint8_t(((w >> 8) & 3) * 4);
      break;
    // Bits 9-8 are fixed at 01 by the row's mask and match, so they are not an operand. 0xF5FD
    // gives n = 4.
    case F15: out.n = uint8_t(((w >> 10) & 3) * 4); break;
  }
  return out;
}

}  // namespace kavri::sh4
