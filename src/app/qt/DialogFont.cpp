// The dialogs' font.
#include "app/qt/DialogFont.h"

#include <QApplication>

#include "app/ControlIds.h"

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(DIALOG_FONT_POINTS);
  return font;
}
