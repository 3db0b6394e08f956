// kavri_arm7_run ELF: runs one freestanding ARM program on the sound CPU over
// the test bus, prints what it writes and exits with its exit status
// (2 when the program cannot be loaded, 125 when it ends without exit).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/arm7/program_runner.h"

int main(int argc, char** argv) {
    std::string vectors = kavri::aica::test::default_vectors_path();
    std::uint64_t limit = 2000000000ull;
    const char* elf = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--vectors") && i + 1 < argc) vectors = argv[++i];
        else if (!std::strcmp(argv[i], "--max-instructions") && i + 1 < argc) limit = std::strtoull(argv[++i], nullptr, 0);
        else if (!elf && argv[i][0] != '-') elf = argv[i];
        else {
            std::fprintf(stderr, "usage: %s [--vectors FILE] [--max-instructions N] PROGRAM.elf\n", argv[0]);
            return 2;
        }
    }
    if (!elf) {
        std::fprintf(stderr, "usage: %s [--vectors FILE] [--max-instructions N] PROGRAM.elf\n", argv[0]);
        return 2;
    }
    const auto r = kavri::aica::test::run_program(elf, vectors, limit);
    std::fwrite(r.output.data(), 1, r.output.size(), stdout);
    std::fflush(stdout);
    if (r.exited) return r.status;
    std::fprintf(stderr, "arm7-run: %s\n", r.fault.c_str());
    return r.loaded ? 125 : 2;
}
