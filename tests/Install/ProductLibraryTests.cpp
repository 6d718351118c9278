// What ships carries the product alone: the switches that tests and benchmarks turn live in the
// PlatformTesting library, linked into them only, and no variable that only they set is read by
// the platform library, the saver or the host.
#include <gtest/gtest.h>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

struct ShippedFile {
  const char* name;
  const char* path;
  bool exportsOnly;  // the dynamic symbols a shared object offers, else every symbol it holds
};
void PrintTo(const ShippedFile& f, std::ostream* os) { *os << f.name; }

class ShippedCode : public ::testing::TestWithParam<ShippedFile> {};

TEST_P(ShippedCode, CarriesNoTestSwitch) {
  const ShippedFile& file = GetParam();
  std::vector<std::string> args = {"-C", "--defined-only", file.path};
  if (file.exportsOnly) args.insert(args.begin(), "-D");
  const auto symbols = runProgram("nm", args, QProcessEnvironment::systemEnvironment(), 60000);
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  ASSERT_FALSE(symbols.out.empty());
  for (const char* name : {"PlatformTesting", "PictureKeepingWindow", "failNextInit_", "refusesLayers_", "forced_",
                           "keepsLastImage_", "replaceDefaultManager", "replaceBundlePath", "runningDialog"})
    EXPECT_EQ(symbols.out.find(name), std::string::npos) << name;
  const std::string bytes = readText(file.path);
  ASSERT_FALSE(bytes.empty());
  for (const char* variable : {"MIRAWALL_TIMELINE_PASSES", "MIRAWALL_DECODER_THREADS"}) EXPECT_EQ(bytes.find(variable), std::string::npos) << variable;
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, ShippedCode,
    ::testing::Values(ShippedFile{"PlatformLibrary", MW_BUILD_DIR "/Platform/libPlatform.so", true},
                      ShippedFile{"SaverModule", MW_BUNDLE_DIR "/Contents/Linux/libMirawallSaver.so", true},
                      ShippedFile{"Host", MW_BUILD_DIR "/saverhost", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
