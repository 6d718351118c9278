// The saver reads no mpv configuration or script of the user's: planted in every place mpv looks
// (they do change what a plain mpv does, which the test checks first), they change nothing in the
// host. And the preferences store is readable only by its user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../Host/HostProcess.hpp"
#include "ScreenSaver/ScreenSaverDefaults.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// Plants a mpv.conf that writes a log file and a script that writes a marker, in both of the
// user's mpv folders; answers the two files that would appear.
struct PlantedConfig {
  std::string logFile, marker;
};

PlantedConfig plant(const HostHome& home) {
  PlantedConfig planted{home.path("mpv-log.txt"), home.path("script-ran")};
  for (std::string folder : {"home/.config/mpv", "config/mpv"}) {
    home.dir().write(folder + "/mpv.conf", "log-file=" + planted.logFile + "\n");
    home.dir().write(folder + "/scripts/marker.lua", "local f = io.open(\"" + planted.marker +
                                                         "\", \"w\")\nif f then f:write(\"ran\\n\") f:close() end\n");
  }
  return planted;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(UserMpvConfig, PlantedConfigAndScriptsAreNeverLoaded) {
  HostHome home;
  std::string clip = home.pickWhiteClip();
  ASSERT_FALSE(clip.empty());
  PlantedConfig planted = plant(home);
  auto env = home.environment();

  // A plain mpv with the same folders does load them, so the plants are live.
  std::string vars = "HOME='" + home.path("home") + "' XDG_CONFIG_HOME='" + home.path("config") + "' ";
  if (run(vars + "mpv --vo=null --ao=null --frames=1 --really-quiet '" + clip + "' >/dev/null 2>&1") == 0) {
    EXPECT_TRUE(exists(planted.marker));
    EXPECT_TRUE(exists(planted.logFile));
    std::filesystem::remove(planted.marker);
    std::filesystem::remove(planted.logFile);
  }

  HostProcess host;
  ASSERT_TRUE(host.start({"--window", "320x180", "--stop-after", "3", MW_BUNDLE_DIR}, env));
  EXPECT_EQ(host.finish(), 0) << host.errors();
  EXPECT_NE(host.errors().find("playing the clip you picked at " + clip), std::string::npos) << host.errors();
  EXPECT_FALSE(exists(planted.marker));
  EXPECT_FALSE(exists(planted.logFile));
}

TEST(PreferencesStore, FileIsReadableOnlyByItsUserWhateverTheUmask) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.mkdir("config"));
  mode_t saved = ::umask(0);
  auto defaults = ScreenSaverDefaults::defaultsForModuleWithName("com.mirawall.MirawallSaver");
  ASSERT_TRUE(defaults);
  defaults->setObject(std::string("/somewhere/clip.mp4"), "CustomClipPath");
  bool written = defaults->synchronize();
  ::umask(saved);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/config/saverhost/com.mirawall.MirawallSaver.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
}

}  // namespace
}  // namespace mw::test
