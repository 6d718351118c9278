// The preferences suites' set-up: each test keeps its store under its own XDG_CONFIG_HOME.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <memory>
#include <sstream>

#include "Foundation/FileDescriptorIO.hpp"
#include "ScreenSaver/ScreenSaverDefaults.hpp"
#include "TestSupport.hpp"

namespace mw::test {

inline const char* const kModule = "com.mirawall.MirawallSaver";
inline const char* const kKey = "CustomClipPath";

class StoreTest : public ::testing::Test {
 protected:
  // A subclass that overrides this must call it before open(), or XDG_CONFIG_HOME is not yet
  // pointed at the test's own folder.
  void SetUp() override { config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome()); }

  std::string configHome() const { return tmp.path() + "/config"; }
  std::string folder() const { return configHome() + "/saverhost"; }
  std::string file() const { return folder() + "/" + kModule + ".ini"; }
  // Null where the store is unavailable, as with an unwritable folder that holds no file, so tests
  // check the result before using it.
  std::shared_ptr<ScreenSaverDefaults> open() const { return ScreenSaverDefaults::defaultsForModuleWithName(kModule); }

  static std::string read(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
  }
  static unsigned mode(const std::string& path) {
    struct stat st {};
    // A failed stat gives 01000, a bit the 0777 mask clears, so it can't equal the mode of a real
    // file.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }
  // Files in the store's folder other than the store and its lock.
  std::vector<std::string> copiesBeside() const {
    std::vector<std::string> out;
    // Throws if the folder does not exist, so a test must have made it first.
    for (auto& e : std::filesystem::directory_iterator(folder())) {
      std::string name = e.path().filename().string();
      if (name != std::string(kModule) + ".ini" && name != std::string(kModule) + ".ini.lock") out.push_back(e.path().string());
    }
    return out;
  }

  TempDir tmp;

 private:
  // Declared after tmp, so it is destroyed first, while the folder it names still exists.
  std::unique_ptr<ScopedEnv> config_;
};

}  // namespace mw::test
