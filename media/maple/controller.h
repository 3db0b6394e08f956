// The standard controller and the vibration pack.
#pragma once

#include <cstdint>
#include <functional>

#include "media/maple/device.h"

namespace kavri::maple {

// A standard controller's condition, written from outside once per guest
// frame. Buttons are active low (0 held, 1 released); the sticks rest at 0x80.
struct ControllerState {
  uint16_t buttons = 0xFFFF;
  uint8_t rtrigger = 0;
  uint8_t ltrigger = 0;
  uint8_t joy_x = 0x80;
  uint8_t joy_y = 0x80;
  uint8_t joy2_x = 0x80;
  uint8_t joy2_y = 0x80;
  bool operator==(const ControllerState&) const = default;
};

// Button bits of ControllerState::buttons.
inline constexpr uint16_t kButtonC = 0x0001;
inline constexpr uint16_t kButtonB = 0x0002;
inline constexpr uint16_t kButtonA = 0x0004;
inline constexpr uint16_t kButtonStart = 0x0008;
inline constexpr uint16_t kButtonUp = 0x0010;
inline constexpr uint16_t kButtonDown = 0x0020;
inline constexpr uint16_t kButtonLeft = 0x0040;
inline constexpr uint16_t kButtonRight = 0x0080;
inline constexpr uint16_t kButtonZ = 0x0100;
inline constexpr uint16_t kButtonY = 0x0200;
inline constexpr uint16_t kButtonX = 0x0400;
// Buttons this controller does not have: its condition reply always shows
// them released (C, Z and the five unnamed bits).
inline constexpr uint16_t kButtonsAbsent = 0xF901;

class Controller : public Device {
 public:
  uint32_t function_code() const override { return kFunctionController; }
  uint8_t handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                         std::vector<uint8_t>& reply) override;

  ControllerState state;
  uint64_t polls = 0;  // condition requests answered
};

class VibrationPack : public Device {
 public:
  static constexpr uint16_t kDefaultAutoStop = 19;  // five seconds

  uint32_t function_code() const override { return kFunctionVibration; }
  uint8_t handle_command(uint8_t command, const uint32_t* payload, uint32_t count,
                         std::vector<uint8_t>& reply) override;

  // Turns a vibration word into a strength (0 to 1) and a duration in
  // milliseconds and passes them on; a strength of 0 stops the motor.
  void vibrate(uint32_t word);

  std::function<void(float strength, uint32_t duration_ms)> on_vibrate;  // may be empty
  uint32_t last_condition = 0;
  uint16_t auto_stop = kDefaultAutoStop;  // quarter seconds, minus one
};

}  // namespace kavri::maple
