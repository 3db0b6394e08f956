/*
 * Finds the executable a disc names in its own header, loads it into memory and checks its SHA-1
 * against an expected value. read_boot_file goes from the header sector to the ISO9660 volume
 * descriptor, then through the root directory to the file's sectors. One sector buffer serves all
 * these steps, so what a later step needs is copied out before the next read. The loaded bytes are
 * what identity_matches hashes through sha1_hex. Failures come back as false with a message.
 */
#include "media/boot_file.h"

#include <cstdio>
#include <cstring>

namespace kavri::gdrom {

namespace {

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string upper_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

}  // namespace

bool read_boot_file(Disc& disc, std::vector<uint8_t>& bytes, std::string& text) {
    const Track* track = disc.boot_track();
    uint8_t sector[kUserDataBytes];
    if (!track || !disc.read_user_data(static_cast<uint32_t>(track->start), sector)) {
        text = "no game data track on the disc";
        return false;
    }
    const uint32_t track_start = static_cast<uint32_t>(track->start);

    // Trailing spaces and zero bytes are padding: "1ST_READ.BIN" followed by four spaces trims to
    // length 12. A field of padding alone trims to 0 and takes the default name.
    size_t name_len = 16;
    while (name_len > 0 && (sector[0x60 + name_len - 1] == ' ' || sector[0x60 + name_len - 1] == 0)) {
        --name_len;
    }
    std::string name(reinterpret_cast<const char*>(sector + 0x60), name_len);
    if (name.empty()) name = kDefaultBootFileName;
    const std::string wanted = upper_ascii(name);

    // The volume descriptor lies 16 sectors into the track; type 1 marks the primary one, which
    // holds the root directory's record at byte 156.
    if (!disc.read_user_data(track_start + 16, sector) || sector[0] != 1 ||
        std::memcmp(sector + 1, "CD001", 5) != 0) {
        text = "no ISO9660 filesystem on the disc";
        return false;
    }
    const uint32_t root_lba = le32(sector + 156 + 2);
    const uint32_t root_len = le32(sector + 156 + 10);
    // A file system made for its track alone counts its sectors from the
    // track's start; one made for the disc uses disc LBAs.
    const uint32_t base = root_lba < track_start ? track_start : 0;

    bool found = false;
    uint32_t extent = 0;
    uint32_t length = 0;
    for (uint64_t offset = 0; offset < root_len && !found; offset += kUserDataBytes) {
        // With a track starting at 45000 and a root LBA of 20, base is 45000, so the directory's
        // second sector (offset 2048) is read from LBA 45021.
        const uint32_t lba = base + root_lba + static_cast<uint32_t>(offset / kUserDataBytes);
        if (!disc.read_user_data(lba, sector)) break;
        size_t pos = 0;
        while (pos + 33 < kUserDataBytes) {
            const uint8_t* rec = sector + pos;
            const uint8_t rec_len = rec[0];
            const uint8_t id_len = rec[32];
            // A zero length byte ends the records of this sector, as a record does not cross into
            // the next one; the outer loop then goes on with the following sector.
            if (rec_len == 0 || pos + 33 + id_len > kUserDataBytes) break;
            std::string id(reinterpret_cast<const char*>(rec + 33), id_len);
            // Identifiers carry a version: "1ST_READ.BIN;1" must lose its ";1" to equal the
            // header's name.
            const size_t semicolon = id.find(';');
            if (semicolon != std::string::npos) id.resize(semicolon);
            // Flag bit 0x02 marks a directory, which must not be taken for the file.
            if (upper_ascii(id) == wanted && (rec[25] & 0x02) == 0) {
                extent = le32(rec + 2);
                length = le32(rec + 10);
                found = true;
                break;
            }
            pos += rec_len;
        }
    }
    if (!found) {
        text = name + " is not on the disc";
        return false;
    }

    // Check the recorded length before allocating anything for it.
    if (length > kMainRamBytes) {
        text = name + " is " + std::to_string(length) + " bytes long, more than main RAM holds (" +
               std::to_string(kMainRamBytes) + " bytes)";
        return false;
    }
    // Rounds up to whole sectors, so 2049 bytes take 2. The 64-bit sums keep a large extent from
    // wrapping past the end check.
    const uint64_t sectors = (static_cast<uint64_t>(length) + kUserDataBytes - 1) / kUserDataBytes;
    const uint64_t first = static_cast<uint64_t>(base) + extent;
    if (first + sectors > disc.end_lba()) {
        text = name + " (" + std::to_string(length) + " bytes from LBA " + std::to_string(first) +
               ") runs past the end of the disc";
        return false;
    }

    // The caller's vector is untouched until here; if a later read fails it holds a partial file,
    // so only a true result makes it usable.
    bytes.assign(length, 0);
    for (uint32_t k = 0; k < length; k += kUserDataBytes) {
        if (!disc.read_user_data(static_cast<uint32_t>(first + k / kUserDataBytes), sector)) {
            text = "cannot read " + name + " from the disc";
            return false;
        }
        // The last sector gives only the remainder: 5000 bytes are copied as 2048, 2048 and 904.
        const uint32_t n = length - k < kUserDataBytes ? length - k : kUserDataBytes;
        std::memcpy(bytes.data() + k, sector, n);
    }
    text = name;
    return true;
}

namespace {

uint32_t rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Folds one 64-byte block into h, which carries the state from block to block, so blocks must be
// passed in order.
void sha1_block(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | static_cast<uint32_t>(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::string sha1_hex(const uint8_t* data, size_t size) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t done = 0;
    for (; size - done >= 64; done += 64) sha1_block(h, data + done);
    uint8_t tail[128] = {};
    const size_t rest = size - done;
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (rest) std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte bit count must fit after the rest: 55 + 1 + 8 fills one block
    // exactly, while 56 left-over bytes need a second.
    const size_t tail_len = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    sha1_block(h, tail);
    if (tail_len == 128) sha1_block(h, tail + 64);
    char out[41];
    // Each call writes eight digits and a terminator that the next call overwrites; the last
    // terminator takes the 41st byte.
    for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return std::string(out, 40);
}

std::string sha1_hex(const std::vector<uint8_t>& bytes) { return sha1_hex(bytes.data(), bytes.size()); }

std::string read_from_disc_line(const std::string& name, size_t size) {
    return "binary: " + name + ", read from the disc (" + std::to_string(size) + " bytes)\n";
}

bool identity_matches(const std::vector<uint8_t>& executable, const std::string& expected_sha1,
                      std::string& message) {
    if (expected_sha1.empty()) return true;
    std::string expected = expected_sha1;
    for (char& c : expected) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string digest = sha1_hex(executable);
    if (digest == expected) return true;
    message = "wrong disc: this is not the version of the game that was translated (executable SHA-1 " +
              digest + ", expected " + expected + ")\n";
    return false;
}

}  // namespace kavri::gdrom
