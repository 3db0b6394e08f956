// The run driver's sink for the sound chip's samples: a histogram of where
// the sound CPU was executing at each sample, the host audio output, and the
// samples kept for the --wav recording (at most 600 seconds; later samples
// are dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "arm7/arm_core.h"
#include "sound/audio_out.h"

namespace kavri {

// 600 seconds of 44,100 stereo frames of 16-bit samples.
inline constexpr size_t kWavSampleBytesMax = 105840000;

struct AudioSink {
  const aica::ArmCore* arm = nullptr;  // not owned
  AudioOut* out = nullptr;             // not owned; takes nothing while closed
  bool record_wav = false;             // --wav was given
  std::unordered_map<uint32_t, uint64_t> pc_histogram;  // fetch address -> samples
  std::vector<int16_t> wav_samples;                     // left, right interleaved

  // One sample of the chip.
  void sample(int16_t left, int16_t right);
};

// "ARM7 pc histogram (per sample tick):" and the 12 most frequent addresses
// (ties: the higher address first) as " %08x:%llu", then a line end.
std::string format_pc_histogram(const std::unordered_map<uint32_t, uint64_t>& histogram);

// Little-endian fields of the WAV file.
void write_u32_le(std::vector<uint8_t>& out, uint32_t value);
void write_u16_le(std::vector<uint8_t>& out, uint16_t value);

// The whole WAV file of the recording: the 44-byte header (PCM, 2 channels,
// 44,100 frames per second, 16 bits) and the samples in the order kept.
std::vector<uint8_t> wav_file_bytes(const std::vector<int16_t>& samples);

}  // namespace kavri
