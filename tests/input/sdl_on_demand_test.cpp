// The program maps SDL only once it first calls into it: this test links the
// platform layer but not SDL, sees no SDL library in the process at start,
// then makes platform calls and sees them answered by the library loaded for
// them (SDL's names of a key and a gamepad button, and its audio subsystem
// through the dummy driver).
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/platform_sdl.h"

namespace kavri::platform {
namespace {

bool sdl_is_mapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libSDL2")) *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

TEST(SdlOnDemand, LoadedByTheFirstCallAndAnsweringThroughIt) {
  ASSERT_FALSE(sdl_is_mapped()) << "the process started with SDL already loaded";
  EXPECT_EQ(scancode_name(kScancodeA), "A");
  EXPECT_TRUE(sdl_is_mapped());
  EXPECT_EQ(gamepad_button_from_name("dpup"), 11);
  EXPECT_EQ(scancode_from_name("Return"), kScancodeReturn);

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(init_subsystem(Subsystem::audio)) << last_error();
  const AudioDevice device = open_audio_queue(44100, 2);
  ASSERT_NE(device, 0u) << last_error();
  const int16_t frames[8] = {};
  EXPECT_TRUE(queue_audio(device, frames, sizeof frames));
  close_audio(device);
  quit_subsystem(Subsystem::audio);
}

}  // namespace
}  // namespace kavri::platform
