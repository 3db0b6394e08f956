/*
 * Answers the commands that Bus::run_dma passes to a controller or a vibration pack:
 * handle_command appends data bytes to `reply` and returns the reply code, and the bus builds the
 * header from it. Both devices identify themselves through append_device_info with a constant
 * record. The controller reports its `state` as it is at that moment, while the pack keeps the
 * last vibration word and the auto-stop setting between commands.
 */
#include "media/maple/controller.h"

#include <algorithm>

namespace kavri::maple {

namespace {

// 55 characters; the information block pads it with five blanks.
constexpr std::string_view kLicenceNotice = "Produced by or under licence from Lumenvale Corporation";
static_assert(kLicenceNotice.size() == 55);

// The fixed width keeps later fields at their offsets: short text is filled with blanks, longer
// text is cut.
void append_text(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : uint8_t(' '));
}

constexpr DeviceInfo kControllerInfo{
    kFunctionController,
    {0xFE060F00u, 0, 0},
    "Lumenvale Controller",
    430,
    500,
    "Version 1.010,1998/09/28,315-6211-AB   ,Analog Module : The 4th Edition.5/8  +DF"};

constexpr DeviceInfo kVibrationInfo{
    kFunctionVibration,
    {0x00000101u, 0, 0},
    "Vibration Pack",
    200,
    1600,
    "Version 1.000,1998/11/10,315-6211-AH   ,Vibration Motor:1 , Fm:4 - 30Hz ,Pow:7  "};

// The version is copied without padding to a width, so its length must be exact.
static_assert(kControllerInfo.version.size() == kVersionTextSize);
static_assert(kVibrationInfo.version.size() == kVersionTextSize);

}  // namespace

// The plain block is 4 + 12 + 2 + 30 + 60 + 4 = 112 bytes, a multiple of 4 because the bus sends
// only whole words.
uint8_t append_device_info(std::vector<uint8_t>& out, const DeviceInfo& info, bool extended) {
  append_u32(out, info.function);
  for (uint32_t word : info.function_data) append_u32(out, word);
  append_u8(out, 0xFF);  // area code: every region
  append_u8(out, 0x00);  // connector direction
  append_text(out, info.product_name, 30);
  append_text(out, kLicenceNotice, 60);
  append_u16(out, info.standby_current);
  append_u16(out, info.maximum_current);
  if (!extended) return kReplyDeviceInfo;
  for (char c : info.version) out.push_back(uint8_t(c));
  while (out.size() % 4) out.push_back(0);
  return kReplyExtendedInfo;
}

uint8_t Controller::handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                                   std::vector<uint8_t>& reply) {
  switch (command) {
    case kCmdDeviceInfo: return append_device_info(reply, kControllerInfo, false);
    case kCmdExtendedInfo: return append_device_info(reply, kControllerInfo, true);
    case kCmdReset:
    case kCmdShutdown: return kReplyAcknowledge;
    case kCmdGetCondition: {
      // The count is tested first, since an empty payload has no word 0 to read.
      if (count < 1 || payload[0] != kFunctionController) return kReplyFunctionUnsupported;
      ++polls;
      append_u32(reply, kFunctionController);
      // Absent buttons are forced to 1: a state of 0x0000 goes out as 0xF901.
      append_u16(reply, uint16_t(state.buttons | kButtonsAbsent));
      append_u8(reply, state.rtrigger);
      append_u8(reply, state.ltrigger);
      append_u8(reply, state.joy_x);
      append_u8(reply, state.joy_y);
      append_u8(reply, state.joy2_x);
      append_u8(reply, state.joy2_y);
      return kReplyDataTransfer;
    }
    default: return kReplyUnknownCommand;
  }
}

uint8_t VibrationPack::handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                                      std::vector<uint8_t>& reply) {
  switch (command) {
    case kCmdDeviceInfo: return append_device_info(reply, kVibrationInfo, false);
    case kCmdExtendedInfo: return append_device_info(reply, kVibrationInfo, true);
    case kCmdReset:
    case kCmdShutdown: return kReplyAcknowledge;
    case kCmdGetCondition:
    case kCmdGetMediaInfo:
      append_u32(reply, kFunctionVibration);
      append_u32(reply, last_condition);
      return kReplyDataTransfer;
    case kCmdBlockRead:
      append_u32(reply, kFunctionVibration);
      append_u32(reply, 0);
      append_u32(reply, uint32_t(auto_stop) << 16 | 2u);
      return kReplyDataTransfer;
    case kCmdBlockWrite:
      // The setting arrives high byte in bits 16-23, low byte in bits 24-31.
      if (count >= 3) auto_stop = uint16_t(((payload[2] >> 16) & 0xFFu) << 8 | (payload[2] >> 24));
      return kReplyAcknowledge;
    case kCmdGetLastError: return kReplyAcknowledge;
    case kCmdSetCondition:
      // A shorter payload leaves the motor as it is but is still acknowledged.
      if (count >= 2) vibrate(payload[1]);
      return kReplyAcknowledge;
    default: return kReplyUnknownCommand;
  }
}

// For example, 0x0A147001 asks for 10 cycles at 20 Hz with power 7. The strength is 1.0 and the
// cap 10 * 7 * 1000 / 20 = 3500 ms, below the default auto-stop of 20 * 250 = 5000 ms, so 3500 is
// passed on.
void VibrationPack::vibrate(uint32_t word) {
  last_condition = word;
  const uint32_t c = (word >> 8) & 7u;   // power, one direction
  const uint32_t d = (word >> 12) & 7u;  // power, the other
  const uint32_t f = (word >> 16) & 0xFFu;  // frequency in hertz
  const uint32_t b = word >> 24;            // cycles (sign in bit 15)
  const bool continuous = word & 1u;
  float strength = float(c + d) / 7.0f;
  if (strength > 1.0f) strength = 1.0f;
  uint32_t duration = (uint32_t(auto_stop) + 1u) * 250u;
  // The test also guards the divisions below; at frequency 0 only the auto-stop limits the
  // duration.
  if (f != 0) {
    // |b| is the magnitude whatever bit 15 says about its sign.
    bool capped = true;
    // Without a cycle count, a word that is not continuous gets one period (50 ms at 20 Hz), and a
    // continuous one runs until the auto-stop.
    uint32_t cap = 0;
    if (b != 0) cap = b * std::max(c, d) * 1000u / f;
    else if (!continuous) cap = 1000u / f;
    else capped = false;
    if (capped) duration = std::min(duration, cap);
  }
  // With both powers at 0 the duration is sent as 0, whatever the limits gave.
  if (on_vibrate) on_vibrate(strength, strength > 0.0f ? duration : 0u);
}

}  // namespace kavri::maple
