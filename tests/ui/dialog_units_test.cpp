/*
 * Checks the conversion from dialog units to pixels, first with given base units and then with
 * base units measured from a font. A horizontal unit is a quarter of baseX and a vertical one an
 * eighth of baseY, rounded to the nearest pixel.
 */
#include "ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace zantrix::ui {
namespace {

TEST(DialogUnits, ScaledByAQuarterOfTheWidthAndAnEighthOfTheHeightRounded) {
  struct Row {
    int baseX, baseY, x, y;
    int pixelsX, pixelsY;
    const char* why;
  } rows[] = {
      {6, 13, 4, 8, 6, 13, "4 x and 8 y units are one base unit"},
      {6, 13, 465, 135, 698, 219, "the main window: 697.5 and 219.4 rounded"},
      {6, 13, 1, 1, 2, 2, "1.5 rounds up, 1.625 rounds up"},
      {7, 15, 2, 0, 4, 0, "3.5 rounds up; 0 stays 0"},
      {5, 12, 130, 135, 163, 203, "the tab control: 162.5 and 202.5 round up"},
      {6, 13, -4, -8, -6, -13, "negative positions scale as positive ones"},
      {6, 13, -1, -1, -2, -2, "and round away from zero at the half"},
      {8, 16, 0x7FFFFFF, 0x3FFFFFFF, 0xFFFFFFE, 0x7FFFFFFE, "no overflow inside the product"},
  };
  // In the last row 0x3FFFFFFF times 16 needs more than 32 bits, though the result after dividing
  // by 8 fits again.
  for (const Row& r : rows) {
    DialogUnits units(r.baseX, r.baseY);
    EXPECT_EQ(units.X(r.x), r.pixelsX) << r.why;
    EXPECT_EQ(units.Y(r.y), r.pixelsY) << r.why;
    EXPECT_EQ(units.Size(r.x, r.y), QSize(r.pixelsX, r.pixelsY)) << r.why;
  }
  EXPECT_EQ(DialogUnits(6, 13).Rect(2, 0, 130, 135), QRect(3, 0, 195, 219));
}

TEST(DialogUnits, BaseUnitsComeFromTheFontsLettersAndHeight) {
  QFont font(QStringLiteral("Verdana"), 8);
  QFontMetrics metrics(font);
  DialogUnits units(font);
  int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds letters / 52 in whole numbers: 338 gives 13, then 14 / 2 = 7, for an average of 6.5.
  EXPECT_EQ(units.baseX(), (letters / 26 + 1) / 2) << "the average of the 52 letters, rounded";
  EXPECT_EQ(units.baseY(), metrics.height());
  EXPECT_GT(units.baseX(), 0);
}

}  // namespace
}  // namespace zantrix::ui
