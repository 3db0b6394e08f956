// The command line of kavri-recomp: the pre-pass for --env and --log, the
// option pass that fills RunOptions, the checks after it, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavri {

// One scripted button press: held from `frame` for kPressFrames frames.
struct ButtonPress {
  uint64_t frame = 0;
  uint16_t mask = 0;
};
inline constexpr uint64_t kPressFrames = 8;

struct RunOptions {
  // Required
  std::string config;
  // Disc
  std::string disc;
  bool check_disc = false;
  // Playing
  bool window = false;
  float scale = 1.0f;
  float aspect = 4.0f / 3.0f;  // 0 = take the shape from the window
  std::string fill_4x3 = "blur";
  bool fullscreen = false;
  bool frame_gen = false;
  bool mipmaps = false;
  float anisotropy = 1.0f;
  bool force_bilinear = false;
  bool fps = false;
  int present_mode = 0;  // 0 vsync (fifo), 1 mailbox, 2 immediate
  std::string bindings;
  bool bindings_chosen = false;
  std::string bios;
  std::string memcard;
  int msaa = 1;
  uint32_t language = 1;  // ja en de fr es it
  std::string flash;
  bool no_create_memcard = false;
  bool unthrottled = false;
  bool no_audio = false;
  bool audio = false;
  // How long to run
  uint64_t max_frames = 0;
  uint64_t max_seconds = 0;
  bool stop_on_ta = false;
  // Reproducing a run
  uint64_t rtc_seed = 0;
  std::vector<ButtonPress> presses;
  std::string record_input;
  std::string replay_input;
  // Reporting what happened
  std::string report;
  std::string suggest_config;
  std::string dump_ta;
  uint64_t dump_ta_frame = 0;
  uint64_t dump_ta_at_frame = 0;
  std::string dump_vram;
  std::string dump_aram;
  std::string dump;  // ADDR:LEN
  uint64_t screenshot_at = 0;
  uint64_t capture_at = 0;
  std::string wav;
  int volume = 100;
  bool audio_limiter = false;
  uint64_t sample = 0;
  std::string sample_file;
  // Finding where two runs diverged
  std::string write_hash;
  std::string write_log;
  uint64_t write_log_first = 0;
  uint64_t write_log_count = 0;  // 0 = 1,000,000 stores
  bool mask_segment = false;
  // Development build only
  bool interpret = false;
  bool replay = false;
  bool replay_self_check = false;
  std::string replay_only;
  bool validation = false;
  bool framebuffer_writeback = false;
  // Not listed in the usage text
  int touch = 0;  // 0 off, 1 auto, 2 always
  bool screenshot_presented = false;
  int32_t window_width = 0;
  int32_t window_height = 0;
  bool hud_edges = false;
  bool xbox_buttons = false;
  std::string dump_flash;
};

// Number forms of option values and environment variables. A text that is not
// a number reads as 0.
uint64_t parse_u64(const std::string& text);  // strtoull, base 0
uint32_t parse_u32(const std::string& text);  // strtoul, base 0, kept to 32 bits
float parse_real(const std::string& text);    // strtod, as a 32-bit float

// The --dump range: the address before the first colon and the length after
// it (the whole text for both without a colon), each read as parse_u32 does.
struct DumpRange {
  uint32_t address = 0;
  uint32_t length = 0;
  // Whether the range ends at or below the top of the 32-bit address space.
  bool fits() const { return uint64_t(address) + length <= 0x100000000ull; }
};
DumpRange parse_dump_range(const std::string& text);

// The --press list: "name@frame" items separated by commas; unknown names and
// items without "@" are skipped.
std::vector<ButtonPress> parse_presses(const std::string& text);

// The screen shape of --aspect applied to the previous value.
float parse_aspect(const std::string& text, float previous);
// Bounds a shape given as W:H is kept within (the auto value 0 is separate).
inline constexpr float kMinAspect = 0.25f;
inline constexpr float kMaxAspect = 4.0f;

// The usage text with `program` in place of the program name.
std::string usage_text(const std::string& program);

// Applies every "--env NAME=VALUE" and "--log FILE" (in that order of passes).
// Returns an exit status when a --log file cannot be opened (the message goes
// to the standard error the program started with).
std::optional<int> apply_prepass(int argc, char** argv);

// The option pass and the checks after it (among them a --dump range that
// would run past the top of the address space). Returns the exit status to
// end with (0 after --help, 2 after a usage error), or nothing to go on.
std::optional<int> parse_options(int argc, char** argv, RunOptions& options);

// Both of the above, in order.
std::optional<int> read_command_line(int argc, char** argv, RunOptions& options);

}  // namespace kavri
