// Dialog-unit mapping from font metrics.
#include "app/qt/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <cstdint>

int MulDiv(int number, int numerator, int denominator) {
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t a = product < 0 ? -product : product;
  const std::int64_t d = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
  const std::int64_t rounded = (a + d / 2) / d;
  return static_cast<int>(negative ? -rounded : rounded);
}

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int extent = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogUnits((extent / 26 + 1) / 2, metrics.height());
}

QRect DialogUnits::MapRect(const QRect& dialogUnits) const {
  // QRect::right() is inclusive, so work with the exclusive edges x + width and y + height.
  const int left = MapX(dialogUnits.x());
  const int top = MapY(dialogUnits.y());
  const int right = MapX(dialogUnits.x() + dialogUnits.width());
  const int bottom = MapY(dialogUnits.y() + dialogUnits.height());
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::MapSize(int cx, int cy) const { return QSize(MapX(cx), MapY(cy)); }
