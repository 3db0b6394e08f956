#pragma once
// A disc described by a GDI or a CUE sheet: a small text file listing the
// tracks, each stored in a file beside the sheet (a CUE sheet may also keep
// several tracks in one file). Sectors are read straight from the track files,
// each opened on its first read. Used through open_disc() (media/disc.h).

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "media/disc.h"

namespace kavri::gdrom {

struct GdiTrackFile {
    std::string path;     // resolved against the sheet's folder
    uint64_t offset = 0;  // byte position of the track's first sector (index 1)
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file;  // none until the first read
};

// The largest sheet that is read: a sheet of 99 tracks needs a few kilobytes.
inline constexpr uint64_t kSheetFileLimit = 1u << 20;

class GdiDisc : public Disc {
public:
    // Read the sheet at the path (a regular file of at most kSheetFileLimit
    // bytes) and then parse it as below.
    bool load_gdi(const std::string& sheet_path, std::string& error);
    bool load_cue(const std::string& sheet_path, std::string& error);
    // Parse a sheet's text; track files resolve against the folder of `path`,
    // which the caller sets first. A line that cannot be read fails the
    // sheet with a message that names it ("GDI line 3: ..."), as does a GDI
    // header whose track count differs from the tracks listed.
    bool parse_gdi(const std::string& text, std::string& error);
    bool parse_cue(const std::string& text, std::string& error);
    bool read_sector(uint32_t lba, uint8_t* buffer) override;

    // Track files by track number.
    std::map<int32_t, GdiTrackFile> files;
};

}  // namespace kavri::gdrom
