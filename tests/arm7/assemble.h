#pragma once
// Encodes ARM instructions with GNU as (arm-none-eabi-as), one word per line,
// so that the fixture tables are written as assembler text.

#include <cstdint>
#include <string>
#include <vector>

namespace kavri::aica::test {

// Assembles the lines (each one instruction or one .word) and returns their
// words in order; fails the calling test when as reports an error.
std::vector<std::uint32_t> assemble(const std::vector<std::string>& lines);
std::uint32_t assemble1(const std::string& line);

}  // namespace kavri::aica::test
