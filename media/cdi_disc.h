#pragma once
// A disc read from a CDI file: the sectors of every track back to back from the
// start of the file, and at its end a descriptor table of sessions and tracks.
// The sessions are arranged as a GD-ROM layout: two low-density tracks, then
// the last session as the high-density area. Used through open_disc()
// (media/disc.h).

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/disc.h"

namespace kavri::gdrom {

class CdiDisc : public Disc {
public:
    ~CdiDisc() override;

    bool open(const std::string& path, std::string& error);
    bool parse(std::string& error);
    void arrange_sessions();
    bool read_sector(uint32_t lba, uint8_t* buffer) override;

    std::FILE* file = nullptr;
    // Start LBA of a track -> byte position of its first sector after the pregap.
    std::map<uint32_t, uint64_t> offsets;
    // Session (from 1) of each track, in the order of the descriptor table.
    std::vector<int32_t> sessions;
};

// Opens a CDI disc image; on failure returns none and leaves one message in `error`.
std::unique_ptr<Disc> open_cdi_disc(const std::string& path, std::string& error);

}  // namespace kavri::gdrom
