/*
 * Turns a CHD file into a list of tracks whose sectors can be read by LBA. Opening the disc checks
 * the hunk size, sizes a buffer for one hunk, and parses the text metadata into two lists in the
 * same order: the tracks as the rest of the system sees them, and the place of each track among
 * the stored frames. A sector read goes from LBA to track, to frame, to hunk, then copies part of
 * the buffered hunk. Reading depends on the frame count per hunk, the buffer and the locations, so
 * opening must succeed first.
 */
#include "media/chd_disc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kavri::gdrom {

namespace {

// One parsed track entry of the metadata.
struct ChdTrackEntry {
    // Stays 0 when the text has no TRACK word; parse_tracks() drops such an entry.
    uint32_t number = 0;
    std::string type, subtype, pregap_type;
    // `frames` includes the pad frames and, when the file stores it, the pregap; parse_tracks()
    // subtracts both to get the readable count.
    uint32_t frames = 0, pad = 0, pregap = 0, postgap = 0;
    // Set by parse_tracks() from the metadata tag, not from the text.
    bool swap_audio = true;
};

// A decimal number at the start of `text` (digits end at the first other
// character) that fits 32 bits.
bool parse_number(const std::string& text, uint32_t& out) {
    // A sign or an empty value is refused here, so a word such as FRAMES: or PAD:-1 fails the
    // whole entry.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit keeps v below 2^32 before the next multiplication, so the
        // 64-bit sum cannot wrap: 4294967295 passes, 4294967296 fails.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Words KEY:VALUE separated by white space; other words are ignored, and a
// key given twice keeps its later value.
bool parse_entry(const std::string& text, ChdTrackEntry& e, std::string& error) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        // White space at the end of the text gives an empty word here, which has no colon and is
        // skipped.
        const std::string word = text.substr(i, j - i);
        i = j;
        const size_t colon = word.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = word.substr(0, colon), value = word.substr(colon + 1);
        // The numeric keys share one parsing path through a pointer to their field; null means a
        // text key or an unknown one.
        uint32_t* number = key == "TRACK"     ? &e.number
                           : key == "FRAMES"  ? &e.frames
                           : key == "PAD"     ? &e.pad
                           : key == "PREGAP"  ? &e.pregap
                           : key == "POSTGAP" ? &e.postgap
                                              : nullptr;
        if (number) {
            if (!parse_number(value, *number)) {
                error = "CHD track metadata has a bad number in " + word;
                return false;
            }
        } else if (key == "TYPE") {
            e.type = value;
        } else if (key == "SUBTYPE") {
            e.subtype = value;
        } else if (key == "PGTYPE") {
            e.pregap_type = value;
        }
    }
    return true;
}

}  // namespace

ChdDisc::~ChdDisc() {
    // The pointer is still null if open() was never called.
    if (chd) chd->close();
}

bool ChdDisc::open(const std::string& path_text, std::string& error) {
    path = path_text;
    const chd::Error e = chd::File::open(path_text, chd);
    if (e != chd::Error::none) {
        error = std::string("chd_open: ") + chd::error_string(e);
        return false;
    }
    hunk_bytes = chd->hunk_bytes();
    // For example, a hunk of 19584 bytes holds 19584 / 2448 = 8 frames. read_sector() divides by
    // this value, so zero must be refused before any read.
    frames_per_hunk = hunk_bytes / kChdFrameBytes;
    if (frames_per_hunk == 0) {
        error = "CHD hunk smaller than one CD frame";
        return false;
    }
    if (hunk_bytes % kChdFrameBytes != 0) {
        error = "CHD hunk size " + std::to_string(hunk_bytes) + " is not a whole number of 2448-byte CD frames";
        return false;
    }
    // read_sector() has whole hunks decompressed into this buffer, so it must be exactly one hunk
    // long.
    hunk.assign(hunk_bytes, 0);
    return parse_tracks(error);
}

// Works in two passes: first it collects the entries of all four tags and sorts them by number,
// then it walks them in order, adding up disc addresses and stored frames. The order matters
// because each track's position depends on the lengths of those before it.
bool ChdDisc::parse_tracks(std::string& error) {
    static const uint32_t kTags[] = {chd::make_tag('C', 'H', 'T', 'R'), chd::make_tag('C', 'H', 'T', '2'),
                                     chd::make_tag('C', 'H', 'G', 'T'), chd::make_tag('C', 'H', 'G', 'D')};
    std::vector<ChdTrackEntry> entries;
    for (uint32_t tag : kTags) {
        // Indexes count separately for each tag, so the search restarts at 0 and ends at the first
        // one not found.
        for (uint32_t index = 0;; ++index) {
            std::string text;
            const chd::Error e = chd->get_metadata(tag, index, text);
            if (e == chd::Error::metadata_not_found) break;
            if (e != chd::Error::none) {
                error = std::string("CHD metadata: ") + chd::error_string(e);
                return false;
            }
            ChdTrackEntry entry;
            entry.swap_audio = tag != chd::make_tag('C', 'H', 'G', 'T');
            // Cuts the text at a terminating NUL, which is not white space and would otherwise
            // stay attached to the last value and spoil an exact match of a type name.
            const size_t end = text.find('\0');
            if (end != std::string::npos) text.resize(end);
            if (!parse_entry(text, entry, error)) return false;
            if (entry.number != 0) entries.push_back(std::move(entry));
        }
    }
    if (entries.empty()) {
        error = "CHD has no CD track metadata";
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const ChdTrackEntry& a, const ChdTrackEntry& b) { return a.number < b.number; });
    // After the sort equal numbers are neighbours, so comparing each entry with the one before
    // finds every duplicate, including one listed under two tags.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].number == entries[i - 1].number) {
            error = "CHD lists track " + std::to_string(entries[i].number) + " twice";
            return false;
        }
    }

    const uint64_t total_frames = static_cast<uint64_t>(chd->hunk_count()) * frames_per_hunk;
    // Two separate positions: `lba` in the disc's address space, `frame` in the file's data. They
    // drift apart through gaps that are not stored and through the rounding at the end of the
    // loop.
    uint64_t lba = 0, frame = 0;
    tracks.clear();
    locations.clear();
    for (const ChdTrackEntry& e : entries) {
        TrackLayout layout;
        std::string why;
        if (!layout_for_track_type(e.type, layout, why)) {
            error = "CHD track " + std::to_string(e.number) + ": " + why;
            return false;
        }
        // A pregap whose sectors the file holds ("V..." types) sits at the
        // front of the track's frames: the track starts after it, in the LBA
        // space and in the frames alike, so every LBA reads the sector that
        // really lies there. A pregap not stored is only a gap in the LBAs.
        const bool stored = !e.pregap_type.empty() && e.pregap_type[0] == 'V';
        // With PREGAP 150 and FRAMES 1000 from LBA 0, the track starts at 150 either way. If the
        // pregap is stored, 850 sectors remain and the next track's addresses begin at 1000; if
        // not, all 1000 remain and they begin at 1150.
        lba += e.pregap;
        const uint64_t skipped = static_cast<uint64_t>(e.pad) + (stored ? e.pregap : 0);
        // Clamped to 0 when pad and pregap use up all the frames, since the unsigned subtraction
        // would wrap.
        const uint64_t count = e.frames > skipped ? e.frames - skipped : 0;
        const uint64_t first = frame + (stored ? e.pregap : 0);
        // A track with no readable sectors is exempt, as nothing will be read from it.
        if (count > 0 && first + count > total_frames) {
            error = "CHD track " + std::to_string(e.number) + " runs past the end of the image's data";
            return false;
        }
        // Start and count are stored as signed 32-bit numbers below; this bound keeps both casts
        // exact.
        if (lba + count > 0x7FFFFFFF) {
            error = "CHD track " + std::to_string(e.number) + " lies past the last address of a disc";
            return false;
        }
        Track t;
        t.number = static_cast<int32_t>(e.number);
        t.start = static_cast<int32_t>(lba);
        t.count = static_cast<int32_t>(count);
        t.sector_size = layout.sector_size;
        t.data = layout.data;
        t.raw_mode2 = layout.raw_mode2;
        tracks.push_back(t);

        ChdTrackLocation loc;
        loc.number = t.number;
        loc.start = t.start;
        loc.count = t.count;
        loc.sector_size = t.sector_size;
        loc.data = t.data;
        loc.raw_mode2 = t.raw_mode2;
        loc.first_frame = static_cast<uint32_t>(first);
        loc.swap_audio = e.swap_audio;
        locations.push_back(loc);

        // Each track's data is padded to a multiple of 4 frames: 5 frames occupy 8. The padding
        // moves the frame position only, never the LBA.
        frame += (static_cast<uint64_t>(e.frames) + 3) / 4 * 4;
        // The pregap was already added to `lba` above, so a stored one is taken off here to avoid
        // counting it twice. Pad frames still take up addresses, though no track covers them.
        lba += static_cast<uint64_t>(e.frames) - (stored ? e.pregap : 0) + e.postgap;
    }
    finish_track_list();
    return true;
}

bool ChdDisc::read_sector(uint32_t lba, uint8_t* buffer) {
    const ChdTrackLocation* loc = nullptr;
    for (const ChdTrackLocation& l : locations) {
        if (l.covers(lba)) {
            loc = &l;
            break;
        }
    }
    if (!loc) {
        read_error_ = "LBA " + std::to_string(lba) + " lies in no track";
        return false;
    }
    // A track with start 150 and first_frame 150 puts LBA 163 at frame 163. With 8 frames per hunk
    // that is hunk 20, frame 3, so the sector begins at byte 3 * 2448 = 7344 of the buffer.
    const uint64_t frame = static_cast<uint64_t>(lba - static_cast<uint32_t>(loc->start)) + loc->first_frame;
    const uint64_t h = frame / frames_per_hunk;
    // Compared as signed 64-bit so that -1, meaning no hunk held, matches no hunk number.
    if (static_cast<int64_t>(h) != cached_hunk) {
        // The buffer is overwritten whatever the outcome: claim no hunk until
        // the read has succeeded.
        cached_hunk = -1;
        ++hunk_reads;
        const chd::Error e = chd->read_hunk(static_cast<uint32_t>(h), hunk.data());
        if (e != chd::Error::none) {
            read_error_ = "CHD hunk " + std::to_string(h) + ": " + chd::error_string(e);
            return false;
        }
        cached_hunk = static_cast<int32_t>(h);
    }
    const uint8_t* src = hunk.data() + (frame % frames_per_hunk) * kChdFrameBytes;
    // At most 2352 bytes, so the subcode at the end of the frame is never copied.
    const size_t n = static_cast<size_t>(loc->sector_size);
    if (!loc->data && loc->swap_audio) {
        // Swaps the two bytes of each 16-bit sample, giving the caller little-endian audio.
        for (size_t i = 0; i + 1 < n; i += 2) {
            buffer[i] = src[i + 1];
            buffer[i + 1] = src[i];
        }
    } else {
        std::memcpy(buffer, src, n);
    }
    return true;
}

std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error) {
    auto disc = std::make_unique<ChdDisc>();
    // On failure the partly filled disc is destroyed here, so a caller never sees an incomplete
    // track list.
    if (!disc->open(path, error)) return nullptr;
    return disc;
}

}  // namespace kavri::gdrom
