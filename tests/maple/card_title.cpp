// kavri-recomp with a small hand-written title in place of a translated one,
// for the tests of the Maple devices through the whole program. Like a real
// title it polls port A's controller by Maple DMA at every vertical blank and
// reports button changes on the serial port; when A is pressed it writes a
// save to the memory card (formatting a blank card first), reads it back and
// sends a vibration command. At start it reports a save already on the card.
// Its code behaves the way translated code does at its budget tests.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/memory.h"
#include "core/runtime.h"
#include "driver/run.h"

namespace {

using kavri::Memory;
using kavri::sh4::Context;

constexpr uint32_t kIstnrm = 0x005F6900;
constexpr uint32_t kMdstar = 0x005F6C04;
constexpr uint32_t kMdtsel = 0x005F6C10;
constexpr uint32_t kMden = 0x005F6C14;
constexpr uint32_t kMdst = 0x005F6C18;
constexpr uint32_t kMapleEnd = 1u << 12;
constexpr uint32_t kSerialData = 0xFFE8000C;

constexpr uint32_t kPollList = 0x0C200000;
constexpr uint32_t kPollReply = 0x0C200100;
constexpr uint32_t kCardList = 0x0C210000;
constexpr uint32_t kCardReply = 0x0C211000;

constexpr uint32_t kStorage = 0x02000000;
constexpr uint16_t kButtonA = 0x0004;

class Title {
 public:
  Title(Context& ctx, Memory& mem) : ctx_(ctx), mem_(mem) {}

  [[noreturn]] void run() {
    write_list(kPollList, kPollReply, 0x20, 9, {0x01000000});
    reg(kMdstar, kPollList);
    reg(kMdtsel, 1);
    reg(kMden, 1);
    report_existing_save();
    uint16_t last = 0xFFFF;
    uint32_t polls = 0;
    for (;;) {
      tick();
      if (!(reg(kIstnrm) & kMapleEnd)) continue;
      reg(kIstnrm, kMapleEnd);
      ++polls;
      const uint16_t buttons = uint16_t(ram(kPollReply + 8));
      if (buttons == last) continue;
      print("poll %u: buttons %04x\n", polls, buttons);
      if ((last & kButtonA) && !(buttons & kButtonA)) save();
      last = buttons;
    }
  }

 private:
  void tick() {
    ctx_.cycles += 64;
    if (ctx_.cycles >= ctx_.cycle_limit) kavri::sh4::cycle_budget_exhausted(ctx_, mem_);
  }

  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (const char* c = text; *c; ++c) mem_.write8(kSerialData, uint8_t(*c));
  }

  uint32_t reg(uint32_t address) { return mem_.read32(0xA0000000u | address); }
  void reg(uint32_t address, uint32_t value) { mem_.write32(0xA0000000u | address, value); }
  uint32_t ram(uint32_t address) { return mem_.read32(0xA0000000u | address); }
  void ram(uint32_t address, uint32_t value) { mem_.write32(0xA0000000u | address, value); }

  void write_list(uint32_t list, uint32_t reply, uint32_t recipient, uint32_t command,
                  const std::vector<uint32_t>& payload) {
    const uint32_t n = uint32_t(payload.size());
    ram(list, 0x80000000u | n);
    ram(list + 4, reply);
    ram(list + 8, command | recipient << 8 | n << 24);
    for (uint32_t i = 0; i < n; ++i) ram(list + 12 + 4 * i, payload[i]);
  }

  // One frame to port A outside the vertical-blank polling; returns the
  // reply code and leaves the reply at kCardReply.
  uint32_t transfer(uint32_t recipient, uint32_t command, const std::vector<uint32_t>& payload) {
    reg(kMdtsel, 0);
    while (reg(kMdst)) tick();
    write_list(kCardList, kCardReply, recipient, command, payload);
    reg(kMdstar, kCardList);
    reg(kMdst, 1);
    while (reg(kMdst)) tick();
    reg(kIstnrm, kMapleEnd);
    reg(kMdstar, kPollList);
    reg(kMdtsel, 1);
    return ram(kCardReply) & 0xFF;
  }

  static uint32_t location(uint32_t block, uint32_t phase) {
    return (block >> 8 & 0xFF) << 16 | (block & 0xFF) << 24 | phase << 8;
  }

  bool read_block(uint32_t block, uint8_t* out) {
    if (transfer(0x01, 11, {kStorage, location(block, 0)}) != 8) return false;
    for (uint32_t i = 0; i < 128; ++i) {
      const uint32_t w = ram(kCardReply + 12 + 4 * i);
      std::memcpy(out + 4 * i, &w, 4);
    }
    return true;
  }

  uint32_t write_block(uint32_t block, const uint8_t* data) {
    for (uint32_t phase = 0; phase < 4; ++phase) {
      std::vector<uint32_t> payload = {kStorage, location(block, phase)};
      for (uint32_t i = 0; i < 32; ++i) {
        uint32_t w;
        std::memcpy(&w, data + phase * 128 + 4 * i, 4);
        payload.push_back(w);
      }
      const uint32_t code = transfer(0x01, 12, payload);
      if (code != 7) return code;
    }
    return 7;
  }

  static void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }

  // The card's own layout: the root block and the file table of an empty card.
  uint32_t format_card() {
    uint8_t root[512] = {};
    std::memset(root, 0x55, 16);
    const uint8_t colour[] = {1, 0xFF, 0xFF, 0xFF, 0x64};
    std::memcpy(root + 0x10, colour, 5);
    const uint8_t date[] = {0x19, 0x98, 0x11, 0x27, 0, 0, 0x59, 4};
    std::memcpy(root + 0x30, date, 8);
    const uint16_t fields[] = {255, 0, 255, 254, 1, 253, 13};
    for (int i = 0; i < 7; ++i) put16(root + 0x40 + 2 * i, fields[i]);
    root[0x4E] = 5;
    put16(root + 0x50, 200);
    put16(root + 0x52, 31);
    root[0x56] = 0x80;
    uint8_t fat[512];
    for (uint32_t k = 0; k < 256; ++k)
      put16(fat + 2 * k, k <= 240 ? 0xFFFC : (k == 241 || k >= 254) ? 0xFFFA : uint16_t(k - 1));
    uint8_t empty[512] = {};
    for (uint32_t block = 253; block >= 241; --block)
      if (uint32_t code = write_block(block, empty); code != 7) return code;
    if (uint32_t code = write_block(254, fat); code != 7) return code;
    return write_block(255, root);
  }

  void report_existing_save() {
    uint8_t block[512];
    if (!read_block(254, block)) {
      print("no memory card\n");
      return;
    }
    if ((block[0] | block[1] << 8) != 0xFFFA) return;
    read_block(0, block);
    block[63] = 0;
    print("save found: %s\n", reinterpret_cast<char*>(block));
  }

  void save() {
    ++saves_;
    uint8_t block[512];
    if (!read_block(255, block)) {
      print("no memory card to save to\n");
      return;
    }
    bool formatted = true;
    for (int i = 0; i < 16; ++i) formatted &= block[i] == 0x55;
    if (!formatted) {
      if (uint32_t code = format_card(); code != 7) {
        print("formatting failed: reply 0x%02x\n", code);
        return;
      }
      print("card formatted\n");
    }
    uint8_t data[512] = {};
    std::snprintf(reinterpret_cast<char*>(data), 64, "KAVRI TESTBED SAVE #%u", saves_);
    uint8_t fat[512];
    uint32_t code = write_block(0, data);
    if (code == 7) code = read_block(254, fat) ? 7 : 0xFB;
    if (code == 7) {
      put16(fat, 0xFFFA);
      code = write_block(254, fat);
    }
    if (code != 7) {
      print("save failed: reply 0x%02x\n", code);
      return;
    }
    uint8_t back[512];
    const bool same = read_block(0, back) && std::memcmp(back, data, 512) == 0;
    print(same ? "save written and read back\n" : "save read back wrong\n");
    // Full power in both directions, 10 Hz, one-shot.
    print("vibration: reply 0x%02x\n", transfer(0x02, 14, {0x00010000, 0x000A7700}));
  }

  Context& ctx_;
  Memory& mem_;
  uint32_t saves_ = 0;
};

void title_entry(Context& ctx, Memory& mem) {
  ctx.pc = 0x8C010000;
  Title(ctx, mem).run();
}

const kavri::sh4::TranslatedFunction kFunctions[] = {
    {0x0C010000, title_entry, nullptr, 0, 0, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  kavri::sh4::register_translated_functions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
  return kavri::run_program(argc, argv);
}
