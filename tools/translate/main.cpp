// kavri-translate: a game configuration and its executable in, the C++ form
// of every guest function found and the tables that register them out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/game_config.h"
#include "tools/translate/program.h"

namespace {

// Drives one translation run from command line to generated sources. Options are checked first,
// then the configuration names the executable, whose bytes become the regions of a Program
// together with a copy for each relocation. Seeds gathered from relocations, the configuration and
// ELF symbols must all be in place before discover(), and emit() then works from the functions
// found. The counts that emit() returns become the printed report, and the optional report and
// dependency files are written last.
const char* kUsage =
    "usage: kavri-translate --config GAME.toml --out FOLDER [options]\n"
    "  --elf FILE        ELF file whose function symbols seed discovery\n"
    "  --prefix NAME     prefix of the generated symbols and files (default kt)\n"
    "  --files N         number of generated function files (default 8)\n"
    "  --no-register     do not register the tables from a static initialiser\n"
    "  --no-inline       emit no callee inline\n"
    "  --report FILE     write the forms report to FILE as well\n"
    "  --depfile FILE    write the files read, as a make rule for the build\n";

// Base 0 lets strtoul take decimal, 0x hex or leading-zero octal, so "0x10" gives 16 and "010"
// gives 8. Empty text and trailing characters, as in "8x", are refused, and out changes only on
// success.
bool parse_number(const char* text, unsigned& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (!*text || *end || v == 0 || v > 256) return false;
  out = unsigned(v);
  return true;
}

}  // namespace

// Exit status 2 means bad arguments or unusable input, 1 means that output could not be written.
// Keep the two apart when adding a return.
int main(int argc, char** argv) {
  using namespace kavri::translate;
  using kavri::kPhysMask;
  std::string config_path, out_folder, elf_path, report_path, depfile_path;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the operand so the loop doesn't read it as an option. The operand is taken
    // as it stands, even if it begins with dashes.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--config")
      config_path = value();
    else if (a == "--out")
      out_folder = value();
    else if (a == "--elf")
      elf_path = value();
    else if (a == "--prefix")
      options.prefix = value();
    else if (a == "--report")
      report_path = value();
    else if (a == "--depfile")
      depfile_path = value();
    else if (a == "--no-register")
      options.auto_register = false;
    else if (a == "--no-inline")
      options.inline_limit = 0;
    else if (a == "--files") {
      if (!parse_number(value(), options.files)) {
        std::fprintf(stderr, "--files must be 1 to 256\n");
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "unknown option: %s\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (config_path.empty() || out_folder.empty()) {
    std::fprintf(stderr, "--config and --out are required\n\n%s", kUsage);
    return 2;
  }
  // The prefix goes into C++ symbols as well as file names, hence the narrow character set. The
  // cast matters because isalnum is undefined for negative char values.
  for (char ch : options.prefix) {
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) {
      std::fprintf(stderr, "--prefix must be letters, digits and _\n");
      return 2;
    }
  }

  kavri::GameConfig config;
  std::string error;
  if (!kavri::load_game_config(config_path, config, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::ifstream in(config.binary_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", config.binary_path.string().c_str());
    return 2;
  }
  Program program;
  Region main_region;
  main_region.base = config.link_address;
  // The stream-buffer iterators copy raw bytes; formatted extraction would skip whitespace values.
  main_region.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (main_region.bytes.empty()) {
    std::fprintf(stderr, "%s is empty\n", config.binary_path.string().c_str());
    return 2;
  }
  // Code that the title copies elsewhere is translated at its destination from
  // the bytes at its source; relocations come first so they win over the image.
  for (const kavri::Relocation& r : config.relocations) {
    Region region;
    region.base = r.dest;
    region.fold_literals = !r.no_fold;
    // Masking both addresses compares them by physical location: source 0x8c012000 with link
    // address 0x8c010000 gives offset 0x2000. A source below the link address wraps to a huge
    // value, which the first half of the next test rejects. The 64-bit type keeps offset + r.size
    // from overflowing 32 bits.
    const uint64_t offset = uint64_t((r.source & kPhysMask)) - (config.link_address & kPhysMask);
    if ((r.source & kPhysMask) < (config.link_address & kPhysMask) || offset + r.size > main_region.bytes.size()) {
      std::fprintf(stderr, "relocation source 0x%08x size 0x%x lies outside the executable\n", r.source, r.size);
      return 2;
    }
    region.bytes.assign(main_region.bytes.begin() + offset, main_region.bytes.begin() + offset + r.size);
    program.image.regions.push_back(std::move(region));
    for (uint32_t e : r.entries) program.seeds.insert(e);
  }
  // Moved only now, because the loop above slices its bytes and checks against its size.
  program.image.regions.push_back(std::move(main_region));

  program.seeds.insert(config.entry);
  for (uint32_t a : config.extra_functions) program.seeds.insert(a);
  // Exclusions are stored masked, unlike the seeds, so any lookup in this set has to mask its
  // address too.
  for (uint32_t a : config.excluded_functions) program.excluded.insert(a & kPhysMask);
  std::vector<std::string> elf_files;
  if (config.symbols) elf_files.push_back(config.symbols->string());
  if (!elf_path.empty()) elf_files.push_back(elf_path);
  for (const std::string& path : elf_files) {
    std::map<std::string, uint32_t> functions, objects;
    if (!read_elf_symbols(path, functions, objects, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    for (const auto& [name, address] : functions) {
      // Symbols may lie outside the loaded regions; contains() asks for two bytes, the size of one
      // instruction.
      if (program.image.contains(address)) program.seeds.insert(address);
    }
  }

  program.discover();
  // Warnings go to stderr and leave the exit status alone.
  for (const std::string& w : program.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());

  FormsReport r;
  if (!program.emit(out_folder, options, r, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string text;
  auto add = [&](const char* name, uint64_t v) {
    char line[128];
    std::snprintf(line, sizeof line, "%-34s %llu\n", name, static_cast<unsigned long long>(v));
    text += line;
  };
  add("functions", r.functions);
  add("resume points", r.resume_points);
  add("direct calls", r.direct_calls);
  add("computed calls", r.computed_calls);
  add("computed jumps", r.computed_jumps);
  add("jump tables recovered", r.jump_tables);
  add("tail transfers", r.tail_transfers);
  add("  of them run-ons", r.run_ons);
  add("nested registered functions", r.nested_starts);
  add("loop-head budget tests", r.loop_tests);
  add("inlined callees", r.inlined_callees);
  add("rts sites", r.rts_sites);
  add("rte sites", r.rte_sites);
  add("pr-tested instructions", r.pr_tests);
  add("sz-tested instructions", r.sz_tests);
  add("unimplemented-instruction sites", r.unimplemented_sites);
  std::fputs(text.c_str(), stdout);
  if (!report_path.empty()) {
    std::ofstream out(report_path);
    out << text;
    // A failed open also leaves the stream in a failed state, so this test covers that case too.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", report_path.c_str());
      return 1;
    }
  }
  if (!depfile_path.empty()) {
    auto escape = [](std::string p) {
      std::string e;
      for (char ch : p) {
        if (ch == ' ' || ch == '#' || ch == '\\') e += '\\';
        e += ch;
      }
      return e;
    };
    std::ofstream out(depfile_path);
    // The tables file stands as the rule's target for the whole output, kt_tables.cpp with the
    // default prefix. Absolute paths keep the rule valid whichever directory the build runs from.
    out << escape((std::filesystem::absolute(out_folder) / (options.prefix + "_tables.cpp")).string()) << ":";
    out << " " << escape(std::filesystem::absolute(config_path).string());
    out << " " << escape(std::filesystem::absolute(config.binary_path).string());
    for (const std::string& path : elf_files) out << " " << escape(std::filesystem::absolute(path).string());
    out << "\n";
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", depfile_path.c_str());
      return 1;
    }
  }
  return 0;
}
