// KAVRI_DUMP_TEXTURES with KAVRI_DUMP_ONLY: textures are written raw (R, G,
// B, A a texel, row by row) to FOLDER/HASH_WxH_TCW.rgba, only those whose
// content hash the list names, and each content only the first time it is
// decoded in the process. A program of its own, since both variables are
// read once per process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/render/render_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace kavri::test {
namespace {

class TextureDump : public RenderTest {};

TEST_F(TextureDump, WritesTheListedContentOnce) {
  TempDir dir("kavri-texture-dump");
  // Two uniform 8x8 ARGB4444 textures.
  const uint32_t address[2] = {0x40000, 0x40080};
  const uint16_t texel[2] = {argb4444(15, 12, 3, 5), argb4444(8, 1, 14, 9)};
  uint64_t hash[2];
  for (int t = 0; t < 2; ++t) {
    for (uint32_t i = 0; i < 64; ++i) {
      vram_[address[t] + 2 * i] = uint8_t(texel[t]);
      vram_[address[t] + 2 * i + 1] = uint8_t(texel[t] >> 8);
    }
    hash[t] = 0xcbf29ce484222325ull;
    for (int i = 0; i < 64; ++i) hash[t] = (hash[t] ^ texel_of_4444(texel[t])) * 0x100000001b3ull;
    hash[t] ^= 64;
  }
  char only[64];
  std::snprintf(only, sizeof only, "0x%llx,deadbeef", (unsigned long long)hash[0]);
  ::setenv("KAVRI_DUMP_TEXTURES", dir.path.c_str(), 1);
  ::setenv("KAVRI_DUMP_ONLY", only, 1);

  const auto look_up_both = [&] {
    ASSERT_TRUE(target_->render(
        [&](VkCommandBuffer cb) {
          for (uint32_t a : address)
            EXPECT_NE(renderer_->textures.lookup(cb, tcw_linear_4444(a), tsp_size(8, 8), false), VK_NULL_HANDLE);
        },
        {}))
        << target_->error;
  };
  look_up_both();
  char name[96];
  std::snprintf(name, sizeof name, "%016llx_8x8_%08x.rgba", (unsigned long long)hash[0], tcw_linear_4444(address[0]));
  ASSERT_EQ(file_names(dir.path), std::vector<std::string>{name});
  std::string want;
  for (int i = 0; i < 64; ++i)
    for (int c = 0; c < 4; ++c) want += char(channel(texel_of_4444(texel[0]), c));
  EXPECT_EQ(slurp(dir.path / name), want);

  // Decoded again after a clear, the same content is not written again.
  std::filesystem::remove(dir.path / name);
  renderer_->textures.clear();
  look_up_both();
  EXPECT_EQ(renderer_->textures.decoded, 4u);
  EXPECT_TRUE(file_names(dir.path).empty());
}

}  // namespace
}  // namespace kavri::test
