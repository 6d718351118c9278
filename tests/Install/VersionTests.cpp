// saverhost --version, and that the one version it prints is the one the package, the installed
// man page and the AppStream metainfo give.
#include <gtest/gtest.h>

#include <regex>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

// Gives the first capture group of the first match, or an empty string when nothing matches. Each
// pattern therefore needs a group around the part to compare.
std::string firstMatch(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

TEST(HostVersion, TheInstalledHostTheManPageTheMetainfoAndThePackageGiveTheSameOne) {
  TempDir tmp;
  std::string prefix = tmp.path() + "/prefix";
  ASSERT_TRUE(installInto(prefix));
  auto env = QProcessEnvironment::systemEnvironment();
  auto version = runProgram(prefix + "/bin/saverhost", {"--version"}, env);
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.err, "");
  // The pattern takes the whole output: "saverhost 1.2.3" and a line break give "1.2.3". The check
  // for an empty result matters, because a later pattern that finds nothing also gives an empty
  // string and would then compare equal.
  std::string printed = firstMatch(version.out, "^saverhost ([0-9]+\\.[0-9]+\\.[0-9]+)\n$");
  ASSERT_FALSE(printed.empty()) << version.out;

  auto manPage = runProgram("gzip", {"-dc", prefix + "/share/man/man1/saverhost.1.gz"}, env);
  ASSERT_EQ(manPage.status, 0) << manPage.err;
  EXPECT_EQ(firstMatch(manPage.out, "\\.TH SAVERHOST 1 \"[^\"]*\" \"MirawallSaver ([^\"]+)\""), printed);
  // CMake fills in names between at signs when it configures a file; one still standing here means
  // the page was installed as the bare template.
  EXPECT_EQ(manPage.out.find("@PROJECT_VERSION@"), std::string::npos);
  std::string metainfo = readText(prefix + "/share/metainfo/com.mirawall.MirawallSaver.metainfo.xml");
  // Only the first release element is compared, so the current release has to stand first in the
  // metainfo.
  EXPECT_EQ(firstMatch(metainfo, "<release version=\"([^\"]+)\""), printed) << metainfo;
  std::string package = readText(MW_BUILD_DIR "/CPackConfig.cmake");
  EXPECT_EQ(firstMatch(package, "set\\(CPACK_PACKAGE_VERSION \"([^\"]+)\"\\)"), printed);
}

}  // namespace
}  // namespace mw::test
