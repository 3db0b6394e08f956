// Runs a translated SH-4 program on the machine the way the program's run
// does, then writes what the end of a run writes about it: the report, the
// suggested configuration, the write hash and the write log.
//   report-loop-runner CONFIG ELF OUT_DIR [MERGED_CONFIG]
// OUT_DIR receives report.txt, suggest.toml, hash.txt and log.txt; with
// MERGED_CONFIG the configuration followed by the suggestions is written
// there too (the input of the next translation). Prints "result 0x%08x".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/fp_guard.h"
#include "core/runtime.h"
#include "core/stop_run.h"
#include "core/system.h"
#include "driver/game_config.h"
#include "driver/run_report.h"
#include "driver/suggest_config.h"
#include "driver/write_log.h"
#include "tools/translate/program.h"

namespace kavri::generated {
extern const sh4::TranslatedFunction KAVRI_LOOP_TABLE[];
extern const size_t KAVRI_LOOP_TABLE_SIZE;
}  // namespace kavri::generated

namespace {

// Loaded into PR before the start, so the entry function's final return goes to this address.
constexpr uint32_t kReturnAddress = 0x0C00FFF0u;
constexpr uint64_t kHashPeriod = 100;  // guest cycles between hash lines

// Status 2 marks a usage, setup or output error, which keeps it apart from the 1 that main returns
// for a faulting guest.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 2;
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

}  // namespace

// The order matters: symbols are resolved and the translated table registered before the guest
// starts, the logs are open and the hash event is queued by then, and the report and suggestions
// are built from the machine as the run left it.
int main(int argc, char** argv) {
  using namespace kavri;
  if (argc != 4 && argc != 5) return fail("usage: report-loop-runner CONFIG ELF OUT_DIR [MERGED_CONFIG]");
  const std::string config_path = argv[1], elf = argv[2], out_dir = argv[3];
  GameConfig config;
  std::string error;
  if (!load_game_config(config_path, config, error)) return fail(error);
  std::ifstream in(config.binary_path, std::ios::binary);
  if (!in) return fail("cannot open " + config.binary_path.string());
  std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, uint32_t> functions, objects;
  if (!translate::read_elf_symbols(elf, functions, objects, error)) return fail(error);
  // Functions are searched before objects, so a name in both takes the function's address. A
  // missing name leaves value untouched and returns false.
  auto symbol = [&](const char* name, uint32_t& value) {
    if (functions.count(name)) value = functions[name];
    else if (objects.count(name)) value = objects[name];
    else return false;
    return true;
  };
  uint32_t stack_top = 0, result_address = 0;
  if (!symbol("kavri_stack_top", stack_top) || !symbol("result", result_address))
    return fail("symbols missing in " + elf);
  std::filesystem::create_directories(out_dir);

  sh4::register_translated_functions(generated::KAVRI_LOOP_TABLE, generated::KAVRI_LOOP_TABLE_SIZE);
  System machine;
  machine.install();
  // Copied before the executable goes into RAM, so the snapshot holds none of the program when
  // suggest_config receives it.
  std::vector<uint8_t> snapshot(machine.memory.main_ram.data() + kRamSnapshotStart,
                                machine.memory.main_ram.data() + kRamSnapshotEnd);
  WriteHashFile hash;
  WriteLogFile log;
  if (!hash.open(out_dir + "/hash.txt", machine.memory, false, error)) return fail(error);
  if (!log.open(out_dir + "/log.txt", machine.memory, machine.ctx, false, 0, 0, error)) return fail(error);
  // The mask turns a guest address into an offset in main RAM: 0x0C010000 would become 0x10000.
  std::memcpy(machine.memory.main_ram.data() + (config.load_address & 0xFFFFFF), exe.data(), exe.size());

  uint64_t frame = 0;
  // Declared ahead of the callback, which captures it by reference and needs the id that add
  // returns to schedule itself again.
  int32_t tick = -1;
  tick = machine.scheduler.add("hash-lines", [&](uint64_t now, uint64_t) {
    hash.frame_line(frame++, now, machine.memory);
    // The callback queues its own next call, so the lines continue for as long as the scheduler
    // runs.
    machine.scheduler.schedule(tick, kHashPeriod);
  });
  machine.scheduler.schedule(tick, kHashPeriod);

  // Stands when start_guest returns without throwing.
  const char* stop = "returned from the entry function";
  machine.ctx.r[15] = stack_top;
  machine.ctx.pr = kReturnAddress;
  try {
    sh4::start_guest(machine.ctx, machine.memory, config.entry);
  } catch (const StopRun& s) {
    stop = s.reason();
  } catch (const std::exception& e) {
    // A fault does not end the program here: the hash, log, report and suggestions are still
    // written, and only the exit status differs.
    std::fprintf(stderr, "fault: %s\n", e.what());
    stop = "fault";
  }

  HostFpGuard guard;
  // frame was incremented after each line, so it now equals the number of lines written, one past
  // the last index.
  hash.finish(frame, machine.ctx.cycles, machine.memory);
  log.finish();
  ReportInputs inputs;
  inputs.machine = &machine;
  inputs.stop_reason = stop;
  inputs.executable = &exe;
  inputs.link_address = config.link_address;
  std::string report = build_report(inputs);
  SuggestedConfig suggested = suggest_config(machine, exe, config, snapshot);
  std::string line;
  if (!write_text(out_dir + "/report.txt", report)) return fail("cannot write report.txt");
  if (!write_suggest_config(out_dir + "/suggest.toml", "report-loop-runner", stop, suggested, line, error))
    return fail(error);
  if (argc == 5) {
    std::ifstream c(config_path, std::ios::binary);
    std::stringstream text;
    text << c.rdbuf();
    // The newline keeps the first suggestion off the configuration's last line when that line has
    // no line end.
    if (!write_text(argv[4], text.str() + "\n" + suggest_config_file_text("report-loop-runner", stop, suggested)))
      return fail(std::string("cannot write ") + argv[4]);
  }
  uint32_t result = 0;
  // Element 30 of the guest's result array, where report_loop stores its final accumulator: 120
  // bytes in, so an array at 0x0C012000 is read at offset 0x12078.
  std::memcpy(&result, machine.memory.main_ram.data() + ((result_address + 30 * 4) & 0xFFFFFF), 4);
  std::printf("result 0x%08x\n", result);
  return std::strcmp(stop, "fault") == 0 ? 1 : 0;
}
