// Controller input of a run: port A's devices on the Maple bus, scripted
// button presses, recordings of the controller state and their replay, and
// the per-frame input hook that applies them and starts the bus's
// vertical-blank transfer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/host_file.h"
#include "driver/run_options.h"
#include "media/maple/bus.h"
#include "media/maple/controller.h"
#include "media/maple/memory_card.h"

namespace kavri {

using maple::ControllerState;

// One entry of a controller recording: from `frame` on, the controller holds
// `state`.
struct ControllerChange {
  uint64_t frame = 0;
  ControllerState state;
};

// The first line of every recording.
inline constexpr char kRecordingHeader[] = "# frame buttons rtrigger ltrigger joy_x joy_y joy2_x joy2_y\n";

// "frame buttons rtrigger ltrigger joy_x joy_y joy2_x joy2_y\n", the buttons
// as four hexadecimal digits.
std::string format_recording_line(uint64_t frame, const ControllerState& state);
// One line of a recording, or nothing for a comment, an empty line or a line
// whose eight fields do not all convert.
std::optional<ControllerChange> parse_recording_line(const std::string& line);

// A recording's entries in file order. Every line is written whole with its
// newline, so a last line without one was cut short (the run that wrote it
// was killed, or its disk filled): it is never taken as data, and cut_line
// gives its number (from 1; 0 when the file ends with a newline).
struct Recording {
  std::vector<ControllerChange> changes;
  size_t cut_line = 0;
};
Recording parse_recording(std::string_view text);

// The largest recording that is replayed: over seven hours of a change in
// every frame.
inline constexpr uint64_t kRecordingFileLimit = 64u << 20;

std::unique_ptr<maple::Controller> make_controller();
std::unique_ptr<maple::MemoryCard> make_memory_card();

// Where the vibration packs' commands go: per port, the pack in sub-unit 1,
// and the host's rumble (empty in a headless run).
struct VibrationRouting {
  std::array<maple::VibrationPack*, maple::kPorts> packs{};
  std::function<void(uint32_t port, float strength, uint32_t duration_ms)> rumble;
};

// Puts a vibration pack into sub-unit 1 of `port`, its commands going to
// forward_vibration for that port. `routing` must outlive the bus.
maple::VibrationPack* attach_vibration_pack(maple::Bus& bus, VibrationRouting& routing, uint32_t port);
void forward_vibration(const VibrationRouting& routing, uint32_t port, float strength, uint32_t duration_ms);

// The memory card of --memcard: loads the image at `path`, or creates a
// fresh card there when nothing is at the path (unless `no_create`), and
// prints the outcome ("memory card ...") on `out`, or the reason on `err`.
// Returns the exit status when the run must not start; otherwise `card`
// holds the card to attach.
std::optional<int> open_memory_card(const std::string& path, bool no_create,
                                    std::unique_ptr<maple::MemoryCard>& card, std::FILE* out,
                                    std::FILE* err);

struct PortA {
  maple::Controller* controller = nullptr;
  maple::MemoryCard* card = nullptr;  // none without --memcard
};

// Port A as every run has it: the card (when given) in sub-unit 0, a
// controller at rest in the main unit, a vibration pack in sub-unit 1.
PortA attach_port_a(maple::Bus& bus, std::unique_ptr<maple::MemoryCard> card, VibrationRouting& routing);

// What the per-frame input hook works with; the run driver owns it for the
// whole run.
struct InputHook {
  std::function<uint64_t()> frame;  // the guest frame number
  std::vector<ControllerChange> replay;
  size_t replay_position = 0;
  maple::Controller* port_a = nullptr;
  std::vector<ButtonPress> presses;
  files::StreamFile recording;  // open while recording
  uint64_t recorded_lines = 0;
  ControllerState last_recorded;
  bool recording_failed = false;  // a line could not be written
  maple::Bus* bus = nullptr;
};

// --replay-input: reads the recording into hook.replay and prints
// "input: replaying ..." on `out`. Returns exit status 2, after its message
// on `err`, when the file cannot be read, is not a regular file, is larger
// than kRecordingFileLimit, or ends in a line cut short.
std::optional<int> read_replay_file(const std::string& path, InputHook& hook, std::FILE* out, std::FILE* err);
// --record-input: replaces the file with one holding its first line (see
// files::StreamFile). Each line after it is handed to the system as it is
// written, so a killed run loses at most the line being written. Returns exit
// status 2, after its message on `err`, when it cannot be written.
std::optional<int> open_recording(const std::string& path, InputHook& hook, std::FILE* err);
// At the end of the run: closes the recording and prints "input: recorded
// ..." on `out`; a recording that could not be written completely is
// reported on `err` as well. Returns false in that case.
bool close_recording(InputHook& hook, const std::string& path, uint64_t frame, std::FILE* out,
                     std::FILE* err);

// The per-frame hook (the sync pulse generator's on_frame): replayed
// changes that are due, then the scripted presses held in this frame, then
// the recording line when port A's state changed, then the bus's
// vertical-blank start.
void apply_frame_input(InputHook& hook);

}  // namespace kavri
