// The GPU device check: which device nodes count as hardware for rendering and decoding.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Foundation/HardwareVideo.hpp"
#include "TestSupport.hpp"

using namespace mw;

namespace {

struct DeviceCase {
  const char* name;
  std::vector<std::string> files;
  bool hardware;
  const char* root = "";  // the device folder inside the test's folder
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class HardwareVideo : public ::testing::TestWithParam<DeviceCase> {};

}  // namespace

TEST_P(HardwareVideo, CountsOnlyRenderNodesAndNvidiaDevices) {
  test::TempDir tmp;
  for (const auto& file : GetParam().files) tmp.write(file, "");
  EXPECT_EQ(hasHardwareVideoDevice(tmp.path() + GetParam().root), GetParam().hardware);
}

INSTANTIATE_TEST_SUITE_P(
    Foundation, HardwareVideo,
    ::testing::Values(DeviceCase{"Nothing", {"null", "zero"}, false},
                      // A card node alone is a display controller (a virtual one, say) that cannot
                      // be used without a render node.
                      DeviceCase{"CardNodeOnly", {"dri/card0", "dri/by-path/x"}, false},
                      DeviceCase{"RenderNode", {"dri/card0", "dri/renderD128"}, true},
                      DeviceCase{"Nvidia", {"nvidia0", "nvidiactl"}, true},
                      DeviceCase{"RenderNamedOutsideDri", {"renderD128"}, false},
                      DeviceCase{"MissingDeviceFolder", {}, false, "/absent"}),
    [](const auto& info) { return std::string(info.param.name); });
