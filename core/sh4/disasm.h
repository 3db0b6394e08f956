// SH-4 disassembler: one line of lower-case assembler text for a decoded
// instruction, as the interpreter's trace prints it. FPU registers always use
// their single-precision names; the text does not depend on FPSCR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sh4/decoder.h"

namespace kavri::sh4 {

// The text of `d`, the instruction at `address` (for PC-relative targets).
std::string disassemble(const DecodedInstruction& d, uint32_t address);

// Mnemonic of an op id; "?" above the last op id.
std::string_view mnemonic(uint8_t op);

// The system or control register an LDC/LDS/STC/STS kind moves; "?" otherwise.
const char* control_register_name(uint8_t op);

// "mnemonic a,b" and "mnemonic a".
std::string format_operands(std::string_view mnemonic_text, std::string_view first, std::string_view second);
std::string format_operands(std::string_view mnemonic_text, std::string_view operand);

}  // namespace kavri::sh4
