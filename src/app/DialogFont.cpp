// The dialogs' font.
#include "app/DialogFont.h"

#include "app/ControlIds.h"

#include <QApplication>

// The application's default font, keeping its family and style, with only its point size replaced
// by DIALOG_FONT_POINTS.
QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(DIALOG_FONT_POINTS);
  return font;
}
