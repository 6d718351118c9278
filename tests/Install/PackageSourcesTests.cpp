// scripts/package-test fetches its clean Debian 12 root from the mirrors this machine's apt uses,
// whatever they are: its apt lines come from apt's own sources (here an apt configuration of the
// test's own, in one-line and deb822 form), Debian 12's suites with main only.
#include <gtest/gtest.h>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

// One row of the table. The test writes contents to a file of that name and expects exactly this
// exit status and standard output. The ending of the file name matters: apt reads .list files as
// one-line entries and .sources files as deb822 stanzas.
struct SourcesCase {
  const char* name;
  const char* file;      // under sources.list.d
  const char* contents;
  int status;
  const char* printed;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const SourcesCase& c, std::ostream* os) { *os << c.name; }

class PackageTestSources : public ::testing::TestWithParam<SourcesCase> {};

// Runs the script with --print-sources against an apt configuration whose main file is empty, so
// the row's file is the only place a mirror can come from.
TEST_P(PackageTestSources, AreTheMachinesOwnDebian12Mirrors) {
  if (!onPath("apt-get")) GTEST_SKIP() << "apt-get is not installed";
  TempDir tmp;
  tmp.write("apt/sources.list", "");
  tmp.write(std::string("apt/sources.list.d/") + GetParam().file, GetParam().contents);
  // Both paths are absolute, so apt reads these two places instead of the machine's own sources.
  std::string config = tmp.write("apt.conf", "Dir::Etc::sourcelist \"" + tmp.path() + "/apt/sources.list\";\n"
                                             "Dir::Etc::sourceparts \"" + tmp.path() + "/apt/sources.list.d\";\n");
  auto env = QProcessEnvironment::systemEnvironment();
  // apt's tools read the file named by APT_CONFIG, and the script hands its environment on to
  // those it starts.
  env.insert("APT_CONFIG", QString::fromStdString(config));
  auto run = runProgram(MW_SOURCE_DIR "/scripts/package-test", {"--print-sources"}, env, 30000);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  // The whole output is compared, so an extra line fails as a missing one does. In OneLineForm the
  // sid line and the contrib component must be gone, and each address gains a final slash.
  EXPECT_EQ(run.out, GetParam().printed) << run.err;
  if (GetParam().status != 0) {
    EXPECT_NE(run.err.find("no Debian 12 (bookworm) mirror"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PackageTestSources,
    ::testing::Values(
        SourcesCase{"OneLineForm", "mirror.list",
                    "deb http://mirror.example.invalid/debian bookworm main contrib\n"
                    "deb http://mirror.example.invalid/debian bookworm-updates main\n"
                    "deb http://security.example.invalid/debian-security bookworm-security main\n"
                    "deb http://mirror.example.invalid/debian sid main\n",
                    0,
                    "deb http://mirror.example.invalid/debian/ bookworm main\n"
                    "deb http://mirror.example.invalid/debian/ bookworm-updates main\n"
                    "deb http://security.example.invalid/debian-security/ bookworm-security main\n"},
        SourcesCase{"Deb822Form", "debian.sources",
                    "Types: deb\nURIs: http://mirror.example.invalid/debian\nSuites: bookworm bookworm-updates\n"
                    "Components: main non-free\n",
                    0,
                    "deb http://mirror.example.invalid/debian/ bookworm main\n"
                    "deb http://mirror.example.invalid/debian/ bookworm-updates main\n"},
        SourcesCase{"NoDebian12", "other.list", "deb http://mirror.example.invalid/debian trixie main\n", 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
