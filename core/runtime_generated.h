// What every file of generated title code includes: the runtime it calls, the
// memory fast paths, the instruction helpers, and the short names that keep
// the generated statements readable. The generator writes nothing but
// functions and tables; everything they use is declared here or below.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "core/sh4/context.h"
#include "core/sh4/fsca_table.h"
#include "core/sh4/helpers.h"

namespace kavri::generated {

using kavri::Memory;
using namespace kavri::sh4;

// A byte or word loaded into a register, sign-extended as MOV.B and MOV.W do.
inline uint32_t sx8(uint32_t v) { return sign_extend8(v); }
inline uint32_t sx16(uint32_t v) { return sign_extend16(v); }

// An FR word as the single it holds, and back.
inline float ff(uint32_t u) { return int_bits_to_float(u); }
inline uint32_t fb(float f) { return float_bits_to_int(f); }

}  // namespace kavri::generated
