/*
 * Converts controller states to and from recording text, builds the devices of port A, and feeds
 * input to the guest once per frame. Set-up calls attach_port_a and then, when asked,
 * read_replay_file and open_recording; these fill the InputHook that apply_frame_input works from.
 * That function passes changed states through format_recording_line to the open recording, and
 * close_recording gives the final verdict on the file. The bus owns the attached devices, while
 * PortA, VibrationRouting and InputHook keep plain pointers to them.
 */
#include "driver/input_script.h"

#include <cstring>

namespace kavri {

// With 16-bit buttons and byte-wide axes, the widths parse_recording_line narrows to, the longest
// line is a 20-digit frame number plus 30 characters, which fits the buffer.
std::string format_recording_line(uint64_t frame, const ControllerState& s) {
  char line[96];
  std::snprintf(line, sizeof line, "%llu %04x %u %u %u %u %u %u\n", static_cast<unsigned long long>(frame),
                unsigned(s.buttons), unsigned(s.rtrigger), unsigned(s.ltrigger), unsigned(s.joy_x),
                unsigned(s.joy_y), unsigned(s.joy2_x), unsigned(s.joy2_y));
  return line;
}

std::optional<ControllerChange> parse_recording_line(const std::string& line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  unsigned long long frame = 0;
  unsigned int v[7] = {};
  // All eight conversions must succeed. Text after the eighth field is ignored, so a carriage
  // return there does not matter. "12 fffb 0 255 128 128 128 128" gives frame 12, buttons 0xFFFB,
  // rtrigger 0 and ltrigger 255.
  if (std::sscanf(line.c_str(), "%llu %x %u %u %u %u %u %u", &frame, &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &v[6]) != 8)
    return std::nullopt;
  ControllerChange change;
  change.frame = frame;
  change.state.buttons = uint16_t(v[0]);
  change.state.rtrigger = uint8_t(v[1]);
  change.state.ltrigger = uint8_t(v[2]);
  change.state.joy_x = uint8_t(v[3]);
  change.state.joy_y = uint8_t(v[4]);
  change.state.joy2_x = uint8_t(v[5]);
  change.state.joy2_y = uint8_t(v[6]);
  return change;
}

Recording parse_recording(std::string_view text) {
  Recording r;
  size_t number = 0;
  while (!text.empty()) {
    // Comments and lines that do not parse are counted too, so cut_line is a position in the file
    // and not an index into `changes`.
    ++number;
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      r.cut_line = number;
      break;
    }
    if (auto change = parse_recording_line(std::string(text.substr(0, end)))) r.changes.push_back(*change);
    text.remove_prefix(end + 1);
  }
  return r;
}

std::unique_ptr<maple::Controller> make_controller() { return std::make_unique<maple::Controller>(); }

std::unique_ptr<maple::MemoryCard> make_memory_card() { return std::make_unique<maple::MemoryCard>(); }

maple::VibrationPack* attach_vibration_pack(maple::Bus& bus, VibrationRouting& routing, uint32_t port) {
  // Keeps the low two bits, so port 5 becomes port 1; the result indexes routing.packs.
  port &= 3u;
  auto pack = std::make_unique<maple::VibrationPack>();
  // The port is captured by value and the routing by reference, so a rumble callback installed
  // after this call is still used.
  pack->on_vibrate = [&routing, port](float strength, uint32_t duration_ms) {
    forward_vibration(routing, port, strength, duration_ms);
  };
  // Taken before the move below hands ownership to the bus.
  maple::VibrationPack* raw = pack.get();
  routing.packs[port] = raw;
  bus.attach_subunit(port, 1, std::move(pack));
  return raw;
}

void forward_vibration(const VibrationRouting& routing, uint32_t port, float strength, uint32_t duration_ms) {
  if (routing.rumble) routing.rumble(port, strength, duration_ms);
}

std::optional<int> open_memory_card(const std::string& path, bool no_create,
                                    std::unique_ptr<maple::MemoryCard>& card, std::FILE* out,
                                    std::FILE* err) {
  // The card object exists before the load is tried, since the missing-file case formats and saves
  // this same object.
  card = make_memory_card();
  switch (card->load(path)) {
    case maple::CardLoad::loaded:
      std::fprintf(out, "memory card %s: %s\n", path.c_str(),
                   card->is_formatted() ? "formatted" : "present but not formatted");
      return std::nullopt;
    case maple::CardLoad::missing:
      if (no_create) {
        std::fprintf(err, "no memory card at %s (drop --no-create-memcard to make one)\n", path.c_str());
        break;
      }
      card->format();
      if (card->save_as(path)) {
        std::fprintf(out, "memory card %s: created, formatted and empty\n", path.c_str());
        return std::nullopt;
      }
      std::fprintf(err, "cannot create a memory card at %s\n", path.c_str());
      break;
    case maple::CardLoad::wrong_size:
      std::fprintf(err,
                   "%s is not a memory card image: a card is exactly %zu bytes.\n"
                   "Refusing to touch it. Point --memcard at a card, or at a path that does not exist "
                   "yet and one will be made.\n",
                   path.c_str(), size_t(maple::kCardSize));
      break;
    case maple::CardLoad::unreadable:
      std::fprintf(err, "cannot read the memory card image %s\n", path.c_str());
      break;
  }
  // The failing cases break out of the switch to here; the caller gets an empty pointer and exit
  // status 2.
  card.reset();
  return 2;
}

PortA attach_port_a(maple::Bus& bus, std::unique_ptr<maple::MemoryCard> card, VibrationRouting& routing) {
  PortA port;
  // Read before the move; with no card it stays null and sub-unit 0 is left empty.
  port.card = card.get();
  if (card) bus.attach_subunit(0, 0, std::move(card));
  auto controller = make_controller();
  port.controller = controller.get();
  bus.attach(0, std::move(controller));
  attach_vibration_pack(bus, routing, 0);
  return port;
}

std::optional<int> read_replay_file(const std::string& path, InputHook& hook, std::FILE* out, std::FILE* err) {
  std::string text;
  const files::FileRead read = files::read_file(path, kRecordingFileLimit, text);
  if (read.status == files::ReadStatus::missing || read.status == files::ReadStatus::failed) {
    std::fprintf(err, "--replay-input %s: cannot read it\n", path.c_str());
    return 2;
  }
  // Statuses other than missing and failed get their wording from files::describe, which is given
  // the limit.
  if (!read) {
    std::fprintf(err, "--replay-input %s: %s\n", path.c_str(),
                 files::describe(read, kRecordingFileLimit, "a controller recording").c_str());
    return 2;
  }
  Recording recording = parse_recording(text);
  if (recording.cut_line) {
    std::fprintf(err,
                 "--replay-input %s: line %zu has no newline at its end, so the recording was cut short there; "
                 "remove that line to replay the rest\n",
                 path.c_str(), recording.cut_line);
    return 2;
  }
  // The hook is changed only after the checks have passed, so a refused file leaves the earlier
  // replay as it was.
  hook.replay = std::move(recording.changes);
  hook.replay_position = 0;
  std::fprintf(out, "input: replaying %zu controller changes from %s\n", hook.replay.size(), path.c_str());
  return std::nullopt;
}

std::optional<int> open_recording(const std::string& path, InputHook& hook, std::FILE* err) {
  std::string why;
  if (!hook.recording.create(path, kRecordingHeader, why)) {
    std::fprintf(err, "--record-input %s: cannot write it\n", path.c_str());
    return 2;
  }
  // A count of zero makes apply_frame_input write the first state it sees, even when it equals the
  // default one stored here.
  hook.recorded_lines = 0;
  hook.last_recorded = ControllerState{};
  hook.recording_failed = false;
  return std::nullopt;
}

bool close_recording(InputHook& hook, const std::string& path, uint64_t frame, std::FILE* out,
                     std::FILE* err) {
  if (!hook.recording.is_open()) return true;
  std::string why;
  // close comes first in the condition so that the file is closed even when an earlier line
  // failed.
  bool ok = hook.recording.close(why) && !hook.recording_failed;
  std::fprintf(out, "input: recorded %llu controller changes over %llu frames to %s\n",
               static_cast<unsigned long long>(hook.recorded_lines), static_cast<unsigned long long>(frame),
               path.c_str());
  if (!ok)
    std::fprintf(err, "--record-input %s: cannot write it (the recording is incomplete)\n", path.c_str());
  return ok;
}

void apply_frame_input(InputHook& hook) {
  const uint64_t f = hook.frame ? hook.frame() : 0;
  if (hook.port_a) {
    ControllerState& state = hook.port_a->state;
    // Changes are taken in file order. If several are due, the last one wins: entries for frames
    // 10 and 11 first seen at frame 12 leave the state of frame 11.
    while (hook.replay_position < hook.replay.size() && f >= hook.replay[hook.replay_position].frame) {
      state = hook.replay[hook.replay_position].state;
      ++hook.replay_position;
    }
    if (!hook.presses.empty()) {
      uint16_t held = 0;
      // A press covers kPressFrames frames from press.frame on. Testing press.frame <= f first
      // keeps the unsigned subtraction from wrapping.
      for (const ButtonPress& press : hook.presses)
        if (press.frame <= f && f - press.frame < kPressFrames) held |= press.mask;
      // A pressed button is a cleared bit: a held mask of 0x0004 gives 0xFFFB. With scripted
      // presses present this replaces replayed buttons in every frame, while triggers and sticks
      // keep their replayed values.
      state.buttons = uint16_t(~held);
    }
    if (hook.recording.is_open() && (hook.recorded_lines == 0 || !(state == hook.last_recorded))) {
      // Handed to the system at once: a run killed later keeps this line.
      if (!hook.recording.write(format_recording_line(f, state)) || !hook.recording.flush())
        hook.recording_failed = true;
      // Updated after a failed write as well; recording_failed remembers the loss, and the same
      // state is not tried again in the next frame.
      hook.last_recorded = state;
      ++hook.recorded_lines;
    }
  }
  if (hook.bus) hook.bus->on_vblank();
}

}  // namespace kavri
