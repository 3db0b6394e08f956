// kavri-recomp with guest functions that make the sound chip play, for the
// tests of sound in the whole program. Each copies a 100-sample cosine of
// amplitude 16384 into sound RAM, programs channels to loop it at unity level
// (16-bit PCM, attack at once, centre, full master volume), keys them on
// together and spins until a stop condition ends the run.
#include <cmath>
#include <cstdint>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "driver/run.h"

namespace {

using kavri::Memory;
using kavri::sh4::Context;

constexpr uint32_t kChip = 0xA0700000;        // the sound chip's registers, uncached
constexpr uint32_t kSoundRam = 0xA0800000;    // sound RAM
constexpr uint32_t kSample = 0x10000;         // where the cosine goes

void spin(Context& ctx, Memory& mem) {
  for (;;) {
    ctx.cycles += 64;
    if (ctx.cycles >= ctx.cycle_limit) kavri::sh4::cycle_budget_exhausted(ctx, mem);
  }
}

void play(Context& ctx, Memory& mem, uint32_t channels) {
  for (uint32_t i = 0; i < 100; i += 2) {
    auto at = [](uint32_t n) {
      return uint16_t(int16_t(std::lround(16384.0 * std::cos(2 * M_PI * n / 100.0))));
    };
    mem.write32(kSoundRam + kSample + 2 * i, uint32_t(at(i)) | uint32_t(at(i + 1)) << 16);
  }
  mem.write32(kChip + 0x2800, 15);  // MVOL 15
  for (uint32_t ch = 0; ch < channels; ++ch) {
    uint32_t base = kChip + ch * 128;
    mem.write32(base + 0x04, kSample & 0xFFFF);
    mem.write32(base + 0x08, 0);       // LSA
    mem.write32(base + 0x0C, 100);     // LEA
    mem.write32(base + 0x10, 31);      // AR 31
    mem.write32(base + 0x14, 15 << 10);  // KRS 15
    mem.write32(base + 0x24, 15 << 8);   // DISDL 15, centre
    mem.write32(base + 0x28, 0x20);      // LPOFF
    mem.write32(base + 0x00, 0x4000 | 0x200 | (kSample >> 16));  // KYONB, loop, 16-bit PCM
  }
  mem.write32(kChip + 0x00, 0x8000 | 0x4000 | 0x200 | (kSample >> 16));  // KYONEX
  spin(ctx, mem);
}

void one_tone(Context& ctx, Memory& mem) { play(ctx, mem, 1); }
void three_tones(Context& ctx, Memory& mem) { play(ctx, mem, 3); }

const kavri::sh4::TranslatedFunction kFunctions[] = {
    {0x0C110000, one_tone, nullptr, 0, 0, nullptr},
    {0x0C130000, three_tones, nullptr, 0, 0, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  kavri::sh4::register_translated_functions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
  return kavri::run_program(argc, argv);
}
