// The real-time clock's registers: the write enable, the two halves and the
// order in which the guest must write them, and the console's epoch.

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "sound/rtc.h"

namespace {

using kavri::aica::Rtc;

constexpr uint32_t kBase = 0x00710000;

struct Op {
  bool write;
  uint32_t offset;
  uint32_t value;  // written, or expected from the read
  uint32_t size = 4;
};

TEST(Rtc, Sequences) {
  struct Case {
    const char* what;
    uint32_t start;
    std::vector<Op> ops;
    uint32_t seconds;  // at the end
  } cases[] = {
      {"reads give the two halves", 0x12345678, {{false, 0x00, 0x1234}, {false, 0x04, 0x5678}, {false, 0x08, 0}}, 0x12345678},
      {"without the enable both halves ignore writes", 0x12345678, {{true, 0x00, 0xAAAA}, {true, 0x04, 0xBBBB}}, 0x12345678},
      {"enable, low half, high half", 0x12345678,
       {{true, 0x08, 1}, {true, 0x04, 0xBBBB}, {false, 0x08, 1}, {true, 0x00, 0xAAAA}, {false, 0x08, 0}},
       0xAAAABBBB},
      {"the high half ends the enable", 0,
       {{true, 0x08, 1}, {true, 0x00, 0x1111}, {true, 0x04, 0x2222}, {true, 0x00, 0x3333}}, 0x11110000},
      {"the enable again allows another pair", 0,
       {{true, 0x08, 1}, {true, 0x00, 0x1111}, {true, 0x08, 1}, {true, 0x04, 0x2222}, {true, 0x00, 0x3333}},
       0x33332222},
      {"3 enables (bit 0) and reads back 1", 0, {{true, 0x08, 3}, {false, 0x08, 1}, {true, 0x04, 7}}, 7},
      {"2 does not enable", 0, {{true, 0x08, 2}, {false, 0x08, 0}, {true, 0x04, 7}}, 0},
      {"writing 0 to the enable disables", 0, {{true, 0x08, 1}, {true, 0x08, 0}, {true, 0x04, 7}}, 0},
      {"only the low 16 bits of a half are taken", 0, {{true, 0x08, 1}, {true, 0x04, 0x12345}}, 0x2345},
      {"the size is not looked at", 0x00010002,
       {{true, 0x08, 1, 1}, {true, 0x04, 0xFFFF, 2}, {false, 0x00, 1, 1}, {false, 0x04, 0xFFFF, 2}}, 0x0001FFFF},
      {"other offsets read 0 and ignore writes", 0xFFFFFFFF,
       {{true, 0x08, 1}, {true, 0x0C, 5}, {false, 0x0C, 0}, {false, 0x01, 0}, {false, 0x02, 0}, {false, 0xFC, 0}, {false, 0x04, 0xFFFF}},
       0xFFFFFFFF},
      {"only the low byte of the address selects", 0x00050006, {{false, 0x100 + 0x04, 6}, {false, 0xFF00, 5}}, 0x00050006},
  };
  for (const Case& c : cases) {
    Rtc rtc;
    rtc.seconds = c.start;
    for (const Op& op : c.ops) {
      if (op.write) rtc.write(kBase + op.offset, op.value, op.size);
      else EXPECT_EQ(rtc.read(kBase + op.offset, op.size), op.value) << c.what << ": read 0x" << std::hex << op.offset;
    }
    EXPECT_EQ(rtc.seconds, c.seconds) << c.what;
  }
}

// The console counts from 1950-01-01 00:00 UTC; the run driver adds this
// to the host's seconds since 1970 (`date -u -d 1950-01-01 +%s` prints
// -631152000).
TEST(Rtc, EpochIs1950) {
  std::tm day{};
  day.tm_year = 50;
  day.tm_mon = 0;
  day.tm_mday = 1;
  EXPECT_EQ(int64_t(timegm(&day)), -int64_t(Rtc::kEpochOffset));
}

}  // namespace
