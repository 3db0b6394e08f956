// kavri_make_cdi: writes a CDI disc image from raw track files, for tests and
// for putting a test program on a CDI.
//
// Usage: kavri_make_cdi OUT.cdi VERSION TRACK...
//   VERSION  4, 5 or 6 (0x80000004, 0x80000005, 0x80000006)
//   TRACK    SESSION,MODE,LAYOUT,START,PREGAP,FILE
//            SESSION from 1, in ascending order; MODE 0 audio, 1 mode 1,
//            2 mode 2; LAYOUT 0 (2048-byte sectors), 1 (2336) or 2 (2352);
//            START the LBA of the first sector after the pregap; PREGAP the
//            number of zero sectors stored in front of FILE's sectors.
// Example (the kit's CD: audio in session 1, raw mode-2 data at 11702):
//   kavri_make_cdi disc.cdi 6 1,0,2,0,0,track01.bin 2,2,2,11702,150,track02.bin

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cdi_writer.h"

using kavri::gdrom::testing::CdiSpec;
using kavri::gdrom::testing::CdiTrackSpec;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kavri_make_cdi OUT.cdi 4|5|6 SESSION,MODE,LAYOUT,START,PREGAP,FILE...\n");
        return 2;
    }
    CdiSpec spec;
    const std::string version = argv[2];
    if (version != "4" && version != "5" && version != "6") {
        std::fprintf(stderr, "kavri_make_cdi: version must be 4, 5 or 6, not %s\n", argv[2]);
        return 2;
    }
    spec.version = 0x80000000u | static_cast<uint32_t>(std::stoul(version));
    for (int i = 3; i < argc; ++i) {
        std::istringstream in(argv[i]);
        std::string field[6];
        for (int f = 0; f < 6; ++f) {
            if (!std::getline(in, field[f], f < 5 ? ',' : '\0') || field[f].empty()) {
                std::fprintf(stderr, "kavri_make_cdi: bad track %s\n", argv[i]);
                return 2;
            }
        }
        CdiTrackSpec t;
        unsigned long session = 0;
        try {
            session = std::stoul(field[0]);
            t.mode = static_cast<uint32_t>(std::stoul(field[1]));
            t.layout = static_cast<uint32_t>(std::stoul(field[2]));
            t.start = static_cast<uint32_t>(std::stoul(field[3]));
            t.pregap = static_cast<uint32_t>(std::stoul(field[4]));
        } catch (const std::exception&) {
            std::fprintf(stderr, "kavri_make_cdi: bad number in track %s\n", argv[i]);
            return 2;
        }
        if (session < spec.sessions.size() || session == 0 || t.mode > 2 || t.layout > 2) {
            std::fprintf(stderr, "kavri_make_cdi: bad session, mode or layout in track %s\n", argv[i]);
            return 2;
        }
        std::ifstream file(field[5], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "kavri_make_cdi: cannot open %s\n", field[5].c_str());
            return 2;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const uint32_t size = kavri::gdrom::testing::cdi_sector_bytes(t.layout);
        if (bytes.size() % size != 0) {
            std::fprintf(stderr, "kavri_make_cdi: %s is not a whole number of %u-byte sectors\n", field[5].c_str(),
                         size);
            return 2;
        }
        t.length = static_cast<uint32_t>(bytes.size() / size);
        t.name = field[5].substr(field[5].find_last_of('/') + 1);
        t.contents.assign(static_cast<size_t>(t.pregap) * size, 0);
        t.contents.insert(t.contents.end(), bytes.begin(), bytes.end());
        while (spec.sessions.size() < session) spec.sessions.emplace_back();
        spec.sessions.back().push_back(std::move(t));
    }
    const std::vector<uint8_t> image = kavri::gdrom::testing::write_cdi(spec);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "kavri_make_cdi: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
