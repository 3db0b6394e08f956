// The end-of-run report: why the run stopped, guest and host time, the
// counters of the CPU side, the BIOS, the graphics core, the peripherals, the
// DMA engines and the sound chip, then where the translated code fell short:
// the executable's bytes that changed in RAM, the untranslated call targets
// with hints, and the unmapped accesses.
//
// build_report only reads. It never advances the machine: no scheduler
// catch-up, no guest hook, no register-window access through guest memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavri {

class System;
namespace hle {
class Bios;
}
namespace sh4 {
class Dmac;
}

// The figures the report prints of devices outside the machine core. The run
// driver copies them from its devices; a device that is not there leaves its
// figures at these defaults.
struct ReportDevices {
  // PowerVR core
  struct List {
    uint32_t params = 0;  // tested, not printed
    uint32_t polygons = 0;
    uint32_t sprites = 0;
    uint32_t modvols = 0;
    uint32_t vertices = 0;
    uint32_t ends = 0;
  };
  uint64_t ta_chunks = 0;
  uint64_t list_inits = 0;
  uint64_t renders = 0;
  uint64_t renders_done = 0;
  uint64_t frame_swaps = 0;
  uint64_t texture_words = 0;
  uint64_t yuv_words = 0;
  // opaque, opaque modifier volume, translucent, translucent modifier volume,
  // punch-through
  std::array<List, 5> lists{};

  // Memory card, only when one is attached
  bool memory_card = false;
  uint64_t card_block_reads = 0;
  uint64_t card_block_writes = 0;
  uint64_t card_media_info_reads = 0;
  uint64_t card_screen_writes = 0;
  uint64_t card_failed_saves = 0;  // named in the line only when not 0

  // Maple bus and the port-A controller
  std::array<uint64_t, 256> maple_frames_by_recipient{};
  std::array<uint64_t, 256> maple_frames_by_command{};
  uint64_t maple_transfers = 0;
  uint64_t maple_frames = 0;
  uint64_t maple_empty_frames = 0;
  uint64_t pad_polls = 0;

  // System block: channel-2 DMA
  struct Refusal {
    uint32_t dmaor = 0;
    uint32_t sar2 = 0;
    uint32_t c2dstat = 0;
    uint32_t c2dlen = 0;
  };
  uint64_t ch2_transfers = 0;
  uint64_t ch2_ta_bytes = 0;
  uint64_t ch2_texture_bytes = 0;
  uint64_t ch2_refused = 0;
  uint64_t sort_dma_starts = 0;
  Refusal first_refusal;
  Refusal last_refusal;

  // G2 DMA engine
  uint64_t g2_transfers = 0;
  uint64_t g2_bytes = 0;
  uint64_t g2_bytes_to_sound_ram = 0;
  uint64_t g2_refused = 0;

  // Sound chip, its sound CPU and its mixer
  bool arm_running = false;
  uint32_t arm_pc = 0;
  uint64_t aica_samples = 0;
  uint64_t arm_instructions = 0;
  uint64_t arm_fiqs = 0;
  uint64_t arm_swis = 0;
  uint64_t arm_undefined = 0;
  uint64_t aica_timer_interrupts = 0;
  uint64_t aica_sh4_interrupt_raises = 0;
  uint64_t aica_channel_writes = 0;
  uint64_t aica_dsp_writes = 0;
  uint64_t key_ons = 0;
  uint32_t active_voices = 0;
  uint64_t nonzero_samples = 0;
  uint64_t samples_mixed = 0;
  bool dsp_idle = true;
  uint64_t scpu_sh4_to_arm = 0;
  uint64_t scpu_arm_to_sh4 = 0;
  uint64_t aica_sh4_register_writes = 0;
  uint64_t aica_arm_register_writes = 0;
  int32_t mix_peak = 0;
  uint64_t mix_samples_over = 0;
};

struct ReportInputs {
  const System* machine = nullptr;     // required
  const hle::Bios* bios = nullptr;     // none: an empty syscall list and 0 sectors
  const sh4::Dmac* dmac = nullptr;     // none: 0 manual DMAC transfers
  const char* stop_reason = "";
  double host_seconds = 0.0;
  const std::vector<uint8_t>* executable = nullptr;  // none: no bytes
  uint32_t link_address = 0;
  ReportDevices devices;
};

// The report text. Its figures are formatted in the host's default
// floating-point mode, whatever mode the guest left in force.
std::string build_report(const ReportInputs& inputs);

// Offsets of the executable whose byte differs from main RAM at the link
// address, as {first, last} ranges (inclusive); a differing offset at most 8
// past the current range's last one extends it.
std::vector<std::pair<uint32_t, uint32_t>> image_change_ranges(const std::vector<uint8_t>& executable,
                                                               const uint8_t* ram,
                                                               uint32_t link_address);

// The longest run of bytes equal between RAM from `ram_offset` and the
// executable from an even offset l (l + 32 <= its length) whose first 32
// bytes match; the lowest l wins ties. Runs stop at the end of the executable
// and at the end of the 16 MB of RAM. The work stays linear in the sizes
// however repetitive the bytes are.
struct ImageMatch {
  bool found = false;
  uint32_t offset = 0;  // l
  size_t length = 0;
};

class ImageMatcher {
 public:
  ImageMatcher(const uint8_t* ram, const std::vector<uint8_t>& executable);
  ImageMatch longest_match(uint32_t ram_offset);
  // The same answer by one linear pass, which longest_match switches to when
  // comparing candidate by candidate grows costly.
  ImageMatch longest_match_linear(uint32_t ram_offset);

 private:
  void build_index();
  ImageMatch linear_match(uint32_t ram_offset, size_t pattern_length);

  const uint8_t* ram_;
  const std::vector<uint8_t>& exe_;
  bool indexed_ = false;
  std::vector<std::pair<uint64_t, uint32_t>> index_;  // (window hash, even offset), sorted
};

}  // namespace kavri
