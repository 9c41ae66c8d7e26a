// How the Qt window names its controls: the template's control id as the object name, so that
// tests and readers find each control by the id the dialog templates give it.
#pragma once

#include <QString>

#include "app/ControlIds.h"

// Object name of the control with the given template id: "IDC_" followed by the id in decimal,
// for example "IDC_1003" for the path box and "IDC_1" for OK. Static texts have no id and no name.
inline QString ControlName(int id) { return QStringLiteral("IDC_%1").arg(id); }

// A text of the template table (UTF-8) as a QString.
inline QString TemplateText(const char* utf8) { return QString::fromUtf8(utf8); }
