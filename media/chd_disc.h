#pragma once
// CHD disc images (read through the project's own CHD reader in media/chd/).

#include <memory>
#include <string>

namespace kavri::gdrom {

class Disc;

// Opens a CHD disc image; on failure returns none and leaves one message in `error`.
std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error);

}  // namespace kavri::gdrom
