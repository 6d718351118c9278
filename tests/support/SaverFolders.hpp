// Where a saver view looks, pointed into a test's own folder while it lives: the preferences
// store (XDG_CONFIG_HOME), the fixed shared clip folder, and the bundle its class comes from
// (Fixture.saver, whose Contents/Resources is made empty); each is put back as it was afterwards.
// Main thread.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSClassRegistry.hpp"
#include "MirawallSaverView.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

namespace mw::test {

class SaverFolders {
 public:
  struct Options {
    std::string config = "config";  // relative to the test's folder, as the next one
    std::string shared = "shared";
    bool makeFolders = true;  // make the config and shared folders, or leave them to the saver
  };
  SaverFolders(const TempDir& dir, const Options& options) {
    configHome_ = dir.path() + "/" + options.config;
    shared_ = dir.path() + "/" + options.shared;
    if (options.makeFolders) {
      dir.mkdir(options.config);
      dir.mkdir(options.shared);
    }
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome_);
    savedShared_ = MirawallSaverViewTestAccess::sharedClipFolder();
    MirawallSaverViewTestAccess::sharedClipFolder() = shared_;
    if (const NSClass* cls = NSClassRegistry::classNamed("MirawallSaverView")) savedBundle_ = cls->bundlePath;
    bundle_ = dir.mkdir("Fixture.saver");
    dir.mkdir("Fixture.saver/Contents/Resources");
    PlatformTesting::setClassBundlePath("MirawallSaverView", bundle_);
  }
  explicit SaverFolders(const TempDir& dir) : SaverFolders(dir, Options{}) {}
  ~SaverFolders() {
    MirawallSaverViewTestAccess::sharedClipFolder() = savedShared_;
    PlatformTesting::setClassBundlePath("MirawallSaverView", savedBundle_);
  }
  SaverFolders(const SaverFolders&) = delete;
  SaverFolders& operator=(const SaverFolders&) = delete;

  const std::string& configHome() const { return configHome_; }
  const std::string& shared() const { return shared_; }
  const std::string& bundle() const { return bundle_; }
  std::string samplePath(const std::string& ext = "mp4") const { return bundle_ + "/Contents/Resources/sample." + ext; }

  // Points the store somewhere else (a folder it cannot open, say) for the rest of the test.
  void pointConfigAt(const std::string& folder) {
    config_.reset();  // first, so that the new one puts back the variable as it was before the test
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", folder);
  }

  // The user's pick, in the store as the options sheet keeps it.
  static bool pick(const std::string& path) {
    auto store = MirawallSaverViewTestAccess::moduleDefaults();
    if (!store) return false;
    store->setObject(path, MirawallSaverView::kCustomClipPathKey);
    return store->synchronize();
  }
  static std::optional<std::string> storedPick() {
    auto store = MirawallSaverViewTestAccess::moduleDefaults();
    return store ? store->stringForKey(MirawallSaverView::kCustomClipPathKey) : std::nullopt;
  }

 private:
  std::string configHome_, shared_, bundle_;
  std::unique_ptr<ScopedEnv> config_;
  std::string savedShared_, savedBundle_;
};

}  // namespace mw::test
