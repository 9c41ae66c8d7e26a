// Start-up in the order of the window framework it replaces.
#include "app/CVA_ZodevadoZiveroveduApp.h"

#include <QApplication>
#include <QIcon>

#include "app/CVA_ZodevadoZiveroveduDlg.h"

CVA_ZodevadoZiveroveduApp theApp;

bool CVA_ZodevadoZiveroveduApp::InitInstance(int& argc, char** argv) {
  // Qt widgets need no class registration before a dialog is created; constructing the
  // application object is the whole framework start-up.
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(VELTRANA_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/veltrana-importer.png")));
  // Lets Wayland and the desktop's task list match the window to the installed .desktop file.
  QGuiApplication::setDesktopFileName(QStringLiteral("veltrana-importer"));

  // The settings key of the framework; the program stores and reads nothing under it.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));

  CVA_ZodevadoZiveroveduDlg dialog;
  dialog.exec();  // OK and Cancel end the program alike
  return false;
}
