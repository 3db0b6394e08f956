// Writes the seed inputs of the fuzz targets that are easiest made with the
// project's own fixture writers: CHD files of versions 3 to 5 (the tests' CHD
// writer), CDI files of every version (the tests' CDI writer), memory-card
// and flash images with commands after them, controller recordings and
// display lists. The discs made by chdman and the fixture kit's sheets are
// added by make_seeds.sh.
//
// Usage: kavri_fuzz_seeds OUTDIR   (writes OUTDIR/<target>/<name>)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/input_script.h"
#if KAVRI_FUZZ_SEEDS_BINDINGS
#include "frontend/bindings.h"
#endif
#include "media/chd/chd_file.h"
#include "media/flash.h"
#include "media/maple/device.h"
#include "media/maple/memory_card.h"
#include "tests/chd/cdi_writer.h"
#include "tests/chd/chd_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Set once by main from the command line before any seed function runs; seed() builds each output
// path from it.
fs::path out_dir;

// The target folder is made on demand, and a second run replaces files of the same name, because
// the stream truncates what it opens.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(out_dir / target);
  std::ofstream(out_dir / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Low byte first, whatever the host: 0x01000008 goes out as 08 00 00 01. The targets' Input::u32
// copies four bytes straight into an integer, so on a little-endian host it gets the same value
// back.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// memcpy reads the float's representation without breaking the aliasing rules; 1.0f gives
// 0x3F800000.
uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A disc's frames: raw 2352-byte sectors (a pattern, with the sync bytes of
// a data sector) followed by 96 bytes of subcode.
Bytes frames(uint32_t count, uint8_t tag) {
  Bytes b(size_t(count) * 2448);
  for (uint32_t f = 0; f < count; ++f) {
    uint8_t* frame = b.data() + size_t(f) * 2448;
    // The frame number and the tag shift the pattern, so neighbouring frames differ. The 96
    // subcode bytes stay zero from the vector's construction.
    for (int i = 0; i < 2352; ++i) frame[i] = uint8_t(i * 7 + f + tag);
    // Sync is 00, ten FF bytes, 00 at offsets 0 to 11; byte 15 is the sector's mode. These must
    // follow the pattern loop, which would otherwise overwrite them.
    std::memset(frame + 1, 0xFF, 10);
    frame[0] = frame[11] = 0;
    frame[15] = 1;
  }
  return b;
}

void chd_seeds() {
  using kavri::gdrom::chd::make_tag;
  using kavri::gdrom::testing::ChdMeta;
  using kavri::gdrom::testing::ChdWriterOptions;
  // Four frames to a hunk, 9,792 bytes, so the 12 frames split into exactly three hunks.
  const uint32_t hunk = 4 * 2448;
  const Bytes data = frames(12, 1);
  std::vector<Bytes> hunks;
  for (size_t at = 0; at < data.size(); at += hunk)
    hunks.emplace_back(data.begin() + long(at), data.begin() + long(std::min(at + hunk, data.size())));
  // Pads a short last hunk with zeros to full size. With 12 frames it changes nothing; it matters
  // if the frame count stops being a multiple of four.
  hunks.back().resize(hunk);
  // Three tracks of four frames each account for the 12 frames above, so a change to either must
  // be matched in the other. The last track uses the CHGT tag, so both tag forms occur in one
  // file.
  const std::vector<ChdMeta> meta = {
      {make_tag('C', 'H', 'T', '2'),
       "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:RW "
       "POSTGAP:0"},
      {make_tag('C', 'H', 'T', '2'),
       "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW "
       "POSTGAP:0"},
      {make_tag('C', 'H', 'G', 'T'),
       "TRACK:3 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4 PAD:0 PREGAP:0 PGTYPE:MODE1 "
       "PGSUB:RW POSTGAP:0"},
  };
  for (uint32_t version : {3u, 4u}) {
    ChdWriterOptions o;
    o.version = version;
    o.no_crc_every = 2;
    seed("chd", "v" + std::to_string(version) + ".chd", kavri::gdrom::testing::write_chd(o, hunk, hunks, meta));
  }
  for (uint32_t codec : {make_tag('c', 'd', 'z', 's'), make_tag('z', 's', 't', 'd')}) {
    ChdWriterOptions o;
    o.version = 5;
    o.v5_codec = codec;
    seed("chd", codec == make_tag('z', 's', 't', 'd') ? "v5_zstd.chd" : "v5_cdzs.chd",
         kavri::gdrom::testing::write_chd(o, hunk, hunks, meta));
  }
}

void cdi_seeds() {
  using kavri::gdrom::testing::CdiSpec;
  using kavri::gdrom::testing::CdiTrackSpec;
  // Arguments run mode, layout, start, length, pregap: track(2, 2, 11702, 4, 2) is a four-sector
  // mode 2 track starting at 11702 with a pregap of 2.
  auto track = [](uint32_t mode, uint32_t layout, uint32_t start, uint32_t length, uint32_t pregap) {
    CdiTrackSpec t;
    t.mode = mode;
    t.layout = layout;
    t.start = start;
    t.length = length;
    t.pregap = pregap;
    return t;
  };
  for (uint32_t version : {0x80000004u, 0x80000005u, 0x80000006u}) {
    CdiSpec s;
    s.version = version;
    s.sessions = {{track(0, 2, 0, 3, 0)}, {track(2, 2, 11702, 4, 2)}};
    seed("cdi", "two_sessions_" + std::to_string(version & 15) + ".cdi", kavri::gdrom::testing::write_cdi(s));
    CdiSpec one;
    one.version = version;
    // Each start is the previous start plus its length: 0 + 3 = 3, then 3 + 2 = 5.
    one.sessions = {{track(1, 0, 0, 3, 0), track(0, 2, 3, 2, 0), track(1, 1, 5, 2, 1)}};
    one.sessions[0][0].extra_word = true;
    one.sessions[0][1].flag_word = true;
    // The oldest of the three versions is written without the long tail. The low four bits of the
    // version name the file, so 0x80000005 gives one_session_5.cdi.
    one.sessions[0][2].long_tail = version != 0x80000004u;
    seed("cdi", "one_session_" + std::to_string(version & 15) + ".cdi", kavri::gdrom::testing::write_cdi(one));
  }
}

// A command for the card: code, word count, words.
void command(Bytes& b, uint8_t code, const std::vector<uint32_t>& words) {
  b.push_back(code);
  // The count is one byte, so a command can carry at most 255 words; the longest here, the block
  // write, has 34.
  b.push_back(uint8_t(words.size()));
  for (uint32_t w : words) put32(b, w);
}

// Arranged so that, after put32, the bytes read zero, phase, block high, block low. Block 3, phase
// 1 is 0x03000100, written as 00 01 00 03.
uint32_t location(uint32_t block, uint32_t phase) {
  return (block >> 8 & 0xFFu) << 16 | (block & 0xFFu) << 24 | phase << 8;
}

void card_seeds() {
  using namespace kavri::maple;
  Bytes commands;
  command(commands, kCmdDeviceInfo, {});
  command(commands, kCmdGetMediaInfo, {kFunctionStorage});
  command(commands, kCmdBlockRead, {kFunctionStorage, location(255, 0)});
  std::vector<uint32_t> write = {kFunctionStorage, location(3, 1)};
  // 32 words are 128 bytes of data. The multiplication repeats i in all four bytes, so word 31 is
  // 0x1F1F1F1F and reads the same in either byte order.
  for (uint32_t i = 0; i < 32; ++i) write.push_back(0x01010101u * i);
  command(commands, kCmdBlockWrite, write);
  command(commands, kCmdBlockWrite, {kFunctionScreen, 0, 1, 2});
  command(commands, kCmdGetLastError, {kFunctionStorage});
  Bytes fresh = {0};
  fresh.insert(fresh.end(), commands.begin(), commands.end());
  seed("card", "fresh_commands", fresh);
  MemoryCard card;
  card.format();
  // This seed starts with 1 and places a whole formatted card, kCardSize bytes, before the
  // commands; the other starts with 0 and goes straight to them.
  Bytes image = {1};
  image.insert(image.end(), card.image.get(), card.image.get() + kCardSize);
  image.insert(image.end(), commands.begin(), commands.end());
  seed("card", "image_commands", image);
}

void flash_seeds() {
  using namespace kavri::hle;
  Bytes ops;
  // Each pass emits one step as the flash target reads it: operation, partition 2, id 5 low byte
  // first, then the block data. The operations are write, find, write, erase, find, so the last
  // lookup comes after the partition was erased.
  for (uint8_t op : {0, 1, 0, 2, 1}) {
    ops.push_back(op);
    ops.push_back(2);
    ops.push_back(5);
    ops.push_back(0);
    for (uint32_t i = 0; i < kFlashBlockData; ++i) ops.push_back(uint8_t(i + op));
  }
  // The target takes this byte modulo 3: 0 selects the factory image, while the 2 used below makes
  // it read kFlashBytes of image first. The image must have exactly that length or the operations
  // after it would be misaligned.
  Bytes factory = {0};
  factory.insert(factory.end(), ops.begin(), ops.end());
  seed("flash", "factory_ops", factory);
  Bytes image(kFlashBytes);
  flash_format(image.data(), 3, 2, 1, kFactoryText);
  uint8_t block[kFlashBlockData] = {1, 2, 3};
  // Stores 34 blocks with different ids and the same data in partition 3, so the image holds more
  // than a fresh format.
  for (uint16_t id = 6; id < 40; ++id) flash_write_block(image.data(), 3, id, block);
  Bytes given = {2};
  given.insert(given.end(), image.begin(), image.end());
  given.insert(given.end(), ops.begin(), ops.end());
  seed("flash", "image_ops", given);
}

void recording_seeds() {
  std::string text = kavri::kRecordingHeader;
  text += kavri::format_recording_line(0, {});
  text += kavri::format_recording_line(6, {0xFFFB, 0, 0, 128, 128, 128, 128});
  text += kavri::format_recording_line(14, {0xFFFF, 40, 200, 10, 250, 128, 128});
  // Hand-written lines cover what the formatter calls above do not: a comment, a blank line, a
  // button value wider than 16 bits, 300 where the others stay within a byte, a tab, hex without a
  // prefix, trailing text, and frame 7 after frame 120.
  text += "# a comment\n\n120 0x1fffb 300 0 128 128 128 128\n  7\tfffe 1 2 3 4 5 6 trailing words\n";
  seed("recording", "recorded", Bytes(text.begin(), text.end()));
}

// Display lists: 8-word parameters as the TA takes them.
void display_list_seeds() {
  // Type goes in bits 31-29 and list in bits 26-24, so pcw(4, 2, 0) is 0x82000000.
  auto pcw = [](uint32_t type, uint32_t list, uint32_t flags) { return type << 29 | list << 24 | flags; };
  // Writes exactly eight words; bit 28 of the first marks the last vertex of a strip.
  auto vertex = [&](Bytes& b, float x, float y, float z, bool end, uint32_t colour) {
    put32(b, pcw(7, 0, end ? 1u << 28 : 0));
    put32(b, float_bits(x));
    put32(b, float_bits(y));
    put32(b, float_bits(z));
    put32(b, 0);
    put32(b, 0);
    put32(b, colour);
    put32(b, 0);
  };
  auto control = [](Bytes& b) {
    // split at word 8; PARAM_BASE, ISP_BACKGND_T, ISP_BACKGND_D, ISP_FEED_CFG,
    // FOG_DENSITY, FOG_CLAMP_MAX, FOG_CLAMP_MIN
    for (uint32_t w : {8u, 0u, 0x01000008u, 0x3F800000u, 0x100u, 0xFF07u, 0xFFFFFFFFu, 0u}) put32(b, w);
  };
  // Lists 0, 2 and 4 are the opaque, translucent and punch-through polygon lists.
  for (uint32_t list : {0u, 2u, 4u}) {
    Bytes b;
    control(b);
    put32(b, pcw(4, list, 0));  // polygon, packed colour, untextured
    for (int i = 0; i < 7; ++i) put32(b, 0);
    vertex(b, 10, 10, 1, false, 0xFFFF0000u);
    vertex(b, 100, 10, 1, false, 0xFF00FF00u);
    vertex(b, 10, 100, 0.5f, true, 0xFF0000FFu);
    put32(b, 0);  // end of list
    for (int i = 0; i < 7; ++i) put32(b, 0);
    seed("display_list", "triangle_list" + std::to_string(list), b);
  }
  Bytes sprite;
  control(sprite);
  put32(sprite, pcw(5, 2, 1u << 3));  // sprite, textured
  for (uint32_t w : {0u, 0u, 0u, 0xFFFFFFFFu, 0u, 0u, 0u}) put32(sprite, w);
  // A sprite's vertex parameter is 16 words: this one, 11 coordinates and four more. The fourth
  // corner has only x and y, hence 11 floats and not 12.
  put32(sprite, pcw(7, 0, 1u << 28));
  for (float f : {0.f, 0.f, 1.f, 64.f, 0.f, 1.f, 64.f, 64.f, 1.f, 0.f, 64.f}) put32(sprite, float_bits(f));
  for (int i = 0; i < 4; ++i) put32(sprite, 0x3C003C00u);
  seed("display_list", "sprite", sprite);
  Bytes modifier;
  control(modifier);
  put32(modifier, pcw(4, 1, 0));
  for (int i = 0; i < 7; ++i) put32(modifier, 0);
  // One triangle in 16 words: control word, nine coordinates, six words of padding. The input
  // stops there, with no end-of-list parameter, unlike the triangle lists.
  put32(modifier, pcw(7, 0, 0));
  for (float f : {0.f, 0.f, 1.f, 50.f, 0.f, 1.f, 0.f, 50.f, 1.f}) put32(modifier, float_bits(f));
  for (int i = 0; i < 6; ++i) put32(modifier, 0);
  seed("display_list", "modifier_volume", modifier);
}

// Without KAVRI_FUZZ_SEEDS_BINDINGS the body is empty, so main can call it in either build and no
// bindings folder is written.
void bindings_seeds() {
#if KAVRI_FUZZ_SEEDS_BINDINGS
  using namespace kavri::frontend;
  const std::string built_in = format_bindings(default_bindings());
  seed("bindings", "built_in.txt", Bytes(built_in.begin(), built_in.end()));
  Bindings edited;
  edited.deadzone = 45;
  edited.trigger_ramp = false;
  edited.keyboard[0] = {BindingKind::key, "Space", 1};
  edited.gamepad[9] = {BindingKind::axis, "lefttrigger", -1};
  edited.gamepad[4] = {};
  const std::string text = format_bindings(edited);
  seed("bindings", "edited.txt", Bytes(text.begin(), text.end()));
  // Mixes line endings and puts together a line with no equals sign, a deadzone of 400, a key with
  // no name and an axis under the keyboard section.
  const std::string faulty = "oops\r\ndeadzone = 400\n[keyboard]\na = key:\nb = axis:leftx\n[pad]\nx = button:a\n";
  seed("bindings", "faulty.txt", Bytes(faulty.begin(), faulty.end()));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavri_fuzz_seeds OUTDIR\n");
    return 2;
  }
  out_dir = argv[1];
  chd_seeds();
  cdi_seeds();
  card_seeds();
  flash_seeds();
  recording_seeds();
  display_list_seeds();
  bindings_seeds();
  return 0;
}
