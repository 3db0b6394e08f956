#include "driver/audio_sink.h"

#include <algorithm>

#include "driver/text.h"

namespace kavri {

void AudioSink::sample(int16_t left, int16_t right) {
  ++pc_histogram[arm->fetch_pc];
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

}  // namespace kavri
