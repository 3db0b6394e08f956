// The controller and vibration pack answering commands directly.
#include <gtest/gtest.h>

#include <string>

#include "media/maple/controller.h"
#include "media/maple/memory_card.h"

namespace kavri::maple {
namespace {

// Sends commands straight to a device's handle_command, with no bus or DMA between, and compares
// the reply code and words with fixed values. ask makes one request and regroups the reply bytes
// into words, and text_of picks character fields back out of those words. Device state carries
// over between requests on the same object, so the order of calls matters in the tests that look
// at poll counts, the auto-stop setting or the last condition.
struct Answer {
  uint8_t code;
  std::vector<uint32_t> words;  // the reply bytes as the bus groups them
};

Answer ask(Device& d, uint8_t command, std::vector<uint32_t> payload = {}) {
  std::vector<uint8_t> bytes;
  Answer a;
  a.code = d.handle_command(command, payload.data(), uint32_t(payload.size()), bytes);
  EXPECT_EQ(bytes.size() % 4, 0u);
  // The first byte of a group becomes the low byte of the word. The bound i + 3 also drops an
  // incomplete last group, because the size check above does not stop the test.
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    a.words.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                      uint32_t(bytes[i + 3]) << 24);
  return a;
}

// Byte i sits in word i / 4 at bit 8 * (i % 4). Byte 18, where the product name starts, is
// therefore bits 16-23 of word 4.
std::string text_of(const std::vector<uint32_t>& words, size_t byte_offset, size_t n) {
  std::string s;
  for (size_t i = byte_offset; i < byte_offset + n; ++i) s += char(words[i / 4] >> (8 * (i % 4)));
  return s;
}

TEST(MapleDevices, InformationBlocks) {
  struct Case {
    const char* name;
    std::unique_ptr<Device> device;
    std::vector<uint32_t> head;  // function word and function data
    std::string product;
    uint32_t currents;  // standby | maximum << 16
    std::string version;
  };
  Case cases[] = {
      {"controller", std::make_unique<Controller>(), {0x01000000, 0xFE060F00, 0, 0},
       "Lumenvale Controller          ", 430u | 500u << 16,
       "Version 1.010,1998/09/28,315-6211-AB   ,Analog Module : The 4th Edition.5/8  +DF"},
      {"vibration pack", std::make_unique<VibrationPack>(), {0x00010000, 0x00000101, 0, 0},
       "Vibration Pack                ", 200u | 1600u << 16,
       "Version 1.000,1998/11/10,315-6211-AH   ,Vibration Motor:1 , Fm:4 - 30Hz ,Pow:7  "},
      {"memory card", std::make_unique<MemoryCard>(), {0x0E000000, 0x403F7E7E, 0x00100500, 0x00410F00},
       "Memory Card                   ", 124u | 130u << 16,
       "Version 1.005,1999/04/15,315-6208-03,Lumenvale Mem Card System BIOS Produced by "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer info = ask(*c.device, 1);
    EXPECT_EQ(info.code, 5);
    // Stops the test on a wrong length, since the checks below index up to word 27.
    ASSERT_EQ(info.words.size(), 28u);
    EXPECT_EQ(std::vector<uint32_t>(info.words.begin(), info.words.begin() + 4), c.head);
    EXPECT_EQ(info.words[4] & 0xFFFFu, 0x00FFu) << "area code, then connector direction";
    // The byte fields join up: the product name fills 18-47, the notice and its blanks 48-107, and
    // the currents start at 108, which is word 27.
    EXPECT_EQ(text_of(info.words, 18, 30), c.product);
    EXPECT_EQ(text_of(info.words, 103, 5), "     ") << "the notice is 55 characters and five blanks";
    EXPECT_NE(text_of(info.words, 48, 55).find(' '), std::string::npos);
    EXPECT_EQ(info.words[27], c.currents);
    Answer ext = ask(*c.device, 2);
    EXPECT_EQ(ext.code, 6);
    ASSERT_EQ(ext.words.size(), 48u);
    EXPECT_EQ(std::vector<uint32_t>(ext.words.begin(), ext.words.begin() + 28), info.words);
    // The extended reply is the plain one plus 80 characters from byte 112, so it ends at byte
    // 192, or 48 words.
    EXPECT_EQ(text_of(ext.words, 112, 80), c.version);
  }
}

TEST(MapleDevices, ControllerCondition) {
  Controller pad;
  // A cleared button bit means pressed. In the reply the buttons take the low half of the second
  // word, and 0xAA and 0xBB follow in its upper bytes.
  pad.state = {0x0000, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04};
  Answer a = ask(pad, 9, {0x01000000});
  EXPECT_EQ(a.code, 8);
  // Every button pressed still shows the absent ones released.
  EXPECT_EQ(a.words, (std::vector<uint32_t>{0x01000000, 0xBBAAF901, 0x04030201}));
  EXPECT_EQ(pad.polls, 1u);
  // A request for another function and one with no function word get the same refusal.
  EXPECT_EQ(ask(pad, 9, {0x02000000}).code, 0xFE);
  EXPECT_EQ(ask(pad, 9).code, 0xFE);
  EXPECT_EQ(pad.polls, 1u) << "refused requests are not polls";
  EXPECT_EQ(ask(pad, 3).code, 7);
  EXPECT_EQ(ask(pad, 4).code, 7);
  for (uint8_t cmd : {10, 11, 12, 13, 14, 0, 0xFF}) EXPECT_EQ(ask(pad, cmd).code, 0xFD) << int(cmd);
}

TEST(MapleDevices, VibrationStrengthAndDuration) {
  struct Case {
    const char* what;
    uint32_t word;
    float strength;
    uint32_t duration;
  };
  // Packs the fields into one word. For example w(3, 4, 10, 0, false, false) gives 0x000A4300.
  auto w = [](uint32_t c, uint32_t d, uint32_t f, uint32_t b, bool negative, bool continuous) {
    return c << 8 | d << 12 | f << 16 | b << 24 | (negative ? 0x8000u : 0) | (continuous ? 1u : 0);
  };
  // The expected strengths are the two power fields added and divided by 7, with a ceiling of 1: 2
  // and 1 give 3/7, while 7 and 7 give 1.
  const Case cases[] = {
      {"full power, no frequency", w(7, 0, 0, 0, false, false), 1.0f, 5000},
      {"capped at one period", w(3, 4, 10, 0, false, false), 1.0f, 100},
      {"cycles cap, sign ignored", w(2, 1, 4, 5, true, false), 3.0f / 7.0f, 2500},
      {"continuous, no cap", w(1, 0, 10, 0, false, true), 1.0f / 7.0f, 5000},
      {"both powers saturate", w(7, 7, 0, 0, false, false), 1.0f, 5000},
      {"stop", w(0, 0, 10, 3, false, false), 0.0f, 0},
  };
  for (const Case& c : cases) {
    VibrationPack pack;
    // No case expects -1 or 1, so a callback that did not run shows up, even in the stop case,
    // whose expected values are zero.
    float strength = -1;
    uint32_t duration = 1;
    pack.on_vibrate = [&](float s, uint32_t d) { strength = s, duration = d; };
    EXPECT_EQ(ask(pack, 14, {0x00010000, c.word}).code, 7);
    EXPECT_FLOAT_EQ(strength, c.strength) << c.what;
    EXPECT_EQ(duration, c.duration) << c.what;
    EXPECT_EQ(pack.last_condition, c.word);
  }
}

TEST(MapleDevices, VibrationSettingsAndShortPayloads) {
  VibrationPack pack;
  int calls = 0;
  uint32_t duration = 0;
  pack.on_vibrate = [&](float, uint32_t d) { ++calls, duration = d; };
  EXPECT_EQ(ask(pack, 11).words, (std::vector<uint32_t>{0x00010000, 0, 0x00130002}));
  EXPECT_EQ(ask(pack, 12, {0x00010000, 0}).code, 7);
  EXPECT_EQ(pack.auto_stop, 19) << "too short to carry the setting";
  // The setting arrives in the top byte, 0x27 or 39, but is read back in bits 16-23.
  EXPECT_EQ(ask(pack, 12, {0x00010000, 0, 0x27000000}).code, 7);
  EXPECT_EQ(pack.auto_stop, 39);
  EXPECT_EQ(ask(pack, 11).words[2], 0x00270002u);
  EXPECT_EQ(ask(pack, 14, {0x00010000}).code, 7);
  EXPECT_EQ(calls, 0);
  ask(pack, 14, {0x00010000, 0x00000700});
  // The setting changes the length of a full-power run: 19 gave 5000 in the test above and 39
  // gives 10000, which is 250 for each step of the setting plus one.
  EXPECT_EQ(duration, 10000u);
  // Unlike the controller, the pack answers whatever function word it is sent, and replies with
  // its own.
  Answer cond = ask(pack, 9, {0x12345678});
  EXPECT_EQ(cond.code, 8);
  EXPECT_EQ(cond.words, (std::vector<uint32_t>{0x00010000, 0x00000700}));
  EXPECT_EQ(ask(pack, 10).words, cond.words);
  EXPECT_EQ(ask(pack, 13).code, 7);
  EXPECT_EQ(ask(pack, 15).code, 0xFD);
  // Without a callback a vibration is only remembered.
  VibrationPack quiet;
  EXPECT_EQ(ask(quiet, 14, {0x00010000, 0x00000700}).code, 7);
  EXPECT_EQ(quiet.last_condition, 0x700u);
}

}  // namespace
}  // namespace kavri::maple
