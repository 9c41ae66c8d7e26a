// Dialog units: the font-relative measure of dialog templates, mapped to pixels the way the
// Windows dialog manager does, so the windows keep their proportions at any font size or scale.
#pragma once

#include <QRect>
#include <QSize>

class QFont;

// number * numerator / denominator, rounded half away from zero (Win32 MulDiv).
// denominator must not be 0.
int MulDiv(int number, int numerator, int denominator);

class DialogUnits {
 public:
  // baseX: average character width in pixels; baseY: character height in pixels.
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

  // The base units of a font: baseY is its height (ascent + descent), baseX the width of the 52
  // letters A-Z a-z divided by 52 and rounded, as Windows computes it ((extent / 26 + 1) / 2).
  static DialogUnits ForFont(const QFont& font);

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

  // Pixel rectangle of a control given in dialog units. Like MapDialogRect the four edges are
  // mapped, not the size, so neighbouring controls keep sharing their edges.
  QRect MapRect(const QRect& dialogUnits) const;
  // Pixel size of a client area given in dialog units.
  QSize MapSize(int cx, int cy) const;

 private:
  int MapX(int x) const { return MulDiv(x, baseX_, 4); }
  int MapY(int y) const { return MulDiv(y, baseY_, 8); }

  int baseX_;
  int baseY_;
};
