// The guest-visible front of the PowerVR graphics core: its 8 KB register
// block (0x005F8000-0x005F9FFF) and the tile accelerator's window
// (0x10000000-0x11FFFFFF). The registers are kept as an array of words with
// their side effects decoded on write; the TA FIFO's parameter units are
// captured for the renderer; YUV macroblocks and direct texture writes go
// into texture memory; a write to STARTRENDER hands the captured words to
// on_render and, a fixed time later, raises the end-of-render interrupts.
// Nothing is drawn here. The sync pulse generator owns the video-timing
// registers inside the block; accesses to them that reach the core are
// forwarded to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "core/holly_intc.h"
#include "core/mem/lv_memory.h"
#include "core/mem/mmio.h"
#include "core/scheduler.h"
#include "graphics/devices/ta_capture.h"
#include "graphics/devices/yuv_converter.h"
#include "graphics/spg.h"

namespace kavri::pvr {

// Registers with a side effect (physical addresses).
inline constexpr uint32_t kRegId = 0x005F8000;
inline constexpr uint32_t kRegRevision = 0x005F8004;
inline constexpr uint32_t kRegSoftReset = 0x005F8008;
inline constexpr uint32_t kRegStartRender = 0x005F8014;
inline constexpr uint32_t kRegFbRCtrl = 0x005F8044;
inline constexpr uint32_t kRegFbRSof1 = 0x005F8050;
inline constexpr uint32_t kRegFbRSof2 = 0x005F8054;
inline constexpr uint32_t kRegFbWSof1 = 0x005F8060;
inline constexpr uint32_t kRegFbWSof2 = 0x005F8064;
inline constexpr uint32_t kRegTaIspBase = 0x005F8128;
inline constexpr uint32_t kRegTaNextOpb = 0x005F8134;
inline constexpr uint32_t kRegTaItpCurrent = 0x005F8138;
inline constexpr uint32_t kRegTaListInit = 0x005F8144;
inline constexpr uint32_t kRegTaYuvTexBase = 0x005F8148;
inline constexpr uint32_t kRegTaYuvTexCtrl = 0x005F814C;
inline constexpr uint32_t kRegTaYuvTexCnt = 0x005F8150;
inline constexpr uint32_t kRegTaListCont = 0x005F8160;
inline constexpr uint32_t kRegTaNextOpbInit = 0x005F8164;

// The TA window's three parts.
inline constexpr uint32_t kTaPolygonBase = 0x10000000;  // parameter units
inline constexpr uint32_t kTaYuvBase = 0x10800000;      // YUV converter input
inline constexpr uint32_t kTaTextureBase = 0x11000000;  // direct texture writes
inline constexpr uint32_t kTaEnd = 0x12000000;

// System-ASIC interrupts of the core.
inline constexpr uint32_t kIrqRenderDoneIsp = 2;
inline constexpr uint32_t kIrqRenderDoneTsp = 1;
inline constexpr uint32_t kIrqRenderDoneVideo = 0;
// End of list, by list type 0-4.
inline constexpr uint32_t kIrqListEnd[kListCount] = {7, 8, 9, 10, 21};

class Core : public mem::MmioHandler {
 public:
  static constexpr uint32_t kRegisterBase = 0x005F8000;
  static constexpr uint32_t kRegisterCount = 2048;
  static constexpr uint32_t kRegisterEnd = kRegisterBase + 4 * kRegisterCount;

  Core(sched::Scheduler& scheduler, holly::Intc& intc, Spg& spg, mem::LvMemory& memory);
  ~Core() override = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  uint32_t read(uint32_t address, uint32_t size) override;
  void write(uint32_t address, uint32_t value, uint32_t size) override;
  // A 32-byte store-queue burst or one burst of channel-2 DMA: into the
  // polygon path it is one whole parameter unit.
  void write_burst(uint32_t address, const uint32_t* words) override;

  // The "pvr-render" event: renders done + 1, then interrupts 2, 1 and 0.
  void end_render();
  // The end-of-list parameter of list t (0-4) was captured.
  void list_end(uint32_t list);
  // One word into the YUV converter.
  void yuv_write(uint32_t word);

  uint32_t reg(uint32_t address) const { return registers[(address - kRegisterBase) >> 2]; }

  TaCapture capture;
  // Once, at the first parameter unit of the run.
  std::function<void()> on_ta_data;
  // At every render start, with every word captured since the last capture
  // reset.
  std::function<void(std::span<const uint32_t> words)> on_render;

  uint64_t renders_started = 0;
  uint64_t renders_done = 0;
  uint64_t frame_swaps = 0;    // writes to FB_R_SOF1
  uint64_t yuv_words = 0;      // words received by the YUV converter
  uint64_t texture_words = 0;  // words stored into texture memory (direct path and YUV)
  uint64_t list_inits = 0;     // TA_LIST_INIT writes with bit 31 set

  // Guest cycles from a render start to its end: a base and a cost per
  // captured word.
  uint64_t render_base_cycles = 200000;
  uint64_t render_cycles_per_word = 4;

  YuvConverter yuv;

  sched::Scheduler& scheduler;
  holly::Intc& intc;
  Spg& spg;
  mem::LvMemory& memory;

  // The image of 0x005F8000-0x005F9FFF, word n at 0x005F8000 + 4n.
  std::array<uint32_t, kRegisterCount> registers{};
  // The 32-bit store path's unit being assembled: slot (address >> 2) & 7.
  uint32_t assembly[8] = {};
  int32_t render_event = -1;
  bool ta_data_seen = false;

 private:
  uint32_t& word(uint32_t address) { return registers[(address - kRegisterBase) >> 2]; }
  void write_register(uint32_t address, uint32_t value);
  void start_render();
  // A complete unit for the capture, from either store path.
  void take_unit(const uint32_t* words);
  void trace_yuv(const char* name, uint32_t value) const;
};

}  // namespace kavri::pvr
