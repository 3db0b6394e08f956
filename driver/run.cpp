/*
 * Runs one title from command line to exit status. run_program parses the options and builds a
 * Run, whose start_up assembles configuration, disc, machine, devices, input, window, sound and
 * run control in dependency order. Run::run then executes the guest until it returns, a StopRun is
 * thrown or a fault occurs, and write_outputs writes the files and reports. Start-up failures
 * travel as StartupExit, while failures of single outputs are collected in output_failed_.
 * Devices, hooks and scheduler events hold raw pointers into Run's members, so member order and
 * the call to quiesce matter.
 */
#include "driver/run.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/files/host_file.h"
#include "core/fp_guard.h"
#include "core/mem/register_blocks.h"
#include "core/runtime.h"
#include "core/sh4/dmac.h"
#include "core/sh4/interpreter.h"
#include "core/stop_run.h"
#include "core/system.h"
#include "driver/audio_sink.h"
#include "driver/display_list_dump.h"
#include "driver/environment.h"
#include "driver/input_script.h"
#include "driver/game_config.h"
#include "driver/replay_harness.h"
#include "driver/run_control.h"
#include "driver/run_options.h"
#include "driver/run_report.h"
#include "driver/suggest_config.h"
#include "driver/text.h"
#include "driver/write_log.h"
#include "graphics/devices/pvr_core.h"
#include "graphics/devices/sys_block.h"
#include "frontend/live.h"
#include "frontend/platform_sdl.h"
#include "media/boot_file.h"
#include "media/disc.h"
#include "media/hle/bios.h"
#include "media/maple/bus.h"
#include "media/maple/controller.h"
#include "media/maple/memory_card.h"
#include "sound/aica.h"
#include "sound/g2_dma.h"
#include "sound/rtc.h"
#include "sound/audio_out.h"

namespace kavri {

namespace {

constexpr uint32_t kBootRomBytes = mem::kBootRomSize;
constexpr uint32_t kFlashBytes = mem::kFlashSize;

// Start-up ends with an exit status carried by this exception; everything
// built so far is destroyed on the way out.
struct StartupExit {
  int status;
};

// The message must bring its own newline. Throwing instead of calling exit lets the destructors of
// the objects built so far run.
[[noreturn]] void fail(int status, const std::string& message) {
  std::fputs(message.c_str(), stderr);
  throw StartupExit{status};
}

// Reads a file that must be exactly `expected` bytes: only a regular file,
// its size checked before anything is read. One that cannot be read counts
// as 0 bytes.
void load_image(const char* option, const std::string& path, uint32_t expected, uint8_t* dest) {
  std::vector<uint8_t> bytes;
  const files::FileRead read = files::read_file(path, expected, bytes);
  // A file that is too large still reports its real size in the message. A short one is read and
  // then refused, so the copy below runs only with exactly `expected` bytes.
  const uint64_t size = read || read.status == files::ReadStatus::too_large ? read.size : 0;
  if (size != expected)
    fail(2, strprintf("%s %s: expected %u bytes, got %llu\n", option, path.c_str(), expected,
                      (unsigned long long)size));
  std::memcpy(dest, bytes.data(), expected);
}

// A headless run ends in order on SIGINT or SIGTERM: the handler only notes
// the signal, and the watchdog ends the run at its next tick, so the outputs
// and the report are still written. A second signal ends the process at once.
// A signal the program was started with ignored (a background job, nohup)
// stays ignored.
volatile std::sig_atomic_t g_stop_signal = 0;

// Stores one sig_atomic_t and does nothing else, because very little may be done inside a signal
// handler.
extern "C" void note_stop_signal(int signal) { g_stop_signal = signal; }

// Installs the handlers for its lifetime and puts the previous ones back. Slot 0 of both arrays
// belongs to SIGINT and slot 1 to SIGTERM.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in, so a signal that arrives right after is not lost.
    g_stop_signal = 0;
    catch_signal(SIGINT, 0);
    catch_signal(SIGTERM, 1);
  }
  ~StopSignals() {
    if (caught_[0]) sigaction(SIGINT, &old_[0], nullptr);
    if (caught_[1]) sigaction(SIGTERM, &old_[1], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Called from the watchdog event. The exception unwinds out of the guest to Run::run, where it
  // becomes the stop reason.
  static void check() {
    if (g_stop_signal == SIGINT) throw StopRun("interrupted by SIGINT");
    if (g_stop_signal == SIGTERM) throw StopRun("interrupted by SIGTERM");
  }

 private:
  void catch_signal(int signal, int slot) {
    // The first call only queries the current action. If that fails or the signal is ignored,
    // caught_ stays false and the destructor leaves the signal alone.
    if (sigaction(signal, nullptr, &old_[slot]) != 0 || old_[slot].sa_handler == SIG_IGN) return;
    // The struct keyword is required, since sigaction is also the name of the function.
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restores the default action once the handler has been entered. This is per signal: a SIGTERM
    // after a SIGINT is still noted.
    action.sa_flags = SA_RESETHAND;
    caught_[slot] = sigaction(signal, &action, nullptr) == 0;
  }

  struct sigaction old_[2] {};
  bool caught_[2] = {false, false};
};

// Changes only ASCII letters, independent of the locale; that is enough for comparing hexadecimal
// digests.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The objects of one run, in the order they are made; members are destroyed
// in reverse order whichever way the program ends.
class Run {
 public:
  Run(const RunOptions& options, std::string program) : o_(options), program_(std::move(program)) {}
  ~Run();

  void start_up();
  void run();
  int write_outputs();

 private:
  void step_configuration();
  void step_disc();
  void step_executable();
  void step_machine();
  void step_devices();
  void step_maple_and_input();
  void step_window();
  void write_window_statistics();
  void step_sound_and_clock();
  void step_run_control();
  void step_interpreted_and_watches();
  void step_entry();
  void quiesce();
  ReportDevices report_devices() const;
  void output(const char* what, const std::function<void()>& fn);
  void write_binary(const std::string& path, const void* data, size_t size, bool report);

  // A reference, so the options must outlive the Run; run_program declares them first.
  const RunOptions& o_;
  std::string program_;

  GameConfig config_;
  // The BIOS keeps a raw pointer to this, so it is declared before bios_ and destroyed after it.
  std::unique_ptr<gdrom::Disc> disc_;
  std::vector<uint8_t> executable_;
  std::unique_ptr<System> system_;
  std::unique_ptr<hle::Bios> bios_;
  // Main RAM from 0x8000 up to 0x10000 as boot and the configured patches left it, kept for
  // suggest_config.
  std::vector<uint8_t> ram_snapshot_;
  std::unique_ptr<pvr::Core> pvr_;
  std::unique_ptr<DisplayListDumper> ta_dumper_;
  std::unique_ptr<sh4::Dmac> dmac_;
  std::unique_ptr<holly::SysBlock> sysblock_;
  std::unique_ptr<holly::G2Dma> g2dma_;
  std::unique_ptr<mem::RegisterFile> g1_regs_, regs_7c00_, regs_6940_;
  std::unique_ptr<mem::RegisterFile> bsc_, ubc_, cpg_, sh4_rtc_;
  std::unique_ptr<mem::NullRegion> null_region_;
  std::unique_ptr<mem::SerialCapture> serial_;
  VibrationRouting vibration_;  // outlives the bus, whose packs point into it
  std::unique_ptr<maple::Bus> maple_;
  maple::Controller* port_a_ = nullptr;
  maple::MemoryCard* memory_card_ = nullptr;
  InputHook input_;
  std::unique_ptr<frontend::Live> live_;  // with --window
  int64_t pause_offset_ = 0;               // host time the guest was held, for pacing
  std::unique_ptr<aica::Aica> aica_;
  AudioOut audio_out_;  // before the sink, which feeds it
  AudioSink audio_;
  std::unique_ptr<aica::Rtc> rtc_;
  // Ids handed out by the scheduler; -1 until the event has been added.
  int32_t rtc_event_ = -1;
  int32_t watchdog_event_ = -1;
  int32_t sampler_event_ = -1;
  WriteHashFile write_hash_;
  WriteLogFile write_log_;
  // The first-data hook is given this flag by reference. write_outputs reads it to tell whether a
  // run with stop_on_ta reached its goal.
  bool ta_seen_ = false;
  bool unmapped_seen_ = false;
  bool stop_on_unmapped_ = false;
  Watchdog watchdog_;
  uint64_t sample_period_ = 0;
  std::vector<CpuSample> samples_;
  std::unique_ptr<ReplayHarness> replay_;
  sh4::EntryFn entry_fn_ = nullptr;

  // Run outcome.
  const char* stop_reason_ = "returned from the entry function";
  // Status of the guest's run: 0, or 1 after a fault. Output failures are kept apart in
  // output_failed_ and merged at the end of write_outputs.
  int exit_code_ = 0;
  bool output_failed_ = false;
  double host_seconds_ = 0.0;

  // Needs system_, so it may be called only after step_machine. The frame function captures the
  // pointer to the generator and not this Run.
  MachineView view() {
    MachineView v;
    v.ctx = &system_->ctx;
    v.memory = &system_->memory;
    v.scheduler = &system_->scheduler;
    pvr::Spg* spg = &system_->spg;
    v.frame = [spg] { return spg->field_count; };
    return v;
  }
};

Run::~Run() {
  // Hooks capture this object; none may run while it is torn down.
  if (replay_ && replay_state() == replay_.get()) set_replay_state(nullptr);
  // system_ is still null when start-up ended in the configuration, disc or executable step.
  if (system_) quiesce();
}

// The order is fixed by what each step uses. The window takes over the render and frame hooks set
// by the device and input steps, and run control copies pointers to the machine.
void Run::start_up() {
  step_configuration();
  step_disc();
  step_executable();
  // By now step_executable has compared the hash and would have left with status 3 on a mismatch,
  // so arriving here with an expected hash means it matched.
  if (o_.check_disc) {
    if (config_.sha1_1st_read.empty())
      std::fputs(
          "disc not checked: the configuration gives no expected SHA-1 (disc.sha1_1st_read)\n",
          stdout);
    else
      std::fputs("disc OK\n", stdout);
    throw StartupExit{0};
  }
  step_machine();
  step_devices();
  step_maple_and_input();
  if (o_.window) step_window();
  step_sound_and_clock();
  step_run_control();
  step_interpreted_and_watches();
  step_entry();
}

void Run::step_configuration() {
  std::string error;
  if (!load_game_config(o_.config, config_, error)) fail(2, error + "\n");
}

void Run::step_disc() {
  // A disc on the command line wins over the configured one. With neither, disc_ stays null and
  // the executable has to come from binary_path.
  std::optional<std::filesystem::path> image = config_.disc_image;
  if (!o_.disc.empty()) image = std::filesystem::path(o_.disc);
  if (!image) return;
  std::string error;
  disc_ = gdrom::open_disc(*image, error);
  if (!disc_) fail(2, "disc: " + error + "\n");
}

void Run::step_executable() {
  // A file larger than main RAM from the load offset is refused unread.
  const uint32_t load_offset = config_.load_address & 0xFFFFFF;
  // Tries the extracted file first. For load address 0x8C010000 the offset is 0x010000, so the
  // size limit is main RAM less 64 KiB.
  const files::FileRead read =
      files::read_file(config_.binary_path.string(), mem::kMainRamSize - load_offset, executable_);
  if (read.status == files::ReadStatus::too_large)
    fail(2, strprintf("the executable (%llu bytes) does not fit in main RAM from offset 0x%06x\n",
                      (unsigned long long)read.size, load_offset));
  if (!read) {
    // Falls back to the boot file on the disc, starting from an empty buffer. Without a disc the
    // unreadable file is fatal.
    executable_.clear();
    if (!disc_) fail(2, strprintf("cannot read %s\n", config_.binary_path.string().c_str()));
    std::string text;
    if (!gdrom::read_boot_file(*disc_, executable_, text)) fail(2, "disc: " + text + "\n");
    std::printf("binary: %s, read from the disc (%zu bytes)\n", text.c_str(), executable_.size());
  }
  // Checks the bytes from either source. The configured digest may be in upper case, as it is
  // lowered first; without one the check is skipped.
  if (!config_.sha1_1st_read.empty()) {
    std::string expected = lower(config_.sha1_1st_read);
    std::string actual = gdrom::sha1_hex(executable_);
    if (actual != expected)
      fail(3, strprintf("wrong disc: this is not the version of the game that was translated "
                        "(executable SHA-1 %s, expected %s)\n",
                        actual.c_str(), expected.c_str()));
  }
  uint32_t offset = config_.load_address & 0xFFFFFF;
  // Repeated because a boot file read from the disc did not go through the limit above. The sum is
  // made in 64 bits so that it cannot wrap.
  if (uint64_t(offset) + executable_.size() > mem::kMainRamSize)
    fail(2, strprintf("the executable (%zu bytes) does not fit in main RAM from offset 0x%06x\n",
                      executable_.size(), offset));
}

// Loads the ROM images and sets up the BIOS before boot runs, then patches the work area, takes
// the snapshot and copies in the executable. Moving a step changes what the later ones see.
void Run::step_machine() {
  system_ = std::make_unique<System>();
  bios_ = std::make_unique<hle::Bios>(*system_);
  bios_->disc = disc_.get();
  mem::LvMemory& memory = system_->memory;
  if (!o_.bios.empty()) {
    load_image("--bios", o_.bios, kBootRomBytes, memory.boot_rom.data());
    std::printf("bios: loaded %s (its data only; the BIOS calls stay native)\n", o_.bios.c_str());
  }
  if (!o_.flash.empty()) {
    load_image("--flash", o_.flash, kFlashBytes, memory.flash.data());
    std::printf("flash: loaded %s\n", o_.flash.c_str());
  }
  bios_->language = static_cast<uint8_t>(o_.language);
  bios_->region = hle::region_code_from_name(config_.region);
  bios_->broadcast = bios_->region == 2 ? 1 : 0;
  system_->install();
  bios_->boot(config_.entry);
  // Word i goes to address + 2 * i, so {1, -1} writes 0x0001 and then 0xFFFF two bytes further on.
  // Negative words keep their bit pattern.
  for (const BiosRamPatch& patch : config_.bios_ram)
    for (size_t i = 0; i < patch.words.size(); ++i)
      memory.write16(patch.address + uint32_t(2 * i), static_cast<uint16_t>(patch.words[i]));
  // Taken before the executable is copied, so the snapshot holds the boot state and not the image.
  ram_snapshot_.assign(memory.main_ram.data() + 0x8000, memory.main_ram.data() + 0x10000);
  // step_executable has already checked that the image fits. The test avoids passing the data
  // pointer of an empty vector to memcpy.
  if (!executable_.empty())
    std::memcpy(memory.main_ram.data() + (config_.load_address & 0xFFFFFF), executable_.data(),
                executable_.size());
}

// Creates the devices and maps them into guest memory. The order matters where one is built on
// another: SysBlock takes references to the DMA controller and the graphics core. The maps get raw
// pointers, so the devices must stay alive while the guest runs.
void Run::step_devices() {
  mem::LvMemory& memory = system_->memory;
  pvr_ = std::make_unique<pvr::Core>(system_->scheduler, system_->holly_intc, system_->spg, memory);
  memory.map_area(pvr::Core::kRegisterBase, pvr::Core::kRegisterEnd, pvr_.get());
  memory.map_area(pvr::kTaPolygonBase, pvr::kTaEnd, pvr_.get());
  ta_seen_ = false;
  if (o_.stop_on_ta) pvr_->on_ta_data = [this] { stop_at_first_ta_data(ta_seen_); };
  // Either a dump path or a frame number is enough to create the dumper. step_window later wraps
  // this render callback rather than replacing it.
  if (!o_.dump_ta.empty() || o_.dump_ta_at_frame != 0) {
    ta_dumper_ = std::make_unique<DisplayListDumper>(*system_, *pvr_, o_.dump_ta, o_.dump_vram,
                                                     o_.dump_ta_frame, o_.dump_ta_at_frame);
    pvr_->on_render = [this](std::span<const uint32_t> words) { dump_display_list(*ta_dumper_, words); };
  }

  dmac_ = std::make_unique<sh4::Dmac>(memory);
  sysblock_ = std::make_unique<holly::SysBlock>(*dmac_, system_->holly_intc, memory, *pvr_);
  g2dma_ = std::make_unique<holly::G2Dma>(system_->scheduler, system_->holly_intc, memory);
  // The second argument counts 32-bit registers and agrees with the window mapped below: 64
  // registers fill the 0x100 bytes from 0x005F7400 to 0x005F7500, and 9 fill 0x24. Change the
  // count and the mapping together.
  g1_regs_ = std::make_unique<mem::RegisterFile>(0x005F7400, 64);
  regs_7c00_ = std::make_unique<mem::RegisterFile>(0x005F7C00, 64);
  regs_6940_ = std::make_unique<mem::RegisterFile>(0x005F6940, 8);
  bsc_ = std::make_unique<mem::RegisterFile>(0xFF800000, 20);
  ubc_ = std::make_unique<mem::RegisterFile>(0xFF200000, 9);
  cpg_ = std::make_unique<mem::RegisterFile>(0xFFC00000, 4);
  sh4_rtc_ = std::make_unique<mem::RegisterFile>(0xFFC80000, 16);
  null_region_ = std::make_unique<mem::NullRegion>();
  serial_ = std::make_unique<mem::SerialCapture>();

  memory.map_p4(0xFFA00000, 0xFFA00044, dmac_.get());
  memory.map_area(holly::SysBlock::kBase, holly::SysBlock::kEnd, sysblock_.get());
  memory.map_area(0x005F6940, 0x005F6960, regs_6940_.get());
  // Only the presence of the variable counts, so an empty value also leaves this window unmapped.
  if (!std::getenv("KAVRI_NO_G1_STUB")) memory.map_area(0x005F7400, 0x005F7500, g1_regs_.get());
  memory.map_area(holly::G2Dma::kWindowLo, holly::G2Dma::kWindowHi, g2dma_.get());
  memory.map_area(0x005F7C00, 0x005F7D00, regs_7c00_.get());
  memory.map_p4(0xF0000000, 0xF6000000, null_region_.get());
  memory.map_p4(0xFF800000, 0xFF800050, bsc_.get());
  memory.map_p4(0xFF200000, 0xFF200024, ubc_.get());
  memory.map_p4(0xFFC00000, 0xFFC00010, cpg_.get());
  memory.map_p4(0xFFC80000, 0xFFC80040, sh4_rtc_.get());
  memory.map_p4(0xFFE80000, 0xFFE80028, serial_.get());
}

void Run::step_maple_and_input() {
  maple_ = std::make_unique<maple::Bus>(system_->scheduler, system_->holly_intc, system_->memory);
  std::unique_ptr<maple::MemoryCard> card;
  if (!o_.memcard.empty()) {
    // open_memory_card has already printed the reason, so only its status is passed on.
    if (auto status = open_memory_card(o_.memcard, o_.no_create_memcard, card, stdout, stderr))
      throw StartupExit{*status};
  }
  // The bus owns the devices from here on; port_a_ and memory_card_ are borrowed pointers used for
  // input and for the report.
  PortA port = attach_port_a(*maple_, std::move(card), vibration_);
  port_a_ = port.controller;
  memory_card_ = port.card;
  system_->memory.map_area(maple::kWindowLo, maple::kWindowHi, maple_.get());

  pvr::Spg* spg = &system_->spg;
  input_.frame = [spg] { return spg->field_count; };
  input_.port_a = port_a_;
  input_.presses = o_.presses;
  input_.bus = maple_.get();
  // Read before the recording is opened. Opening replaces the target file, so the other order
  // would destroy the replay if both options named the same path.
  if (!o_.replay_input.empty()) {
    if (auto status = read_replay_file(o_.replay_input, input_, stdout, stderr)) throw StartupExit{*status};
  }
  if (!o_.record_input.empty()) {
    if (auto status = open_recording(o_.record_input, input_, stderr)) throw StartupExit{*status};
  }
  // With a window, step_window moves this hook into its own frame step, so input is still applied
  // through it.
  system_->spg.on_frame = [this] { apply_frame_input(input_); };
}

// The windowed front end: the window and everything that draws, the render
// callback wrapping the display-list dump's, and the frame step wrapping the
// input hook.
void Run::step_window() {
  live_ = frontend::make_live(system_->memory, *pvr_);
  frontend::Live& live = *live_;
  live.write_back = o_.framebuffer_writeback;
  live.fps_shown = o_.fps;
  live.screenshot_presented = o_.screenshot_presented;
  live.present_mode = uint32_t(o_.present_mode);
  live.touch.mode = o_.touch;
  live.aspect = o_.aspect;
  live.frame_gen = o_.frame_gen;
  live.hud_edges = o_.hud_edges;
  live.msaa = uint32_t(o_.msaa);
  live.window_size[0] = o_.window_width;
  live.window_size[1] = o_.window_height;
  live.fill_mode = frontend::fill_mode_from_text(o_.fill_4x3);
  live.start_fullscreen = o_.fullscreen;
  live.texture_options.mipmaps = o_.mipmaps;
  live.texture_options.anisotropy = o_.anisotropy;
  live.texture_options.force_bilinear = o_.force_bilinear;
  live.screenshot_at = o_.screenshot_at;
  live.capture_at = o_.capture_at;
  if (!live.open(o_.scale, o_.validation, frontend::window_title(config_.title))) {
    // The text is copied out first, because resetting live_ destroys the object that holds it.
    std::string error = live.error;
    live_.reset();
    fail(2, "window: " + error + "\n");
  }
  if (o_.xbox_buttons && !config_.xbox_buttons.empty()) {
    gpu::RecolourTable table;
    // Entries with the same texture hash collect in one list, so one texture can have several
    // windows with different hues.
    for (const ButtonRecolour& b : config_.xbox_buttons) table[b.texture].push_back({b.hue, b.x0, b.y0, b.x1, b.y1});
    live.renderer->textures.set_recolours(std::move(table));
    std::printf("button icons: Xbox colours (%zu textures)\n", config_.xbox_buttons.size());
  }
  live.bindings_file = o_.bindings_chosen ? o_.bindings : frontend::bindings_path();
  live.load_bindings();
  // Captures the front end by reference, so this callback must be cleared before live_ is
  // destroyed; write_outputs does so. The vibration pack attached earlier finds it through the
  // shared routing.
  vibration_.rumble = [&live](uint32_t port, float strength, uint32_t duration_ms) {
    live.rumble(port, strength, duration_ms);
  };
  // Hands over the callback that is installed now, which is the display-list dump's or an empty
  // one, and puts the wrapper in its place.
  pvr_->on_render = frontend::render_callback(live, std::move(pvr_->on_render));

  pause_offset_ = 0;
  frontend::FrameStep& step = live.step;
  // The input hook has to be moved out before on_frame is overwritten at the end of this function,
  // or it would be lost.
  step.wrapped = std::move(system_->spg.on_frame);
  step.clock = &frontend::steady_clock();
  step.start = step.clock->now_ns();
  step.frame_gen_event = live.frame_gen ? frontend::add_frame_gen_event(system_->scheduler, live) : -1;
  step.machine = system_.get();
  step.pause_offset = &pause_offset_;
  // These two flags are right only because step_maple_and_input has already filled the replay and
  // the presses.
  step.replaying = !input_.replay.empty();
  step.scripted_presses = !input_.presses.empty();
  step.port_a = port_a_;
  step.ports = {maple_.get(), &vibration_};
  step.unthrottled = &o_.unthrottled;
  system_->spg.on_frame = [&live] { live.frame_step(); };
}

void Run::write_window_statistics() {
  frontend::Live& live = *live_;
  const gpu::GeometryRenderer& renderer = *live.renderer;
  const gpu::TextureCache& textures = renderer.textures;
  std::printf(
      "window: %llu frames drawn (%llu with a background plane), %llu presented (%llu decoded from video memory), "
      "%llu written back, %llu rendered to texture; textures %u decoded, %u failed, %u overwritten by a render, %llu "
      "palette changes\n",
      (unsigned long long)live.renders, (unsigned long long)live.with_background, (unsigned long long)live.presented,
      (unsigned long long)live.decoded, (unsigned long long)live.written_back,
      (unsigned long long)live.rendered_to_texture, textures.decoded, textures.failed, textures.overwritten,
      (unsigned long long)live.palette_changes);
  if (renderer.frames > 0)
    std::printf("window: %.0f draw calls per frame for %.0f polygons\n",
                double(renderer.draw_calls) / double(renderer.frames),
                double(renderer.strips_total) / double(renderer.frames));
  // A count of zero is treated as one, which avoids a division by zero: 250 ms over 100 renders
  // gives 2.50, and 0 ms over 0 gives 0.00.
  auto per = [](double ms, uint64_t count) { return ms / double(count < 1 ? 1 : count); };
  std::printf("window: host ms per frame: render %.2f (offscreen %.2f), present %.2f (acquire %.2f, submit %.2f)\n",
              per(live.render_ms, live.renders), per(live.offscreen_ms, live.renders),
              per(live.present_ms, live.presented), per(live.acquire_ms, live.presented),
              per(live.submit_ms, live.presented));
  if (live.frame_gen)
    std::printf("window: frame generation: %llu frames generated, %llu skipped\n", (unsigned long long)live.generated,
                (unsigned long long)live.skipped);
  if (live.frame_available) std::printf("window: last shown %s\n", live.display_view.describe().c_str());
}

void Run::step_sound_and_clock() {
  mem::LvMemory& memory = system_->memory;
  aica_ = std::make_unique<aica::Aica>(system_->scheduler, system_->holly_intc, memory);
  memory.map_area(aica::kWindowLo, aica::kWindowHi, aica_.get());
  audio_out_.max_queued = 8192;
  // Sound plays with --window or when asked for, and no_audio overrides both.
  bool sound = !o_.no_audio && (o_.audio || o_.window);
  if (sound) {
    // Without a window nobody reads SDL's events, so SDL must leave SIGINT
    // and SIGTERM to the run.
    if (!o_.window) platform::leave_signals_alone();
    // A device that cannot be opened is reported but does not end the run.
    if (audio_out_.open(44100))
      std::fputs("audio: playing through the default device\n", stdout);
    else
      std::fprintf(stderr, "audio: %s\n", audio_out_.error.c_str());
  }
  // Percent to factor: a volume of 50 gives a gain of 0.5.
  aica_->engine.gain = float(o_.volume) / 100.0f;
  aica_->engine.limiter = o_.audio_limiter;
  audio_.arm = &aica_->arm;
  audio_.out = &audio_out_;
  audio_.record_wav = !o_.wav.empty();
  // Installed whether or not a device was opened, because the WAV data and the ARM7 histogram are
  // also read from the sink afterwards.
  aica_->on_sample = [this](int16_t left, int16_t right) { audio_.sample(left, right); };

  rtc_ = std::make_unique<aica::Rtc>();
  // A seed of 0 means the host's current time. Any other value gives the guest clock the same
  // start in each run.
  uint64_t start = o_.rtc_seed != 0 ? o_.rtc_seed : uint64_t(std::time(nullptr));
  rtc_->seconds = static_cast<uint32_t>(start + aica::Rtc::kEpochOffset);
  rtc_->write_enable = 0;
  memory.map_area(aica::Rtc::kWindowLo, aica::Rtc::kWindowHi, rtc_.get());
  sched::Scheduler& scheduler = system_->scheduler;
  // The event advances the clock by one second and schedules itself again, so the clock follows
  // guest cycles and not host time, however fast the run goes.
  rtc_event_ = scheduler.add("rtc", [this](uint64_t, uint64_t) {
    ++rtc_->seconds;
    system_->scheduler.schedule(rtc_event_, kGuestCyclesPerSecond);
  });
  scheduler.schedule(rtc_event_, kGuestCyclesPerSecond);
}

void Run::step_run_control() {
  mem::LvMemory& memory = system_->memory;
  sched::Scheduler& scheduler = system_->scheduler;
  uint64_t period = system_->spg.line_period;

  // Set to any value, even an empty one, this makes the first unmapped access matter; the hook
  // below is not installed otherwise.
  stop_on_unmapped_ = std::getenv("KAVRI_STOP_ON_UNMAPPED") != nullptr;
  unmapped_seen_ = false;
  if (stop_on_unmapped_) {
    memory.on_unmapped = [this](uint32_t address, uint32_t size, bool write) {
      stop_on_unmapped_access(view(), unmapped_seen_, address, size, write);
    };
  }
  // Both log files are opened before the watchdog is filled in, because the watchdog takes the
  // hash file's handle.
  std::string error;
  if (!o_.write_hash.empty() && !write_hash_.open(o_.write_hash, memory, o_.mask_segment, error))
    fail(2, error);
  if (!o_.write_log.empty() &&
      !write_log_.open(o_.write_log, memory, system_->ctx, o_.mask_segment, o_.write_log_first,
                       o_.write_log_count, error))
    fail(2, error);

  watchdog_.machine = view();
  watchdog_.write_hash = write_hash_.file();
  watchdog_.unmapped_reported = &unmapped_seen_;
  watchdog_.stop_on_unmapped = stop_on_unmapped_;
  watchdog_.max_frames = o_.max_frames;
  watchdog_.max_seconds = o_.max_seconds;
  watchdog_.period = period;
  // Signals are polled only without a window, matching run_program, which installs the handlers
  // only then. The poll comes first, so a pending signal ends the run before this tick's other
  // work.
  watchdog_event_ = scheduler.add("watchdog", [this](uint64_t now, uint64_t) {
    if (!o_.window) StopSignals::check();
    watchdog_.tick(now);
  });
  // The id is known only once add has returned, so it is stored here, before the first tick is
  // scheduled.
  watchdog_.index = watchdog_event_;
  scheduler.schedule(watchdog_event_, period);

  if (o_.sample != 0) {
    sample_period_ = o_.sample;
    // Each sample schedules the next one sample_period_ ahead; the samples stay in memory until
    // write_outputs formats them.
    sampler_event_ = scheduler.add("sampler", [this](uint64_t now, uint64_t) {
      samples_.push_back(take_cpu_sample(system_->ctx, now));
      system_->scheduler.schedule(sampler_event_, sample_period_);
    });
    scheduler.schedule(sampler_event_, sample_period_);
  }
}

void Run::step_interpreted_and_watches() {
  mem::LvMemory& memory = system_->memory;
  if (auto range = parse_interp_range(std::getenv("KAVRI_INTERP_RANGE")))
    sh4::set_interpreted_range(range->lo, range->hi);
  if (const char* funcs = std::getenv("KAVRI_INTERP_FUNCS")) {
    std::vector<sh4::InterpretedFunction> pairs = parse_interp_funcs(funcs);
    // Counts only pairs whose end lies above their start, for the message; the full list is still
    // handed over.
    size_t kept = size_t(std::count_if(pairs.begin(), pairs.end(),
                                       [](const sh4::InterpretedFunction& p) { return p.end > p.start; }));
    sh4::set_interpreted_functions(pairs);
    std::printf("interpreting %zu named functions\n", kept);
  }
  if (const char* text = std::getenv("KAVRI_WATCH_WRITE")) {
    GuestRange range = parse_watch_range(text);
    memory.set_write_watch(range.lo, range.hi);
    memory.on_watched_write = [this](uint32_t address, uint32_t value, uint32_t size) {
      report_watched_write(view(), address, value, size);
    };
  }
  if (const char* text = std::getenv("KAVRI_WATCH_READ")) {
    GuestRange range = parse_watch_range(text);
    FrameWindow frames = parse_frame_window(std::getenv("KAVRI_WATCH_READ_FRAMES"));
    memory.set_read_watch(range.lo, range.hi);
    // The frame window is captured by value, since the local variable is gone by the time the hook
    // runs.
    memory.on_watched_read = [this, frames](uint32_t address, uint64_t value, uint32_t size) {
      report_watched_read(view(), frames.first, frames.last, address, value, size);
    };
  }
  // Built in every run, but published only when one of the replay options asks for it. Otherwise
  // the returned line is empty and nothing is printed.
  replay_ = std::make_unique<ReplayHarness>(system_->ctx, system_->memory);
  std::string line = switch_on_replay(*replay_, o_.replay, o_.replay_self_check, o_.replay_only,
                                      system_->interrupts_delivered);
  std::fputs(line.c_str(), stdout);
}

void Run::step_entry() {
  entry_fn_ = sh4::find_entry_function(config_.entry, &system_->memory);
  // Checked with --interpret too, so an interpreted run also needs a translated function at the
  // entry address.
  if (!entry_fn_) fail(2, strprintf("no translated function at entry 0x%08x\n", config_.entry));
}

// Executes the guest and turns each way of ending into a stop reason and an exit code. No
// exception from the guest gets past it, so write_outputs can follow a fault as well as a normal
// end.
void Run::run() {
  sh4::Context& ctx = system_->ctx;
  mem::LvMemory& memory = system_->memory;
  stop_reason_ = "returned from the entry function";
  exit_code_ = 0;
  auto start = std::chrono::steady_clock::now();
  // The guard is needed because an exception can arrive while the guest's floating-point mode is
  // still in force.
  auto report_fault = [this](const char* what) {
    HostFpGuard guard;
    stop_reason_ = "fault";
    std::fprintf(stderr, "fault: %s (hooks at fault: %p, system: %p)\n", what,
                 static_cast<void*>(sh4::current_system()),
                 static_cast<void*>(static_cast<sh4::Hooks*>(system_.get())));
    exit_code_ = 1;
  };
  try {
    if (!o_.interpret) {
      // Translated code starts here and comes back when the entry function returns; the other ways
      // out are the handlers below.
      sh4::start_guest(ctx, memory, config_.entry);
    } else {
      system_->interpreter_only = true;
      ctx.pc = config_.entry;
      sh4::InterpreterOptions options;
      options.native_all_calls = false;
      options.native_lo = 0x8C001000;
      options.native_hi = 0x8C0010F2;
      options.catch_nonlocal = false;
      options.step_limit = 0;
      // The entry function's return goes to the address the boot state left
      // in PR; reaching it ends the run as a return does on translated code.
      uint32_t stop = ctx.pr;
      // Each pass interprets until `stop` is reached. A non-local return arrives as an exception
      // and restarts the interpreter at its target, so control flow that leaves the call structure
      // carries on.
      for (;;) {
        try {
          sh4::interpret(ctx, memory, stop, options, nullptr);
          break;
        } catch (const sh4::NonLocalReturn& nonlocal) {
          // A target of 0 ends the run like a normal return, leaving the stop reason unchanged.
          if (nonlocal.target == 0) break;
          ctx.pc = nonlocal.target;
        }
      }
    }
  } catch (const StopRun& stop) {
    // Only the pointer is kept, and it is read again for the report, so the text must outlive the
    // exception object.
    stop_reason_ = stop.reason();
  } catch (const std::exception& e) {
    report_fault(e.what());
  } catch (const sh4::NonLocalReturn& nonlocal) {
    std::string what = strprintf("a non-local return to 0x%08x left the run", nonlocal.target);
    report_fault(what.c_str());
  } catch (...) {
    report_fault("an unknown exception left the run");
  }
  // Reached after each kind of ending, so the host time is valid for faults and interrupts too.
  auto end = std::chrono::steady_clock::now();
  host_seconds_ = double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1e9;
}

// After the run nothing may advance the machine: reading memory for the
// outputs must not catch the scheduler up, and no event or hook may run.
void Run::quiesce() {
  // Called by write_outputs and again by the destructor, which also covers a failed start-up.
  // Repeating it only stores the same values.
  mem::LvMemory& memory = system_->memory;
  memory.before_mmio = nullptr;
  memory.on_unmapped = nullptr;
  memory.on_watched_write = nullptr;
  memory.on_watched_read = nullptr;
  memory.on_write_trace = nullptr;
  // A range whose low end is above its high end matches no address, which switches the watch off.
  memory.set_read_watch(1, 0);
  memory.set_write_watch(1, 0);
  memory.set_hash_writes(false);
  system_->spg.on_frame = nullptr;
  // Null when start-up failed before the devices were made; the sound chip below is tested for the
  // same reason.
  if (pvr_) {
    pvr_->on_ta_data = nullptr;
    pvr_->on_render = nullptr;
  }
  if (aica_) aica_->on_sample = nullptr;
  // Parks each event, including the clock, watchdog and sampler events whose callbacks capture
  // this Run.
  for (size_t i = 0; i < system_->scheduler.events.size(); ++i) system_->scheduler.schedule(int32_t(i), sched::kIdle);
}

// Runs one output step on its own. An exception is reported under the name `what` and marks the
// run as failed, and the following outputs are still written.
void Run::output(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const StopRun& stop) {
    std::fprintf(stderr, "%s: stopped while writing: %s\n", what, stop.reason());
    output_failed_ = true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: failed while writing: %s\n", what, e.what());
    output_failed_ = true;
  } catch (...) {
    std::fprintf(stderr, "%s: failed while writing\n", what);
    output_failed_ = true;
  }
}

// Every output file is replaced whole (files::write_file): a failure part
// way leaves the file that was there before, never a cut copy.
void Run::write_binary(const std::string& path, const void* data, size_t size, bool report) {
  std::string why;
  // `report` controls only the success line; a failure is printed and recorded either way.
  if (!files::write_file(path, data, size, why)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    output_failed_ = true;
  } else if (report) {
    std::printf("wrote %s: %zu bytes of video memory\n", path.c_str(), size);
  }
}

// The report's device figures, from the devices that keep them.
ReportDevices Run::report_devices() const {
  ReportDevices d;
  // Without a card these figures keep their defaults. The other devices are not tested, since this
  // runs only after a complete start-up.
  if (memory_card_) {
    d.memory_card = true;
    d.card_block_reads = memory_card_->block_reads;
    d.card_block_writes = memory_card_->block_writes;
    d.card_media_info_reads = memory_card_->media_info_reads;
    d.card_screen_writes = memory_card_->screen_writes;
    d.card_failed_saves = memory_card_->failed_saves;
  }
  d.maple_frames_by_recipient = maple_->frames_by_recipient;
  d.maple_frames_by_command = maple_->frames_by_command;
  d.maple_transfers = maple_->transfers;
  d.maple_frames = maple_->frames;
  d.maple_empty_frames = maple_->empty_frames;
  d.pad_polls = port_a_->polls;
  d.ta_chunks = pvr_->capture.total_parameters;
  d.list_inits = pvr_->list_inits;
  d.renders = pvr_->renders_started;
  d.renders_done = pvr_->renders_done;
  d.frame_swaps = pvr_->frame_swaps;
  d.texture_words = pvr_->texture_words;
  d.yuv_words = pvr_->yuv_words;
  // Copies the counters list by list, because the report uses its own types and some shorter
  // names.
  for (uint32_t i = 0; i < pvr::kListCount; ++i) {
    const pvr::TaCapture::ListCounters& from = pvr_->capture.lists[i];
    ReportDevices::List& to = d.lists[i];
    to.params = from.parameters;
    to.polygons = from.polygons;
    to.sprites = from.sprites;
    to.modvols = from.modifier_volumes;
    to.vertices = from.vertices;
    to.ends = from.list_ends;
  }
  d.ch2_transfers = sysblock_->transfers;
  d.ch2_ta_bytes = sysblock_->ta_bytes;
  d.ch2_texture_bytes = sysblock_->texture_bytes;
  d.ch2_refused = sysblock_->refused;
  d.sort_dma_starts = sysblock_->sort_dma_starts;
  auto refusal = [](const holly::SysBlock::Refusal& r) {
    return ReportDevices::Refusal{r.dmaor, r.sar2, r.c2dstat, r.c2dlen};
  };
  d.first_refusal = refusal(sysblock_->first_refusal);
  d.last_refusal = refusal(sysblock_->last_refusal);
  d.g2_transfers = g2dma_->transfers;
  d.g2_bytes = g2dma_->bytes;
  d.g2_bytes_to_sound_ram = g2dma_->bytes_to_sound_ram;
  d.g2_refused = g2dma_->refused;
  const aica::Aica& chip = *aica_;
  d.arm_running = chip.arm.running;
  d.arm_pc = chip.arm.fetch_pc;
  d.aica_samples = chip.samples;
  d.arm_instructions = chip.arm.instruction_count;
  d.arm_fiqs = chip.arm.fiq_count;
  d.arm_swis = chip.arm.swi_count;
  d.arm_undefined = chip.arm.undefined_count;
  d.aica_timer_interrupts = chip.timer_interrupts;
  d.aica_sh4_interrupt_raises = chip.sh4_interrupt_raises;
  d.aica_channel_writes = chip.channel_writes;
  d.aica_dsp_writes = chip.dsp_writes;
  d.key_ons = chip.engine.key_ons;
  d.active_voices = chip.engine.active_voices();
  d.nonzero_samples = chip.engine.nonzero_samples;
  d.samples_mixed = chip.engine.samples_mixed;
  d.dsp_idle = chip.engine.dsp_idle;
  d.scpu_sh4_to_arm = chip.scpu_sh4_to_arm;
  d.scpu_arm_to_sh4 = chip.scpu_arm_to_sh4;
  d.aica_sh4_register_writes = chip.sh4_register_writes;
  d.aica_arm_register_writes = chip.arm_register_writes;
  d.mix_peak = chip.engine.peak;
  d.mix_samples_over = chip.engine.samples_over;
  return d;
}

int Run::write_outputs() {
  // Must come before any memory is read below, so the outputs describe the machine as it was when
  // the run stopped.
  quiesce();
  HostFpGuard guard;
  mem::LvMemory& memory = system_->memory;
  uint64_t frame = system_->spg.field_count;
  // A hash or log file whose writes failed is reported and fails the run's status.
  auto finished = [this](std::string text, const std::string& error) {
    // An empty error means success. The text goes to standard output in both cases.
    if (!error.empty()) {
      std::fputs(error.c_str(), stderr);
      output_failed_ = true;
    }
    std::fputs(text.c_str(), stdout);
  };


  output("replay", [&] { std::fputs(finish_replay().c_str(), stdout); });
  if (audio_out_.is_open()) {
    output("audio", [&] {
      // Flushed before the counters are read, so the printed figures include the last block.
      audio_out_.flush();
      // Played: the frames the device was given, which leaves out the dropped ones.
      std::printf("audio: %llu samples played in %llu blocks, %llu dropped, %u still queued\n",
                  (unsigned long long)(audio_out_.pushed - audio_out_.dropped),
                  (unsigned long long)audio_out_.blocks, (unsigned long long)audio_out_.dropped,
                  audio_out_.queued_frames());
    });
  }
  if (write_hash_.is_open()) {
    output("--write-hash", [&] {
      // The watchdog holds a pointer to this file, which is dropped before finish ends its use.
      watchdog_.write_hash = nullptr;
      std::string error;
      std::string text = write_hash_.finish(frame, system_->ctx.cycles, memory, &error);
      finished(std::move(text), error);
    });
  }
  if (input_.recording.is_open()) {
    output("--record-input", [&] {
      if (!close_recording(input_, o_.record_input, frame, stdout, stderr)) output_failed_ = true;
    });
  }
  if (write_log_.is_open())
    output("--write-log", [&] {
      std::string error;
      std::string text = write_log_.finish(&error);
      finished(std::move(text), error);
    });
  if (live_) {
    output("window", [&] { write_window_statistics(); });
    // The callback refers to live_, so it is cleared first. The statistics were printed above
    // because they read the same object.
    vibration_.rumble = nullptr;
    live_.reset();
  }
  if (!o_.dump_vram.empty()) {
    output("--dump-vram", [&] {
      write_binary(o_.dump_vram, memory.vram.data(), mem::kVramSize, true);
      std::vector<uint8_t> regs(pvr::Core::kRegisterCount * 4);
      for (uint32_t i = 0; i < pvr::Core::kRegisterCount; ++i) {
        uint32_t w = pvr_->registers[i];
        // Stores each register low byte first, whatever the host's byte order: 0x12345678 becomes
        // 78 56 34 12.
        for (int b = 0; b < 4; ++b) regs[4 * i + b] = uint8_t(w >> (8 * b));
      }
      write_binary(o_.dump_vram + ".regs", regs.data(), regs.size(), false);
    });
  }
  if (!o_.dump_aram.empty())
    output("--dump-aram", [&] { write_binary(o_.dump_aram, memory.sound_ram.data(), mem::kSoundRamSize, false); });
  output("ARM7 pc histogram", [&] { std::fputs(format_pc_histogram(audio_.pc_histogram).c_str(), stdout); });
  if (!o_.wav.empty()) {
    output("--wav", [&] {
      std::vector<uint8_t> bytes = wav_file_bytes(audio_.wav_samples);
      // Left and right samples alternate, so two values make a frame: 88,200 values are 44,100
      // frames, or 1.0 s.
      size_t frames = audio_.wav_samples.size() / 2;
      bool before = output_failed_;
      write_binary(o_.wav, bytes.data(), bytes.size(), false);
      if (output_failed_ == before)
        std::printf("wrote %s: %zu frames (%.1f s)\n", o_.wav.c_str(), frames, double(frames) / 44100.0);
    });
  }
  // Declared outside the step because --report writes the same text later. If building it fails,
  // that file gets an empty text.
  std::string report;
  output("report", [&] {
    ReportInputs inputs;
    inputs.machine = system_.get();
    inputs.bios = bios_.get();
    inputs.dmac = dmac_.get();
    inputs.stop_reason = stop_reason_;
    inputs.host_seconds = host_seconds_;
    inputs.executable = &executable_;
    inputs.link_address = config_.link_address;
    inputs.devices = report_devices();
    report = build_report(inputs);
    std::fputs(report.c_str(), stdout);
  });
  output("suggested configuration", [&] {
    // Compares the machine's final state with the executable, the configuration and the snapshot
    // from before the image was loaded.
    SuggestedConfig suggested = suggest_config(*system_, executable_, config_, ram_snapshot_);
    std::fputs(relocation_candidates_text(suggested).c_str(), stdout);
    if (!o_.suggest_config.empty()) {
      std::string line, error;
      if (write_suggest_config(o_.suggest_config, program_, stop_reason_, suggested, line, error)) {
        std::fputs(line.c_str(), stdout);
      } else {
        std::fputs(error.c_str(), stderr);
        output_failed_ = true;
      }
    } else {
      // Without a file to write, the call targets are printed instead.
      std::fputs(call_targets_text(suggested).c_str(), stdout);
    }
  });
  if (!o_.dump_flash.empty())
    output("--dump-flash", [&] { write_binary(o_.dump_flash, memory.flash.data(), mem::kFlashSize, false); });
  if (!o_.dump.empty()) {
    output("--dump", [&] {
      // The command line refused a range that wraps past the top.
      const DumpRange range = parse_dump_range(o_.dump);
      const uint32_t address = range.address, length = range.length;
      std::string text;
      // The offset has 64 bits, so the loop ends even for a length near 4 GiB. Memory is read in
      // whole words: length 18 prints a row of four words and a second row with one.
      for (uint64_t off = 0; off < length; off += 16) {
        text += strprintf("%08x:", uint32_t(address + off));
        for (uint64_t k = 0; k < 16 && off + k < length; k += 4)
          text += strprintf(" %08x", memory.read32(uint32_t(address + off + k)));
        text += '\n';
        // Prints in pieces of about 64 KiB, so a large range is not held in memory as text.
        if (text.size() >= 65536) {
          std::fputs(text.c_str(), stdout);
          text.clear();
        }
      }
      std::fputs(text.c_str(), stdout);
    });
  }
  if (!serial_->text.empty())
    output("serial", [&] {
      std::printf("serial output (%zu bytes):\n%s\n", serial_->text.size(), serial_->text.c_str());
    });
  // With a sample file the samples go there; otherwise the lists are printed, if any samples were
  // taken.
  if (!o_.sample_file.empty()) {
    output("--sample-file", [&] {
      std::string text = format_sample_file(samples_);
      write_binary(o_.sample_file, text.data(), text.size(), false);
    });
  } else if (!samples_.empty()) {
    output("samples", [&] { std::fputs(format_sample_lists(samples_).c_str(), stdout); });
  }
  if (!o_.report.empty()) {
    output("--report", [&] { write_binary(o_.report, report.data(), report.size(), false); });
  }
  std::fflush(stdout);

  int status = exit_code_;
  // Earlier causes win. A fault gives 1, a run with stop_on_ta that saw no such data also gives 1,
  // and a failed output gives 2 only when the status would have been 0.
  if (o_.stop_on_ta && status == 0 && !ta_seen_) status = 1;
  if (output_failed_ && status == 0) status = 2;
  return status;
}

}  // namespace

int run_program(int argc, char** argv) {
  // A write past the file-size limit then fails like any other write, and
  // the output helper reports it, instead of the signal ending the program
  // half way through its outputs.
  std::signal(SIGXFSZ, SIG_IGN);
  RunOptions options;
  // A value here means the program should end at once with that status; without one the options
  // are ready to use.
  if (auto status = read_command_line(argc, argv, options)) return *status;
  // argv may be empty or start with a null pointer, so a fixed name stands in. It is used when the
  // suggested configuration is written.
  std::string program = argc > 0 && argv[0] ? argv[0] : "kavri-recomp";
  // Caught from before start-up to the end of the outputs, so that a signal
  // that comes while the machine is being built (after the first output
  // files exist) still ends the run at the first watchdog tick with its
  // report, instead of killing the process with the files half written.
  std::optional<StopSignals> signals;
  if (!options.window) signals.emplace();
  // Declared after `signals`, so the Run is destroyed first and the old signal handlers come back
  // last.
  Run run(options, program);
  try {
    run.start_up();
  } catch (const StartupExit& exit) {
    // Pushes out what start-up printed so far; the reason itself has already been printed by
    // whoever threw the status.
    std::fflush(stdout);
    return exit.status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "start-up failed: %s\n", e.what());
    return 2;
  }
  // Outside the try block, because run handles the guest's exceptions itself and leaves its result
  // in the Run for write_outputs.
  run.run();
  return run.write_outputs();
}

}  // namespace kavri
