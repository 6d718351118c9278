// The host under a limit on its memory (address space or data segment, set with prlimit as a
// user or a service manager would): it plays, or it says it is out of memory and ends with
// status 71 (EX_OSERR) or 70 (EX_SOFTWARE), never with a crash, a core or a picture that stays
// black with no word.
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>
#include <string>

#include "../Host/HostProcess.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

size_t lineCount(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

struct Limit {
  const char* name;
  const char* option;  // prlimit's
};

const Limit kLimits[] = {
    {"AddressSpace350M", "--as=350000000"},
    {"AddressSpace400M", "--as=400000000"},
    {"AddressSpace450M", "--as=450000000"},
    {"Data150M", "--data=150000000"},
};

class LowMemory : public ::testing::TestWithParam<Limit> {};

TEST_P(LowMemory, PlaysOrEndsWithALineAndAStatusThatSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory alone takes more address space than these limits";
#endif
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  const std::string frames = home.path("frames.log");
  QProcess host;
  host.setProcessEnvironment(home.environment());
  host.start("prlimit", {GetParam().option, "--core=0", "--", QString::fromStdString(kHostPath), "--window", "320x180",
                         "--stop-after", "8", "--frame-log", QString::fromStdString(frames), MW_BUNDLE_DIR});
  ASSERT_TRUE(host.waitForStarted(20000));
  ASSERT_TRUE(host.waitForFinished(90000)) << "the host hung";
  const std::string errors = host.readAllStandardError().toStdString();
  ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << errors;
  const int status = host.exitCode();
  if (status == 0) {
    // Played to its stop: then it showed video, not a black window.
    EXPECT_GT(lineCount(frames), 30u) << errors;
  } else {
    EXPECT_TRUE(status == 70 || status == 71) << "status " << status << "\n" << errors;
    EXPECT_NE(errors.find("saverhost: out of memory"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("crashed with"), std::string::npos) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, LowMemory, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
