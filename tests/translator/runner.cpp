// Runs one conformance program, translated or on the interpreter, in a bare
// harness, and prints its guest cycle count and result buffer.
//   kavri-guest-runner translated|interpreted NAME ELF BIN [writes]
// With "writes" every guest write is listed too (for finding where two runs part).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/runtime.h"
#include "core/sh4/helpers.h"
#include "core/sh4/interpreter.h"
#include "tests/support/flat_memory.h"
#include "tools/translate/program.h"

// The NAME argument is compared with name; table and size are handed on together when the guest
// functions are registered.
struct GuestProgram {
  const char* name;
  const kavri::sh4::TranslatedFunction* table;
  size_t size;
};
extern const GuestProgram kGuestPrograms[];
extern const size_t kGuestProgramCount;

namespace {

// Both modes load this into pr. The interpreter is also given it as the address to stop at, so a
// run ends when kavri_run returns.
constexpr uint32_t kReturnAddress = 0x0C00FFF0u;  // where kavri_run returns to

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavri;
  if (argc != 5 && argc != 6) return fail("usage: kavri-guest-runner translated|interpreted NAME ELF BIN [writes]");
  const std::string mode = argv[1], name = argv[2];
  std::map<std::string, uint32_t> functions, objects;
  std::string error;
  if (!translate::read_elf_symbols(argv[3], functions, objects, error)) return fail(error);
  // Looks in functions first, then in objects, so a name found in both gives the function's
  // address. An unknown name ends the process with status 2, which is why callers use the result
  // unchecked.
  auto symbol = [&](const char* s) -> uint32_t {
    if (functions.count(s)) return functions[s];
    if (objects.count(s)) return objects[s];
    std::fprintf(stderr, "no symbol %s\n", s);
    std::exit(2);
  };
  std::ifstream in(argv[4], std::ios::binary);
  if (!in) return fail(std::string("cannot open ") + argv[4]);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  test::FlatMemory mem;
  if (argc == 6) {
    mem.log_writes = true;
    mem.set_hash_writes(true);
  }
  std::memcpy(mem.ram + 0x010000, image.data(), image.size());
  sh4::Context ctx{};
  ctx.r[15] = symbol("kavri_stack_top");
  ctx.pr = kReturnAddress;
  // The largest 64-bit value, so the limit does not cut a long program short.
  ctx.cycle_limit = ~uint64_t(0);
  ctx.fpscr = 0x00040001u;
  // Set before the mode is chosen, so translated and interpreted runs start from the same
  // floating-point setup.
  sh4::set_host_fp_mode(true, true);
  const uint32_t entry = symbol("kavri_run");

  try {
    if (mode == "translated") {
      const GuestProgram* program = nullptr;
      for (size_t i = 0; i < kGuestProgramCount; ++i) {
        // name is a std::string, so this compares text, not pointers. The loop runs on after a
        // match, so the last of two equal names would win.
        if (name == kGuestPrograms[i].name) program = &kGuestPrograms[i];
      }
      if (!program) return fail("no translated program " + name);
      // The table has to be registered before start_guest, which is given only an entry address.
      sh4::register_translated_functions(program->table, program->size);
      sh4::start_guest(ctx, mem, entry);
    } else if (mode == "interpreted") {
      ctx.pc = entry;
      sh4::InterpreterOptions options;
      const int r = sh4::interpret(ctx, mem, kReturnAddress, options);
      // Any other way of stopping means the result buffer may be incomplete, so nothing is printed
      // from it.
      if (r != sh4::kInterpretReachedStop) return fail("interpreter ended with " + std::to_string(r));
    } else {
      return fail("unknown mode " + mode);
    }
  } catch (const std::exception& e) {
    // The writes made up to the fault are still listed, so a failing run can be compared with a
    // good one.
    for (const auto& w : mem.writes) std::printf("write%u 0x%08x 0x%08x\n", w.size, w.address, w.value);
    return fail(std::string("fault: ") + e.what());
  }
  for (const auto& w : mem.writes) std::printf("write%u 0x%08x 0x%08x\n", w.size, w.address, w.value);
  const uint32_t result = symbol("result");
  // The length is read from guest memory after the run, so it is whatever the program left there.
  const uint32_t bytes = load_host<uint32_t>(host_pointer(mem, symbol("result_bytes")));
  std::printf("cycles %llu\n", static_cast<unsigned long long>(ctx.cycles));
  std::printf("result ");
  // Two hex digits a byte in address order: bytes 01 then ff print as 01ff.
  for (uint32_t i = 0; i < bytes; ++i) std::printf("%02x", *host_pointer(mem, result + i));
  std::printf("\n");
  return 0;
}
