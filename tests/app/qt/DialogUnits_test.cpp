// Dialog units to pixels: rounding, edge mapping and the base units of a font.
#include "app/qt/DialogUnits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <cmath>

namespace {

struct MulDivCase {
  int number, numerator, denominator, expected;
};

TEST(MulDivTest, RoundsHalfAwayFromZeroWithoutOverflow) {
  const MulDivCase cases[] = {
      {1, 5, 4, 1},                  // 1.25
      {2, 5, 4, 3},                  // 2.5 rounds up
      {-2, 5, 4, -3},                // -2.5 rounds away from zero
      {3, 5, -4, -4},                // -3.75
      {320, 6, 4, 480},              // the main window's width in the classic 6 x 13 base units
      {184, 13, 8, 299},             // and its height
      {46341, 46341, 46341, 46341},  // product beyond 32 bits
  };
  for (const MulDivCase& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}

struct MapCase {
  const char* what;
  int baseX, baseY;
  QRect dialogUnits;
  QRect pixels;
};

TEST(DialogUnitsTest, MapsTheEdgesNotTheSize) {
  const MapCase cases[] = {
      // Left 17.5 -> 18 and right 156.25 -> 156: 138 wide, where mapping the width alone
      // (138.75 -> 139) would give 139.
      {"browse button, base 5 x 13", 5, 13, QRect(14, 15, 111, 16), QRect(18, 24, 138, 26)},
      {"path box, base 6 x 13", 6, 13, QRect(130, 17, 174, 13), QRect(195, 28, 261, 21)},
      {"origin", 7, 15, QRect(0, 0, 4, 8), QRect(0, 0, 7, 15)},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(DialogUnits(c.baseX, c.baseY).MapRect(c.dialogUnits), c.pixels) << c.what;
  }
}

TEST(DialogUnitsTest, MapsClientSize) {
  EXPECT_EQ(DialogUnits(6, 13).MapSize(320, 184), QSize(480, 299));
  EXPECT_EQ(DialogUnits(6, 13).MapSize(235, 55), QSize(353, 89));
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFontsMetrics) {
  for (int points : {8, 12, 20}) {
    QFont font = QApplication::font();
    font.setPointSize(points);
    const QFontMetrics metrics(font);
    const double average =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    const DialogUnits units = DialogUnits::ForFont(font);
    EXPECT_LE(std::abs(units.baseX() - average), 0.5 + 1e-9) << points << " pt";
    EXPECT_EQ(units.baseY(), metrics.height()) << points << " pt";
  }
}

}  // namespace
