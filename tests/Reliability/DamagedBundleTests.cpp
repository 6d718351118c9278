// A saver bundle whose Contents/Info.ini is damaged or is no file at all: the host says so in one
// line and ends with the data-error status, without blocking on a pipe or reading a huge file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sysexits.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../Host/HostProcess.hpp"

namespace mw::test {
namespace {

struct DamagedInfo {
  const char* name;
  // Makes Contents/Info.ini (given its full path) in a bundle that is otherwise whole.
  std::function<void(const std::string& info)> make;
};

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const DamagedInfo kDamaged[] = {
    {"BinaryJunk",
     [](const std::string& info) {
       std::string junk;
       for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xff);
       writeFile(info, junk);
     }},
    {"Empty", [](const std::string& info) { writeFile(info, ""); }},
    {"SectionNeverClosed", [](const std::string& info) { writeFile(info, "[Bundle\nPrincipalClass=MirawallSaverView\n"); }},
    {"NulInsideTheClassName",
     [](const std::string& info) {
       writeFile(info, std::string("[Bundle]\nPrincipalClass=Mirawall\0SaverView\nExecutable=libMirawallSaver.so\n", 74));
     }},
    {"ExecutableIsAnAbsolutePath",
     [](const std::string& info) {
       writeFile(info, "[Bundle]\nPrincipalClass=MirawallSaverView\nExecutable=/usr/lib/x86_64-linux-gnu/libc.so.6\n");
     }},
    {"Huge",
     [](const std::string& info) {
       writeFile(info, "[Bundle]\nPrincipalClass=MirawallSaverView\nExecutable=libMirawallSaver.so\n; " +
                           std::string(4 << 20, 'x') + "\n");
     }},
    {"Fifo", [](const std::string& info) { ::mkfifo(info.c_str(), 0600); }},
    {"Folder", [](const std::string& info) { std::filesystem::create_directory(info); }},
};

class DamagedBundleInfo : public ::testing::TestWithParam<DamagedInfo> {};

TEST_P(DamagedBundleInfo, OneLineAndTheDataErrorStatus) {
  HostHome home;
  // A copy of the built bundle with only its Info.ini damaged.
  std::string bundle = home.path("Damaged.saver");
  std::filesystem::copy(MW_BUNDLE_DIR, bundle, std::filesystem::copy_options::recursive);
  std::string info = bundle + "/Contents/Info.ini";
  std::filesystem::remove(info);
  GetParam().make(info);
  auto run = runHost({"--window", "320x180", bundle}, home.environment());
  EXPECT_EQ(run.status, EX_DATAERR) << run.errors;
  ASSERT_EQ(run.errorLines.size(), 1u) << run.errors;
  EXPECT_EQ(run.errorLines.front().rfind("saverhost: the bundle ", 0), 0u) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Reliability, DamagedBundleInfo, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
