// saverhost --explain: for each way the clip can be decided, the saver's own lines and where its preferences are, with no display.
#include <gtest/gtest.h>

#include <filesystem>

#include "InstallSupport.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;


enum class Picked { None, Readable, Gone };

struct ExplainCase {
  const char* name;
  Picked picked;
  bool published;
  bool sample;
};
void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

// A user with a home folder of their own in the password database, and a saver bundle that may
// lack its sample.
class ExplainUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveLibrary("libnss_wrapper.so")) GTEST_SKIP() << "libnss-wrapper is not installed";
    // The third folder is fixed and cannot be pointed elsewhere; a clip there would change every answer.
    if (fs::exists("/Users/Shared/Mirawall")) GTEST_SKIP() << "/Users/Shared/Mirawall exists on this machine";
    home_ = tmp_.path() + "/user/home";
    env_ = userEnvironment(tmp_.path() + "/user");
    usePasswordDatabase(env_, tmp_, home_);
    // No display at all, and a platform named that would need one.
    env_.remove("DISPLAY");
    env_.remove("WAYLAND_DISPLAY");
    env_.insert("QT_QPA_PLATFORM", "xcb");
    storePath_ = tmp_.path() + "/user/config/saverhost/com.mirawall.MirawallSaver.ini";
  }

  TempDir tmp_;
  std::string home_, storePath_;
  QProcessEnvironment env_;
};

class Explain : public ExplainUser, public ::testing::WithParamInterface<ExplainCase> {};

TEST_P(Explain, TellsTheSaversOwnResolutionAndWhereThePreferencesAre) {
  const auto& c = GetParam();
  std::string bundle = MW_BUNDLE_DIR;
  if (!c.sample) {
    bundle = tmp_.path() + "/NoSample.saver";
    fs::copy(MW_BUNDLE_DIR, bundle, fs::copy_options::recursive);
    for (const char* ext : {"mov", "mp4", "m4v"}) fs::remove(bundle + "/Contents/Resources/sample." + ext);
  }
  std::string publishedClip = home_ + "/Movies/Mirawall/current.mp4";
  if (c.published) {
    fs::create_directories(home_ + "/Movies/Mirawall");
    ASSERT_TRUE(makeClip(publishedClip));
  }
  std::string pickedClip = tmp_.path() + "/clips/picked.mov";
  if (c.picked == Picked::Readable) {
    fs::create_directories(tmp_.path() + "/clips");
    ASSERT_TRUE(makeClip(pickedClip));
  }
  if (c.picked != Picked::None) tmp_.write("user/config/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + pickedClip + "\n");

  auto run = runProgram(MW_BUILD_DIR "/saverhost", {"--explain", bundle}, env_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  std::vector<std::string> expected;
  if (c.picked == Picked::Readable) {
    expected = {kPicked + pickedClip};
  } else {
    if (c.picked == Picked::Gone) expected.push_back(unreadableLine(pickedClip));
    if (c.published)
      expected.push_back(kPublished + publishedClip);
    else
      expected.push_back(c.sample ? kSample : kNothing);
  }
  EXPECT_EQ(saverMessages(run.out), expected) << run.out;
  EXPECT_TRUE(saverMessages(run.err).empty()) << "the saver's lines belong on standard output: " << run.err;

  if (c.picked == Picked::None) {
    EXPECT_NE(run.out.find("Preferences: " + storePath_ + " (does not exist yet)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Picked clip (CustomClipPath): none"), std::string::npos) << run.out;
  } else {
    EXPECT_NE(run.out.find("Preferences: " + storePath_ + " (exists)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Picked clip (CustomClipPath): " + pickedClip), std::string::npos) << run.out;
  }
  // It plays nothing: no clip is started, and the picked clip stays picked.
  EXPECT_EQ(run.err.find("saverhost: started"), std::string::npos) << run.err;
  if (c.picked != Picked::None) {
    EXPECT_NE(readText(storePath_).find(pickedClip), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(EachOutcome, Explain,
                         ::testing::Values(ExplainCase{"PickedReadable", Picked::Readable, true, true},
                                           ExplainCase{"PickedGoneThenPublished", Picked::Gone, true, true},
                                           ExplainCase{"PublishedOnly", Picked::None, true, true},
                                           ExplainCase{"SampleOnly", Picked::None, false, true},
                                           ExplainCase{"NothingAtAll", Picked::None, false, false},
                                           ExplainCase{"PickedGoneAndNothingElse", Picked::Gone, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings file too large to be read says so, where the settings read "none", and stays as it was.
TEST_F(ExplainUser, ATooLargeSettingsFileSaysWhyItIsNotRead) {
  std::string text = "[General]\nCustomClipPath=" + tmp_.path() + "/clips/picked.mov\n";
  while (text.size() <= (1u << 20)) text += "Key" + std::to_string(text.size()) + "=value\n";
  tmp_.write("user/config/saverhost/com.mirawall.MirawallSaver.ini", text);

  auto run = runProgram(MW_BUILD_DIR "/saverhost", {"--explain", MW_BUNDLE_DIR}, env_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Preferences: " + storePath_ + " (exists, but at 1.0 MB it is too large to be settings"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Picked clip (CustomClipPath): none"), std::string::npos) << run.out;
  EXPECT_EQ(readText(storePath_), text);
}

TEST(ExplainBadInput, AMissingBundleIsOneLineAndStatus66) {
  TempDir tmp;
  auto env = userEnvironment(tmp.path());
  env.remove("DISPLAY");
  auto run = runProgram(MW_BUILD_DIR "/saverhost", {"--explain", tmp.path() + "/Nowhere.saver"}, env);
  EXPECT_EQ(run.status, 66);
  EXPECT_EQ(run.err.rfind("saverhost: no saver bundle at", 0), 0u) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// The other options --explain refuses are in CommandLineTests; this is the wiring: status 64, no log made.
TEST(ExplainBadInput, OptionsThatOnlyAPlayingSaverTakesAreRefused) {
  TempDir tmp;
  auto env = userEnvironment(tmp.path());
  auto run = runProgram(MW_BUILD_DIR "/saverhost", {"--explain", "--frame-log", tmp.path() + "/log"}, env);
  EXPECT_EQ(run.status, 64) << run.err;
  EXPECT_FALSE(fs::exists(tmp.path() + "/log"));
}

}  // namespace
}  // namespace mw::test
