// The options sheet's summary of the pick: the wallpaper summary when nothing usable is stored,
// else the stored file's name, whether or not the file still exists; it logs nothing.
#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

// Stores a pick through a handle of its own, or writes the file by hand, then checks the text
// shown for it. Each case has its own XDG_CONFIG_HOME, so no pick carries over from another. The
// last two tests check that a value or a store that can't be used ends in the wallpaper text.
const char* const kWallpaper = "Now playing: your current Mirawall wallpaper.";

class PickedSummary : public StoreTest {
 protected:
  void store(const std::string& value) {
    auto s = open();
    s->setObject(value, kKey);
    s->synchronize();
  }
};

// The name is the last part of the path that isn't empty: "/videos/folder/" gives "folder".
TEST_F(PickedSummary, NamesTheStoredFileOrTheWallpaper) {
  std::string existing = tmp.write("clips/Beach \u00e0 l'aube.mov", "clip");
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string expected;
  } cases[] = {
      {"nothing stored", std::nullopt, kWallpaper},
      {"empty text", std::string(), kWallpaper},
      {"a file that exists", existing, "Now playing: Beach \u00e0 l'aube.mov"},
      {"a file that was deleted", tmp.path() + "/clips/gone away.mp4", "Now playing: gone away.mp4"},
      {"a trailing slash", std::string("/videos/folder/"), "Now playing: folder"},
      {"a relative name", std::string("clip.m4v"), "Now playing: clip.m4v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    ScopedEnv config("XDG_CONFIG_HOME", round.path());
    if (c.stored) store(*c.stored);
    // Started after the write, so lines logged while storing don't count.
    LogCapture capture;
    EXPECT_EQ(MirawallSaverViewTestAccess::pickedSummary(), c.expected);
    EXPECT_TRUE(saverLines(capture).empty());
  }
}

TEST_F(PickedSummary, ValueOfAnotherTypeShowsTheWallpaper) {
  // Written as raw text, because QSettings reads @ByteArray(...) as a byte array, while setObject
  // would store a string.
  tmp.write(std::string("config/saverhost/") + kModule + ".ini", "[General]\nCustomClipPath=@ByteArray(/v/a.mp4)\n");
  EXPECT_EQ(MirawallSaverViewTestAccess::pickedSummary(), kWallpaper);
}

TEST_F(PickedSummary, StoreUnavailableShowsTheWallpaper) {
  store("/videos/picked.mp4");
  // No folder can be made under a regular file, so the pick stored above is out of reach.
  ScopedEnv config("XDG_CONFIG_HOME", tmp.write("plain-file", "x") + "/config");
  LogCapture capture;
  EXPECT_EQ(MirawallSaverViewTestAccess::pickedSummary(), kWallpaper);
  EXPECT_TRUE(saverLines(capture).empty());
}

}  // namespace
