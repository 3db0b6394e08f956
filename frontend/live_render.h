// The developer switches of the windowed render, read from the environment:
//   KAVRI_DUMP_RAM=N:PATH    the 16 MB of main RAM into PATH at render N
//   KAVRI_POKE=OFF=VAL,...[@N]  32-bit stores into main RAM on every render
//                            from render N on (VAL with a decimal point is
//                            a float's bits, otherwise hexadecimal bits)
//   KAVRI_DUMP_POLYS=F[:N]   the decoded frames of renders F to F+N-1 as
//                            text into polys.txt in the working directory
// Numbers take a base prefix (0x hexadecimal, a leading 0 octal) except the
// poke offsets and values, which are hexadecimal; a malformed number reads
// as 0, and a malformed poke entry ends the list there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavri::frontend {

struct Poke {
  uint32_t offset = 0;  // word-aligned, inside the 16 MB of main RAM
  uint32_t value = 0;
};

struct PokeList {
  std::vector<Poke> pokes;
  uint64_t start_render = 0;
};

PokeList parse_pokes(const char* text);

struct RamDump {
  bool set = false;  // the variable holds a number, a colon and a path
  uint64_t render = 0;
  std::string path;
};

RamDump parse_ram_dump(const char* text);

struct PolysDump {
  bool set = false;
  uint64_t first = 0;
  uint64_t count = 1;
  // Whether render `render` is dumped, and whether it starts the file.
  bool covers(uint64_t render) const { return set && render >= first && render - first < count; }
};

PolysDump parse_polys_dump(const char* text);

}  // namespace kavri::frontend
