// Runs every freestanding test program under qemu-arm -cpu sa1110 and on the
// sound CPU over the test bus, and compares what they print and their exit
// status. The programs keep to what qemu-arm can check (aligned accesses, no
// NV condition, no mode changes, no flow from test instructions with Rd = 15).

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/arm7/program_runner.h"

namespace {

using kavri::aica::test::run_program;

std::vector<std::string> programs() {
    std::vector<std::string> names;
    std::stringstream list(KAVRI_ARM7_GUEST_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

struct QemuResult {
    std::string output;
    int status = -1;
};

QemuResult run_qemu(const std::string& elf) {
    QemuResult r;
    const std::string command = std::string(KAVRI_QEMU_ARM) + " -cpu sa1110 '" + elf + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Vector blocks where qemu-arm's sa1110 and this core differ by rule; their
// records (up to the next block) are left out of the comparison and checked
// by the fixture tables instead.
struct KnownDifference {
    const char* program;
    const char* block;
    const char* why;
};
const KnownDifference kKnownDifferences[] = {
    {"vectors_block", "# stmia r4, {r0, pc}",
     "STM stores r15 as the instruction's address + 12 (ARM7); the sa1110 stores + 8"},
};

// Removes the program's known-difference blocks; each must be present.
std::string without_known_differences(const std::string& program, const std::string& text,
                                      std::vector<std::string>& missing) {
    std::string kept;
    std::stringstream in(text);
    bool skipping = false;
    std::vector<bool> seen(std::size(kKnownDifferences), false);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            skipping = false;
            for (std::size_t k = 0; k < std::size(kKnownDifferences); ++k)
                if (program == kKnownDifferences[k].program && line == kKnownDifferences[k].block)
                    skipping = seen[k] = true;
        }
        if (!skipping) kept += line + "\n";
    }
    for (std::size_t k = 0; k < seen.size(); ++k)
        if (program == kKnownDifferences[k].program && !seen[k]) missing.push_back(kKnownDifferences[k].block);
    return kept;
}

// First differing line, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
    std::stringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ea = !std::getline(sa, la), eb = !std::getline(sb, lb);
        if (ea && eb) return "identical";
        if (ea != eb || la != lb)
            return "line " + std::to_string(line) + ":\n  qemu-arm: " + (ea ? "<end>" : la) +
                   "\n  arm7:     " + (eb ? "<end>" : lb);
    }
}

class QemuCompare : public ::testing::TestWithParam<std::string> {};

TEST_P(QemuCompare, SameOutputAndStatus) {
    const std::string elf = std::string(KAVRI_ARM7_GUEST_DIR) + "/" + GetParam() + ".elf";
    const QemuResult q = run_qemu(elf);
    ASSERT_GE(q.status, 0) << "qemu-arm did not run " << elf;
    ASSERT_FALSE(q.output.empty()) << "qemu-arm printed nothing for " << elf;

    const auto a = run_program(elf, KAVRI_ARM7_VECTORS, 500000000ull);
    ASSERT_TRUE(a.exited) << a.fault;
    EXPECT_EQ(a.status, q.status);
    std::vector<std::string> missing;
    const std::string qo = without_known_differences(GetParam(), q.output, missing);
    const std::string ao = without_known_differences(GetParam(), a.output, missing);
    EXPECT_TRUE(missing.empty()) << "a listed difference no longer appears: " << missing.front();
    EXPECT_TRUE(ao == qo) << first_difference(qo, ao);
}

INSTANTIATE_TEST_SUITE_P(Programs, QemuCompare, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param; });

}  // namespace
