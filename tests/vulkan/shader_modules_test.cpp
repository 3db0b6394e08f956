// Every shader module compiled into the program (and the tests' own): valid
// SPIR-V 1.3 for Vulkan 1.1 by the SPIR-V tools' validator, accepted by the
// device under the validation layer, and none of the sources left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "graphics/vulkan/gpu_resources.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vulkan_test.h"

namespace kavri::gpu {
namespace {

struct Module {
  std::string include;  // e.g. graphics/shaders/geometry.vert.spv.inc
  // The module as 32-bit words, the unit SPIR-V is defined in. Sizes in bytes are four times
  // words.size().
  std::vector<uint32_t> words;
};

// The list is filled when the tests are compiled: the included text must expand to Module
// initialisers.
const std::vector<Module> kModules = {
#include "shader_modules.inc"
};

// Set equality works both ways: a source that was not compiled fails, and so does a compiled
// module whose source is gone.
TEST(ShaderModules, EverySourceIsCompiled) {
  namespace fs = std::filesystem;
  const char* source_dir = std::getenv("KAVRI_SOURCE_DIR");
  // Stops here when the variable is unset, as a path cannot be built from a null pointer.
  ASSERT_NE(source_dir, nullptr);
  const fs::path root = source_dir;
  std::set<std::string> sources;
  for (const char* dir : {"graphics/shaders", "tests/vulkan/shaders"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::directory_iterator(root / dir)) {
      const std::string ext = e.path().extension().string();
      // Only stage extensions count, so other files in these folders are ignored. geometry.vert
      // becomes graphics/shaders/geometry.vert.spv.inc, the form Module::include has.
      if (ext == ".vert" || ext == ".frag" || ext == ".comp" || ext == ".geom" || ext == ".tesc" || ext == ".tese")
        sources.insert(std::string(dir) + "/" + e.path().filename().string() + ".spv.inc");
    }
  }
  std::set<std::string> compiled;
  for (const Module& m : kModules) compiled.insert(m.include);
  EXPECT_EQ(compiled, sources);
  // Two empty sets would pass the comparison above.
  EXPECT_FALSE(compiled.empty());
}

TEST(ShaderModules, SpirvValidatorAcceptsEveryModule) {
  test::TempDir dir("kavri-spirv");
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.include);
    // A SPIR-V header is five words long. The assertion also guards the two index accesses below.
    ASSERT_GE(m.words.size(), 5u);
    EXPECT_EQ(m.words[0], 0x07230203u) << "SPIR-V magic number";
    EXPECT_EQ(m.words[1], 0x00010300u) << "SPIR-V 1.3, as Vulkan 1.1 takes";
    const std::string file = (dir.path / "module.spv").string();
    {
      // The stream lives in its own block so that it is flushed and closed before the validator
      // opens the file. Each module reuses the name, hence the truncation.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(m.words.data()), std::streamsize(m.words.size() * 4));
    }
    const test::Result r = test::run_in(dir.path, test::quote(KAVRI_SPIRV_VAL) + " --target-env vulkan1.1 module.spv");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Any output fails the test, so a warning counts even when the exit status is 0.
    EXPECT_EQ(r.out + r.err, "");
  }
}

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F in the same
// suite.
class ShaderModulesOnDevice : public test::VulkanTest {};

TEST_F(ShaderModulesOnDevice, DeviceTakesEveryModule) {
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.include);
    VkShaderModule module = make_shader_module(ctx().device, m.words.data(), m.words.size() * sizeof(uint32_t));
    EXPECT_NE(module, VK_NULL_HANDLE);
    // Destroying VK_NULL_HANDLE is allowed, so a failed creation needs no special path.
    vkDestroyShaderModule(ctx().device, module, nullptr);
  }
  EXPECT_TRUE(validation_errors().empty()) << test::message_lines(validation_errors());
}

}  // namespace
}  // namespace kavri::gpu
