#include "media/cdi_disc.h"

#include "media/disc.h"

namespace kavri::gdrom {

std::unique_ptr<Disc> open_cdi_disc(const std::string& path, std::string& error) {
    error = "CDI images are not supported yet";
    return nullptr;
}

}  // namespace kavri::gdrom
