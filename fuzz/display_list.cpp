// A render's display-list words as the PowerVR core captures them, decoded
// into a frame, with the background plane and the fog registers read from
// registers and video memory the input gives.
#include <vector>

#include "fuzz/harness.h"
#include "graphics/decode/ta_decoder.h"

using namespace kavri::pvr;

namespace {

constexpr uint32_t reg(uint32_t address) { return (address - 0x005F8000u) / 4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Eight control words: where the words are split into two feeds, then the
  // registers the background and the fog read. Then the parameter words,
  // which also serve as the video memory.
  kavri::fuzz::Input in(data, size);
  const uint32_t split = in.u32();
  std::vector<uint32_t> registers(2048);
  for (uint32_t address : {0x005F8020u, 0x005F808Cu, 0x005F8088u, 0x005F8098u, 0x005F80B8u, 0x005F80BCu, 0x005F80C0u})
    registers[reg(address)] = in.u32();
  std::vector<uint32_t> words(in.left() / 4);
  in.take(words.data(), words.size() * 4);

  TaDecoder decoder;
  const size_t first = words.empty() ? 0 : split % (words.size() + 1);
  decoder.feed(words.data(), first);
  decoder.feed(words.data() + first, words.size() - first);
  (void)decode_background(decoder, registers.data(), reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
  FogState fog;
  read_fog_state(registers.data(), fog);
  for (const auto& list : decoder.lists)
    for (const TaStrip& strip : list) (void)uv_out_of_range(decoder, strip);
  return 0;
}
