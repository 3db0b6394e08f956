#pragma once
// CDI disc images.

#include <memory>
#include <string>

namespace kavri::gdrom {

class Disc;

// Opens a CDI disc image; on failure returns none and leaves one message in `error`.
std::unique_ptr<Disc> open_cdi_disc(const std::string& path, std::string& error);

}  // namespace kavri::gdrom
