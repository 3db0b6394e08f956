// A peripheral on the Maple bus: it receives the command code and payload
// words of one frame and answers with a reply code and reply bytes. Problems
// are answered with the protocol's error codes, never thrown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavri::maple {

// Reply codes.
inline constexpr uint8_t kReplyDeviceInfo = 5;
inline constexpr uint8_t kReplyExtendedInfo = 6;
inline constexpr uint8_t kReplyAcknowledge = 7;
inline constexpr uint8_t kReplyDataTransfer = 8;
inline constexpr uint8_t kReplyFileError = 0xFB;
inline constexpr uint8_t kReplyUnknownCommand = 0xFD;
inline constexpr uint8_t kReplyFunctionUnsupported = 0xFE;

// Command codes.
inline constexpr uint8_t kCmdDeviceInfo = 1;
inline constexpr uint8_t kCmdExtendedInfo = 2;
inline constexpr uint8_t kCmdReset = 3;
inline constexpr uint8_t kCmdShutdown = 4;
inline constexpr uint8_t kCmdGetCondition = 9;
inline constexpr uint8_t kCmdGetMediaInfo = 10;
inline constexpr uint8_t kCmdBlockRead = 11;
inline constexpr uint8_t kCmdBlockWrite = 12;
inline constexpr uint8_t kCmdGetLastError = 13;
inline constexpr uint8_t kCmdSetCondition = 14;

// Function words as the guest reads them from memory.
inline constexpr uint32_t kFunctionController = 0x01000000;
inline constexpr uint32_t kFunctionStorage = 0x02000000;
inline constexpr uint32_t kFunctionScreen = 0x04000000;
inline constexpr uint32_t kFunctionVibration = 0x00010000;

// The fixed part of the device-information block and the version text.
inline constexpr uint32_t kInfoBlockSize = 112;
inline constexpr uint32_t kVersionTextSize = 80;

class Device {
 public:
  virtual ~Device() = default;
  virtual uint32_t function_code() const = 0;
  // Appends the reply data to `reply` and returns the reply code.
  virtual uint8_t handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                                 std::vector<uint8_t>& reply) = 0;
};

// Reply data is built byte by byte, multi-byte values low byte first.
inline void append_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void append_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  append_u16(out, uint16_t(v));
  append_u16(out, uint16_t(v >> 16));
}

// What a device says about itself in answer to commands 1 and 2.
struct DeviceInfo {
  uint32_t function;
  uint32_t function_data[3];
  std::string_view product_name;  // up to 30 characters
  uint16_t standby_current;
  uint16_t maximum_current;
  std::string_view version;  // 80 characters
};

// Appends the 112-byte information block, and with `extended` the version
// text (zero-padded to whole words); returns the reply code to go with it.
uint8_t append_device_info(std::vector<uint8_t>& out, const DeviceInfo& info, bool extended);

}  // namespace kavri::maple
