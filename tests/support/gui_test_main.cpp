// Test main for window tests: a QApplication on the offscreen platform, so no display is
// needed, with one screen of a desktop's size, or the screen ZX_TEST_SCREEN names (an
// offscreen configuration file).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* screen = std::getenv("ZX_TEST_SCREEN");
  static std::string platform = std::string("offscreen:configfile=") + (screen && *screen ? screen : ZX_DESKTOP_SCREEN);
  static char arg0[] = "zantrix-test";
  static char arg1[] = "-platform";
  static char* qtArgs[] = {arg0, arg1, platform.data(), nullptr};
  int qtArgc = 3;
  QApplication app(qtArgc, qtArgs);
  return RUN_ALL_TESTS();
}
