#pragma once
// The mounted disc image as the rest of the system sees it: an ordered list of
// tracks placed in the drive's sector address space, a disc type, and the few
// operations the BIOS, the drive and the boot-file reader need.
//
// Addresses: an LBA counts 2048-byte sectors from 0; the drive's commands and
// the table of contents use FAD = LBA + 150. A GD-ROM disc has a low-density
// area (tracks 1 and 2, from LBA 0) and a high-density area from LBA 45000.
//
// Readers. open_disc() picks one by the file name's extension:
//   .gdi, .cue  GdiDisc (media/gdi_disc.h)
//   .chd        std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error);
//               declared in media/chd_disc.h
//   .cdi        std::unique_ptr<Disc> open_cdi_disc(const std::string& path, std::string& error);
//               declared in media/cdi_disc.h
// Each returns the finished disc (type 0x20 or 0x80, tracks sorted), or none
// with one message in `error` (the caller prints it after "disc: ").
//
// A reader derives from Disc, fills `tracks` and `path`, calls
// finish_track_list() when its list is complete (the CDI reader sets the type
// itself), and implements read_sector().

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::gdrom {

// Size of the buffer that read_sector() may fill: one raw sector.
inline constexpr uint32_t kRawSectorBytes = 2352;
// Bytes of user data in one sector.
inline constexpr uint32_t kUserDataBytes = 2048;
// First LBA of a GD-ROM disc's high-density area.
inline constexpr uint32_t kHighDensityLba = 45000;
// FAD = LBA + kFadOffset.
inline constexpr uint32_t kFadOffset = 150;

// Disc::type values.
inline constexpr int32_t kDiscTypeBuilding = 0x10;  // while a reader runs
inline constexpr int32_t kDiscTypeCd = 0x20;
inline constexpr int32_t kDiscTypeGdrom = 0x80;

struct Track {
    int32_t number = 0;       // as the image states it (or its position from 1)
    int32_t start = 0;        // LBA of the first sector (index 1)
    int32_t count = 0;        // sectors the image holds
    int32_t sector_size = 0;  // bytes stored per sector: 2048, 2336 or 2352
    uint8_t data = 0;         // 1 data track, 0 audio track
    uint8_t raw_mode2 = 0;    // 1: a 2352-byte data sector has user data at 24, not 16

    // start <= lba < start + count, compared as unsigned 32-bit numbers.
    bool covers(uint32_t lba) const {
        const uint32_t first = static_cast<uint32_t>(start);
        return lba >= first && lba - first < static_cast<uint32_t>(count);
    }
};

// The drive's table of contents.
//   words 0-98: per track position p (1-based) in word p-1: control byte in
//               bits 31-24 (0x41 data, 0x01 audio), FAD of the start in 23-0;
//   word 99:    first track: control byte << 24 | position << 16;
//   word 100:   last track, same form;
//   word 101:   lead-out: 0x41 << 24 | FAD of the lead-out.
// Words not filled are 0xFFFFFFFF.
inline constexpr size_t kTocWords = 102;
using Toc = std::array<uint32_t, kTocWords>;

class Disc {
public:
    std::vector<Track> tracks;
    int32_t type = kDiscTypeBuilding;
    std::string path;

    virtual ~Disc();

    // Fills the first sector_size bytes of `buffer` (at least kRawSectorBytes
    // long) with the sector as the image stores it. False when the LBA lies in
    // no track or the image cannot supply it.
    virtual bool read_sector(uint32_t lba, uint8_t* buffer) = 0;

    // The sector's 2048 user-data bytes.
    bool read_user_data(uint32_t lba, uint8_t* out);

    // The data track that holds the boot area, or none.
    const Track* boot_track() const;

    // The LBA just after the last track of the list; 0 for an empty list.
    uint32_t end_lba() const;

    // Area 0: the low-density area (or the whole CD); area 1: the
    // high-density area.
    void build_toc(uint32_t area, Toc& out) const;

    // Sorts the tracks by number and sets the type (0x80 when any track starts
    // at LBA 45000 or later, else 0x20).
    void finish_track_list();

    // The first track in list order that covers the LBA, or none.
    const Track* find_track(uint32_t lba) const;
};

// Offset of the 2048 user-data bytes within a stored sector of this track;
// -1 for a sector size that has none.
int user_data_offset(const Track& track);

// How a named track type is stored. Types are matched exactly against a fixed
// table, never by parts of their name.
struct TrackLayout {
    int32_t sector_size = 0;
    uint8_t data = 0;
    uint8_t raw_mode2 = 0;
};

// CHD-style type names: AUDIO (2352, audio), MODE1 and MODE2_FORM1 (2048),
// MODE1_RAW (2352, data at 16), MODE2 and MODE2_FORM_MIX (2336, data at 8),
// MODE2_RAW (2352, data at 24). MODE2_FORM2 and every other name: false with a message in
// `error` naming the type.
bool layout_for_track_type(std::string_view type, TrackLayout& out, std::string& error);

// CUE mode words, without regard to letter case: AUDIO (2352, audio),
// MODE1/2048, MODE1/2352 (data at 16), MODE2/2336 (data at 8), MODE2/2352
// (data at 24). Every other word: false with a message in `error`.
bool layout_for_cue_mode(std::string_view mode, TrackLayout& out, std::string& error);

// Mounts a disc image chosen by the extension of the path's final component
// (lower-cased): .gdi, .cue, .chd or .cdi. Any other extension, the empty one
// included, fails with "unsupported disc image type: " + the extension.
std::unique_ptr<Disc> open_disc(const std::filesystem::path& path, std::string& error);

}  // namespace kavri::gdrom
