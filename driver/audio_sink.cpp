#include "driver/audio_sink.h"

#include <algorithm>
#include <cstring>

#include "core/fp_guard.h"
#include "driver/text.h"

namespace kavri {

void AudioSink::sample(int16_t left, int16_t right) {
  // Called for every sample in the guest's floating-point mode. A new
  // address may grow the histogram, whose growth computes in floating point:
  // that runs in the host's mode.
  auto entry = pc_histogram.find(arm->fetch_pc);
  if (entry != pc_histogram.end()) {
    ++entry->second;
  } else {
    HostFpGuard host_mode;
    pc_histogram.emplace(arm->fetch_pc, 1);
  }
  if (out) out->push(left, right);
  if (record_wav && wav_samples.size() * sizeof(int16_t) < kWavSampleBytesMax) {
    wav_samples.push_back(left);
    wav_samples.push_back(right);
  }
}

std::string format_pc_histogram(const std::unordered_map<uint32_t, uint64_t>& histogram) {
  std::vector<std::pair<uint64_t, uint32_t>> pairs;
  pairs.reserve(histogram.size());
  for (const auto& [address, count] : histogram) pairs.emplace_back(count, address);
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a > b; });
  std::string text = "ARM7 pc histogram (per sample tick):";
  for (size_t i = 0; i < pairs.size() && i < 12; ++i)
    text += strprintf(" %08x:%llu", pairs[i].second, (unsigned long long)pairs[i].first);
  text += '\n';
  return text;
}

void write_u32_le(std::vector<uint8_t>& out, uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(value >> (8 * b)));
}

void write_u16_le(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

std::vector<uint8_t> wav_file_bytes(const std::vector<int16_t>& samples) {
  uint32_t data_size = uint32_t(samples.size() / 2 * 4);
  std::vector<uint8_t> out;
  out.reserve(44 + data_size);
  auto tag = [&out](const char* t) { out.insert(out.end(), t, t + std::strlen(t)); };
  tag("RIFF");
  write_u32_le(out, 36 + data_size);
  tag("WAVEfmt ");
  write_u32_le(out, 16);      // format block size
  write_u16_le(out, 1);       // PCM
  write_u16_le(out, 2);       // channels
  write_u32_le(out, 44100);   // frames per second
  write_u32_le(out, 176400);  // bytes per second
  write_u16_le(out, 4);       // bytes per frame
  write_u16_le(out, 16);      // bits per sample
  tag("data");
  write_u32_le(out, data_size);
  for (size_t i = 0; i < data_size / 2; ++i) write_u16_le(out, uint16_t(samples[i]));
  return out;
}

}  // namespace kavri
