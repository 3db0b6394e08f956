#pragma once
// Sync pattern and mode-1 error-correction bytes of a raw 2352-byte CD sector.

#include <cstdint>

namespace kavri::gdrom::chd {

// 00, ten FF, 00: the first 12 bytes of every data sector.
extern const uint8_t kCdSync[12];

// Writes the sync pattern into bytes 0-11 and regenerates the P parity (bytes
// 2076-2247) and Q parity (2248-2351) over bytes 12-2075, the Reed-Solomon
// product code of ECMA-130 over GF(2^8) with polynomial 0x11D. When byte 15
// says mode 2 (form 1), the header bytes 12-15 count as zeros in the parity,
// as that form defines it; chdman removes the parity of such sectors too.
void restore_sync_and_ecc(uint8_t* sector);

}  // namespace kavri::gdrom::chd
