#include "media/gdi_disc.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

namespace kavri::gdrom {

namespace fs = std::filesystem;

namespace {

// The track file's name joined to the sheet's folder (an absolute name stands
// alone).
std::string resolve(const std::string& sheet_path, const std::string& name) {
    return (fs::path(sheet_path).parent_path() / fs::path(name)).string();
}

bool file_size_of(const std::string& path, uint64_t& size) {
    std::error_code ec;
    const auto s = fs::file_size(fs::path(path), ec);
    if (ec) return false;
    size = s;
    return true;
}

void drop_cr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// After `in` has been advanced past leading white space: a double-quoted name
// runs to the next double quote, otherwise the name is the next word.
std::string read_name(std::istream& in) {
    in >> std::ws;
    if (in.peek() == '"') {
        in.get();
        std::string name;
        std::getline(in, name, '"');
        return name;
    }
    std::string word;
    in >> word;
    return word;
}

bool valid_sector_size(uint32_t size) {
    return size == 2048 || size == 2336 || size == 2352;
}

// Frames of an "mm:ss:ff" position; a part that cannot be parsed counts as 0.
int32_t msf_frames(const std::string& text) {
    uint32_t parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3 && pos <= text.size(); ++i) {
        const size_t colon = text.find(':', pos);
        const std::string part = text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        std::istringstream p(part);
        uint32_t v = 0;
        if (p >> v) parts[i] = v;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return static_cast<int32_t>((parts[0] * 60u + parts[1]) * 75u + parts[2]);
}

}  // namespace

bool GdiDisc::load_gdi(const std::string& sheet_path, std::string& error) {
    path = sheet_path;
    std::ifstream sheet(sheet_path);
    if (!sheet) {
        error = "cannot open " + sheet_path;
        return false;
    }
    std::string line;
    if (!std::getline(sheet, line)) {
        error = "empty GDI";
        return false;
    }
    while (std::getline(sheet, line)) {
        drop_cr(line);
        std::istringstream in(line);
        uint32_t number = 0, start = 0, kind = 0, sector_size = 0;
        if (!(in >> number >> start >> kind >> sector_size)) continue;
        const std::string name = read_name(in);
        uint64_t offset = 0;
        if (!(in >> offset)) offset = 0;

        const std::string resolved = resolve(sheet_path, name);
        uint64_t size = 0;
        if (!file_size_of(resolved, size)) {
            error = "GDI track file missing: " + resolved;
            return false;
        }
        const std::string track_name = "GDI track " + std::to_string(number);
        if (!valid_sector_size(sector_size)) {
            error = track_name + " has sector size " + std::to_string(sector_size) +
                    " (2048, 2336 or 2352 expected)";
            return false;
        }
        if (offset > size) {
            error = track_name + " starts at byte " + std::to_string(offset) + ", past the end of " +
                    resolved + " (" + std::to_string(size) + " bytes)";
            return false;
        }
        const uint64_t count = (size - offset) / sector_size;
        if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
            static_cast<uint64_t>(start) + count > 0xFFFFFFFFull) {
            error = track_name + " does not fit the disc's address space";
            return false;
        }
        if (files.count(static_cast<int32_t>(number))) {
            error = "GDI lists track " + std::to_string(number) + " twice";
            return false;
        }
        Track t;
        t.number = static_cast<int32_t>(number);
        t.start = static_cast<int32_t>(start);
        t.count = static_cast<int32_t>(count);
        t.sector_size = static_cast<int32_t>(sector_size);
        t.data = kind == 4 ? 1 : 0;
        t.raw_mode2 = 0;
        tracks.push_back(t);
        GdiTrackFile& f = files[t.number];
        f.path = resolved;
        f.offset = offset;
        f.file.reset();
    }
    if (tracks.empty()) {
        error = "GDI lists no tracks";
        return false;
    }
    finish_track_list();
    return true;
}

namespace {

struct CueEntry {
    uint32_t number = 0;
    TrackLayout layout;
    bool high_density = false;
    std::string file;
    int file_group = -1;   // which FILE line it belongs to
    int32_t index0 = -1;   // frames in the file, -1 while not given
    int32_t index1 = -1;
    int32_t pregap = 0;    // PREGAP frames, not stored in the file
    int32_t postgap = 0;   // POSTGAP frames, not stored in the file
};

}  // namespace

bool GdiDisc::load_cue(const std::string& sheet_path, std::string& error) {
    path = sheet_path;
    std::ifstream sheet(sheet_path);
    if (!sheet) {
        error = "cannot open " + sheet_path;
        return false;
    }

    std::vector<CueEntry> entries;
    std::string current_file;
    int file_group = -1;
    bool high_density = false;
    std::string line;
    while (std::getline(sheet, line)) {
        drop_cr(line);
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword)) continue;
        for (char& c : keyword) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (keyword == "REM") {
            std::string word;
            in >> word;
            if (word.size() >= 12 && word.compare(0, 12, "HIGH-DENSITY") == 0) high_density = true;
        } else if (keyword == "FILE") {
            current_file = read_name(in);
            ++file_group;
            // Only plain sector data can be read; WAVE, AIFF, MP3 and
            // big-endian (MOTOROLA) audio files would come out as noise.
            std::string type;
            in >> type;
            for (char& c : type) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            if (!type.empty() && type != "BINARY") {
                error = "CUE file " + current_file + " has type " + type + "; only BINARY files can be read";
                return false;
            }
        } else if (keyword == "TRACK") {
            CueEntry e;
            if (!(in >> e.number)) e.number = 0;
            std::string mode;
            in >> mode;
            std::string why;
            if (!layout_for_cue_mode(mode, e.layout, why)) {
                error = why + " (track " + std::to_string(e.number) + ")";
                return false;
            }
            e.high_density = high_density;
            e.file = current_file;
            e.file_group = file_group;
            entries.push_back(e);
        } else if (keyword == "INDEX" || keyword == "PREGAP" || keyword == "POSTGAP") {
            if (entries.empty()) continue;
            CueEntry& e = entries.back();
            if (keyword == "INDEX") {
                uint32_t index = 0;
                std::string msf;
                if (!(in >> index)) index = 0;
                in >> msf;
                const int32_t frames = msf_frames(msf);
                if (index == 0) {
                    e.index0 = frames;
                } else if (index == 1) {
                    e.index1 = frames;
                }
                // Indexes 2 and up mark places inside the track; they do not move it.
            } else {
                std::string msf;
                in >> msf;
                (keyword == "PREGAP" ? e.pregap : e.postgap) = msf_frames(msf);
            }
        }
    }
    if (entries.empty()) {
        error = "the CUE lists no tracks";
        return false;
    }

    std::set<uint32_t> seen;
    for (const CueEntry& e : entries) {
        const std::string name = "CUE track " + std::to_string(e.number);
        if (!seen.insert(e.number).second) {
            error = "the CUE lists track " + std::to_string(e.number) + " twice";
            return false;
        }
        if (e.file_group < 0) {
            error = name + " comes before any FILE line";
            return false;
        }
        if (e.index1 < 0) {
            error = name + " has no INDEX 01";
            return false;
        }
        if (e.index0 > e.index1) {
            error = name + " has its INDEX 00 after its INDEX 01";
            return false;
        }
    }

    // Lay the tracks out. Within one file a track's stored sectors run from
    // its first index (00, or 01 without a 00) to the next track's first index,
    // or to the end of the file for the file's last track; the byte position of
    // a track is the previous track's position plus its frames at its own
    // sector size.
    uint32_t m = 0;
    bool previous_high_density = false;
    uint64_t byte_pos = 0;          // of the current entry's first index in its file
    for (size_t i = 0; i < entries.size(); ++i) {
        const CueEntry& e = entries[i];
        const std::string name = "CUE track " + std::to_string(e.number);
        if (e.high_density && !previous_high_density) m = kHighDensityLba;
        previous_high_density = e.high_density;

        const std::string resolved = resolve(sheet_path, e.file);
        uint64_t size = 0;
        if (!file_size_of(resolved, size)) {
            error = "CUE track file missing: " + resolved;
            return false;
        }
        const uint32_t sector_size = static_cast<uint32_t>(e.layout.sector_size);
        const int32_t begin = e.index0 >= 0 ? e.index0 : e.index1;
        const bool first_in_file = i == 0 || entries[i - 1].file_group != e.file_group;
        if (first_in_file) {
            byte_pos = static_cast<uint64_t>(begin) * sector_size;
        } else {
            const CueEntry& prev = entries[i - 1];
            const int32_t prev_begin = prev.index0 >= 0 ? prev.index0 : prev.index1;
            if (begin < prev.index1) {
                error = name + " starts before track " + std::to_string(prev.number) + " in " + resolved;
                return false;
            }
            byte_pos += static_cast<uint64_t>(begin - prev_begin) * static_cast<uint64_t>(prev.layout.sector_size);
        }
        if (byte_pos > size) {
            error = name + " starts past the end of " + resolved;
            return false;
        }
        const bool last_in_file = i + 1 == entries.size() || entries[i + 1].file_group != e.file_group;
        uint64_t frames = 0;
        if (last_in_file) {
            frames = (size - byte_pos) / sector_size;
        } else {
            const CueEntry& next = entries[i + 1];
            const int32_t next_begin = next.index0 >= 0 ? next.index0 : next.index1;
            if (next_begin < begin) {
                error = "CUE track " + std::to_string(next.number) + " starts before track " +
                        std::to_string(e.number) + " in " + resolved;
                return false;
            }
            frames = static_cast<uint64_t>(next_begin - begin);
            if (byte_pos + frames * sector_size > size) {
                error = name + " runs past the end of " + resolved;
                return false;
            }
        }
        const uint64_t pregap = static_cast<uint64_t>(e.index1 - begin);
        if (pregap > frames) {
            error = name + " has its INDEX 01 past the end of its data in " + resolved;
            return false;
        }
        const uint64_t start = static_cast<uint64_t>(m) + static_cast<uint64_t>(e.pregap) + pregap;
        const uint64_t end = static_cast<uint64_t>(m) + static_cast<uint64_t>(e.pregap) + frames +
                             static_cast<uint64_t>(e.postgap);
        if (end > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            error = name + " does not fit the disc's address space";
            return false;
        }
        Track t;
        t.number = static_cast<int32_t>(e.number);
        t.start = static_cast<int32_t>(start);
        t.count = static_cast<int32_t>(frames - pregap);
        t.sector_size = e.layout.sector_size;
        t.data = e.layout.data;
        t.raw_mode2 = e.layout.raw_mode2;
        tracks.push_back(t);
        GdiTrackFile& f = files[t.number];
        f.path = resolved;
        f.offset = byte_pos + pregap * sector_size;
        f.file.reset();
        m = static_cast<uint32_t>(end);
    }
    finish_track_list();
    return true;
}

bool GdiDisc::read_sector(uint32_t lba, uint8_t* buffer) {
    const Track* t = find_track(lba);
    if (!t) return false;
    auto it = files.find(t->number);
    if (it == files.end()) return false;
    GdiTrackFile& f = it->second;
    if (!f.file) {
        f.file.reset(std::fopen(f.path.c_str(), "rb"));
        if (!f.file) return false;
    }
    const uint64_t size = static_cast<uint64_t>(t->sector_size);
    const uint64_t pos = f.offset + size * (lba - static_cast<uint32_t>(t->start));
    if (pos > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (fseeko(f.file.get(), static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, size, f.file.get()) == size;
}

}  // namespace kavri::gdrom
