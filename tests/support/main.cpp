// The one main of every suite: a QApplication (offscreen unless a display is set), mpv's locale,
// a configuration folder of the process's own, so that nothing a suite does (a store opened
// without a test's own folder, a file dialog's saved state) lands in the real home, and a session
// bus of the process's own: a saver that stops posts the stop notification on its bus, and on a
// shared bus that would end every other test process whose views watch for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "PrivateSessionBus.hpp"

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A suite that reruns itself as a child passes its own folder down; only the outermost run makes one.
  const char* configDir = nullptr;
  bool outermost = !std::getenv("MW_SUITE_CONFIG_HOME");
  std::string configTemplate = (std::filesystem::temp_directory_path() / "mirawall-suite-config-XXXXXX").string();
  if (outermost) {
    configDir = mkdtemp(configTemplate.data());
    if (configDir) {
      setenv("XDG_CONFIG_HOME", configDir, 1);
      setenv("MW_SUITE_CONFIG_HOME", configDir, 1);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  int status = 0;
  {
    QApplication app(argc, argv);
    // libmpv refuses to start under any other numeric locale, and QApplication resets it.
    std::setlocale(LC_NUMERIC, "C");
    std::unique_ptr<mw::test::PrivateSessionBus> bus;
    if (outermost && std::getenv("DBUS_SESSION_BUS_ADDRESS")) bus = std::make_unique<mw::test::PrivateSessionBus>();
    status = RUN_ALL_TESTS();
  }
  if (configDir) {
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
  }
  return status;
}
