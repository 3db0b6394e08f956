#pragma once
// The boot executable on a disc and its identity.
//
// The boot file is the one named at bytes 0x60-0x6F of the boot track's first
// sector (default "1ST_READ.BIN"), found in the root directory of the ISO9660
// file system on that track. Its SHA-1 tells which version of the title a disc
// holds.
//
// What the run driver does with these (messages are printed as given here):
//   - with the configured executable missing and a disc mounted:
//       read_boot_file(disc, bytes, text); on success print
//       read_from_disc_line(text, bytes.size()) on standard output; on failure
//       "disc: " + text + "\n" on standard error, exit status 2;
//   - with an expected SHA-1 configured: identity_matches(bytes, expected,
//       message); false: print `message` on standard error, exit status 3;
//   - --check-disc: then print kDiscOkLine on standard output, exit status 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/disc.h"

namespace kavri::gdrom {

inline constexpr const char* kDefaultBootFileName = "1ST_READ.BIN";
inline constexpr uint32_t kMainRamBytes = 16u * 1024u * 1024u;
inline constexpr const char* kDiscOkLine = "disc OK\n";

// Reads the boot file whole into `bytes`. True: `text` holds the file's name as
// the header writes it (trimmed; or the default). False: `text` holds the
// message (without the "disc: " prefix).
bool read_boot_file(Disc& disc, std::vector<uint8_t>& bytes, std::string& text);

// SHA-1 of the bytes as 40 lower-case hexadecimal digits.
std::string sha1_hex(const uint8_t* data, size_t size);
std::string sha1_hex(const std::vector<uint8_t>& bytes);

// "binary: NAME, read from the disc (N bytes)\n"
std::string read_from_disc_line(const std::string& name, size_t size);

// Compares the executable's SHA-1 with the configured one (lower-cased first).
// An empty expected value matches anything. On a mismatch `message` is
// "wrong disc: this is not the version of the game that was translated
// (executable SHA-1 <digest>, expected <expected>)\n".
bool identity_matches(const std::vector<uint8_t>& executable, const std::string& expected_sha1,
                      std::string& message);

}  // namespace kavri::gdrom
