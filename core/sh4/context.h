// The guest SH-4 CPU state and the guest clock.
//
// Translated code, the interpreter, the instruction helpers and the machine
// all read and write this structure in place, at fixed offsets, so its layout
// is part of the contract with generated code: do not reorder or widen fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavri::sh4 {

// Bits of SR that are stored (MD, RB, BL, FD, M, Q, IMASK, S, bit 0).
inline constexpr uint32_t kSrMask = 0x700083F3u;
inline constexpr uint32_t kSrMd = 1u << 30;
inline constexpr uint32_t kSrRb = 1u << 29;
inline constexpr uint32_t kSrBl = 1u << 28;
inline constexpr uint32_t kSrFd = 1u << 15;
inline constexpr uint32_t kSrM = 1u << 9;
inline constexpr uint32_t kSrQ = 1u << 8;
inline constexpr uint32_t kSrImask = 0xF0u;
inline constexpr uint32_t kSrS = 1u << 1;
inline constexpr uint32_t kSrT = 1u;

// Bits of FPSCR that are stored.
inline constexpr uint32_t kFpscrMask = 0x3FFFFFu;
inline constexpr uint32_t kFpscrRm = 0x3u;
inline constexpr uint32_t kFpscrDn = 1u << 18;
inline constexpr uint32_t kFpscrPr = 1u << 19;
inline constexpr uint32_t kFpscrSz = 1u << 20;
inline constexpr uint32_t kFpscrFr = 1u << 21;

// A status-register word with T merged into bit 0, as STC SR sees it.
constexpr uint32_t sr_with_t(uint32_t sr, uint32_t t) { return sr ^ ((sr ^ t) & 1u); }

struct Context {
  uint32_t r[16];      // R0-R15; R0-R7 are always the bank SR.RB selects
  uint32_t r_bank[8];  // the other bank of R0-R7
  uint32_t pc;
  uint32_t pr;
  uint32_t gbr;
  uint32_t vbr;
  uint32_t sr;  // masked with kSrMask; bit 0 is not maintained (see t)
  uint32_t ssr;
  uint32_t spc;
  uint32_t sgr;
  uint32_t dbr;
  uint32_t mach;
  uint32_t macl;
  uint32_t fpul;
  uint32_t fpscr;        // masked with kFpscrMask
  uint32_t t;            // SR.T, always 0 or 1
  uint32_t fr[16];       // the bank FPSCR.FR selects, IEEE single bits
  uint32_t xf[16];       // the other bank
  uint64_t cycles;       // guest cycles executed (200,000,000 per guest second)
  uint64_t cycle_limit;  // budget tests call the machine when cycles >= this

  // The full status register as STC SR sees it: the stored word with T merged in.
  uint32_t full_sr() const { return sr_with_t(sr, t); }
};

static_assert(offsetof(Context, r) == 0);
static_assert(offsetof(Context, r_bank) == 64);
static_assert(offsetof(Context, pc) == 96);
static_assert(offsetof(Context, pr) == 100);
static_assert(offsetof(Context, gbr) == 104);
static_assert(offsetof(Context, vbr) == 108);
static_assert(offsetof(Context, sr) == 112);
static_assert(offsetof(Context, ssr) == 116);
static_assert(offsetof(Context, spc) == 120);
static_assert(offsetof(Context, sgr) == 124);
static_assert(offsetof(Context, dbr) == 128);
static_assert(offsetof(Context, mach) == 132);
static_assert(offsetof(Context, macl) == 136);
static_assert(offsetof(Context, fpul) == 140);
static_assert(offsetof(Context, fpscr) == 144);
static_assert(offsetof(Context, t) == 148);
static_assert(offsetof(Context, fr) == 152);
static_assert(offsetof(Context, xf) == 216);
static_assert(offsetof(Context, cycles) == 280);
static_assert(offsetof(Context, cycle_limit) == 288);
static_assert(sizeof(Context) == 296);

}  // namespace kavri::sh4
