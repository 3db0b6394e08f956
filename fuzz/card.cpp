// A memory-card image as --memcard loads it, then the commands a title sends
// the card over the Maple bus, with payloads from the input.
#include <vector>

#include "fuzz/harness.h"
#include "media/maple/memory_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the image: a fresh card (even), or the next 131,072
  // bytes of the input (odd; zeros where it ends). Then per command its code,
  // its payload's word count and the words. The card has no file, so every
  // stored block write also reports a failed save.
  kavri::maple::MemoryCard card;
  kavri::fuzz::Input in(data, size);
  if (in.u8() & 1)
    in.take(card.image.get(), kavri::maple::kCardSize);
  else
    card.format();
  (void)card.is_formatted();
  std::vector<uint8_t> reply;
  for (int step = 0; step < 64 && in.left() > 0; ++step) {
    const uint8_t command = in.u8();
    const uint32_t count = in.u8() % 160;
    std::vector<uint32_t> payload(count);
    for (uint32_t& w : payload) w = in.u32();
    reply.clear();
    (void)card.handle_command(command, payload.data(), count, reply);
  }
  return 0;
}
