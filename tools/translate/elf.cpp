// Symbols of an ELF32 little-endian executable: function symbols seed
// discovery, data symbols let tests find their result buffers.
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/translate/program.h"

namespace kavri::translate {

namespace {

// Loads the whole file, checks the ELF header and then walks the section headers. Each symbol
// table found finds its names through the string table its link field points at, and each defined
// symbol lands in one of the two output maps by type. Both helpers build values byte by byte, so
// host alignment and byte order do not matter. They check no bounds: the offset must already lie
// inside the buffer.
uint32_t u32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }

}  // namespace

bool read_elf_symbols(const std::string& path, std::map<std::string, uint32_t>& functions,
                      std::map<std::string, uint32_t>& objects, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 52 ||
      std::memcmp(b.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      b[4] != 1 || b[5] != 1) {
    error = path + ": not a 32-bit little-endian ELF file";
    return false;
  }
  const uint32_t shoff = u32(b, 32);
  const uint16_t shentsize = u16(b, 46), shnum = u16(b, 48);
  // The loop reads header fields up to offset 36, four bytes wide, hence the minimum of 40. The
  // sum is taken in 64 bits so that a huge offset cannot wrap past the test.
  if (shentsize < 40 || uint64_t(shoff) + uint64_t(shnum) * shentsize > b.size()) {
    error = path + ": section headers lie outside the file";
    return false;
  }
  auto section = [&](unsigned i, unsigned field) { return u32(b, shoff + size_t(i) * shentsize + field); };
  for (unsigned i = 0; i < shnum; ++i) {
    if (section(i, 4) != 2) continue;  // SHT_SYMTAB
    const uint32_t off = section(i, 16), size = section(i, 20), link = section(i, 24);
    // An entry size of zero would keep the loop below from advancing, so it becomes 16.
    const uint32_t entsize = section(i, 36) ? section(i, 36) : 16;
    // A malformed table is passed over; the call still succeeds.
    if (link >= shnum || uint64_t(off) + size > b.size()) continue;
    const uint32_t stroff = section(link, 16), strsize = section(link, 20);
    if (uint64_t(stroff) + strsize > b.size()) continue;
    for (uint32_t o = off; o + 16 <= off + size; o += entsize) {
      const uint32_t name = u32(b, o), value = u32(b, o + 4);
      const uint8_t type = b[o + 12] & 0xF;
      const uint16_t shndx = u16(b, o + 14);
      // Section index 0 marks a symbol that is undefined here and has no address.
      if (name >= strsize || shndx == 0) continue;
      const char* text = reinterpret_cast<const char*>(b.data() + stroff + name);
      const std::string s(text, strnlen(text, strsize - name));
      if (s.empty()) continue;
      // On a repeated name the later symbol replaces the earlier one.
      if (type == 2)
        functions[s] = value;  // STT_FUNC
      else if (type == 1 || type == 0)
        objects[s] = value;  // STT_OBJECT, STT_NOTYPE
    }
  }
  return true;
}

}  // namespace kavri::translate
