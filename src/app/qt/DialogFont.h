// The font of both dialog templates.
#pragma once

#include <QFont>

// The templates ask for 8-point "MS Shell Dlg", the Windows alias of the desktop's dialog face.
// Its counterpart here is the application's default font at 8 points; the dialog units follow
// whatever face that is. Call only while an application object exists.
QFont DialogFont();
