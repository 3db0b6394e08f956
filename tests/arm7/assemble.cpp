/*
 * Turns assembler text into instruction words by running the external assembler and objcopy
 * through the shell in a fresh temporary folder, then reading the raw .text bytes back. Results
 * are cached by the exact list of lines for the life of the process. Trouble is reported to the
 * running GoogleTest test as a non-fatal failure, so callers still get a vector back and it may be
 * empty.
 */
#include "tests/arm7/assemble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace kavri::aica::test {

std::vector<std::uint32_t> assemble(const std::vector<std::string>& lines) {
    static std::map<std::vector<std::string>, std::vector<std::uint32_t>> cache;
    if (auto it = cache.find(lines); it != cache.end()) return it->second;

    char dir[] = "/tmp/kavri-arm7-asm-XXXXXX";
    if (!mkdtemp(dir)) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return {};
    }
    const std::string base = dir;
    {
        // The inner scope closes the stream, so the source is on disk before the assembler opens
        // it.
        std::ofstream s(base + "/f.s");
        // Divided syntax keeps the ARMv4 forms with the P suffix (TEQP and so on).
        s << "\t.arm\n";
        for (const auto& l : lines) s << "\t" << l << "\n";
    }
    const std::string cmd = std::string(KAVRI_ARM_AS) + " -march=armv4t -o " + base + "/f.o " + base + "/f.s 2>" +
                            base + "/err && " + KAVRI_ARM_OBJCOPY + " -O binary -j .text " + base + "/f.o " + base +
                            "/f.bin";
    std::vector<std::uint32_t> words;
    if (std::system(cmd.c_str()) != 0) {
        std::ifstream e(base + "/err");
        ADD_FAILURE() << "as failed:\n" << std::string(std::istreambuf_iterator<char>(e), {});
    } else {
        std::ifstream b(base + "/f.bin", std::ios::binary);
        std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(b), {});
        // Words are little-endian: bytes 01 00 A0 E3 become 0xE3A00001. The top byte is widened
        // first so that its shift stays unsigned.
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
            words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | std::uint32_t(bytes[i + 3]) << 24);
        // Catches a line that yields extra words, such as an ldr with "=constant" that needs a
        // literal pool entry.
        if (words.size() != lines.size()) ADD_FAILURE() << "expected one word per line";
    }
    std::system(("rm -rf " + base).c_str());
    cache[lines] = words;
    return words;
}

std::uint32_t assemble1(const std::string& line) {
    auto w = assemble({line});
    return w.empty() ? 0 : w[0];
}

}  // namespace kavri::aica::test
