// The bundled sample: found in the saver's own bundle by name and extension (mov, then mp4, then
// m4v), one line per answer, nothing and no line without one.
#include "ResolutionFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

// Points the saver class at a bundle folder, calls bundledSampleURL() and compares the answer and
// the log with the files placed there. The fixture supplies a bundle that addSample() fills; tests
// that need another one redirect the class path before asking. The lookup goes by what exists at
// the moment of the call, so files may be added between calls.
class BundledSample : public ResolutionTest {};

TEST_F(BundledSample, FirstExtensionPresentWins) {
  struct Case {
    const char* name;
    std::vector<std::string> resources;
    const char* expected;  // nullptr: nothing
  } cases[] = {
      {"mov and mp4: mov", {"sample.mov", "sample.mp4"}, "sample.mov"},
      {"mp4 and m4v: mp4", {"sample.m4v", "sample.mp4"}, "sample.mp4"},
      {"only m4v", {"sample.m4v"}, "sample.m4v"},
      {"none of the three", {"sample.mkv", "sample", "Sample.mp4", "sample.MOV", "clip.mov"}, nullptr},
      {"not at the top of the resources", {"Clips/sample.mov"}, nullptr},
      {"empty resources", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so no sample from an earlier row can win.
    TempDir round;
    // Creates the resources folder even for rows that put nothing in it; the variable is then set
    // to the bundle's root.
    std::string roundBundle = round.mkdir("Round.saver/Contents/Resources");
    roundBundle = round.path() + "/Round.saver";
    PlatformTesting::setClassBundlePath("MirawallSaverView", roundBundle);
    for (auto& r : c.resources) round.write("Round.saver/Contents/Resources/" + r, "sample clip");

    LogCapture capture;
    auto url = Access::bundledSampleURL();
    if (c.expected) {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->path(), roundBundle + "/Contents/Resources/" + c.expected);
      EXPECT_EQ(saverLines(capture), std::vector<std::string>{kSample});
    } else {
      EXPECT_FALSE(url);
      EXPECT_TRUE(saverLines(capture).empty());
    }
  }
}

TEST_F(BundledSample, EveryCallAsksAgainAndLogsAgain) {
  LogCapture capture;
  EXPECT_FALSE(Access::bundledSampleURL());
  std::string mp4 = addSample("mp4");
  EXPECT_EQ(Access::bundledSampleURL()->path(), mp4);
  std::string mov = addSample("mov");
  EXPECT_EQ(Access::bundledSampleURL()->path(), mov);
  // Three calls but two lines: the first found no sample and logged nothing.
  EXPECT_EQ(saverLines(capture), (std::vector<std::string>{kSample, kSample}));
}

TEST_F(BundledSample, TheFileItselfIsNotTested) {
  // An empty file, and one nobody may read, are still answered: playback finds out.
  std::string mov = addSample("mov");
  // Empties the file; the mode is then cleared as well, and the path must still be answered.
  std::ofstream(mov, std::ios::trunc).close();
  ::chmod(mov.c_str(), 0);
  auto url = Access::bundledSampleURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), mov);
}

TEST_F(BundledSample, BundleThatIsGoneAnswersNothing) {
  PlatformTesting::setClassBundlePath("MirawallSaverView", tmp.path() + "/Missing.saver");
  LogCapture capture;
  EXPECT_FALSE(Access::bundledSampleURL());
  EXPECT_TRUE(saverLines(capture).empty());
}

TEST_F(BundledSample, ShippedBundleCarriesTheSample) {
  PlatformTesting::setClassBundlePath("MirawallSaverView", MW_BUNDLE_DIR);
  auto url = Access::bundledSampleURL();
  ASSERT_TRUE(url);
  // The lookup prefers mov, so a sample.mov added to the shipped bundle would change this answer.
  EXPECT_EQ(url->lastPathComponent(), "sample.mp4");
  EXPECT_TRUE(NSFileManager::defaultManager().isReadableFileAtPath(url->path()));
}

}  // namespace
