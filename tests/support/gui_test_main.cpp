// Test main for window tests: a QApplication on the offscreen platform, so no display is needed.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  static char arg0[] = "zantrix-test";
  static char arg1[] = "-platform";
  static char arg2[] = "offscreen";
  static char* qtArgs[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication app(qtArgc, qtArgs);
  return RUN_ALL_TESTS();
}
