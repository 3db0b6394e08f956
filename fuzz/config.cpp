// The title's configuration file: the TOML parse and every key reader.
#include <string>

#include "driver/game_config.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavri::GameConfig config;
  std::string error;
  kavri::parse_game_config(std::string(reinterpret_cast<const char*>(data), size), "/games/t", config, error);
  return 0;
}
