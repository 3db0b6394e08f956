// The SH-4 decoder and disassembler, against the GNU disassembler over every
// instruction word, plus the operand placements objdump cannot show.
#include "core/sh4/decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/sh4/disasm.h"
#include "tests/support/subprocess.h"

namespace kavri::sh4 {
namespace {

// Checks the decoder tables, the decoder, the branch helpers and the disassembler, either over all
// 65,536 instruction words or over fixed tables of cases. For the comparison with objdump, every
// word is written to a binary file, the tool's listing is parsed back into a map from word to
// text, and that map is held against disassemble(decode(word)). A second full pass matches every
// word against the decode rows and the index without the external tool. The remaining tests pin
// operand fields, branch targets, delay slots and texts by example.
std::string binary_dir() {
  const char* dir = std::getenv("KAVRI_BINARY_DIR");
  return dir ? dir : ".";
}

// objdump's text for all 65,536 words at 0x8c010000 + 2 * word, normalised:
// tabs read as one blank, trailing blanks dropped, "! ..." comments removed.
std::map<uint32_t, std::string> objdump_all_words() {
  const std::string bin = binary_dir() + "/sh4_all_words.bin";
  {
    // The inner block closes and flushes the stream before objdump opens the file; without it the
    // tail of the words could still sit in the buffer.
    std::ofstream out(bin, std::ios::binary);
    for (uint32_t w = 0; w < 65536; ++w) {
      // Low byte first, to agree with -EL below: 0x6013 is stored as 13 60.
      const char bytes[2] = {char(w & 0xFF), char(w >> 8)};
      out.write(bytes, 2);
    }
  }
  // The start address has to equal the one the comparison passes to disassemble, because
  // PC-relative operands are printed as absolute addresses. -D is needed since a raw binary has no
  // section marked as code. Error text joins the output through 2>&1 and is then skipped as lines
  // that are not rows.
  const std::string command = "sh4-linux-gnu-objdump -b binary -m sh4 -EL -D --adjust-vma=0x8c010000 " + bin + " 2>&1";
  std::map<uint32_t, std::string> text;
  std::istringstream listing(kavri::test::capture(command).out);
  // A row is an eight-digit address, a tab, two byte pairs, blanks, a tab and the text. Headings
  // and other lines do not match.
  const std::regex row("^([0-9a-f]{8}):\t([0-9a-f]{2}) ([0-9a-f]{2}) *\t(.*)$");
  for (std::string s; std::getline(listing, s);) {
    while (!s.empty() && s.back() == '\r') s.pop_back();
    std::smatch match;
    if (!std::regex_match(s, match, row)) continue;
    // The bytes are listed in memory order, so the second pair is the high half: "13 60" gives
    // 0x60 << 8 | 0x13 = 0x6013.
    const uint32_t word = uint32_t(std::stoul(match[3], nullptr, 16) << 8 | std::stoul(match[2], nullptr, 16));
    std::string t = match[4];
    for (char& ch : t)
      if (ch == '\t') ch = ' ';
    // Cutting at the '!' can leave a blank before it, so trailing blanks are dropped only after
    // this.
    if (size_t bang = t.find('!'); bang != std::string::npos) t.erase(bang);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    text[word] = t;
  }
  return text;
}

TEST(Sh4Decoder, MatchesObjdumpOverEveryWord) {
  const auto reference = objdump_all_words();
  // Fatal, because at() in the loop below would throw for a word the listing lacks. Each word is
  // written once, so a full map means every row was parsed.
  ASSERT_EQ(reference.size(), 65536u) << "sh4-linux-gnu-objdump (binutils-sh4-linux-gnu) did not list every word";
  unsigned decodable_ours = 0, decodable_objdump = 0, mismatches = 0;
  for (uint32_t w = 0; w < 65536; ++w) {
    const DecodedInstruction d = decode(uint16_t(w));
    const std::string& theirs = reference.at(w);
    decodable_ours += d.op != 0;
    decodable_objdump += theirs.rfind(".word", 0) != 0;
    // Op 0 means not decodable. rfind with position 0 tests only the start of the text, so a
    // nonzero result means objdump found an instruction.
    EXPECT_EQ(d.op != 0, theirs.rfind(".word", 0) != 0) << std::hex << "word 0x" << w << ": " << theirs;
    const std::string ours = disassemble(d, 0x8C010000u + 2 * w);
    // Every differing word is counted, but only the first 20 are printed; the total is checked
    // after the loop.
    if (ours != theirs && ++mismatches <= 20) {
      ADD_FAILURE() << std::hex << "word 0x" << w << ": ours '" << ours << "', objdump '" << theirs << "'";
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(decodable_ours, 59033u);
  EXPECT_EQ(decodable_objdump, 59033u);
}

// The index holds row + 1 for a decodable word and 0 otherwise. A word may match one row at most,
// so the order of the rows cannot change what it decodes to.
TEST(Sh4Decoder, IndexAndRowsAgree) {
  const uint8_t* index = decode_index();
  unsigned decodable = 0;
  for (uint32_t w = 0; w < 65536; ++w) {
    unsigned matching = 0;
    for (size_t row = 0; row < kDecodeRowCount; ++row) {
      if ((w & decode_rows[row].mask) == decode_rows[row].match) {
        ++matching;
        EXPECT_EQ(index[w], row + 1) << std::hex << w;
      }
    }
    EXPECT_LE(matching, 1u) << std::hex << w;
    if (matching == 0) EXPECT_EQ(index[w], 0) << std::hex << w;
    decodable += matching;
  }
  EXPECT_EQ(decodable, 59033u);
  for (size_t row = 0; row < kDecodeRowCount; ++row) {
    // Op numbers follow row order from 1, so an index entry is also the op number. Inserting a row
    // renumbers the ops after it.
    EXPECT_EQ(decode_rows[row].op, row + 1);
    EXPECT_EQ(decode_rows[row].flag, (row + 1 == kOpLdcSgr || row + 1 == kOpLdcLSgr) ? 1 : 0);
  }
}

struct DecodeCase {
  uint16_t word;
  uint8_t op;
  uint8_t n, m;
  // Extended to 32 bits but not scaled: 0xA800 gives -2048 and 0xD5FF gives 255, both before any
  // multiplication by the operand size.
  int32_t imm;
  // Bits 6-4 of the word for the banked register forms: 0x4DB3 has 1011 in bits 7-4, which gives
  // 3.
  uint8_t bank;
  uint8_t row_flag;
};

// Vector operands are first-register numbers, two bits each times 4: 0xF9ED has 1001 in bits 11-8,
// so n = 2 * 4 = 8 and m = 1 * 4 = 4.
TEST(Sh4Decoder, OperandPlacement) {
  const DecodeCase cases[] = {
      {0x0000, 0, 0, 0, 0, 0, 0},
      {0xFFFF, 0, 0, 0, 0, 0, 0},
      {0xFFFD, 0, 0, 0, 0, 0, 0},
      {0xF1AD, 0, 0, 0, 0, 0, 0},  // FCNVSD with bit 8 set
      {0xF1BD, 0, 0, 0, 0, 0, 0},  // FCNVDS with bit 8 set
      {0xF7FD, 0, 0, 0, 0, 0, 0},  // bits 9-8 = 11 but not FSCHG/FRCHG
      {0x0009, kOpNop, 0, 0, 0, 0, 0},
      {0x000B, kOpRts, 0, 0, 0, 0, 0},
      {0x002B, kOpRte, 0, 0, 0, 0, 0},
      {0xF3FD, kOpFschg, 0, 0, 0, 0, 0},
      {0xFBFD, kOpFrchg, 0, 0, 0, 0, 0},
      {0xF1FD, kOpFtrv, 0, 0, 0, 0, 0},
      {0xFDFD, kOpFtrv, 12, 0, 0, 0, 0},
      {0xF0FD, kOpFsca, 0, 0, 0, 0, 0},
      {0xFEFD, kOpFsca, 14, 0, 0, 0, 0},
      {0x00F2, kOpStcBank, 0, 0, 0, 7, 0},
      {0x4F87, kOpLdcLBank, 0, 15, 0, 0, 0},
      {0x4A9E, kOpLdcBank, 0, 10, 0, 1, 0},
      {0x4DB3, kOpStcLBank, 13, 0, 0, 3, 0},
      {0xE080, kOpMovImm, 0, 0, -128, 0, 0},
      {0xE37F, kOpMovImm, 3, 0, 127, 0, 0},
      {0x7FFF, kOpAddImm, 15, 0, -1, 0, 0},
      {0xA800, kOpBra, 0, 0, -2048, 0, 0},
      {0xB7FF, kOpBsr, 0, 0, 2047, 0, 0},
      {0x8B80, kOpBf, 0, 0, -128, 0, 0},
      {0x8DFF, kOpBtS, 0, 0, -1, 0, 0},
      {0xC3FF, kOpTrapa, 0, 0, 255, 0, 0},
      {0xC7FF, kOpMova, 0, 0, 255, 0, 0},
      {0xCDFF, kOpAndB, 0, 0, 255, 0, 0},
      {0x88FF, kOpCmpEqImm, 0, 0, -1, 0, 0},
      {0x9AFF, kOpMovWPc, 10, 0, 255, 0, 0},
      {0xD5FF, kOpMovLPc, 5, 0, 255, 0, 0},
      {0x403A, kOpLdcSgr, 0, 0, 0, 0, 1},
      {0x4036, kOpLdcLSgr, 0, 0, 0, 0, 1},
      {0x4C3A, kOpLdcSgr, 0, 12, 0, 0, 1},
      {0x0E3A, kOpStcSgr, 14, 0, 0, 0, 0},
      // Format 1 with a source register: FLDS, FTRC, FCNVDS keep it in n.
      {0xF31D, kOpFlds, 3, 0, 0, 0, 0},
      {0xF53D, kOpFtrc, 5, 0, 0, 0, 0},
      {0xF6BD, kOpFcnvds, 6, 0, 0, 0, 0},
      // Format 2: register targets and LDC/LDS sources in m.
      {0x432B, kOpJmp, 0, 3, 0, 0, 0},
      {0x4E0B, kOpJsr, 0, 14, 0, 0, 0},
      {0x0223, kOpBraf, 0, 2, 0, 0, 0},
      {0x0703, kOpBsrf, 0, 7, 0, 0, 0},
      {0x4F2E, kOpLdcVbr, 0, 15, 0, 0, 0},
      {0x4B27, kOpLdcLVbr, 0, 11, 0, 0, 0},
      {0x496A, kOpLdsFpscr, 0, 9, 0, 0, 0},
      {0x4826, kOpLdsLPr, 0, 8, 0, 0, 0},
      // Format 5: the register in bits 7-4 is m in both directions.
      {0x80A3, kOpMovBStoreDisp, 0, 10, 3, 0, 0},
      {0x81FF, kOpMovWStoreDisp, 0, 15, 15, 0, 0},
      {0x8412, kOpMovBLoadDisp, 0, 1, 2, 0, 0},
      {0x8534, kOpMovWLoadDisp, 0, 3, 4, 0, 0},
      // Format 4.
      {0x1123, kOpMovLStoreDisp, 1, 2, 3, 0, 0},
      {0x5123, kOpMovLLoadDisp, 1, 2, 3, 0, 0},
      // Formats 14 and 15.
      {0xF9ED, kOpFipr, 8, 4, 0, 0, 0},
      {0xF7ED, kOpFipr, 4, 12, 0, 0, 0},
      {0xF9FD, kOpFtrv, 8, 0, 0, 0, 0},
      {0x6013, kOpMov, 0, 1, 0, 0, 0},
      {0xF12E, kOpFmac, 1, 2, 0, 0, 0},
  };
  for (const DecodeCase& c : cases) {
    const DecodedInstruction d = decode(c.word);
    SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << c.word);
    // The raw word is kept even when op is 0, which lets the disassembler print it after ".word".
    EXPECT_EQ(d.raw, c.word);
    EXPECT_EQ(d.op, c.op);
    EXPECT_EQ(d.n, c.n);
    EXPECT_EQ(d.m, c.m);
    EXPECT_EQ(d.imm, c.imm);
    EXPECT_EQ(d.bank, c.bank);
    EXPECT_EQ(d.row_flag, c.row_flag);
  }
}

TEST(Sh4Decoder, BranchTargetsAndDelaySlots) {
  // The target is pc + 4 + 2 * imm: 0x8C010004 - 0x1000 = 0x8C00F004.
  EXPECT_EQ(branch_target(decode(0xA800), 0x8C010000u), 0x8C00F004u);
  EXPECT_EQ(branch_target(decode(0x8B80), 0x8C010000u), 0x8C00FF04u);
  EXPECT_EQ(branch_target(decode(0xD000), 0x8C010002u), 0x8C010004u);  // pc rounded down
  EXPECT_EQ(branch_target(decode(0xD001), 0x8C010000u), 0x8C010008u);
  // Long-word forms round the pc down to 4 first: 0x8C010004 + 4 + 4 * 1 = 0x8C01000C.
  EXPECT_EQ(branch_target(decode(0xC701), 0x8C010006u), 0x8C01000Cu);
  EXPECT_EQ(branch_target(decode(0x9001), 0x8C010002u), 0x8C010008u);  // word load: not rounded
  EXPECT_EQ(branch_target(decode(0xB7FF), 0xFFFFF000u), 0x00000002u);  // wraps
  // 0 stands for no target known from the word alone, and instructions that do not branch give it
  // too.
  EXPECT_EQ(branch_target(decode(0x432B), 0x8C010000u), 0u);           // register target
  EXPECT_EQ(branch_target(decode(0x6013), 0x8C010000u), 0u);

  std::set<unsigned> slotted;
  for (unsigned op = 0; op < 256; ++op)
    if (has_delay_slot(uint8_t(op))) slotted.insert(op);
  // These are literal op numbers, so renumbering the ops means updating this set.
  EXPECT_EQ(slotted, (std::set<unsigned>{104, 106, 107, 108, 109, 110, 111, 112, 113, 146}));
}

// Displacements are printed in bytes, after scaling: 0xC6FF shows 255 * 4 = 1020 and 0x81FF shows
// 15 * 2 = 30.
TEST(Sh4Disassembler, Texts) {
  const struct {
    uint16_t word;
    uint32_t address;
    const char* text;
  } cases[] = {
      {0x6013, 0x8C010000u, "mov r1,r0"},
      {0x2116, 0x8C010000u, "mov.l r1,@-r1"},
      {0xC4FF, 0x8C010000u, "mov.b @(255,gbr),r0"},
      {0xC6FF, 0x8C010000u, "mov.l @(1020,gbr),r0"},
      {0x5123, 0x8C010000u, "mov.l @(12,r2),r1"},
      {0x81FF, 0x8C010000u, "mov.w r0,@(30,r15)"},
      {0xF0FD, 0x8C010000u, "fsca fpul,dr0"},
      {0x4F2E, 0x8C010000u, "ldc r15,vbr"},
      {0x0F82, 0x8C010000u, "stc r0_bank,r15"},
      {0x0000, 0x8C010000u, ".word 0x0000"},
      {0xFFFF, 0x8C010000u, ".word 0xffff"},
      {0xE3FF, 0x8C010000u, "mov #-1,r3"},
      {0xC3FF, 0x8C010000u, "trapa #255"},
      {0xA800, 0x8C010000u, "bra 0x8c00f004"},
      {0xF9ED, 0x8C010000u, "fipr fv4,fv8"},
      {0xF1FD, 0x8C010000u, "ftrv xmtrx,fv0"},
      {0xF12E, 0x8C010000u, "fmac fr0,fr2,fr1"},
      {0xF23C, 0x8C010000u, "fmov fr3,fr2"},  // also the pair move under SZ
      {0xD201, 0x8C010002u, "mov.l 0x8c010008,r2"},
      {0x403A, 0x8C010000u, "ldc r0,sgr"},
      {0x4F87, 0x8C010000u, "ldc.l @r15+,r0_bank"},
      {0x4166, 0x8C010000u, "lds.l @r1+,fpscr"},
      {0x4262, 0x8C010000u, "sts.l fpscr,@-r2"},
      {0x401B, 0x8C010000u, "tas.b @r0"},
      {0x0009, 0x8C010000u, "nop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disassemble(decode(c.word), c.address), c.text) << std::hex << c.word;
  }
  // An op number without a mnemonic must give "?" alone, unlike op 0, which prints the raw word.
  DecodedInstruction bogus;
  bogus.op = 212;
  EXPECT_EQ(disassemble(bogus, 0), "?");
}

TEST(Sh4Disassembler, MnemonicAndRegisterTables) {
  std::set<std::string> distinct;
  // The bound is inclusive because ops start at 1 and 0 is the undecodable entry. Ops can share a
  // mnemonic, as kOpMov and kOpMovImm share "mov", and ".word" counts as one of the distinct
  // texts.
  for (unsigned op = 0; op <= kOpCount; ++op) distinct.insert(std::string(mnemonic(uint8_t(op))));
  EXPECT_EQ(distinct.size(), 126u);
  EXPECT_EQ(mnemonic(0), ".word");
  EXPECT_EQ(mnemonic(kOpBfS), "bf.s");
  EXPECT_EQ(mnemonic(kOpFmovStoreR0), "fmov");
  EXPECT_EQ(mnemonic(212), "?");
  EXPECT_EQ(mnemonic(255), "?");
  EXPECT_STREQ(control_register_name(kOpLdcLDbr), "dbr");
  EXPECT_STREQ(control_register_name(kOpStcLSgr), "sgr");
  EXPECT_STREQ(control_register_name(kOpStsLFpscr), "fpscr");
  EXPECT_STREQ(control_register_name(kOpLdsFpul), "fpul");
  EXPECT_STREQ(control_register_name(kOpMov), "?");
  // Banked forms have no fixed name here; their register number is in the instruction's bank
  // field.
  EXPECT_STREQ(control_register_name(kOpLdcBank), "?");
  EXPECT_EQ(format_operands("add", "r1", "r2"), "add r1,r2");
  EXPECT_EQ(format_operands("jmp", "@r3"), "jmp @r3");
}

}  // namespace
}  // namespace kavri::sh4
