// ta-decode FILE: decodes a display-list dump written by --dump-ta and prints
// its strips, one line each, in the form of the polygon dump (polys.txt):
// "F 0", then "P list pcw tsp tcw cMODE:X0,Y0,X1,Y1 COUNT" and the vertices'
// "x y z u v". When FILE.vram and FILE.vram.regs lie beside it (--dump-vram),
// the background plane they describe is added at the front of the opaque
// list, as the windowed render adds it. Notes and a summary go to standard
// error, so standard output holds only the strips.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/lv_memory.h"
#include "graphics/decode/polys_text.h"
#include "graphics/decode/ta_decoder.h"
#include "tools/dump_files.h"

namespace {

using kavri::tools::kRegisterWords;

const char kUsage[] =
    "usage: ta-decode FILE\n"
    "  Decodes the display lists of a --dump-ta file and prints each strip as\n"
    "  \"P list pcw tsp tcw cMODE:X0,Y0,X1,Y1 COUNT\" followed by its vertices'\n"
    "  \"x y z u v\". With FILE.vram and FILE.vram.regs beside it (--dump-vram),\n"
    "  the background plane is decoded too.\n";

// Reads a companion file of exactly `size` bytes; false, with a note, when it
// is missing, unreadable or of another size.
bool read_companion(const std::string& path, size_t size, std::vector<uint8_t>& bytes) {
  std::string error;
  switch (kavri::tools::read_companion(path, size, bytes, error)) {
    case kavri::tools::Read::missing:
      std::fprintf(stderr, "ta-decode: no %s beside it: the background plane is left out\n", path.c_str());
      return false;
    case kavri::tools::Read::failed:
      std::fprintf(stderr, "ta-decode: cannot read %s (%s): the background plane is left out\n", path.c_str(),
                   error.c_str());
      return false;
    case kavri::tools::Read::wrong_size:
      std::fprintf(stderr, "ta-decode: %s is %zu bytes, not %zu: the background plane is left out\n", path.c_str(),
                   bytes.size(), size);
      return false;
    case kavri::tools::Read::ok: break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string path = argv[1];
  std::vector<uint8_t> bytes;
  std::string error;
  if (kavri::tools::read_file(path, bytes, error) != kavri::tools::Read::ok) {
    std::fprintf(stderr, "ta-decode: cannot read %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  if (bytes.size() % 4 != 0)
    std::fprintf(stderr, "ta-decode: %s: the last %zu bytes are not a whole word and are left out\n", path.c_str(),
                 bytes.size() % 4);
  const std::vector<uint32_t> words = kavri::tools::little_endian_words(bytes);
  if (words.size() % 8 != 0)
    std::fprintf(stderr, "ta-decode: %s: the last %zu words are not a whole parameter and are left out\n",
                 path.c_str(), words.size() % 8);

  kavri::pvr::TaDecoder decoder;
  decoder.feed(words.data(), words.size());
  if (decoder.pending != kavri::pvr::TaDecoder::kPendingNone)
    std::fprintf(stderr, "ta-decode: %s: the last parameter's second half is missing and it is left out\n",
                 path.c_str());

  bool background = false;
  std::vector<uint8_t> vram, regs;
  if (read_companion(path + ".vram", kavri::mem::kVramSize, vram) &&
      read_companion(path + ".vram.regs", 4 * kRegisterWords, regs)) {
    const std::vector<uint32_t> registers = kavri::tools::little_endian_words(regs);
    background = kavri::pvr::decode_background(decoder, registers.data(), vram.data(), vram.size());
  }

  if (!kavri::pvr::write_polys(stdout, decoder, 0) || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ta-decode: cannot write the strips: %s\n", std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr,
               "ta-decode: %s: %zu parameter words, %u strips, %u sprites, %zu modifier triangles, "
               "%u orphan vertices, %u unsupported parameters, %s\n",
               path.c_str(), words.size(), decoder.strips, decoder.sprites, decoder.triangles.size(), decoder.orphans,
               decoder.unsupported, background ? "with the background plane" : "no background plane");
  return 0;
}
