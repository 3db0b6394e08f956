#include "media/chd_disc.h"

#include "media/disc.h"

namespace kavri::gdrom {

std::unique_ptr<Disc> open_chd_disc(const std::string& path, std::string& error) {
    error = "CHD images are not supported yet";
    return nullptr;
}

}  // namespace kavri::gdrom
