/*
 * Turns guest accesses into register updates, captured parameter units, YUV input and texture
 * writes. Both store paths into the polygon window meet in take_unit, which feeds the capture; the
 * capture calls back through list_end to raise the interrupt of a finished list. Starting a render
 * passes the captured words on at once and schedules end_render for later. The words outlive the
 * render: they are dropped by a soft reset with bit 0 set, a list init with bit 31 set, or a list
 * continuation.
 */
#include "graphics/devices/pvr_core.h"

#include <cstdio>
#include <cstdlib>

namespace kavri::pvr {

namespace {

inline bool is_spg_address(uint32_t address) {
  return (address >= kSpgHblankInt && address < kSpgWidth + 4) ||
         (address >= kSpgStatus && address < kSpgStatus + 4);
}

}  // namespace

Core::Core(sched::Scheduler& s, holly::Intc& i, Spg& g, mem::LvMemory& m)
    : scheduler(s), intc(i), spg(g), memory(m) {
  word(kRegId) = 0x17FD11DBu;
  word(kRegRevision) = 0x11u;
  word(kRegSoftReset) = 7u;
  // Both callbacks hold `this`, so the core must stay at one address for as long as they can be
  // called.
  render_event = scheduler.add("pvr-render", [this](uint64_t, uint64_t) { end_render(); });
  capture.on_list_end = [this](uint32_t list) { list_end(list); };
  capture.reset();
}

uint32_t Core::read(uint32_t address, uint32_t) {
  if (address < kRegisterBase || address >= kRegisterEnd) return 0;
  if (is_spg_address(address)) return spg.read(address, 4);
  return registers[(address - kRegisterBase) >> 2];
}

void Core::write(uint32_t address, uint32_t value, uint32_t) {
  if (address >= kRegisterBase && address < kRegisterEnd) {
    write_register(address, value);
    return;
  }
  if (address < kTaPolygonBase || address >= kTaEnd) return;
  if (address < kTaYuvBase) {
    assembly[(address >> 2) & 7u] = value;
    // Only a store to slot 7 completes a unit. The slots are not cleared afterwards, so one that
    // is not written again carries its word into the next unit.
    if ((address & 0x1Cu) == 0x1Cu) take_unit(assembly);
  } else if (address < kTaTextureBase) {
    yuv_write(value);
  } else {
    ++texture_words;
    // The low 24 bits carry over into the 0x04000000 window: a store to 0x11800004 lands at
    // 0x04800004.
    write32_fast(memory, (address & 0x00FFFFFCu) | 0x04000000u, value);
  }
}

void Core::write_burst(uint32_t address, const uint32_t* words) {
  // A burst skips the assembly slots, so a unit half built by single stores is left as it was.
  if (address >= kTaPolygonBase && address < kTaYuvBase) {
    take_unit(words);
    return;
  }
  for (uint32_t k = 0; k < 8; ++k) write(address + 4 * k, words[k], 4);
}

void Core::take_unit(const uint32_t* words) {
  // The flag is set even when no callback is attached, so one attached after the first unit is not
  // called.
  if (!ta_data_seen) {
    ta_data_seen = true;
    if (on_ta_data) on_ta_data();
  }
  capture.push(words);
  word(kRegTaItpCurrent) += 32;
}

void Core::write_register(uint32_t address, uint32_t value) {
  if (is_spg_address(address)) {
    spg.write(address, value, 4);
    return;
  }
  // word() drops the low two address bits: a write to 0x005F8015 changes the stored STARTRENDER
  // word but starts no render.
  if (address & 3u) {  // only the exact word address has a side effect
    word(address) = value;
    return;
  }
  switch (address) {
    case kRegId:
    case kRegRevision:
    case kRegTaYuvTexCnt:
      return;
    case kRegSoftReset:
      word(address) = value;
      if (value & 1u) capture.reset();
      return;
    case kRegStartRender:
      start_render();
      return;
    case kRegFbRCtrl: {
      const uint32_t old = word(address);
      word(address) = value;
      // The XOR leaves bit 23 set only when it changed, so the pixel clock is not set again by
      // writes to the other fields.
      if ((old ^ value) & (1u << 23)) spg.set_pixel_clock((value >> 23) & 1u);
      return;
    }
    case kRegFbRSof1:
      word(address) = value & 0x00FFFFFCu;
      ++frame_swaps;
      return;
    case kRegFbRSof2:
      word(address) = value & 0x00FFFFFCu;
      return;
    case kRegFbWSof1:
    case kRegFbWSof2:
      word(address) = value & 0x01FFFFFCu;
      return;
    case kRegTaListInit:
      // Without bit 31 the write has no effect, and the value is not stored in either case.
      if (value & 0x80000000u) {
        ++list_inits;
        capture.reset();
        word(kRegTaNextOpb) = word(kRegTaNextOpbInit);
        word(kRegTaItpCurrent) = word(kRegTaIspBase);
      }
      return;
    case kRegTaYuvTexBase:
    case kRegTaYuvTexCtrl:
      word(address) = value;
      trace_yuv(address == kRegTaYuvTexBase ? "TA_YUV_TEX_BASE" : "TA_YUV_TEX_CTRL", value);
      yuv.restart();
      word(kRegTaYuvTexCnt) = 0;
      return;
    // Unlike a list init, this leaves TA_NEXT_OPB and TA_ITP_CURRENT where they stand.
    case kRegTaListCont:
      capture.reset();
      return;
    default:
      word(address) = value;
      return;
  }
}

void Core::trace_yuv(const char* name, uint32_t value) const {
  if (!std::getenv("KAVRI_TRACE_YUV")) return;
  std::fprintf(stderr, "yuv: %s = %08x (after %llu words)\n", name, value, (unsigned long long)yuv_words);
}

void Core::start_render() {
  ++renders_started;
  // The span views the capture's own storage; a receiver that needs the words after the next push
  // or reset must copy them.
  if (on_render) on_render(std::span<const uint32_t>(capture.words.data(), capture.words.size()));
  // With the default costs, 100 units are 800 words and end after 200000 + 4 * 800 = 203200
  // cycles.
  scheduler.schedule(render_event, render_base_cycles + render_cycles_per_word * capture.words.size());
}

void Core::end_render() {
  ++renders_done;
  intc.raise(kIrqRenderDoneIsp);
  intc.raise(kIrqRenderDoneTsp);
  intc.raise(kIrqRenderDoneVideo);
}

void Core::list_end(uint32_t list) {
  // The check keeps list types 5-7, which have no interrupt, from indexing past the table.
  if (list < kListCount) intc.raise(kIrqListEnd[list]);
}

void Core::yuv_write(uint32_t value) {
  ++yuv_words;
  texture_words += yuv.write(value, word(kRegTaYuvTexCtrl), word(kRegTaYuvTexBase), memory);
  // The guest reads the converter's progress from this register, so it is refreshed after every
  // word.
  word(kRegTaYuvTexCnt) = yuv.macroblock;
}

}  // namespace kavri::pvr
