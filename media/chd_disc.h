#pragma once
// A disc read from a CHD file: the whole disc compressed in hunks of CD frames
// (2352 bytes of sector, then 96 of subcode), with the track list stored as
// text metadata. One hunk is decompressed at a time and kept until a read needs
// another. Used through open_disc() (media/disc.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/chd/chd_file.h"
#include "media/disc.h"

namespace kavri::gdrom {

// A CHD frame: one raw sector and its subcode.
inline constexpr uint32_t kChdFrameBytes = 2448;

// Where a track's sectors lie among the CHD's frames.
struct ChdTrackLocation {
    int32_t number = 0;
    int32_t start = 0;
    int32_t count = 0;
    int32_t sector_size = 0;
    uint8_t data = 0;
    uint8_t raw_mode2 = 0;
    uint32_t first_frame = 0;  // frame index of the sector at `start`
    bool swap_audio = true;    // audio samples are stored big-endian (all but CHGT entries)

    bool covers(uint32_t lba) const {
        const uint32_t first = static_cast<uint32_t>(start);
        return lba >= first && lba - first < static_cast<uint32_t>(count);
    }
};

class ChdDisc : public Disc {
public:
    ~ChdDisc() override;

    bool open(const std::string& path, std::string& error);
    bool parse_tracks(std::string& error);
    bool read_sector(uint32_t lba, uint8_t* buffer) override;

    // Why the last failed read_sector() failed ("" before any failure).
    const std::string& read_error() const { return read_error_; }

    std::unique_ptr<chd::File> chd;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    std::vector<uint8_t> hunk;
    std::vector<ChdTrackLocation> locations;
    uint64_t hunk_reads = 0;  // hunks decompressed so far

private:
    std::string read_error_;
};

// Opens a CHD disc image; on failure returns none and leaves one message in `error`.
std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error);

}  // namespace kavri::gdrom
