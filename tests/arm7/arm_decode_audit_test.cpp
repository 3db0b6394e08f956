// Audits the decode table against arm-none-eabi-objdump (-m armv4): one word
// per decode index, AL condition, the fields that MRS and MSR require set to
// ones in their rows. Apart from the named differences below, objdump must
// name the same instruction class for every index as the core's table.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arm7/arm_core.h"

namespace {

// The table index holds bits 27-20 of the word as its row and bits 7-4 as its column; this puts
// both back under condition AL. Index 0x121 is row 0x12, column 1 and gives 0xE12FFF10. The status
// rows also get bits 19-12 set, and every other field stays zero.
std::uint32_t representative(std::uint32_t index) {
    const std::uint32_t row = index >> 4, col = index & 15;
    const bool status_rows = (row >= 0x10 && row <= 0x17) || (row >= 0x30 && row <= 0x37);
    return 0xE0000000u | row << 20 | col << 4 | (status_rows ? 0x000FF000u : 0u);
}

// objdump's mnemonic, reduced to the class names of the decode table.
std::string normalise(std::string m) {
    if (m.empty() || m == "udf") return "undefined";
    if (m == "nop") return "mov";  // mov r0, r0
    // objdump prints a MOV with a shifted operand under the name of the shift, so lsl counts as
    // mov and lsls as movs.
    for (const char* shift : {"lsl", "lsr", "asr", "ror", "rrx"}) {
        if (m == shift) return "mov";
        if (m == std::string(shift) + "s") return "movs";
    }
    // The p marks Rd = 15, which the ones in bits 15-12 of the status rows produce. The first
    // three letters are the class.
    if (m == "tstp" || m == "teqp" || m == "cmpp" || m == "cmnp") return m.substr(0, 3);
    if (m.rfind("ldm", 0) == 0 || m == "pop") return "ldm";
    if (m.rfind("stm", 0) == 0 || m == "push") return "stm";
    if (m == "svc") return "swi";
    return m;
}

struct Difference {
    const char* name;
    bool (*covers)(std::uint32_t index);
};

// Where this core's rules differ from what objdump decodes for ARMv4; on each
// of these indices the core takes the undefined-instruction entry and objdump
// names an instruction.
const Difference kDifferences[] = {
    {"no unsigned halfword transfer (LDRH, STRH)",
     [](std::uint32_t i) { return (i >> 4) < 0x20 && (i & 15) == 0xB; }},
    {"no coprocessor (LDC, STC, CDP, MCR, MRC)", [](std::uint32_t i) { return (i >> 4) >= 0xC0 && (i >> 4) < 0xF0; }},
    {"the status-transfer rows hold only MRS and MSR (column 0) and SWP, SWPB (column 9); objdump reads the "
     "rest as TST, TEQ, CMP, CMN without S, MSR with a shifted register, or HLT (index 0x121 is BX on later cores)",
     [](std::uint32_t i) {
         // Column 0xB is left to the halfword entry above. Rows 0x12 and 0x16 count in every
         // column but 0 and 0xB; rows 0x10 and 0x14 also leave out 9, 0xD and 0xF, where both
         // tables must agree. So 0x121 is covered and 0x109 is not.
         const std::uint32_t row = i >> 4, col = i & 15;
         if (row != 0x10 && row != 0x12 && row != 0x14 && row != 0x16) return false;
         if (col == 0 || col == 0xB) return false;
         return row == 0x12 || row == 0x16 || (col != 9 && col != 0xD && col != 0xF);
     }},
    {"TST and CMP with an immediate and S clear (rows 0x30, 0x34) do not exist",
     [](std::uint32_t i) { return (i >> 4) == 0x30 || (i >> 4) == 0x34; }},
    {"swap and signed-store encodings in the MOV row (0x1A9, 0x1AD, 0x1AF) are undefined; objdump reads MOV",
     [](std::uint32_t i) { return i == 0x1A9 || i == 0x1AD || i == 0x1AF; }},
};

TEST(ArmDecodeAudit, MatchesObjdumpExceptTheNamedDifferences) {
    const auto& table = kavri::aica::arm_decode_table();
    const std::string dir = std::string(KAVRI_ARM7_AUDIT_DIR);
    const std::string bin = dir + "/decode_audit.bin";
    {
        // The inner scope closes the stream, so all 16384 bytes are on disk before objdump opens
        // the file. Words go out low byte first to match -EL.
        std::ofstream out(bin, std::ios::binary);
        for (std::uint32_t i = 0; i < 4096; ++i) {
            const std::uint32_t w = representative(i);
            const char bytes[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
            out.write(bytes, 4);
        }
    }
    const std::string cmd = std::string(KAVRI_ARM_OBJDUMP) + " -b binary -m armv4 -EL -D " + bin;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << cmd;

    std::vector<std::string> objdump(4096);
    std::vector<bool> seen(4096, false);
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        // An instruction line is an address with a colon, the word, the mnemonic and the operands,
        // split by tabs; headings fail this test. The address is a byte offset in hex, so "10:" is
        // index 4.
        if (f.size() < 2 || f[0].empty() || f[0].back() != ':') continue;
        const std::uint32_t index = std::uint32_t(std::stoul(f[0], nullptr, 16) / 4);
        if (index >= 4096) continue;
        const std::string mnemonic = f.size() >= 3 ? f[2] : "";
        objdump[index] = normalise(mnemonic.substr(0, mnemonic.find(' ')));
        seen[index] = true;
    }

    std::map<std::string, int> difference_count;
    int mismatches = 0;
    for (std::uint32_t i = 0; i < 4096; ++i) {
        ASSERT_TRUE(seen[i]) << "objdump printed no line for index 0x" << std::hex << i;
        const std::string core = table.name[i];
        const Difference* d = nullptr;
        for (const auto& k : kDifferences)
            if (k.covers(i)) d = &k;
        if (d) {
            ++difference_count[d->name];
            // The check works both ways: an index listed as a difference fails as soon as the core
            // defines it or objdump stops naming an instruction there.
            EXPECT_TRUE(core == "undefined" && objdump[i] != "undefined")
                << d->name << ": index 0x" << std::hex << i << " core " << core << ", objdump " << objdump[i];
        } else if (core != objdump[i]) {
            // Only the first 40 mismatches are printed, but counting goes on, so the total checked
            // below is complete.
            if (++mismatches <= 40)
                ADD_FAILURE() << "index 0x" << std::hex << i << " (word " << representative(i) << "): core " << core
                              << ", objdump " << objdump[i];
        }
    }
    EXPECT_EQ(mismatches, 0);
    // An entry that covers no index fails too, since the map then yields 0 for its name.
    for (const auto& k : kDifferences) EXPECT_GT(difference_count[k.name], 0) << k.name;
}

}  // namespace
