// How the windows name their controls: the template's control id as the Qt object name, so that
// tests and readers find each control by the id the dialog templates give it.
#pragma once

#include <QString>

// Object name of the control with the given template id: "IDC_" followed by the id in decimal,
// for example "IDC_1003" for the path box and "IDC_1" for OK. Static texts have no id and no name.
inline QString ControlName(int id) { return QStringLiteral("IDC_%1").arg(id); }

// Control ids of the templates (100: About box, 102: main dialog). Named with a k prefix because
// <windows.h> defines IDOK and IDCANCEL as macros.
constexpr int kIdOk = 1;            // both templates
constexpr int kIdCancel = 2;        // 102
constexpr int kIdBrowse = 3;        // 102: "SW material file..."
constexpr int kIdPathBox = 1003;    // 102
constexpr int kIdProgress = 1005;   // 102
constexpr int kIdBegin = 1009;      // 102: "Begin conversion!"
constexpr int kIdStatusLog = 1015;  // 102

// System-menu command of the About entry.
constexpr int kIdmAboutBox = 16;
