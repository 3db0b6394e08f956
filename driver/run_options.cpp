/*
 * Turns the command line into a RunOptions, or into an exit status when the program should end at
 * once. Two passes read the same arguments: the first applies environment changes and the log
 * redirection, the second looks options up in a static table whose handlers store the values.
 * Checks on the final values wait until the arguments have been read. An empty optional means
 * carry on. The help text has a table of its own that the parser does not consult, so a new option
 * needs an entry in both to be accepted and described.
 */
#include "driver/run_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

namespace kavri {

// Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8 and 10 is ten. Reading stops at the
// first character that does not fit, so text without a number gives 0 and a number too large gives
// the maximum.
uint64_t parse_u64(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

uint32_t parse_u32(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// Reads ADDR:LEN, so 0x8c010000:0x100 is 256 bytes from 0x8c010000. Without a colon the one number
// serves as both address and length. Nothing is checked here; parse_options refuses a range that
// does not fit.
DumpRange parse_dump_range(const std::string& text) {
  const size_t colon = text.find(':');
  DumpRange r;
  r.address = parse_u32(text.substr(0, colon));
  r.length = parse_u32(colon == std::string::npos ? text : text.substr(colon + 1));
  return r;
}

// Text without a number gives 0, and strtod also accepts "nan" and "inf", which is why the range
// checks on the results are written so that a NaN fails them.
float parse_real(const std::string& text) {
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

namespace {

struct ButtonName {
  const char* name;
  uint16_t mask;
};

// Each button has one bit of its own. The names are matched exactly and in lower case by
// parse_presses.
constexpr ButtonName kButtons[] = {
    {"c", 0x0001},    {"b", 0x0002},    {"a", 0x0004},     {"start", 0x0008},
    {"up", 0x0010},   {"down", 0x0020}, {"left", 0x0040},  {"right", 0x0080},
    {"z", 0x0100},    {"y", 0x0200},    {"x", 0x0400},
};

// One option line of the usage text: the option column and its printed lines.
struct UsageLine {
  const char* option;
  // The first line stands beside the option and the others are indented beneath it.
  std::vector<const char*> lines;
};

struct UsageGroup {
  const char* heading;
  std::vector<UsageLine> options;
};

// Built on the first call and kept for the rest of the program, so the reference stays valid. The
// groups print in this order. usage_text compares the heading "Playing:" by its text, so renaming
// it would drop the paragraph on the window's keys.
const std::vector<UsageGroup>& usage_groups() {
  static const std::vector<UsageGroup> groups = {
      {"Required:", {{"--config FILE", {"the game's TOML (games/<id>/<id>.toml)"}}}},
      {"Disc:",
       {{"--disc FILE",
         {"mount this image (.gdi, .chd, .cdi) instead of the TOML's; the",
          "executable is read off it when the TOML's file is missing"}},
        {"--check-disc",
         {"only check that the disc is the translated version (exit 0),",
          "another version (3) or unreadable (2)"}}}},
      {"Playing:",
       {{"--window", {"open a window and play; implies sound"}},
        {"--scale N",
         {"draw at N times the guest's 640x480 (1 to 8, default 1;",
          "--render-height N draws at N lines, 2160 for 4K)"}},
        {"--aspect W:H",
         {"screen shape: 4:3 (default), 16:9, 21:9; wider shows what the",
          "title draws past the 4:3 edges"}},
        {"--fill-4x3 MODE",
         {"sides of 4:3-only screens (menus, movies) at a wider aspect:",
          "blur (default), stretch or bars"}},
        {"--fullscreen", {"borderless full screen (alt+enter toggles)"}},
        {"--frame-gen",
         {"twice the title's frame rate on screen, from interpolated",
          "frames (needs a 120 Hz or faster display with vsync)"}},
        {"--mipmaps", {"build mip chains for textures (less shimmer in the distance)"}},
        {"--anisotropy N", {"anisotropic texture filtering, 1 (off) to 16"}},
        {"--force-bilinear", {"smooth textures the title asked to point-sample"}},
        {"--fps", {"start with the on-screen frame-rate counter showing"}},
        {"--present-mode M",
         {"vsync (default), mailbox or immediate. The default paces the",
          "whole run to the panel, so --unthrottled with a window measures",
          "the refresh rate rather than the emulator."}},
        {"--bindings FILE",
         {"controller bindings; the default is one file per user, shared",
          "by every title. F1 (or a pad's select button) opens the screen",
          "that edits them, and writes them back here."}},
        {"--bios FILE",
         {"a 2 MB boot ROM image. Titles draw system text with its font;",
          "without it that text is blank. The BIOS calls stay native"}},
        {"--memcard FILE",
         {"a 128 KB memory-card image; writes are saved back to it.",
          "Created, blank and formatted, if the path does not exist. A file",
          "that is not a card is refused, never overwritten."}},
        {"--msaa N", {"multisampled anti-aliasing: 2, 4 or 8 samples"}},
        {"--language L", {"console language: ja en de fr es it (default en)"}},
        {"--flash FILE", {"a 128 KB console flash image; without it one is synthesised"}},
        {"--no-create-memcard", {"fail instead of creating a missing card"}},
        {"--unthrottled", {"run as fast as the host can rather than at the guest's clock"}},
        {"--no-audio / --audio", {"force sound off, or on for a headless run"}}}},
      {"How long to run:",
       {{"--max-frames N",
         {"stop after N guest frames. Without it, and without",
          "--max-seconds or --stop-on-ta, the run continues until you quit",
          "or it faults."}},
        {"--max-seconds S", {"stop after S seconds of guest time"}},
        {"--stop-on-ta", {"stop at the first display-list write"}}}},
      {"Reproducing a run:",
       {{"--rtc-seed N", {"fix the console clock so two runs do the same thing"}},
        {"--press B@F[,B@F...]",
         {"hold a button for 8 frames from frame F (a b c x y z start",
          "up down left right), to get past screens that wait for input"}},
        {"--record-input FILE", {"write the controller state of every frame where it changes"}},
        {"--replay-input FILE",
         {"play a recording back instead of reading the controls. With the",
          "same --rtc-seed, boot ROM and memory-card image the run repeats"}}}},
      {"Reporting what happened:",
       {{"--report FILE", {"write the end-of-run report to a file as well as stdout"}},
        {"--suggest-config FILE",
         {"write the TOML this run earned: the call targets discovery",
          "never reached, and the regions the program copied and ran",
          "elsewhere. Paste into the game's config and rebuild."}},
        {"--dump-ta FILE",
         {"capture a render's display list; without --dump-ta-frame or",
          "--dump-ta-at-frame it writes the first 64 as FILE.000, .001, ..."}},
        {"--dump-ta-frame N", {"capture the Nth render only"}},
        {"--dump-ta-at-frame N", {"capture the first render at or after guest frame N"}},
        {"--dump-vram FILE", {"video memory and the PVR registers from the same instant"}},
        {"--dump-aram FILE", {"the 2 MB of sound RAM at the stop"}},
        {"--dump ADDR:LEN", {"a memory range at the stop"}},
        {"--screenshot-at N", {"write a screenshot at the Nth presented frame (F12 by hand)"}},
        {"--capture-at N", {"write a full frame capture at the Nth (F11 by hand)"}},
        {"--wav FILE", {"record the audio as 16-bit stereo 44.1 kHz"}},
        {"--volume PERCENT", {"output volume, 0..200 (default 100)"}},
        {"--audio-limiter", {"soften loud peaks instead of clipping them"}},
        {"--sample N", {"sample the CPU every N cycles (--sample-file FILE)"}}}},
      {"Finding where two runs diverged (docs/differential-harness.md):",
       {{"--write-hash FILE", {"a rolling hash of every guest write, one line per frame"}},
        {"--write-log FILE", {"every store in a window of the write sequence, with call sites"}},
        {"--write-log-range F:N", {"which window: N stores from the Fth"}},
        {"--mask-segment", {"ignore pointer segment bits when hashing and logging"}}}},
      {"Development build only:",
       {{"--interpret", {"run everything through the interpreter"}},
        {"--replay", {"check each translated call against the interpreter"}},
        {"--replay-self-check", {"check the replay harness against itself"}},
        {"--replay-only ADDR", {"restrict the replay check to one function"}},
        {"--validation", {"turn on Vulkan validation layers"}},
        {"--framebuffer-writeback", {"write rendered frames back into video memory"}}}},
  };
  return groups;
}

void append_option_line(std::string& out, const UsageLine& line) {
  // Two spaces of indent plus 23 make the 25 columns that continuation lines are padded by; the
  // two numbers must change together.
  constexpr size_t kColumn = 23;
  std::string option = line.option;
  out += "  ";
  out += option;
  // "--scale N" has 9 characters and gets 14 spaces. "--framebuffer-writeback" fills all 23, so it
  // takes the other branch, whose two spaces keep the description apart from it.
  if (option.size() < kColumn)
    out.append(kColumn - option.size(), ' ');
  else
    out += "  ";
  for (size_t i = 0; i < line.lines.size(); ++i) {
    if (i > 0) out.append(25, ' ');
    out += line.lines[i];
    out += '\n';
  }
}

// The options the pass knows: a switch, or one that consumes the next
// argument. A handler returning an exit status ends the program.
using Handler = std::function<std::optional<int>(RunOptions&, const std::string&)>;
// When takes_value is false the handler is still called, with an empty string.
struct OptionSpec {
  bool takes_value;
  Handler handle;
};

// Gives the lambdas below a deduced return type of std::optional<int>, which a bare std::nullopt
// would not.
std::optional<int> none() { return std::nullopt; }

// Builds a handler that assigns to the given member, so an option given twice keeps its last
// value. The member pointer is captured by value, since the handler outlives this call.
Handler set_text(std::string RunOptions::*field) {
  return [field](RunOptions& o, const std::string& v) {
    o.*field = v;
    return none();
  };
}
Handler set_u64(uint64_t RunOptions::*field) {
  return [field](RunOptions& o, const std::string& v) {
    o.*field = parse_u64(v);
    return none();
  };
}
// A switch can only turn its field on; repeating it changes nothing.
Handler set_flag(bool RunOptions::*field) {
  return [field](RunOptions& o, const std::string&) {
    o.*field = true;
    return none();
  };
}

// Holds the option names with their handlers, which run in command-line order. The vector is not
// changed once built, so find_option can hand out pointers into it.
const std::vector<std::pair<std::string, OptionSpec>>& option_specs() {
  static const std::vector<std::pair<std::string, OptionSpec>> specs = {
      {"--config", {true, set_text(&RunOptions::config)}},
      {"--disc", {true, set_text(&RunOptions::disc)}},
      {"--check-disc", {false, set_flag(&RunOptions::check_disc)}},
      {"--window", {false, set_flag(&RunOptions::window)}},
      {"--scale", {true, [](RunOptions& o, const std::string& v) {
                     // Stored unchecked: parse_options tests the range at the end, so only the
                     // last value given has to be valid.
                     o.scale = parse_real(v);
                     return none();
                   }}},
      {"--render-height", {true, [](RunOptions& o, const std::string& v) {
                             // Shares the field with --scale, so the later of the two wins. 2160
                             // lines become 4.5 times the guest's 480.
                             o.scale = parse_real(v) / 480.0f;
                             return none();
                           }}},
      {"--aspect", {true, [](RunOptions& o, const std::string& v) {
                      // The current value goes in as the fallback, so an unusable shape leaves the
                      // setting as it was.
                      o.aspect = parse_aspect(v, o.aspect);
                      return none();
                    }}},
      {"--fill-4x3", {true, set_text(&RunOptions::fill_4x3)}},
      {"--fullscreen", {false, set_flag(&RunOptions::fullscreen)}},
      {"--frame-gen", {false, set_flag(&RunOptions::frame_gen)}},
      {"--mipmaps", {false, set_flag(&RunOptions::mipmaps)}},
      {"--anisotropy", {true, [](RunOptions& o, const std::string& v) {
                          o.anisotropy = parse_real(v);
                          return none();
                        }}},
      {"--force-bilinear", {false, set_flag(&RunOptions::force_bilinear)}},
      {"--fps", {false, set_flag(&RunOptions::fps)}},
      {"--present-mode", {true, [](RunOptions& o, const std::string& v) -> std::optional<int> {
                            // "fifo" is accepted as a second name for vsync, though the error text
                            // does not list it.
                            if (v == "vsync" || v == "fifo") {
                              o.present_mode = 0;
                            } else if (v == "mailbox") {
                              o.present_mode = 1;
                            } else if (v == "immediate") {
                              o.present_mode = 2;
                            } else {
                              std::fprintf(stderr,
                                           "unknown present mode %s: vsync, mailbox or immediate\n",
                                           v.c_str());
                              // The one handler in the table that ends the program. It returns
                              // both a number and none(), hence the lambda's explicit return type.
                              return 2;
                            }
                            return none();
                          }}},
      {"--bindings", {true, [](RunOptions& o, const std::string& v) {
                        o.bindings = v;
                        // Records that the path came from the command line, which the path alone
                        // cannot show.
                        o.bindings_chosen = true;
                        return none();
                      }}},
      {"--bios", {true, set_text(&RunOptions::bios)}},
      {"--memcard", {true, set_text(&RunOptions::memcard)}},
      {"--msaa", {true, [](RunOptions& o, const std::string& v) {
                    // Text without a number reads as 0 and becomes 1. Only the ends are limited,
                    // so a value such as 3 is stored as it is.
                    o.msaa = std::clamp(std::atoi(v.c_str()), 1, 16);
                    return none();
                  }}},
      {"--language", {true, [](RunOptions& o, const std::string& v) {
                        static const char* const kCodes[] = {"ja", "en", "de", "fr", "es", "it"};
                        // The position in kCodes is the stored number, so "en" is 1 and the order
                        // of the list matters. An unknown code leaves the language as it was.
                        for (uint32_t i = 0; i < 6; ++i)
                          if (v == kCodes[i]) o.language = i;
                        return none();
                      }}},
      {"--flash", {true, set_text(&RunOptions::flash)}},
      {"--no-create-memcard", {false, set_flag(&RunOptions::no_create_memcard)}},
      {"--unthrottled", {false, set_flag(&RunOptions::unthrottled)}},
      {"--no-audio", {false, set_flag(&RunOptions::no_audio)}},
      {"--audio", {false, set_flag(&RunOptions::audio)}},
      {"--max-frames", {true, set_u64(&RunOptions::max_frames)}},
      {"--max-seconds", {true, set_u64(&RunOptions::max_seconds)}},
      {"--stop-on-ta", {false, set_flag(&RunOptions::stop_on_ta)}},
      {"--rtc-seed", {true, set_u64(&RunOptions::rtc_seed)}},
      {"--press", {true, [](RunOptions& o, const std::string& v) {
                     o.presses = parse_presses(v);
                     return none();
                   }}},
      {"--record-input", {true, set_text(&RunOptions::record_input)}},
      {"--replay-input", {true, set_text(&RunOptions::replay_input)}},
      {"--report", {true, set_text(&RunOptions::report)}},
      {"--suggest-config", {true, set_text(&RunOptions::suggest_config)}},
      {"--dump-ta", {true, set_text(&RunOptions::dump_ta)}},
      {"--dump-ta-frame", {true, set_u64(&RunOptions::dump_ta_frame)}},
      {"--dump-ta-at-frame", {true, set_u64(&RunOptions::dump_ta_at_frame)}},
      {"--dump-vram", {true, set_text(&RunOptions::dump_vram)}},
      {"--dump-aram", {true, set_text(&RunOptions::dump_aram)}},
      {"--dump", {true, set_text(&RunOptions::dump)}},
      {"--screenshot-at", {true, set_u64(&RunOptions::screenshot_at)}},
      {"--capture-at", {true, set_u64(&RunOptions::capture_at)}},
      {"--wav", {true, set_text(&RunOptions::wav)}},
      {"--volume", {true, [](RunOptions& o, const std::string& v) {
                      // 250 becomes 200, and a negative number becomes 0.
                      o.volume = std::clamp(std::atoi(v.c_str()), 0, 200);
                      return none();
                    }}},
      {"--audio-limiter", {false, set_flag(&RunOptions::audio_limiter)}},
      {"--sample", {true, set_u64(&RunOptions::sample)}},
      {"--sample-file", {true, set_text(&RunOptions::sample_file)}},
      {"--write-hash", {true, set_text(&RunOptions::write_hash)}},
      {"--write-log", {true, set_text(&RunOptions::write_log)}},
      {"--write-log-range", {true, [](RunOptions& o, const std::string& v) {
                               // parse_u64 stops at the colon, so the whole text can go in:
                               // 1000:50 gives first 1000 and count 50. Without a colon the count
                               // keeps its earlier value.
                               o.write_log_first = parse_u64(v);
                               size_t colon = v.find(':');
                               if (colon != std::string::npos)
                                 o.write_log_count = parse_u64(v.substr(colon + 1));
                               return none();
                             }}},
      {"--mask-segment", {false, set_flag(&RunOptions::mask_segment)}},
      {"--interpret", {false, set_flag(&RunOptions::interpret)}},
      {"--replay", {false, set_flag(&RunOptions::replay)}},
      {"--replay-self-check", {false, set_flag(&RunOptions::replay_self_check)}},
      {"--replay-only", {true, set_text(&RunOptions::replay_only)}},
      {"--validation", {false, set_flag(&RunOptions::validation)}},
      {"--framebuffer-writeback", {false, set_flag(&RunOptions::framebuffer_writeback)}},
      {"--touch", {true, [](RunOptions& o, const std::string& v) {
                     // Words other than "always" and "auto" give 0.
                     o.touch = v == "always" ? 2 : v == "auto" ? 1 : 0;
                     return none();
                   }}},
      {"--screenshot-presented", {false, set_flag(&RunOptions::screenshot_presented)}},
      {"--window-size", {true, [](RunOptions& o, const std::string& v) {
                           // 1280x720 gives 1280 and 720, as strtol stops at the x. Base 10
                           // matters here, since base 0 would take a leading 0x for a hexadecimal
                           // prefix. Without an x the height is 0.
                           o.window_width = static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
                           size_t x = v.find('x');
                           o.window_height =
                               x == std::string::npos
                                   ? 0
                                   : static_cast<int32_t>(std::strtol(v.c_str() + x + 1, nullptr, 10));
                           return none();
                         }}},
      {"--hud-edges", {false, set_flag(&RunOptions::hud_edges)}},
      {"--xbox-buttons", {false, set_flag(&RunOptions::xbox_buttons)}},
      {"--dump-flash", {true, set_text(&RunOptions::dump_flash)}},
      // Accepted with its value and ignored.
      {"--sample-profile", {true, [](RunOptions&, const std::string&) { return none(); }}},
      // Applied by the pre-pass.
      {"--log", {true, [](RunOptions&, const std::string&) { return none(); }}},
      {"--env", {true, [](RunOptions&, const std::string&) { return none(); }}},
  };
  return specs;
}

// Names must match in full: there are no abbreviations and no --name=value form. Returns null for
// an unknown name.
const OptionSpec* find_option(std::string_view name) {
  for (const auto& [option, spec] : option_specs())
    if (option == name) return &spec;
  return nullptr;
}

// Points standard output and standard error at one open file description
// opened for appending, so neither overwrites what the other wrote.
bool redirect_streams(const char* path) {
  // Text still buffered belongs to the old destination; unflushed, it would end up in the log
  // after the switch.
  std::fflush(stdout);
  std::fflush(stderr);
  // O_TRUNC starts the log empty, and O_APPEND puts each write at the current end of the file.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
  // Nothing has been redirected yet, so the caller's error message still reaches the previous
  // standard error.
  if (fd < 0) return false;
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  // If one of the standard streams was closed, open may return its number; closing that would
  // close the stream just set up.
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) ::close(fd);
  // Standard output to a file would normally be fully buffered. By line here, and unbuffered for
  // standard error, the two streams land in the log close to the order in which they were written.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

}  // namespace

// Reads a list such as a@100,start@0x80 into frame 100 with mask 0x0004 and frame 128 with mask
// 0x0008. Entries stay in the order given, duplicates included. An item without an @ or with an
// unknown button is left out without a message.
std::vector<ButtonPress> parse_presses(const std::string& text) {
  std::vector<ButtonPress> presses;
  size_t start = 0;
  // Equality is allowed because a trailing comma leaves start at the end of the text, where substr
  // still gives an empty item. Empty text likewise makes one pass and yields no presses.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t at = item.find('@');
    if (at != std::string::npos) {
      std::string name = item.substr(0, at);
      for (const ButtonName& b : kButtons) {
        if (name == b.name) {
          presses.push_back({parse_u64(item.substr(at + 1)), b.mask});
          break;
        }
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return presses;
}

// Returns width over height: 16:9 gives about 1.78, and a lone number such as 2.35 is taken as a
// ratio to 1. The word "auto" gives 0, which stands apart from the positive shapes.
float parse_aspect(const std::string& text, float previous) {
  if (text == "auto") return 0.0f;
  size_t colon = text.find(':');
  float w = parse_real(text.substr(0, colon));
  float h = colon == std::string::npos ? 1.0f : parse_real(text.substr(colon + 1));
  // The negated tests also catch NaN, which a plain w <= 0 would let through. Text without a
  // number reads as 0 and ends here too, as does a height of 0.
  if (!(w > 0.0f) || !(h > 0.0f)) return previous;
  float shape = w / h;
  // A shape of 1000:1 (or an infinite one) would make the window's frame
  // geometry degenerate; keep it to what a screen can be.
  if (!(shape >= kMinAspect)) return kMinAspect;
  // An infinite width ends here. Infinity over infinity is NaN, which has already failed the test
  // above and become kMinAspect.
  if (!(shape <= kMaxAspect)) return kMaxAspect;
  return shape;
}

std::string usage_text(const std::string& program) {
  std::string out = "usage: " + program + " --config GAME.toml [options]\n\n";
  out += "Runs a recompiled title. Without --window it runs headless and prints a report, which is\n";
  out += "usually the faster way to find out what happened.\n\n";
  const auto& groups = usage_groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    out += groups[g].heading;
    out += '\n';
    for (const UsageLine& line : groups[g].options) append_option_line(out, line);
    // Blank lines go between groups only, so the text does not end in one.
    if (g + 1 < groups.size()) out += '\n';
    // The blank line just added separates this paragraph from the options, and it brings its own
    // blank line for the next group.
    if (std::strcmp(groups[g].heading, "Playing:") == 0) {
      out += "In the window: arrow keys are the d-pad, Z X A S are A B X Y, return is start, Q and W\n";
      out += "are the triggers, F10 toggles the frame-rate counter, F11 captures the frame, F12 writes\n";
      out += "a screenshot, escape quits.\n\n";
    }
  }
  return out;
}

// Runs before the ordinary parsing and needs at least one option with a value, hence the three
// arguments. Both loops end at argc - 2 so that argv[i + 1] is a real argument.
std::optional<int> apply_prepass(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  for (int i = 1; i <= argc - 2; ++i) {
    if (std::strcmp(argv[i], "--env") != 0) continue;
    std::string pair = argv[i + 1];
    // Splits at the first equals sign, so A=b=c sets A to "b=c". An argument without one is passed
    // over.
    size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string name = pair.substr(0, eq);
    std::string value = pair.substr(eq + 1);
    // NAME= removes the variable rather than setting it to empty text.
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  // A separate loop, so the environment changes are in place before the first log is opened,
  // wherever they stand on the command line. With several --log options each file is opened in
  // turn and the last receives the output.
  for (int i = 1; i <= argc - 2; ++i) {
    if (std::strcmp(argv[i], "--log") != 0) continue;
    if (!redirect_streams(argv[i + 1])) {
      std::fprintf(stderr, "--log %s: cannot write it\n", argv[i + 1]);
      return 2;
    }
  }
  return std::nullopt;
}

// Fills options from left to right and stops at the first problem, so fields set before an error
// keep their new values.
std::optional<int> parse_options(int argc, char** argv, RunOptions& options) {
  // argv[0] may be absent or null, and building a std::string from null is undefined.
  const char* program = argc > 0 && argv[0] ? argv[0] : "kavri-recomp";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const OptionSpec* spec = find_option(arg);
    // An option whose value is missing at the end of the line is handled as unknown, which also
    // keeps argv[++i] inside the array.
    if (spec && spec->takes_value && i + 1 >= argc) spec = nullptr;
    if (!spec) {
      // Tested only after the table lookup fails. Since arguments are handled in order, an unknown
      // option before --help ends with status 2, and a --help standing where a value is expected
      // is taken as that value.
      if (arg == "--help" || arg == "-h") {
        std::fputs(usage_text(program).c_str(), stdout);
        std::fflush(stdout);
        return 0;
      }
      std::fprintf(stderr, "unknown option: %s\n\n", arg.c_str());
      std::fputs(usage_text(program).c_str(), stderr);
      return 2;
    }
    std::string value;
    // Takes the next argument whatever it looks like, even one that begins with dashes, and moves
    // i past it.
    if (spec->takes_value) value = argv[++i];
    if (auto status = spec->handle(options, value)) return status;
  }
  if (options.config.empty()) {
    std::fputs("--config is required\n", stderr);
    return 2;
  }
  // Written as a negated range so that NaN is refused too. It covers both options: 480 lines are
  // scale 1 and 3840 are scale 8, while text without a number is 0 and fails.
  if (!(options.scale >= 1.0f && options.scale <= 8.0f)) {
    std::fputs("--scale must be 1 to 8 (--render-height 480 to 3840)\n", stderr);
    return 2;
  }
  // A range that wraps round to address 0 would be read on and on through
  // every mirror of memory; it is refused before the run rather than after.
  if (!options.dump.empty() && !parse_dump_range(options.dump).fits()) {
    // Parsed again to show the numbers as they were understood, which helps when the prefix chose
    // another base than the user meant.
    const DumpRange r = parse_dump_range(options.dump);
    std::fprintf(stderr, "--dump %s: 0x%08x plus 0x%x bytes runs past the top of the address space (0xffffffff)\n",
                 options.dump.c_str(), r.address, r.length);
    return 2;
  }
  // Screenshots and captures come from the window's presents; a headless run
  // has none, so it says that the file asked for will not come.
  if (!options.window) {
    // Zero counts as not asked for. These are notices only, and the run goes on.
    if (options.screenshot_at)
      std::fputs("--screenshot-at: screenshots are taken in a window only (--window): none is written\n", stderr);
    if (options.capture_at)
      std::fputs("--capture-at: captures are taken in a window only (--window): none is written\n", stderr);
  }
  return std::nullopt;
}

std::optional<int> read_command_line(int argc, char** argv, RunOptions& options) {
  // Must come first: with --log in effect, the usage text and the errors from parse_options go to
  // the log as well. The second pass meets --env and --log again, and their empty handlers there
  // only consume the values.
  if (auto status = apply_prepass(argc, argv)) return status;
  return parse_options(argc, argv, options);
}

}  // namespace kavri
