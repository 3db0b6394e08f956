// Translated twins of guest/title.s in the generated form: an entry function
// forwarding to a resumable body, the kept PR read before the entry budget
// test, cycles added once per straight-line piece, PC stored before budget
// tests and RTE, tail transfers as guaranteed tail calls with the resumable
// body's signature.
#include "title_functions.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "core/sh4/helpers.h"

namespace kavri::test {

using namespace kavri::sh4;
using kavri::Memory;
namespace t = kavri::test::title;

namespace {

// The resume address goes into PC before the hook runs, because an interrupt delivered there saves
// PC as the place to return to. The test is >=, so a limit equal to the current cycle count
// already triggers it.
inline void budget(Context& c, Memory& m, uint32_t at) {
  if (c.cycles >= c.cycle_limit) {
    c.pc = at;
    cycle_budget_exhausted(c, m);
  }
}

// The RTE form: PC := the RTE's address; true is a host return into the
// machine's exception entry, false a non-local transfer to the restored PC.
#define GUEST_RTE(c, m, address)          \
  do {                                    \
    (c).pc = (address);                   \
    if (guest_rte((c), (m))) return;      \
    nonlocal_return((c), (m), (c).pc);    \
  } while (0)

void timer_plain_r(Context& c, Memory& m, uint32_t pc);
void rte_callee_r(Context& c, Memory& m, uint32_t pc);

// In each resumable body, pc 0 means a normal call and any other value is the guest address to
// continue at. The budget test swaps 0 for the function's start, so PC never holds 0 when an
// interrupt is taken.
void gen_vector_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::gen_vector);
  // The mask drops the segment bits, so a start address given as 0x8C... or 0x0C... matches the
  // same case.
  switch (pc & kPhysMask) {
    case 0:
    case t::gen_vector: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.r[0] = t::TRA;
  c.r[1] = read32_fast(m, c.r[0]);
  c.r[2] = t::var_trap;
  write32_fast(m, c.r[2], c.r[1]);
  c.cycles += 6;
  GUEST_RTE(c, m, t::gen_vector_rte);
}

// An INTEVT other than 0x400 is only counted. Its source stays set, so the same interrupt is taken
// again once the RTE lowers the mask.
void irq_a_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::irq_a);
  switch (pc & kPhysMask) {
    case 0:
    case t::irq_a: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.r[0] = t::INTEVT;
  c.r[0] = read32_fast(m, c.r[0]);
  c.r[1] = 0x400;
  c.t = c.r[0] == c.r[1];
  c.cycles += 5;
  if (c.t) {
    c.cycles += 1;
    // Passing 0 enters timer_plain at its start, including its own budget test. Its RTE then ends
    // the exception that entered here.
    [[clang::musttail]] return timer_plain_r(c, m, 0);
  }
  c.r[1] = t::var_spurious;
  c.r[0] = read32_fast(m, c.r[1]);
  c.r[0] += 1;
  write32_fast(m, c.r[1], c.r[0]);
  c.cycles += 6;
  GUEST_RTE(c, m, t::irq_a_rte);
}

void timer_plain_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::timer_plain);
  switch (pc & kPhysMask) {
    case 0:
    case t::timer_plain: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.r[1] = t::TCR0;
  // A 16-bit load sign-extends on the SH-4. The mask then clears only bit 8, the underflow flag:
  // 0x0120 becomes 0x0020, which keeps the interrupt enabled but drops the request.
  c.r[0] = uint32_t(int32_t(int16_t(read16_fast(m, c.r[1]))));
  c.r[2] = 0xFFFFFEFFu;
  c.r[0] &= c.r[2];
  write16_fast(m, c.r[1], c.r[0]);
  c.r[1] = t::var_count;
  c.r[0] = read32_fast(m, c.r[1]);
  c.r[0] += 1;
  write32_fast(m, c.r[1], c.r[0]);
  c.cycles += 11;
  GUEST_RTE(c, m, t::timer_plain_rte);
}

void irq_b_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::irq_b);
  switch (pc & kPhysMask) {
    case 0:
    case t::irq_b: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.r[1] = t::TCR0;
  c.r[0] = 0;
  write16_fast(m, c.r[1], c.r[0]);
  c.r[1] = t::TSTR;
  write8_fast(m, c.r[1], c.r[0]);
  // Replacing SPC makes the RTE leave for task2 instead of the interrupted code. The timer is
  // already stopped, so task2 gets no further underflows.
  c.r[0] = t::task2;
  c.spc = c.r[0];
  c.cycles += 9;
  GUEST_RTE(c, m, t::irq_b_rte);
}

void irq_c_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  (void)kept_pr;
  budget(c, m, pc ? pc : t::irq_c);
  switch (pc & kPhysMask) {
    case 0:
    case t::irq_c: goto start;
    case t::irq_c_ret: goto ret;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.pr);
  c.r[1] = t::TCR0;
  c.r[0] = uint32_t(int32_t(int16_t(read16_fast(m, c.r[1]))));
  c.r[2] = 0xFFFFFEFFu;
  c.r[0] &= c.r[2];
  write16_fast(m, c.r[1], c.r[0]);
  c.r[1] = t::var_count;
  c.r[0] = read32_fast(m, c.r[1]);
  c.r[0] += 1;
  c.cycles += 11;
  // PR is set before the counter store because that store sits in the call's delay slot. The call
  // is 4 bytes before the return address, hence the PC value below.
  c.pr = t::irq_c_ret;
  write32_fast(m, c.r[1], c.r[0]);
  c.pc = t::irq_c_ret - 4;
  // The RTE inside this call has to unwind past this frame. A plain host return would fall through
  // to ret and set var_marker, which the tests expect to stay 0.
  rte_callee_r(c, m, 0);
ret:
  c.r[1] = t::var_marker;
  c.r[0] = 1;
  write32_fast(m, c.r[1], c.r[0]);
  c.cycles += 5;
  GUEST_RTE(c, m, t::irq_c_rte);
}

void rte_callee_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::rte_callee);
  switch (pc & kPhysMask) {
    case 0:
    case t::rte_callee: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  // Popping PR also brings R15 back to its value at exception entry, for example 0x8C00DFFC to
  // 0x8C00E000. An RTE with a different R15 would count as a task switch.
  c.pr = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  c.cycles += 3;
  GUEST_RTE(c, m, t::rte_callee_rte);
}

void irq_d_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::irq_d);
  switch (pc & kPhysMask) {
    case 0:
    case t::irq_d: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.cycles += 1;
  // irq_d_mid has no case in the switch above, so the rest of the handler runs on the interpreter.
  [[clang::musttail]] return resume_untranslated(c, m, t::irq_d_mid);
}

// Expects the vector base in R8 and the timer period minus one in R9. With R9 = 99 the timer
// underflows every 100 counts, or 1600 cycles at 16 cycles per count.
void main_r(Context& c, Memory& m, uint32_t pc) {
  budget(c, m, pc ? pc : t::main);
  switch (pc & kPhysMask) {
    case 0:
    case t::main: goto start;
    case t::idle: goto idle;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  // VBR must be valid before the SR write, which clears BL and IMASK and so lets interrupts in.
  c.vbr = c.r[8];
  c.r[0] = 0x40000000u;
  write_sr(c, c.r[0]);
  c.r[1] = 0xFFD80000u;
  write32_fast(m, c.r[1] + 8, c.r[9]);
  write32_fast(m, c.r[1] + 12, c.r[9]);
  c.r[0] = 0x20;
  write16_fast(m, c.r[1] + 16, c.r[0]);
  c.r[2] = 0xFFD00004u;
  c.r[0] = 0x1000;
  write16_fast(m, c.r[2], c.r[0]);
  // The timer starts last, after its reload value, counter, interrupt enable and priority are in
  // place.
  c.r[0] = 1;
  write8_fast(m, c.r[1] + 4, c.r[0]);
  c.cycles += 13;
idle:
  // The loop has no exit of its own; only an exception thrown out of the budget hook leaves it.
  // The idle case in the switch lets a restored PC re-enter here without repeating the setup.
  for (;;) {
    c.cycles += 2;
    if (c.cycles >= c.cycle_limit) {
      c.pc = t::idle;
      cycle_budget_exhausted(c, m);
    }
  }
}

void task2_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : t::task2);
  switch (pc & kPhysMask) {
    case 0:
    case t::task2: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  c.r[1] = t::var_task2;
  c.r[0] = 1;
  // The return address is latched before the store, as an RTS does ahead of its delay slot.
  const uint32_t target = c.pr;
  c.cycles += 4;
  write32_fast(m, c.r[1], c.r[0]);
  // A host return is right when the body was resumed, or when PR still equals its value at entry.
  // Otherwise the guest is returning somewhere the host caller does not expect, so control must
  // unwind.
  if (pc != 0 || target == kept_pr) return;
  nonlocal_return(c, m, target);
}

#define ENTRY(name) \
  void name##_e(Context& c, Memory& m) { name##_r(c, m, 0); }
ENTRY(gen_vector)
ENTRY(irq_a)
ENTRY(timer_plain)
ENTRY(irq_b)
ENTRY(irq_c)
ENTRY(rte_callee)
ENTRY(irq_d)
ENTRY(main)
ENTRY(task2)
#undef ENTRY

}  // namespace

void register_title() {
  // Each test machine calls this, but the table may be registered only once per process.
  static bool done = false;
  if (done) return;
  done = true;
  static const TranslatedFunction table[] = {
      {t::gen_vector, gen_vector_e, nullptr, 0, t::gen_vector_end, gen_vector_r},
      {t::irq_a, irq_a_e, nullptr, 0, t::irq_a_end, irq_a_r},
      {t::timer_plain, timer_plain_e, nullptr, 0, t::timer_plain_end, timer_plain_r},
      {t::irq_b, irq_b_e, nullptr, 0, t::irq_b_end, irq_b_r},
      {t::irq_c, irq_c_e, nullptr, 0, t::irq_c_end, irq_c_r},
      {t::rte_callee, rte_callee_e, nullptr, 0, t::rte_callee_end, rte_callee_r},
      {t::irq_d, irq_d_e, nullptr, 0, t::irq_d_end, irq_d_r},
      {t::main, main_e, nullptr, 0, t::main_end, main_r},
      {t::task2, task2_e, nullptr, 0, t::task2_end, task2_r},
  };
  register_translated_functions(table, std::size(table));
}

// Copies the image to the start of RAM, so file offset 0x600 becomes guest address 0x0C000600.
// Throws if the file cannot be opened.
void load_title(uint8_t* ram) {
  std::ifstream in(TITLE_BIN, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + TITLE_BIN);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(ram));
}

}  // namespace kavri::test
