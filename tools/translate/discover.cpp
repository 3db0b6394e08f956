// Function discovery: from the seeds, follow every branch, call and jump-table
// target through the executable, and record each function's extent, its block
// heads and how control leaves it.
#include <algorithm>
#include <cstdio>

#include "tools/translate/program.h"

namespace kavri::translate {

namespace {

std::string hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", v);
  return buffer;
}

using namespace sh4;

// Where a straight run ends: a branch, or TRAPA.
bool is_transfer(uint8_t op) { return is_branch(op) || op == kOpTrapa; }

// The general registers that an instruction may change, as a mask of R0-R15.
// Register fields that are not general-register operands (FPU registers, the
// other bank's registers of LDC) change nothing here; kinds whose effect on
// the registers is not a plain result (LDC to SR can switch banks, SLEEP waits
// for whatever comes, transfers and undecoded words) count as changing all.
uint32_t general_writes(const DecodedInstruction& d) {
  const uint32_t n = 1u << d.n, m = 1u << d.m, r0 = 1u, all = 0xFFFFu;
  switch (d.op) {
    // A result in Rn (STC.L, STS.L and the pushes decrement the address in Rn).
    case kOpMovImm:
    case kOpMovWPc:
    case kOpMovLPc:
    case kOpMov:
    case kOpMovBLoad:
    case kOpMovWLoad:
    case kOpMovLLoad:
    case kOpMovBPush:
    case kOpMovWPush:
    case kOpMovLPush:
    case kOpMovLLoadDisp:
    case kOpMovBLoadR0:
    case kOpMovWLoadR0:
    case kOpMovLLoadR0:
    case kOpMovt:
    case kOpSwapB:
    case kOpSwapW:
    case kOpXtrct:
    case kOpAdd:
    case kOpAddImm:
    case kOpAddc:
    case kOpAddv:
    case kOpDiv1:
    case kOpDt:
    case kOpExtsB:
    case kOpExtsW:
    case kOpExtuB:
    case kOpExtuW:
    case kOpNeg:
    case kOpNegc:
    case kOpSub:
    case kOpSubc:
    case kOpSubv:
    case kOpAnd:
    case kOpNot:
    case kOpOr:
    case kOpXor:
    case kOpRotl:
    case kOpRotr:
    case kOpRotcl:
    case kOpRotcr:
    case kOpShad:
    case kOpShal:
    case kOpShar:
    case kOpShld:
    case kOpShll:
    case kOpShll2:
    case kOpShll8:
    case kOpShll16:
    case kOpShlr:
    case kOpShlr2:
    case kOpShlr8:
    case kOpShlr16:
    case kOpStcSr:
    case kOpStcGbr:
    case kOpStcVbr:
    case kOpStcSsr:
    case kOpStcSpc:
    case kOpStcSgr:
    case kOpStcDbr:
    case kOpStcBank:
    case kOpStcLSr:
    case kOpStcLGbr:
    case kOpStcLVbr:
    case kOpStcLSsr:
    case kOpStcLSpc:
    case kOpStcLSgr:
    case kOpStcLDbr:
    case kOpStcLBank:
    case kOpStsMach:
    case kOpStsMacl:
    case kOpStsPr:
    case kOpStsLMach:
    case kOpStsLMacl:
    case kOpStsLPr:
    case kOpStsFpul:
    case kOpStsFpscr:
    case kOpStsLFpul:
    case kOpStsLFpscr:
    case kOpFmovPush: return n;
    // A result in Rn and Rm incremented.
    case kOpMovBPop:
    case kOpMovWPop:
    case kOpMovLPop:
    case kOpMacL:
    case kOpMacW: return n | m;
    // Rm incremented.
    case kOpLdcLGbr:
    case kOpLdcLVbr:
    case kOpLdcLSsr:
    case kOpLdcLSpc:
    case kOpLdcLDbr:
    case kOpLdcLSgr:
    case kOpLdcLBank:
    case kOpLdsLMach:
    case kOpLdsLMacl:
    case kOpLdsLPr:
    case kOpLdsLFpul:
    case kOpLdsLFpscr:
    case kOpFmovPop: return m;
    // A result in R0, named by no field.
    case kOpMovBLoadDisp:
    case kOpMovWLoadDisp:
    case kOpMovBLoadGbr:
    case kOpMovWLoadGbr:
    case kOpMovLLoadGbr:
    case kOpMova:
    case kOpAndImm:
    case kOpOrImm:
    case kOpXorImm: return r0;
    // Stores, compares and tests, MAC and system-register loads, cache
    // operations and the FPU's own registers.
    case kOpMovBStore:
    case kOpMovWStore:
    case kOpMovLStore:
    case kOpMovLStoreDisp:
    case kOpMovBStoreDisp:
    case kOpMovWStoreDisp:
    case kOpMovBStoreR0:
    case kOpMovWStoreR0:
    case kOpMovLStoreR0:
    case kOpMovBStoreGbr:
    case kOpMovWStoreGbr:
    case kOpMovLStoreGbr:
    case kOpCmpEqImm:
    case kOpCmpEq:
    case kOpCmpHs:
    case kOpCmpGe:
    case kOpCmpHi:
    case kOpCmpGt:
    case kOpCmpPz:
    case kOpCmpPl:
    case kOpCmpStr:
    case kOpDiv0s:
    case kOpDiv0u:
    case kOpDmuls:
    case kOpDmulu:
    case kOpMulL:
    case kOpMulsW:
    case kOpMuluW:
    case kOpAndB:
    case kOpOrB:
    case kOpTasB:
    case kOpTst:
    case kOpTstImm:
    case kOpTstB:
    case kOpXorB:
    case kOpClrmac:
    case kOpClrs:
    case kOpClrt:
    case kOpSets:
    case kOpSett:
    case kOpLdcGbr:
    case kOpLdcVbr:
    case kOpLdcSsr:
    case kOpLdcSpc:
    case kOpLdcDbr:
    case kOpLdcSgr:
    case kOpLdcBank:
    case kOpLdsMach:
    case kOpLdsMacl:
    case kOpLdsPr:
    case kOpLdsFpul:
    case kOpLdsFpscr:
    case kOpLdtlb:
    case kOpMovcaL:
    case kOpNop:
    case kOpOcbi:
    case kOpOcbp:
    case kOpOcbwb:
    case kOpPref:
    case kOpFldi0:
    case kOpFldi1:
    case kOpFmov:
    case kOpFmovLoad:
    case kOpFmovStore:
    case kOpFmovLoadR0:
    case kOpFmovStoreR0:
    case kOpFlds:
    case kOpFsts:
    case kOpFabs:
    case kOpFneg:
    case kOpFadd:
    case kOpFsub:
    case kOpFmul:
    case kOpFdiv:
    case kOpFmac:
    case kOpFcmpEq:
    case kOpFcmpGt:
    case kOpFloat:
    case kOpFtrc:
    case kOpFsqrt:
    case kOpFsrra:
    case kOpFcnvds:
    case kOpFcnvsd:
    case kOpFipr:
    case kOpFtrv:
    case kOpFsca:
    case kOpFschg:
    case kOpFrchg: return 0;
    default: return all;
  }
}

}  // namespace

const Region* Image::region_of(uint32_t address, uint32_t size) const {
  const uint32_t a = address & kPhysMask;
  for (const Region& r : regions) {
    const uint32_t b = r.base & kPhysMask;
    if (a >= b && uint64_t(a) + size <= uint64_t(b) + r.bytes.size()) return &r;
  }
  return nullptr;
}

// The offset into a region is taken between 29-bit forms, as region_of
// compares them: an address in another mirror than the region's base reads
// the same bytes.
std::optional<uint16_t> Image::read16(uint32_t address) const {
  const Region* r = region_of(address, 2);
  if (!r) return std::nullopt;
  const uint32_t o = (address & kPhysMask) - (r->base & kPhysMask);
  return uint16_t(r->bytes[o] | r->bytes[o + 1] << 8);
}

std::optional<uint32_t> Image::read32(uint32_t address) const {
  const Region* r = region_of(address, 4);
  if (!r) return std::nullopt;
  const uint32_t o = (address & kPhysMask) - (r->base & kPhysMask);
  return uint32_t(r->bytes[o]) | uint32_t(r->bytes[o + 1]) << 8 | uint32_t(r->bytes[o + 2]) << 16 |
         uint32_t(r->bytes[o + 3]) << 24;
}

bool Image::foldable(uint32_t address, uint32_t size) const {
  const Region* r = region_of(address, size);
  return r && r->fold_literals;
}

bool Program::is_start(uint32_t address) const { return starts29_.count(address & kPhysMask) != 0; }

void Program::add_start(uint32_t address, std::set<uint32_t>& new_starts) {
  if (address & 1) return;
  if (!image.contains(address)) return;
  if (excluded.count(address & kPhysMask)) return;
  if (starts29_.count(address & kPhysMask)) return;
  starts_.insert(address);
  starts29_.insert(address & kPhysMask);
  new_starts.insert(address);
}

// The constant that `reg` holds at `address` when a PC-relative load or MOVA
// earlier in the same straight run set it and nothing since wrote it.
std::optional<uint32_t> Program::constant_before(const Function& f, uint32_t address, unsigned reg) const {
  // An instruction at a block head can be reached from elsewhere, where the
  // register may hold anything.
  if (f.resume_points.count(address)) return std::nullopt;
  for (unsigned step = 1; step <= 12; ++step) {
    const uint32_t p = address - 2 * step;
    auto word = image.read16(p);
    if (!word) return std::nullopt;
    const DecodedInstruction d = decode(*word);
    if (d.op == kOpInvalid || is_transfer(d.op)) return std::nullopt;
    // A delayed transfer just before p would make p a delay slot: stop there too.
    if (auto prev = image.read16(p - 2)) {
      if (has_delay_slot(decode(*prev).op)) return std::nullopt;
    }
    if (d.op == kOpMovLPc && d.n == reg) {
      const uint32_t literal = branch_target(d, p);
      if (!image.foldable(literal, 4)) return std::nullopt;
      return image.read32(literal);
    }
    if (d.op == kOpMova && reg == 0) return branch_target(d, p);
    // Reading the register leaves the constant in it.
    if (general_writes(d) & (1u << reg)) return std::nullopt;
    if (f.resume_points.count(p)) return std::nullopt;
  }
  return std::nullopt;
}

// GCC's switch dispatch: a bound check (CMP/HI or CMP/HS against MOV #imm), then
// MOVA (or a PC-relative load) of the table, a scaled table load and BRAF or JMP.
// The instructions from the table load to the jump are evaluated for every index.
bool Program::recover_jump_table(Function& f, uint32_t jump, JumpTable& table) const {
  auto decode_at = [&](uint32_t a) -> std::optional<DecodedInstruction> {
    auto w = image.read16(a);
    if (!w) return std::nullopt;
    return decode(*w);
  };
  auto jd = decode_at(jump);
  if (!jd) return false;
  // The table base.
  uint32_t base_at = 0;
  for (unsigned step = 1; step <= 10 && !base_at; ++step) {
    auto d = decode_at(jump - 2 * step);
    if (!d || d->op == kOpInvalid || is_transfer(d->op)) return false;
    if (d->op == kOpMova || d->op == kOpMovLPc) base_at = jump - 2 * step;
  }
  if (!base_at) return false;
  // The bound check before it.
  std::optional<unsigned> index_reg;
  std::optional<uint32_t> count;
  for (unsigned step = 1; step <= 12 && !count; ++step) {
    const uint32_t p = base_at - 2 * step;
    auto d = decode_at(p);
    if (!d || d->op == kOpInvalid) return false;
    if (d->op == kOpCmpHi || d->op == kOpCmpHs) {  // Rk,Rx
      const unsigned k = d->m;
      for (unsigned back = 1; back <= 8; ++back) {
        auto e = decode_at(p - 2 * back);
        if (!e || is_transfer(e->op)) break;
        if (e->op == kOpMovImm && e->n == k) {
          const int64_t bound = int64_t(e->imm);
          const int64_t n = d->op == kOpCmpHi ? bound + 1 : bound;
          if (n <= 0 || n > 4096) return false;
          count = uint32_t(n);
          index_reg = d->n;
          break;
        }
        if (e->n == k) break;
      }
      if (!count) return false;
    }
  }
  if (!count) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    std::optional<uint32_t> r[16];
    r[*index_reg] = i;
    for (uint32_t a = base_at; a < jump; a += 2) {
      auto d = decode_at(a);
      if (!d) return false;
      auto& rn = r[d->n];
      auto& rm = r[d->m];
      auto load = [&](std::optional<uint32_t> addr, unsigned size) -> std::optional<uint32_t> {
        if (!addr) return std::nullopt;
        if (size == 4) return image.read32(*addr);
        auto w = image.read16(*addr & ~1u);
        if (!w) return std::nullopt;
        if (size == 2) return uint32_t(int32_t(int16_t(*w)));
        const uint8_t b = (*addr & 1) ? uint8_t(*w >> 8) : uint8_t(*w);
        return uint32_t(int32_t(int8_t(b)));
      };
      auto sum = [](std::optional<uint32_t> x, std::optional<uint32_t> y) -> std::optional<uint32_t> {
        if (!x || !y) return std::nullopt;
        return *x + *y;
      };
      switch (d->op) {
        case kOpMova: r[0] = branch_target(*d, a); break;
        case kOpMovLPc: rn = image.read32(branch_target(*d, a)); break;
        case kOpMovImm: rn = uint32_t(d->imm); break;
        case kOpMov: rn = rm; break;
        case kOpAdd: rn = sum(rn, rm); break;
        case kOpAddImm: rn = sum(rn, uint32_t(d->imm)); break;
        case kOpShll:
        case kOpShal:
          if (rn) rn = *rn << 1;
          break;
        case kOpShll2:
          if (rn) rn = *rn << 2;
          break;
        case kOpExtuB: rn = rm ? std::optional<uint32_t>(*rm & 0xFF) : std::nullopt; break;
        case kOpExtuW: rn = rm ? std::optional<uint32_t>(*rm & 0xFFFF) : std::nullopt; break;
        case kOpMovBLoad: rn = load(rm, 1); break;
        case kOpMovWLoad: rn = load(rm, 2); break;
        case kOpMovLLoad: rn = load(rm, 4); break;
        case kOpMovBLoadR0: rn = load(sum(r[0], rm), 1); break;
        case kOpMovWLoadR0: rn = load(sum(r[0], rm), 2); break;
        case kOpMovLLoadR0: rn = load(sum(r[0], rm), 4); break;
        case kOpNop: break;
        default: return false;
      }
    }
    auto reg = r[jd->m];
    if (!reg) return false;
    const uint32_t target = jd->op == kOpBraf ? jump + 4 + *reg : *reg;
    if ((target & 1) || !image.contains(target)) return false;
    table.targets.push_back(target);
  }
  table.jump_address = jump;
  (void)f;
  return true;
}

// A function's range is the extent of the code it runs. A branch or run-on to
// another registered start inside that range stays in the body (the nested
// start gets a resume label); one outside it is a tail transfer. Following a
// nested start can widen the range and take in more, so repeat until stable.
void Program::explore(Function& f, std::set<uint32_t>& new_starts) {
  const uint32_t start29 = f.start & kPhysMask;
  std::set<uint32_t> nested;  // 29-bit forms
  for (;;) {
    Function g;
    g.start = f.start;
    explore_body(g, nested, new_starts);
    bool grew = false;
    for (uint32_t t : g.tail_targets) {
      const uint32_t t29 = t & kPhysMask;
      if (t29 > start29 && t29 < (g.end & kPhysMask)) grew |= nested.insert(t29).second;
    }
    if (!grew) {
      f = std::move(g);
      break;
    }
  }
  for (uint32_t a : f.flow) {
    const uint32_t a29 = a & kPhysMask;
    if (a29 > start29 && a29 < (f.end & kPhysMask) && is_start(a)) {
      f.nested_starts.insert(a);
      f.resume_points.insert(a);
    }
  }
}

void Program::explore_body(Function& f, const std::set<uint32_t>& nested, std::set<uint32_t>& new_starts) {
  std::vector<uint32_t> work{f.start};
  auto fetch = [&](uint32_t a) {
    Insn ins;
    ins.address = a;
    auto w = image.read16(a);
    ins.in_image = w.has_value();
    ins.d = decode(w.value_or(0));
    f.insns[a] = ins;
    return ins;
  };
  // A successor reached by running on or by an unconditional branch.
  auto go_to = [&](uint32_t t, bool label) {
    if ((t & kPhysMask) != (f.start & kPhysMask) && is_start(t)) {
      if (!nested.count(t & kPhysMask)) {
        f.tail_targets.insert(t);
        return;
      }
      label = true;
    }
    if (label) f.resume_points.insert(t);
    work.push_back(t);
  };
  while (!work.empty()) {
    const uint32_t a = work.back();
    work.pop_back();
    if (f.flow.count(a)) continue;
    f.flow.insert(a);
    const Insn ins = fetch(a);
    if (!ins.in_image || ins.d.op == kOpInvalid) continue;
    const DecodedInstruction& d = ins.d;
    if (has_delay_slot(d.op)) fetch(a + 2);
    switch (d.op) {
      case kOpBf:
      case kOpBt: {
        const uint32_t t = branch_target(d, a);
        f.resume_points.insert(t);
        work.push_back(t);
        f.resume_points.insert((a + 2));
        go_to(a + 2, true);
        break;
      }
      case kOpBfS:
      case kOpBtS: {
        const uint32_t t = branch_target(d, a);
        f.resume_points.insert(t);
        work.push_back(t);
        go_to(a + 4, true);
        f.resume_points.insert((a + 4));
        break;
      }
      case kOpBra: go_to(branch_target(d, a), true); break;
      case kOpBraf:
      case kOpJmp: {
        JumpTable table;
        if (recover_jump_table(f, a, table)) {
          for (uint32_t& t : table.targets) {
            // Absolute tables may name another mirror; the function keeps its own.
            t = (t & kPhysMask) | (f.start & ~kPhysMask);
            f.resume_points.insert(t);
            work.push_back(t);
          }
          f.jump_tables.push_back(table);
        } else if (auto k = constant_before(f, a, d.m)) {
          if (d.op == kOpJmp) {
            add_start(*k, new_starts);
          } else if (image.contains(a + 4 + *k)) {
            // A BRAF over a known distance: the runtime resumes this function there.
            f.resume_points.insert(a + 4 + *k);
            work.push_back(a + 4 + *k);
          }
        }
        break;
      }
      case kOpBsr: {
        const uint32_t t = branch_target(d, a);
        add_start(t, new_starts);
        if (is_start(t)) f.direct_calls[a] = t;
        go_to(a + 4, true);
        f.resume_points.insert((a + 4));
        break;
      }
      case kOpJsr: {
        if (auto k = constant_before(f, a, d.m)) {
          add_start(*k, new_starts);
          if (is_start(*k)) f.direct_calls[a] = *k;
        }
        go_to(a + 4, true);
        f.resume_points.insert((a + 4));
        break;
      }
      case kOpBsrf:
        if (auto k = constant_before(f, a, d.m)) add_start(a + 4 + *k, new_starts);
        go_to(a + 4, true);
        f.resume_points.insert((a + 4));
        break;
      case kOpRts: f.has_rts = true; break;
      case kOpRte: break;
      default: go_to(a + 2, false); break;
    }
  }
  f.end = f.start + 2;
  for (const auto& [a, ins] : f.insns) {
    if (a >= f.start) f.end = std::max(f.end, a + 2);
  }
  // A direct JSR needs its constant to hold on every path: no block head may
  // lie between the load and the call.
  for (auto it = f.direct_calls.begin(); it != f.direct_calls.end();) {
    const Insn& ins = f.insns[it->first];
    if (ins.d.op == kOpJsr && !constant_before(f, it->first, ins.d.m)) {
      it = f.direct_calls.erase(it);
    } else {
      ++it;
    }
  }
  // Return addresses and targets that are other functions' starts are resume
  // points only of code that stays in this function.
  for (auto it = f.resume_points.begin(); it != f.resume_points.end();) {
    it = f.flow.count(*it) ? std::next(it) : f.resume_points.erase(it);
  }
  f.resume_points.erase(f.start);
}

void Program::discover() {
  starts_.clear();
  starts29_.clear();
  std::set<uint32_t> pending;
  for (uint32_t s : seeds) add_start(s, pending);
  for (uint32_t s : seeds) {
    if (!image.contains(s)) warnings.push_back("seed " + hex(s) + " lies outside the executable");
  }
  // Exploring one function can find starts that change how another ends (a
  // branch to a new start becomes a tail transfer), so repeat until stable.
  for (unsigned round = 0; round < 64; ++round) {
    std::set<uint32_t> fresh;
    functions.clear();
    for (uint32_t s : starts_) {
      Function f;
      f.start = s;
      explore(f, fresh);
      functions[s] = std::move(f);
    }
    if (fresh.empty()) break;
  }
}

}  // namespace kavri::translate
