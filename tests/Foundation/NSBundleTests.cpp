// Bundles: the Info.ini parser on good and damaged files, the information keys, the executable
// that must stay inside the bundle, and resources looked up by name and extension.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Foundation/NSBundle.hpp"
#include "Foundation/NSClassRegistry.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

using namespace mw;

namespace {

using Info = std::map<std::string, std::string>;

// The parser flattens sections into one map whose keys are section, dot, key. A key ahead of any
// header has an empty section name, so A=1 there becomes ".A".
TEST(ParseBundleInfo, ReadsGoodFiles) {
  struct Case {
    const char* name;
    std::string text;
    Info expected;
  } cases[] = {
      {"the shipped layout",
       "[Bundle]\nIdentifier=com.mirawall.MirawallSaver\nPrincipalClass=MirawallSaverView\nExecutable=libMirawallSaver.so\n",
       {{"Bundle.Identifier", "com.mirawall.MirawallSaver"},
        {"Bundle.PrincipalClass", "MirawallSaverView"},
        {"Bundle.Executable", "libMirawallSaver.so"}}},
      {"comments, blanks, spaces and CRLF",
       "; comment\r\n# another\r\n\r\n  [ Bundle ]  \r\n  Name = Mirawall Saver  \r\n", {{"Bundle.Name", "Mirawall Saver"}}},
      {"value holding '=' and non-ASCII", "[Bundle]\nTitle=a=b \u00e9\u2014\u00fc\n", {{"Bundle.Title", "a=b \u00e9\u2014\u00fc"}}},
      {"empty value", "[Bundle]\nExecutable=\n", {{"Bundle.Executable", ""}}},
      {"later key wins", "[Bundle]\nA=1\nA=2\n", {{"Bundle.A", "2"}}},
      {"byte order mark", "\xEF\xBB\xBF[Bundle]\nA=1\n", {{"Bundle.A", "1"}}},
      {"key before any section", "A=1\n[Bundle]\nB=2", {{".A", "1"}, {"Bundle.B", "2"}}},
      {"empty file", "", {}},
      {"quotes and escapes, as in every INI file", "[Bundle]\nName=\"Mirawall; Saver \"\nTitle=a\\tb ; note\n",
       {{"Bundle.Name", "Mirawall; Saver "}, {"Bundle.Title", "a\tb"}}},
  };
  for (auto& c : cases) {
    auto info = parseBundleInfo(c.text);
    // Stops the test before the dereference below. An empty file must pass here too: it gives an
    // empty map, not a refusal.
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(*info, c.expected) << c.name;
  }
}

// Here one damaged line refuses the whole file, unlike IniFile, which still gives the value under
// an unclosed header.
TEST(ParseBundleInfo, RefusesDamagedFiles) {
  // The UTF-8 rows are sequences that a lax decoder would accept: C0 AF carries the bits of 2F, a
  // '/', so "..\xc0\xaflib.so" would turn into "../lib.so". In the same way ED A0 80 would give
  // D800, a surrogate, and F4 90 80 80 would give 110000, one past the last code point.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"unclosed section", "[Bundle\nA=1\n"},
      {"empty section name", "[]\nA=1\n"},
      {"line without '='", "[Bundle]\nPrincipalClass\n"},
      {"line starting with '='", "[Bundle]\n=value\n"},
      {"NUL byte", std::string("[Bundle]\nA=1\0\n", 14)},
      {"invalid UTF-8", "[Bundle]\nA=\xff\n"},
      {"truncated UTF-8", "[Bundle]\nA=\xe2\x80"},
      {"overlong '/'", "[Bundle]\nExecutable=..\xc0\xaflib.so\n"},
      {"overlong NUL", "[Bundle]\nA=\xc0\x80\n"},
      {"UTF-16 surrogate", "[Bundle]\nA=\xed\xa0\x80\n"},
      {"above U+10FFFF", "[Bundle]\nA=\xf4\x90\x80\x80\n"},
      {"binary junk", "\x7f" "ELF\x02\x01\x01\n\x03\x00>\x00"},
  };
  for (auto& c : cases) EXPECT_FALSE(parseBundleInfo(c.text)) << c.name;
}

class Bundle : public ::testing::Test {
 protected:
  // Can be called again within a test to replace Info.ini. Empty text writes no file at all, which
  // leaves a bundle folder without information.
  std::string make(const std::string& info) {
    tmp.mkdir("X.saver/Contents/Resources");
    if (!info.empty()) tmp.write("X.saver/Contents/Info.ini", info);
    return tmp.path() + "/X.saver";
  }
  test::TempDir tmp;
};

TEST_F(Bundle, InformationKeysAndExecutable) {
  // The two slashes added to the path must not show up in bundlePath below.
  auto bundle = NSBundle::bundleWithPath(make("[Bundle]\nIdentifier=com.example.Saver\nPrincipalClass=V\nExecutable=lib.so\n") + "//");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundlePath(), tmp.path() + "/X.saver");
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.Saver");
  EXPECT_EQ(bundle->principalClassName(), "V");
  // The bare name is placed under Contents/Linux. Neither that folder nor the library is created
  // here, so the answer does not depend on the file being there.
  EXPECT_EQ(bundle->executablePath(), tmp.path() + "/X.saver/Contents/Linux/lib.so");
  EXPECT_FALSE(bundle->objectForInfoDictionaryKey("Missing"));
}

TEST_F(Bundle, ExecutableMustStayInsideTheBundle) {
  // Only a plain file name will do: "sub/lib.so" would stay inside the bundle and is refused all
  // the same.
  for (const char* exe : {"../../evil.so", "/usr/lib/evil.so", "sub/lib.so", "..", ".", ""}) {
    auto bundle = NSBundle::bundleWithPath(make(std::string("[Bundle]\nExecutable=") + exe + "\n"));
    // A refused executable does not make the bundle itself unusable.
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->executablePath()) << exe;
  }
}

TEST_F(Bundle, UnusableInformationFileAnswersNothing) {
  std::string path = make("");
  auto bundle = NSBundle::bundleWithPath(path);
  EXPECT_FALSE(bundle->bundleIdentifier()) << "missing";
  tmp.write("X.saver/Contents/Info.ini", "[Bundle\nIdentifier=x\n");
  EXPECT_FALSE(bundle->bundleIdentifier()) << "damaged";
  // The semicolons form one long comment, so the text is sound and size alone is the reason to
  // refuse it: 22 bytes plus 1048576 make 1048598.
  tmp.write("X.saver/Contents/Info.ini", "[Bundle]\nIdentifier=x\n" + std::string(1 << 20, ';'));
  EXPECT_FALSE(bundle->bundleIdentifier()) << "larger than 1 MiB";
  // The regular file has to go first, as mkfifo fails on a path that exists.
  std::filesystem::remove(path + "/Contents/Info.ini");
  // Opening a pipe to read normally waits for a writer, and none ever comes here, so a bundle that
  // opened it could hang the test.
  ASSERT_EQ(::mkfifo((path + "/Contents/Info.ini").c_str(), 0600), 0);
  EXPECT_FALSE(bundle->bundleIdentifier()) << "a pipe is never opened, so nothing blocks";
}

TEST_F(Bundle, ResourcesByNameAndExtension) {
  std::string path = make("[Bundle]\n");
  tmp.write("X.saver/Contents/Resources/sample.mp4", "x");
  tmp.write("X.saver/Contents/Resources/README", "x");
  // Really exists, so the climbing name below would find it: three steps up from
  // X.saver/Contents/Resources lead to the test's folder.
  tmp.write("outside.mp4", "x");
  auto bundle = NSBundle::bundleWithPath(path);
  EXPECT_EQ(bundle->URLForResource("sample", "mp4")->path(), path + "/Contents/Resources/sample.mp4");
  EXPECT_EQ(bundle->URLForResource("README", "")->path(), path + "/Contents/Resources/README");
  EXPECT_FALSE(bundle->URLForResource("sample", "mov"));
  EXPECT_FALSE(bundle->URLForResource("", "mp4"));
  EXPECT_FALSE(bundle->URLForResource("../../../outside", "mp4")) << "names cannot climb out";
  // The extension is checked like the name, since it too becomes part of the path.
  EXPECT_FALSE(bundle->URLForResource("sample", "mp4/../../x"));
}

TEST_F(Bundle, OnlyFoldersAreBundles) {
  EXPECT_FALSE(NSBundle::bundleWithPath(""));
  EXPECT_FALSE(NSBundle::bundleWithPath(tmp.path() + "/missing.saver"));
  EXPECT_FALSE(NSBundle::bundleWithPath(tmp.write("file.saver", "x")));
}

// Three levels are taken off only where the module lies in Contents/Linux; otherwise its own
// folder is the bundle. The folder needs no .saver ending, as /opt shows. In the last row taking
// them off would leave just the root, so the module's folder is given instead.
TEST(NSClassRegistry, BundleOfAModuleFile) {
  struct Case {
    std::string file, bundle;
  } cases[] = {
      {"/opt/X.saver/Contents/Linux/libX.so", "/opt/X.saver"},
      {"/opt/build/libX.so", "/opt/build"},
      {"/opt/Contents/Linux/libX.so", "/opt"},
      {"/Contents/Linux/libX.so", "/Contents/Linux"},
  };
  for (auto& c : cases) EXPECT_EQ(NSClassRegistry::bundlePathForModuleFile(c.file), c.bundle) << c.file;
}

TEST(NSClassRegistry, RegisteredClassKnowsItsBundle) {
  // The function serves only as an address from which the module's file is found; 42 is the
  // factory, stored with its type int.
  NSClassRegistry::registerClass("RegistryProbe", reinterpret_cast<const void*>(&parseBundleInfo), 42);
  const NSClass* cls = NSClassRegistry::classNamed("RegistryProbe");
  ASSERT_TRUE(cls);
  ASSERT_TRUE(cls->factoryAs<int>());
  EXPECT_EQ(*cls->factoryAs<int>(), 42);
  EXPECT_FALSE(cls->factoryAs<double>()) << "a factory of another kind is not handed out";
  EXPECT_EQ(cls->bundlePath.front(), '/') << "the module's path is made absolute";
  // Redirects a class that is already registered to a folder that does not exist, so the null
  // below comes from the folder and not from an unknown class.
  PlatformTesting::setClassBundlePath("RegistryProbe", "/fixture/Y.saver");
  EXPECT_EQ(NSBundle::bundleForClassNamed("RegistryProbe"), nullptr) << "a bundle folder that is gone";
  EXPECT_FALSE(NSClassRegistry::classNamed("NoSuchClass"));
  EXPECT_FALSE(NSBundle::bundleForClassNamed("NoSuchClass"));
}

}  // namespace
