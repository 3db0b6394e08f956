/*
 * Turns the text of a GDI or CUE sheet into a track list plus, per track number, the file and byte
 * offset where its sectors begin. The GDI parser builds each track straight from its line, while
 * the CUE parser first collects entries, then checks them, then works out disc addresses and byte
 * positions in sheet order. Both end with finish_track_list. After that read_sector maps a disc
 * address to a track and reads from that track's file, which it opens once and keeps open. The
 * parsers add to the track list and the file map without clearing them, so an object takes one
 * sheet and is of no use after a failed parse.
 */
#include "media/gdi_disc.h"

#include "core/files/host_file.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace kavri::gdrom {

namespace fs = std::filesystem;

namespace {

// The track file's name joined to the sheet's folder (an absolute name stands
// alone).
std::string resolve(const std::string& sheet_path, const std::string& name) {
    // Joining with an absolute right-hand path drops the left side, which is how an absolute name
    // stands alone.
    return (fs::path(sheet_path).parent_path() / fs::path(name)).string();
}

// The size of a track file; false when there is no regular file to measure
// (nothing there, no access, or a pipe or device, which would block or never
// end when read).
bool file_size_of(const std::string& path, uint64_t& size) {
    std::error_code ec;
    const auto s = fs::file_size(fs::path(path), ec);
    if (ec) return false;
    size = s;
    return true;
}

void drop_cr(std::string& line) {
    // std::getline cuts at the line feed only, so a sheet with CRLF line ends leaves one carriage
    // return on each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool blank_line(const std::string& line) {
    for (char c : line) {
        if (!blank(c)) return false;
    }
    return true;
}

// Takes the next blank-separated word off the front of `rest` (empty at the
// end of the line).
std::string_view next_word(std::string_view& rest) {
    // The returned word is a view into the caller's line and becomes invalid once the next line is
    // read into the same string; whatever has to live longer is copied.
    size_t i = 0;
    while (i < rest.size() && blank(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !blank(rest[j])) ++j;
    const std::string_view word = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return word;
}

// A file name: a double-quoted name runs to the next double quote (blanks
// allowed), otherwise the name is the next word. False for an opening quote
// without its closing one.
bool next_name(std::string_view& rest, std::string& name) {
    size_t i = 0;
    while (i < rest.size() && blank(rest[i])) ++i;
    rest.remove_prefix(i);
    if (!rest.empty() && rest[0] == '"') {
        const size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return false;
        // There is no escape for a quote inside the name. From "track 01.bin" 0 the name is track
        // 01.bin and the rest is the blank and the 0. Two adjacent quotes give an empty name with
        // a true result, so callers test for that themselves.
        name = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        return true;
    }
    name = std::string(next_word(rest));
    return true;
}

// A decimal number of digits alone (no sign, no blanks) within [0, max].
bool parse_number(std::string_view word, uint64_t max, uint64_t& out) {
    if (word.empty()) return false;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v can neither pass max nor overflow. With max 99 and v 9,
        // the digit 9 gives (99 - 9) / 10 = 9 and 99 is accepted; a third digit finds v at 99 and
        // fails. The subtraction needs max to be at least 9, which holds for the callers here.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

// A word of the sheet for a message: quoted, cut after 40 characters, with
// bytes that are not printable ASCII shown as \xNN.
std::string in_quotes(std::string_view word) {
    std::string out = "\"";
    // A damaged or binary sheet can hold one enormous word, and the cut keeps the message short.
    const size_t shown = word.size() > 40 ? 40 : word.size();
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (shown < word.size()) out += "...";
    return out + "\"";
}

bool valid_sector_size(uint32_t size) {
    // Sizes known from CD sectors: 2048 is user data alone, 2352 the whole raw sector, 2336 a mode
    // 2 sector without its sync and header.
    return size == 2048 || size == 2336 || size == 2352;
}

// Tracks store their start and count as int32_t, so sector addresses are held to that range before
// they are narrowed.
constexpr uint64_t kMaxLba = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr uint64_t kMaxTrackNumber = 99;

// Frames of an "mm:ss:ff" position: three groups of digits, seconds below 60,
// frames below 75. False for anything else or a position past the disc's
// address space.
bool msf_frames(std::string_view text, int32_t& frames) {
    uint64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The first two groups must end in a colon and the third takes all that is left. A fourth
        // group therefore ends up in the third part, where its colon makes parse_number fail.
        const size_t colon = i < 2 ? text.find(':') : std::string_view::npos;
        if (i < 2 && colon == std::string_view::npos) return false;
        const std::string_view part = text.substr(0, colon);
        if (!parse_number(part, 0xFFFFFFFFull, parts[i])) return false;
        text.remove_prefix(i < 2 ? colon + 1 : text.size());
    }
    if (parts[1] >= 60 || parts[2] >= 75) return false;
    // 75 frames make a second, so 00:02:00 is (0 * 60 + 2) * 75 + 0 = 150. Minutes go up to 32
    // bits, which cannot overflow the 64-bit sum; the range is tested afterwards.
    const uint64_t total = (parts[0] * 60 + parts[1]) * 75 + parts[2];
    if (total > kMaxLba) return false;
    frames = static_cast<int32_t>(total);
    return true;
}

std::string line_message(const char* sheet, size_t line, const std::string& what) {
    return std::string(sheet) + " line " + std::to_string(line) + ": " + what;
}

// Reads a sheet whole; false with the message.
bool read_sheet(const std::string& sheet_path, std::string& text, std::string& error) {
    // An oversized sheet is refused with its own message from describe, while a missing or failed
    // one is reported as not openable.
    const files::FileRead read = files::read_file(sheet_path, kSheetFileLimit, text);
    if (read) return true;
    if (read.status == files::ReadStatus::missing || read.status == files::ReadStatus::failed)
        error = "cannot open " + sheet_path;
    else
        error = sheet_path + ": " + files::describe(read, kSheetFileLimit, "a disc sheet");
    return false;
}

}  // namespace

bool GdiDisc::load_gdi(const std::string& sheet_path, std::string& error) {
    // Must be set before parsing, because the parser resolves track file names against this path.
    path = sheet_path;
    std::string text;
    if (!read_sheet(sheet_path, text, error)) return false;
    return parse_gdi(text, error);
}

bool GdiDisc::parse_gdi(const std::string& text, std::string& error) {
    const std::string& sheet_path = path;
    std::istringstream sheet(text);
    std::string line;
    // Only a text with no characters at all fails here. A first line that is empty goes on and is
    // refused as a bad track count.
    if (!std::getline(sheet, line)) {
        error = "empty GDI";
        return false;
    }
    drop_cr(line);
    uint64_t promised = 0;
    {
        std::string_view rest = line;
        const std::string_view word = next_word(rest);
        // The count must stand alone on its line. A 0 passes this test but is refused at the end,
        // either because no tracks are listed or because the numbers differ.
        if (!parse_number(word, kMaxTrackNumber, promised) || !next_word(rest).empty()) {
            error = line_message("GDI", 1, "expected the number of tracks (1 to 99), found " + in_quotes(line));
            return false;
        }
    }
    size_t line_number = 1;
    while (std::getline(sheet, line)) {
        ++line_number;
        drop_cr(line);
        // Skipped lines are still counted, so the line number in a message matches what an editor
        // shows.
        if (blank_line(line)) continue;
        auto fail = [&](const std::string& what) {
            error = line_message("GDI", line_number, what);
            return false;
        };
        // Four numbers, a file name and an optional byte offset; anything
        // after the offset is not looked at.
        struct Field {
            const char* name;
            uint64_t max;
            uint64_t value;
        } fields[4] = {{"track number", kMaxTrackNumber, 0},
                       {"start sector", kMaxLba, 0},
                       {"track kind", 0xFFFFFFFFull, 0},
                       {"sector size", 0xFFFFFFFFull, 0}};
        std::string_view rest = line;
        for (Field& f : fields) {
            const std::string_view word = next_word(rest);
            if (word.empty())
                return fail("expected the track number, start sector, track kind and sector size, then the "
                            "track's file");
            if (!parse_number(word, f.max, f.value))
                return fail("the " + std::string(f.name) + " " + in_quotes(word) + " is not a number from " +
                            (f.max == kMaxTrackNumber ? "1" : "0") + " to " + std::to_string(f.max));
        }
        // parse_number only has an upper limit, so a track number of 0 needs its own test.
        if (fields[0].value == 0) return fail("the track number " + in_quotes("0") + " is not a number from 1 to 99");
        std::string name;
        if (!next_name(rest, name)) return fail("the file name has no closing quote");
        if (name.empty()) return fail("the line names no track file");
        uint64_t offset = 0;
        // A line without an offset yields an empty word and the offset stays 0.
        const std::string_view offset_word = next_word(rest);
        if (!offset_word.empty() && !parse_number(offset_word, std::numeric_limits<uint64_t>::max(), offset))
            return fail("the byte offset " + in_quotes(offset_word) + " is not a number");
        // The narrowing casts lose nothing, since each limit in the table above fits 32 bits.
        const uint32_t number = static_cast<uint32_t>(fields[0].value);
        const uint32_t start = static_cast<uint32_t>(fields[1].value);
        const uint32_t kind = static_cast<uint32_t>(fields[2].value);
        const uint32_t sector_size = static_cast<uint32_t>(fields[3].value);

        const std::string resolved = resolve(sheet_path, name);
        uint64_t size = 0;
        if (!file_size_of(resolved, size)) {
            error = "GDI track file missing: " + resolved;
            return false;
        }
        const std::string track_name = "GDI track " + std::to_string(number);
        // Has to come before the division below, as the sheet may say 0 here.
        if (!valid_sector_size(sector_size)) {
            error = track_name + " has sector size " + std::to_string(sector_size) +
                    " (2048, 2336 or 2352 expected)";
            return false;
        }
        // Keeps the unsigned subtraction below from wrapping round. An offset equal to the size is
        // accepted and gives a track of no sectors.
        if (offset > size) {
            error = track_name + " starts at byte " + std::to_string(offset) + ", past the end of " +
                    resolved + " (" + std::to_string(size) + " bytes)";
            return false;
        }
        // The file's length decides the sector count, since the sheet gives none. An incomplete
        // sector at the end is dropped: 5000 bytes at 2048 per sector make 2 sectors.
        const uint64_t count = (size - offset) / sector_size;
        if (static_cast<uint64_t>(start) + count > kMaxLba) {
            error = track_name + " does not fit the disc's address space";
            return false;
        }
        // The file map doubles as the record of track numbers already listed.
        if (files.count(static_cast<int32_t>(number))) {
            error = "GDI lists track " + std::to_string(number) + " twice";
            return false;
        }
        Track t;
        t.number = static_cast<int32_t>(number);
        t.start = static_cast<int32_t>(start);
        t.count = static_cast<int32_t>(count);
        t.sector_size = static_cast<int32_t>(sector_size);
        // Kind 4 marks a data track; other values are taken as audio. A GDI line has no mode word,
        // so raw_mode2 stays 0.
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
    // Compared only after the last line, so a sheet that was cut short is caught even when each
    // remaining line is well formed.
    if (promised != tracks.size()) {
        error = "the GDI header promises " + std::to_string(promised) + " tracks but " +
                std::to_string(tracks.size()) + (tracks.size() == 1 ? " is" : " are") + " listed";
        return false;
    }
    finish_track_list();
    return true;
}

namespace {

// What one TRACK line and the lines below it say. Entries stay in sheet order, because the layout
// step derives each position from the entry before it. Indexes are positions within the file,
// whereas pregap and postgap only move disc addresses.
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
    std::string text;
    if (!read_sheet(sheet_path, text, error)) return false;
    return parse_cue(text, error);
}

bool GdiDisc::parse_cue(const std::string& text, std::string& error) {
    const std::string& sheet_path = path;
    std::istringstream sheet(text);
    std::vector<CueEntry> entries;
    std::string current_file;
    int file_group = -1;
    bool high_density = false;
    std::string line;
    size_t line_number = 0;
    while (std::getline(sheet, line)) {
        ++line_number;
        drop_cr(line);
        auto fail = [&](const std::string& what) {
            error = line_message("CUE", line_number, what);
            return false;
        };
        std::string_view rest = line;
        std::string keyword(next_word(rest));
        if (keyword.empty()) continue;
        for (char& c : keyword) {
            // Keywords are matched in any case, and only ASCII letters are changed, so the result
            // does not depend on the locale.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (keyword == "REM") {
            const std::string_view word = next_word(rest);
            // Compares only the first 12 characters and in upper case as written. Nothing turns
            // the flag off again, so it holds for the tracks that follow, to the end of the sheet.
            if (word.size() >= 12 && word.substr(0, 12) == "HIGH-DENSITY") high_density = true;
        } else if (keyword == "FILE") {
            // Groups count FILE lines, not names: naming the same file twice makes two groups, and
            // positions start afresh in the second.
            if (!next_name(rest, current_file)) return fail("the file name has no closing quote");
            if (current_file.empty()) return fail("FILE names no file");
            ++file_group;
            // Only plain sector data can be read; WAVE, AIFF, MP3 and
            // big-endian (MOTOROLA) audio files would come out as noise.
            std::string type(next_word(rest));
            for (char& c : type) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            // A FILE line without a type is read as BINARY.
            if (!type.empty() && type != "BINARY") {
                error = "CUE file " + current_file + " has type " + type + "; only BINARY files can be read";
                return false;
            }
        } else if (keyword == "TRACK") {
            CueEntry e;
            const std::string_view number = next_word(rest);
            uint64_t n = 0;
            if (!parse_number(number, kMaxTrackNumber, n) || n == 0)
                return fail("the track number " + in_quotes(number) + " is not a number from 1 to 99");
            e.number = static_cast<uint32_t>(n);
            const std::string_view mode = next_word(rest);
            std::string why;
            if (!layout_for_cue_mode(mode, e.layout, why)) {
                error = why + " (track " + std::to_string(e.number) + ")";
                return false;
            }
            // The entry takes over the state of the latest FILE and REM lines. A track listed
            // before any FILE line gets group -1 and is refused in the checks below.
            e.high_density = high_density;
            e.file = current_file;
            e.file_group = file_group;
            entries.push_back(e);
        } else if (keyword == "INDEX" || keyword == "PREGAP" || keyword == "POSTGAP") {
            uint64_t index = 0;
            if (keyword == "INDEX") {
                const std::string_view word = next_word(rest);
                if (!parse_number(word, 99, index))
                    return fail("the index number " + in_quotes(word) + " is not a number from 0 to 99");
            }
            // The position is parsed before the test for a track, so a malformed one fails the
            // sheet even where a good one would be ignored.
            const std::string_view msf = next_word(rest);
            int32_t frames = 0;
            if (!msf_frames(msf, frames))
                return fail("the position " + in_quotes(msf) + " is not minutes:seconds:frames");
            // A position before any TRACK line belongs to no track.
            if (entries.empty()) continue;
            CueEntry& e = entries.back();
            if (keyword == "INDEX") {
                // A repeated index replaces the earlier value.
                if (index == 0) {
                    e.index0 = frames;
                } else if (index == 1) {
                    e.index1 = frames;
                }
                // Indexes 2 and up mark places inside the track; they do not move it.
            } else {
                (keyword == "PREGAP" ? e.pregap : e.postgap) = frames;
            }
        } else if (keyword != "CATALOG" && keyword != "CDTEXTFILE" && keyword != "FLAGS" && keyword != "ISRC" &&
                   keyword != "PERFORMER" && keyword != "SONGWRITER" && keyword != "TITLE") {
            // The other keywords of a CUE sheet say nothing about where the
            // data lies; anything else is not a CUE line.
            return fail("unknown keyword " + in_quotes(keyword));
        }
    }
    if (entries.empty()) {
        error = "the CUE lists no tracks";
        return false;
    }

    // These checks finish before any track is added. The layout below relies on them: INDEX 01 is
    // present and not before INDEX 00, so the differences it takes are not negative.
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
        // A missing INDEX 00 is -1 and passes.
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
        // Only the first track of the high density area jumps to the fixed address; later ones
        // follow on from the track before.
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
            // Frames ahead of the file's first index are skipped at this track's sector size: a
            // first index at frame 150 with 2352-byte sectors starts at byte 352800.
            byte_pos = static_cast<uint64_t>(begin) * sector_size;
        } else {
            const CueEntry& prev = entries[i - 1];
            const int32_t prev_begin = prev.index0 >= 0 ? prev.index0 : prev.index1;
            // The new track must not begin before the previous track's INDEX 01. As that is never
            // below prev_begin, the cast of the difference below is sound.
            if (begin < prev.index1) {
                error = name + " starts before track " + std::to_string(prev.number) + " in " + resolved;
                return false;
            }
            // The distance is measured in the previous track's sectors, whatever the size of this
            // one. After 600 frames at 2048 bytes the position moves on by 1228800.
            byte_pos += static_cast<uint64_t>(begin - prev_begin) * static_cast<uint64_t>(prev.layout.sector_size);
        }
        // Guards the subtraction from the file size below.
        if (byte_pos > size) {
            error = name + " starts past the end of " + resolved;
            return false;
        }
        const bool last_in_file = i + 1 == entries.size() || entries[i + 1].file_group != e.file_group;
        uint64_t frames = 0;
        if (last_in_file) {
            // A CUE sheet gives no length for a file's last track, so it takes the whole sectors
            // that remain.
            frames = (size - byte_pos) / sector_size;
        } else {
            const CueEntry& next = entries[i + 1];
            const int32_t next_begin = next.index0 >= 0 ? next.index0 : next.index1;
            // Must precede the cast below, where a negative difference would become a huge count.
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
        // The stored pregap, from INDEX 00 to INDEX 01. It is 0 when the sheet has no INDEX 00.
        const uint64_t pregap = static_cast<uint64_t>(e.index1 - begin);
        // The track's count is frames - pregap, which would wrap round without this test.
        if (pregap > frames) {
            error = name + " has its INDEX 01 past the end of its data in " + resolved;
            return false;
        }
        // A track starts at its INDEX 01. With m 750, no PREGAP line, indexes at 750 and 900 and
        // 1000 stored frames, the pregap is 150, the start 900, the count 850 and the end 1750.
        const uint64_t start = static_cast<uint64_t>(m) + static_cast<uint64_t>(e.pregap) + pregap;
        const uint64_t end = static_cast<uint64_t>(m) + static_cast<uint64_t>(e.pregap) + frames +
                             static_cast<uint64_t>(e.postgap);
        // Also bounds start and count, which are no larger than end, so the casts below keep their
        // values.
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
        // Steps over the stored pregap so that the offset belongs to the sector at t.start.
        // read_sector depends on the two matching.
        f.offset = byte_pos + pregap * sector_size;
        f.file.reset();
        m = static_cast<uint32_t>(end);
    }
    finish_track_list();
    return true;
}

// Fills the buffer with one sector as stored, so the caller must provide room for the track's
// sector size, up to 2352 bytes. False for an address outside the tracks, a file that cannot be
// opened or a short read; a short read may have changed the buffer.
bool GdiDisc::read_sector(uint32_t lba, uint8_t* buffer) {
    const Track* t = find_track(lba);
    if (!t) return false;
    auto it = files.find(t->number);
    if (it == files.end()) return false;
    GdiTrackFile& f = it->second;
    if (!f.file) {
        // A failed open leaves the pointer empty, so the next read of this track tries again.
        f.file.reset(std::fopen(f.path.c_str(), "rb"));
        if (!f.file) return false;
    }
    const uint64_t size = static_cast<uint64_t>(t->sector_size);
    // The product is formed in 64 bits. For a track starting at 45000 with 2048-byte sectors,
    // address 45010 lies 20480 bytes past the offset.
    const uint64_t pos = f.offset + size * (lba - static_cast<uint32_t>(t->start));
    // off_t can be narrower than 64 bits on some platforms, so the position is tested before the
    // cast.
    if (pos > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    // Each call seeks for itself, so sectors can be read in any order. The file position is
    // shared, so two threads must not read through one object at once.
    if (fseeko(f.file.get(), static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, size, f.file.get()) == size;
}

}  // namespace kavri::gdrom
