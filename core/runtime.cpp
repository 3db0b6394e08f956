/*
 * Turns guest addresses into host calls: a sorted registry of translated functions is searched
 * through two direct-mapped caches, and what it cannot serve goes to the current machine's hooks
 * or ends in an exception. Calls enter through call_guest, which tries a function's entry, then a
 * resume in the middle of a body, then the machine. A return that belongs to another frame is
 * thrown by nonlocal_return and caught in run_guest, which resumes at its target until the guest
 * is back at the PR it started with. The registry, caches, interpreted ranges and current machine
 * are process-wide and unlocked, and each change to the registry or the ranges must clear the
 * caches.
 */
#include "core/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kavri::sh4 {

namespace {

constexpr uint32_t kCacheSlots = 16384;
// Bounds the backward walk in find_containing_function, so an address in no known body costs at
// most this many steps.
constexpr uint32_t kContainingWalk = 1024;

// A hit needs a matching address and a non-null entry, so a zeroed slot never answers for address
// 0. A negative slot records that no registered function starts at the address, which spares the
// next miss the search.
struct CallSlot {
  uint32_t address;
  EntryFn entry;
  bool negative;
};

struct ResumeSlot {
  uint32_t address;
  const TranslatedFunction* function;
};

CallSlot g_call_cache[kCacheSlots];
ResumeSlot g_resume_cache[kCacheSlots];

uint32_t g_interp_low = 0;
uint32_t g_interp_high = 0;

Hooks* g_current = nullptr;

// Created on first use: the title's tables register from static initialisers
// in other translation units, before main.
std::vector<TranslatedFunction>& registry() {
  // Kept sorted by start, as both binary searches require. The resume cache holds pointers into
  // this vector, so they die when it grows or is sorted again.
  static std::vector<TranslatedFunction> table;
  return table;
}

std::vector<InterpretedFunction>& interpreted_functions() {
  static std::vector<InterpretedFunction> pairs;
  return pairs;
}

// Instructions are two bytes, so bit 0 is dropped; the mask needs kCacheSlots to be a power of
// two. Keys 32 KB apart share a slot: 0x0c010000 and 0x0c018000 both give 0 and evict each other,
// which is why slots store the full key.
inline uint32_t slot_of(uint32_t key) { return (key >> 1) & (kCacheSlots - 1); }

// Compares guest memory as it is now, so the answer can change when the title loads other code at
// the same place. Without a memory a signature cannot be checked and counts as not matching.
bool signature_applies(const uint16_t* signature, uint32_t length, uint32_t base, Memory* mem) {
  if (length == 0) return true;
  if (!mem) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (read16_fast(*mem, base + 2 * i) != signature[i]) return false;
  }
  return true;
}

[[noreturn]] void throw_untranslated(uint32_t target, uint32_t pc) {
  throw std::runtime_error("untranslated call target " + hex32(target) + " from pc " + hex32(pc));
}

[[noreturn]] void throw_cannot_resume(uint32_t address) {
  throw std::runtime_error("cannot resume translated code at " + hex32(address));
}

}  // namespace

std::string hex32(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", value);
  return buffer;
}

Hooks* current_system() { return g_current; }
void set_current_system(Hooks* machine) { g_current = machine; }

void clear_dispatch_caches() {
  std::fill(std::begin(g_call_cache), std::end(g_call_cache), CallSlot{0, nullptr, false});
  std::fill(std::begin(g_resume_cache), std::end(g_resume_cache), ResumeSlot{0, nullptr});
}

size_t registered_function_count() { return registry().size(); }

void register_translated_functions(const TranslatedFunction* table, size_t count) {
  // Old slots may point into storage that is about to move, and a negative slot may name an
  // address this table now provides.
  clear_dispatch_caches();
  auto& reg = registry();
  reg.reserve(reg.size() + count);
  for (size_t i = 0; i < count; ++i) {
    TranslatedFunction f = table[i];
    f.start &= kPhysMask;
    if (f.end != 0) f.end &= kPhysMask;
    reg.push_back(f);
  }
  // At equal starts the signed entries come first, so the entry search tests them before it falls
  // back to the unsigned one. The stable sort keeps registration order among the rest.
  std::stable_sort(reg.begin(), reg.end(), [](const TranslatedFunction& a, const TranslatedFunction& b) {
    if (a.start != b.start) return a.start < b.start;
    return (a.signature != nullptr) > (b.signature != nullptr);
  });
}

// Expects a key already masked to 29 bits. Only the last pair starting at or below the key is
// tested, so the answer is exact for pairs that do not overlap.
bool is_interpreted(uint32_t key) {
  if (g_interp_low != g_interp_high && g_interp_low <= key && key < g_interp_high) return true;
  const auto& pairs = interpreted_functions();
  if (pairs.empty()) return false;
  // The last pair whose start is not above key.
  auto it = std::upper_bound(pairs.begin(), pairs.end(), key,
                             [](uint32_t k, const InterpretedFunction& p) { return k < p.start; });
  if (it == pairs.begin()) return false;
  --it;
  return key < it->end;
}

void set_interpreted_range(uint32_t low, uint32_t high) {
  g_interp_low = low & kPhysMask;
  g_interp_high = high & kPhysMask;
  // Cache hits skip the is_interpreted test, so an entry cached earlier would keep running
  // translated code inside the new range.
  clear_dispatch_caches();
}

void set_interpreted_functions(const std::vector<InterpretedFunction>& given) {
  auto& pairs = interpreted_functions();
  pairs.clear();
  for (const auto& p : given) {
    if (p.end <= p.start) continue;  // compared before masking
    pairs.push_back({p.start & kPhysMask, p.end & kPhysMask});
  }
  // Among pairs with one start the longest sorts last, and that is the one is_interpreted steps
  // back to.
  std::sort(pairs.begin(), pairs.end(), [](const InterpretedFunction& a, const InterpretedFunction& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  clear_dispatch_caches();
}

namespace {

// The registry search behind a call-cache miss, kept out of line so that a
// hit costs no more than the slot compare.
[[gnu::noinline]] EntryFn find_entry_function_uncached(uint32_t address, Memory* mem) {
  const uint32_t key = address & kPhysMask;
  CallSlot& slot = g_call_cache[slot_of(key)];
  if (slot.address == key && slot.negative) return nullptr;
  // Not cached as negative: the null here comes from the ranges, not from the registry.
  if (is_interpreted(key)) return nullptr;
  const auto& reg = registry();
  auto it = std::lower_bound(reg.begin(), reg.end(), key,
                             [](const TranslatedFunction& f, uint32_t k) { return f.start < k; });
  if (it == reg.end() || it->start != key) {
    slot = CallSlot{key, nullptr, true};
    return nullptr;
  }
  for (; it != reg.end() && it->start == key; ++it) {
    if (!it->signature) {
      slot = CallSlot{key, it->entry, false};
      return it->entry;
    }
    // A signed match is returned without filling the slot, since later hits would not compare the
    // signature again. For the same reason a failed match leaves no negative slot.
    if (signature_applies(it->signature, it->signature_length, address, mem)) return it->entry;
  }
  return nullptr;
}

// A computed target that the call cache does not resolve to an entry.
[[gnu::noinline]] void call_guest_uncached(Context& ctx, Memory& mem, uint32_t target);

}  // namespace

EntryFn find_entry_function(uint32_t address, Memory* mem) {
  const uint32_t key = address & kPhysMask;
  const CallSlot& slot = g_call_cache[slot_of(key)];
  if (__builtin_expect(slot.address == key && slot.entry != nullptr, 1)) return slot.entry;
  return find_entry_function_uncached(address, mem);
}

// Walks back from the last function starting at or below the address, so the nearest start is
// tried first. Entries with end 0 have no known extent and are passed over. It ignores interpreted
// ranges, which callers test themselves, and its result is valid only until the next registration.
const TranslatedFunction* find_containing_function(uint32_t address, Memory* mem) {
  const uint32_t key = address & kPhysMask;
  ResumeSlot& slot = g_resume_cache[slot_of(key)];
  if (slot.function && slot.address == key) return slot.function;
  const auto& reg = registry();
  auto it = std::upper_bound(reg.begin(), reg.end(), key,
                             [](uint32_t k, const TranslatedFunction& f) { return k < f.start; });
  bool signed_met = false;
  for (uint32_t looked = 0; it != reg.begin() && looked < kContainingWalk; ++looked) {
    --it;
    const TranslatedFunction& f = *it;
    if (f.end == 0 || !(f.start <= key && key < f.end)) continue;
    if (!f.signature) {
      // Once a signed candidate has been refused, the unsigned answer holds only for the present
      // memory contents and is not cached.
      if (!signed_met) slot = ResumeSlot{key, &f};
      return &f;
    }
    signed_met = true;
    if (signature_applies(f.signature, f.signature_length, f.start, mem)) return &f;
  }
  return nullptr;
}

void call_guest(Context& ctx, Memory& mem, uint32_t target) {
  const uint32_t key = target & kPhysMask;
  const CallSlot& slot = g_call_cache[slot_of(key)];
  if (__builtin_expect(slot.address == key && slot.entry != nullptr, 1)) return slot.entry(ctx, mem);
  call_guest_uncached(ctx, mem, target);
}

namespace {

void call_guest_uncached(Context& ctx, Memory& mem, uint32_t target) {
  if (EntryFn entry = find_entry_function_uncached(target, &mem)) {
    entry(ctx, mem);
    return;
  }
  const uint32_t key = target & kPhysMask;
  // A null entry does not say why, so the ranges are tested again: an interpreted address must not
  // be resumed in its translated body.
  if (!is_interpreted(key)) {
    const TranslatedFunction* f = find_containing_function(target, &mem);
    if (f && f->resume) {
      // A body resumed in the middle returns without comparing PR, since it
      // kept none. For a call (PR was just set to the call's address + 4) the
      // caller expects to go on exactly there: anything else is a return to
      // another frame and must unwind instead of continuing in the caller.
      const uint32_t expected = ctx.pr;
      // Taken before PC is overwritten. With PC 0x8c010020 and PR 0x8c010024 the difference is 4,
      // a call; a jump leaves an older PR, and its body may return anywhere.
      const bool call_form = ((ctx.pr - ctx.pc) & kPhysMask) == 4;
      ctx.pc = target;
      f->resume(ctx, mem, target);
      if (call_form && ctx.pr != expected) nonlocal_return(ctx, mem, ctx.pr);
      return;
    }
  }
  if (Hooks* machine = g_current) {
    machine->call_untranslated(ctx, mem, target);
    return;
  }
  throw_untranslated(target, ctx.pc);
}

}  // namespace

// Unlike call_guest, it sets PC before anything runs and does not compare PR afterwards; run_guest
// looks at PR once the body has returned.
void resume_guest(Context& ctx, Memory& mem, uint32_t target) {
  const uint32_t key = target & kPhysMask;
  if (trace_nonlocal_enabled()) {
    const TranslatedFunction* f = find_containing_function(target, &mem);
    const char* kind = !f ? "untranslated" : (f->start == key ? "entry" : "inside");
    std::fprintf(stderr, "resume: 0x%08x -> %s 0x%08x (pr 0x%08x r15 0x%08x)\n", target, kind, f ? f->start : 0u,
                 ctx.pr, ctx.r[15]);
  }
  ctx.pc = target;
  if (!is_interpreted(key)) {
    if (const TranslatedFunction* f = find_containing_function(target, &mem)) {
      if (f->start == key) {
        f->entry(ctx, mem);
        return;
      }
      if (f->resume) {
        f->resume(ctx, mem, target);
        return;
      }
    }
  }
  if (Hooks* machine = g_current) {
    machine->continue_untranslated(ctx, mem, target);
    return;
  }
  throw_cannot_resume(target);
}

void resume_untranslated(Context& ctx, Memory& mem, uint32_t address) {
  if (Hooks* machine = g_current) {
    machine->continue_untranslated(ctx, mem, address);
    return;
  }
  throw_cannot_resume(address);
}

void cycle_budget_exhausted(Context& ctx, Memory& mem) {
  if (Hooks* machine = g_current) {
    machine->budget_exhausted(ctx, mem);
    return;
  }
  // With no machine to act on the budget, the limit goes to the largest value so that execution
  // can go on.
  ctx.cycle_limit = ~uint64_t{0};
}

void nonlocal_return(Context& ctx, Memory& mem, uint32_t target) {
  if (trace_nonlocal_enabled()) {
    std::fprintf(stderr, "nonlocal: rts from pc 0x%08x to 0x%08x (r15 0x%08x)\n", ctx.pc, target, ctx.r[15]);
  }
  // PC is set before the throw, so the context already names the place to continue while host
  // frames unwind.
  ctx.pc = target;
  throw NonLocalReturn{target};
}

bool guest_rte(Context& ctx, Memory& mem) {
  if (Hooks* machine = g_current) {
    // Read first, because the return itself may change the machine's answer.
    const bool in_handler = machine->in_exception_handler();
    machine->return_from_exception(ctx, mem);
    return in_handler;
  }
  // Both comparisons need the old SR, so they come before it is replaced. Going from SR 0x400000F0
  // to SSR 0x40000000 changes bits 4 to 7, which sets the cycle limit to 0.
  if ((ctx.ssr ^ ctx.sr) & kSrRb) {
    for (int i = 0; i < 8; ++i) std::swap(ctx.r[i], ctx.r_bank[i]);
  }
  if ((ctx.sr ^ ctx.ssr) & 0x100000F0u) ctx.cycle_limit = 0;
  ctx.sr = ctx.ssr & kSrMask;
  // T lives in a field of its own, so bit 0 of SSR is copied there separately.
  ctx.t = ctx.ssr & 1u;
  ctx.pc = ctx.spc;
  return false;
}

void guest_trapa(Context& ctx, Memory& mem, uint32_t immediate) {
  if (Hooks* machine = g_current) {
    machine->trapa(ctx, mem, immediate);
    return;
  }
  throw std::runtime_error("TRAPA #" + std::to_string(immediate) + " at " + hex32(ctx.pc) +
                           " (no exception model in the bare harness)");
}

void guest_trapa_at(Context& ctx, Memory& mem, uint32_t immediate, uint32_t address) {
  ctx.pc = g_current ? address + 2 : address;
  guest_trapa(ctx, mem, immediate);
}

void unimplemented_instruction(Context& ctx, uint16_t instruction, uint32_t address) {
  ctx.pc = address;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "unimplemented instruction 0x%04x at 0x%08x", instruction, address);
  throw std::runtime_error(buffer);
}

// Only NonLocalReturn is caught; runtime errors pass through to the host. If A calls B, B calls C,
// and C returns straight into A, the throw drops all three host frames, A is resumed at the
// target, and its own return with PR equal to entry_pr ends the loop.
void run_guest(Context& ctx, Memory& mem, FirstStep first_step, uint32_t argument) {
  const uint32_t entry_pr = ctx.pr;
  uint32_t target;
  try {
    first_step(ctx, mem, argument);
    return;
  } catch (const NonLocalReturn& n) {
    // The target is copied out so that resuming happens after the handler has ended; repeated
    // non-local returns then loop here instead of nesting on the host stack.
    target = n.target;
  }
  for (;;) {
    // A non-local return to the PR of the whole call ends it.
    if (target == entry_pr) return;
    try {
      resume_guest(ctx, mem, target);
      // The resumed body returned to the host: the guest is now at PR.
      if (ctx.pr == entry_pr) return;
      if (trace_nonlocal_enabled()) {
        std::fprintf(stderr, "run_guest: resumed code returned (pc 0x%08x), continuing at pr 0x%08x\n", ctx.pc, ctx.pr);
      }
      target = ctx.pr;
    } catch (const NonLocalReturn& n) {
      target = n.target;
    }
  }
}

void start_guest(Context& ctx, Memory& mem, uint32_t entry_address) { run_guest(ctx, mem, call_guest, entry_address); }

bool trace_nonlocal_enabled() {
  // Read once, at the first call; later changes to the environment have no effect.
  static const bool enabled = std::getenv("KAVRI_TRACE_NONLOCAL") != nullptr;
  return enabled;
}

void trace_return(Context& ctx, Memory& mem, uint32_t address) {
  // Opened by the first call, replacing any earlier file. If the variable is unset or the open
  // fails, the pointer stays null and tracing is off for the whole run.
  static FILE* file = [] {
    const char* path = std::getenv("KAVRI_TRACE_RETURNS");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  if (!file) return;
  std::fprintf(file, "%08x", address);
  for (int i = 0; i < 16; ++i) std::fprintf(file, " %08x", ctx.r[i]);
  std::fprintf(file, " %08x %08x\n", ctx.pr, ctx.full_sr());
  // Flushed per line, so the trace reaches up to the last return even if the process then dies.
  std::fflush(file);
}

}  // namespace kavri::sh4
