// Translated twins of guest/dispatch.s, written in the generated form: an
// entry function forwarding to a resumable body, the kept PR read before the
// entry budget test, resume dispatch on the 29-bit pc, cycles added once per
// straight-line piece, PC stored before calls and budget tests only, and
// tail transfers as guaranteed tail calls.
#include "dispatch_functions.h"

#include "core/mem/memory.h"

namespace kavri::test {

using namespace kavri::sh4;
using kavri::Memory;

// Counts entries through bump_e only; running bump_r directly, as a resume does, leaves it alone.
unsigned bump_entries = 0;

namespace {

void outer_r(Context& c, Memory& m, uint32_t pc);
void middle_r(Context& c, Memory& m, uint32_t pc);
void inner_r(Context& c, Memory& m, uint32_t pc);
void caller_r(Context& c, Memory& m, uint32_t pc);
void bump_r(Context& c, Memory& m, uint32_t pc);
void pops_r(Context& c, Memory& m, uint32_t pc);
void ping_r(Context& c, Memory& m, uint32_t pc);
void pong_r(Context& c, Memory& m, uint32_t pc);
void spin_r(Context& c, Memory& m, uint32_t pc);

// The limit itself already counts as exhausted. `at` must be an address that the body's switch
// accepts, so that the work can be picked up there.
inline void budget(Context& c, Memory& m, uint32_t at) {
  if (c.cycles >= c.cycle_limit) {
    c.pc = at;
    cycle_budget_exhausted(c, m);
  }
}

// A pc of 0 is a normal call from the top; any other value is the guest address to resume at. The
// other bodies follow the same scheme.
void outer_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_outer);
  // Masking makes all mirrors of an address match the same case: 0x8C010000 and 0x0C010000 are
  // equal here. An address with no label is handed on as a tail call, which adds no host frame.
  switch (pc & kPhysMask) {
    case 0:
    case g_outer: goto start;
    case g_outer_ret: goto ret;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.pr);
  c.r[0] = 0;
  c.cycles += 4;
  // The guest's return address goes into PR before the call, so middle_r reads it as its kept_pr
  // and can tell an ordinary return from one that goes elsewhere.
  c.pr = g_outer_ret;
  c.pc = g_outer + 4;
  middle_r(c, m, 0);
// Reached by the host return from middle_r or by a resume. It relies on r[15] pointing at the PR
// pushed at start.
ret:
  c.r[0] += 1;
  c.pr = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  {
    const uint32_t target = c.pr;
    c.cycles += 4;
    // When the target is the PR held at entry, returning to the host caller is the guest's return.
    // A resumed body has no such caller, so it returns in any case and leaves the target in c.pr.
    // Only a normal call that goes elsewhere needs nonlocal_return.
    if (pc != 0 || target == kept_pr) return;
    nonlocal_return(c, m, target);
  }
}

void middle_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_middle);
  switch (pc & kPhysMask) {
    case 0:
    case g_middle: goto start;
    case g_middle_ret: goto ret;
    case g_middle_alt: goto alt;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.pr);
  c.cycles += 3;
  c.pr = g_middle_ret;
  c.pc = g_middle + 2;
  inner_r(c, m, 0);
// The ordinary way back from inner_r. Running on through alt adds 2 + 4 to r[0], and outer_r's own
// 1 makes 7; entering at alt skips the 2.
ret:
  c.r[0] += 2;
  c.cycles += 3;
  goto alt;
// A label of its own because control may arrive here directly, without passing ret.
alt:
  c.r[0] += 4;
  c.pr = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  {
    const uint32_t target = c.pr;
    c.cycles += 4;
    if (pc != 0 || target == kept_pr) return;
    nonlocal_return(c, m, target);
  }
}

void inner_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_inner);
  switch (pc & kPhysMask) {
    case 0:
    case g_inner: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  // PR is replaced by the word in the last four bytes of the guest function, so the return target
  // comes from guest memory and need not match kept_pr.
  c.r[1] = read32_fast(m, g_inner_end - 4);
  c.pr = c.r[1];
  {
    const uint32_t target = c.pr;
    c.cycles += 4;
    if (pc != 0 || target == kept_pr) return;
    nonlocal_return(c, m, target);
  }
}

void caller_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_caller);
  switch (pc & kPhysMask) {
    case 0:
    case g_caller: goto start;
    case g_caller_ret: goto ret;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.pr);
  {
    // The callee is known only at run time, so it goes through call_guest rather than a direct C++
    // call. The address is copied out before PR and PC are set for the call.
    const uint32_t target = c.r[4];
    c.cycles += 3;
    c.pr = g_caller_ret;
    c.pc = g_caller + 2;
    call_guest(c, m, target);
  }
ret:
  // Set only once the call has come back here or the body is resumed at g_caller_ret, so it shows
  // that the continuation ran.
  c.r[3] = 7;
  c.pr = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  {
    const uint32_t target = c.pr;
    c.cycles += 4;
    if (pc != 0 || target == kept_pr) return;
    nonlocal_return(c, m, target);
  }
}

void bump_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_bump);
  switch (pc & kPhysMask) {
    case 0:
    case g_bump: break;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
  {
    // The target is fixed before r[2] changes, as with the delay slot of an SH-4 return.
    const uint32_t target = c.pr;
    c.cycles += 2;
    c.r[2] += 1;
    if (pc != 0 || target == kept_pr) return;
    nonlocal_return(c, m, target);
  }
}

void pops_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_pops);
  switch (pc & kPhysMask) {
    case 0:
    case g_pops: goto start;
    case g_pops_body: goto body;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[15] -= 4;
  write32_fast(m, c.r[15], c.pr);
  c.cycles += 3;
  goto body;
// Entered directly, this pops whatever r[15] points at without the push above, so a PR must
// already lie on the guest stack.
body:
  c.pr = read32_fast(m, c.r[15]);
  c.r[15] += 4;
  {
    const uint32_t target = c.pr;
    c.cycles += 3;
    if (pc != 0 || target == kept_pr) return;
    nonlocal_return(c, m, target);
  }
}

// ping_r and pong_r count r[1] down in turn, and the one that reaches zero returns. From 3, ping
// leaves 2, pong 1 and ping 0, for 4 + 4 + 5 = 13 cycles.
void ping_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_ping);
  switch (pc & kPhysMask) {
    case 0:
    case g_ping: goto start;
    case g_ping + 4: goto not_taken;
    case g_ping_done: goto done;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[1] -= 1;
  c.t = c.r[1] == 0;
  c.cycles += 2;
  if (c.t) {
    c.cycles += 1;
    goto done;
  }
not_taken:
  c.cycles += 2;
  // The tail call keeps the host stack flat however long the chain is. PR is untouched, so the
  // callee's kept_pr is still the address to return to, and its entry budget test can stop the
  // chain.
  [[clang::musttail]] return pong_r(c, m, 0);
done : {
  const uint32_t target = c.pr;
  c.cycles += 2;
  if (pc != 0 || target == kept_pr) return;
  nonlocal_return(c, m, target);
}
}

void pong_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_pong);
  switch (pc & kPhysMask) {
    case 0:
    case g_pong: goto start;
    case g_pong + 4: goto not_taken;
    case g_pong_done: goto done;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[1] -= 1;
  c.t = c.r[1] == 0;
  c.cycles += 2;
  if (c.t) {
    c.cycles += 1;
    goto done;
  }
not_taken:
  c.cycles += 2;
  [[clang::musttail]] return ping_r(c, m, 0);
done : {
  const uint32_t target = c.pr;
  c.cycles += 2;
  if (pc != 0 || target == kept_pr) return;
  nonlocal_return(c, m, target);
}
}

// An undisturbed run passes the loop ten times and costs 1 + 9 * 3 + 2 + 2 = 32 cycles.
void spin_r(Context& c, Memory& m, uint32_t pc) {
  const uint32_t kept_pr = c.pr;
  budget(c, m, pc ? pc : g_spin);
  switch (pc & kPhysMask) {
    case 0:
    case g_spin: goto start;
    case g_spin_loop: goto loop;
    case g_spin_loop + 4: goto after;
    default: [[clang::musttail]] return resume_untranslated(c, m, pc);
  }
start:
  c.r[1] = 10;
  c.cycles += 1;
loop:
  c.r[1] -= 1;
  c.t = c.r[1] == 0;
  c.cycles += 2;
  if (!c.t) {
    c.cycles += 1;
    // Without a test on the backward jump the loop could not be interrupted. It names the loop
    // head, not the function start, so a resume keeps the count in r[1] instead of setting it to
    // 10 again.
    budget(c, m, g_spin_loop);
    goto loop;
  }
after : {
  const uint32_t target = c.pr;
  c.cycles += 2;
  if (pc != 0 || target == kept_pr) return;
  nonlocal_return(c, m, target);
}
}

// Entry functions have no pc argument, so they pass 0 for a start from the top.
void outer_e(Context& c, Memory& m) { outer_r(c, m, 0); }
void middle_e(Context& c, Memory& m) { middle_r(c, m, 0); }
void inner_e(Context& c, Memory& m) { inner_r(c, m, 0); }
void caller_e(Context& c, Memory& m) { caller_r(c, m, 0); }
void bump_e(Context& c, Memory& m) {
  ++bump_entries;
  bump_r(c, m, 0);
}
void pops_e(Context& c, Memory& m) { pops_r(c, m, 0); }
void ping_e(Context& c, Memory& m) { ping_r(c, m, 0); }
void pong_e(Context& c, Memory& m) { pong_r(c, m, 0); }
void spin_e(Context& c, Memory& m) { spin_r(c, m, 0); }

// Registered in the cached mirror, as a title's tables may give them.
constexpr uint32_t P1 = 0x80000000u;
// Start and end addresses carry the P1 bit, while the case labels in the bodies do not; the mask
// in each switch bridges the two.
const TranslatedFunction kTable[] = {
    {g_outer | P1, outer_e, nullptr, 0, g_outer_end | P1, outer_r},
    {g_middle | P1, middle_e, nullptr, 0, g_middle_end | P1, middle_r},
    {g_inner | P1, inner_e, nullptr, 0, g_inner_end | P1, inner_r},
    {g_caller | P1, caller_e, nullptr, 0, g_caller_end | P1, caller_r},
    {g_bump | P1, bump_e, nullptr, 0, g_bump_end | P1, bump_r},
    {g_pops | P1, pops_e, nullptr, 0, g_pops_end | P1, pops_r},
    {g_ping | P1, ping_e, nullptr, 0, g_ping_end | P1, ping_r},
    {g_pong | P1, pong_e, nullptr, 0, g_pong_end | P1, pong_r},
    {g_spin | P1, spin_e, nullptr, 0, g_spin_end | P1, spin_r},
};

}  // namespace

// The static initializer registers the table on the first call only; each call returns the number
// of entries.
size_t register_dispatch_functions() {
  static const bool once = [] {
    register_translated_functions(kTable, sizeof kTable / sizeof kTable[0]);
    return true;
  }();
  (void)once;
  return sizeof kTable / sizeof kTable[0];
}

}  // namespace kavri::test
