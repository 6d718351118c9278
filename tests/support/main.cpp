// The one main of every suite: a QApplication (offscreen unless a display is set), mpv's locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // libmpv refuses to start under any other numeric locale, and QApplication resets it.
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
